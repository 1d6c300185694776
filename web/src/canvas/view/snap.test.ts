import { describe, expect, it } from 'vitest';
import { guidesFor, snapPosition, snapSize, SNAP_PX } from './snap';

const other = { x: 0, y: 0, w: 200, h: 100 };

describe('snapping a moved node', () => {
  it.each([
    ['left edge 8 px from the other left edge at zoom 1 snaps', { x: 8, y: 400, w: 100, h: 50 }, 1, { x: 0, y: 400 }],
    ['12 px away at zoom 1 stays free', { x: 12, y: 400, w: 100, h: 50 }, 1, { x: 12, y: 400 }],
    ['20 units away at zoom 0.5 snaps', { x: 19, y: 400, w: 100, h: 50 }, 0.5, { x: 0, y: 400 }],
    ['left to the other right + 40', { x: 245, y: 400, w: 100, h: 50 }, 1, { x: 240, y: 400 }],
    ['right to the other left - 40', { x: -137, y: 400, w: 100, h: 50 }, 1, { x: -140, y: 400 }],
    ['top to the other bottom + 80', { x: 500, y: 176, w: 100, h: 50 }, 1, { x: 500, y: 180 }],
    ['centres line up', { x: 53, y: 27, w: 100, h: 50 }, 1, { x: 50, y: 25 }],
  ])('%s', (_name, moving, zoom, want) => {
    expect(snapPosition(moving, [other], SNAP_PX / zoom)).toEqual(want);
  });

  it('takes the smallest correction, the first found on a tie', () => {
    const a = { x: 0, y: 0, w: 100, h: 100 };
    const b = { x: 300, y: 0, w: 100, h: 100 };
    expect(snapPosition({ x: 297, y: 500, w: 100, h: 100 }, [a, b], 10).x).toBe(300);
    // 5 right of a's right edge and 5 left of c's left edge: a comes first.
    const c = { x: 120, y: 900, w: 5, h: 5 };
    expect(snapPosition({ x: 105, y: 500, w: 10, h: 10 }, [a, c], 10).x).toBe(100);
    expect(snapPosition({ x: 105, y: 500, w: 10, h: 10 }, [c, a], 10).x).toBe(110);
  });

  it('without neighbours nothing moves', () => {
    expect(snapPosition({ x: 3, y: 7, w: 10, h: 10 }, [], 10)).toEqual({ x: 3, y: 7 });
  });
});

describe('snapping a resized node', () => {
  it('snaps the right edge to a line and the height to a height, at least 80 by 60', () => {
    const o = { x: 300, y: 0, w: 200, h: 120 };
    expect(snapSize({ x: 0, y: 200, w: 296, h: 115 }, [o], 10)).toEqual({ w: 300, h: 120 });
    expect(snapSize({ x: 0, y: 0, w: 40, h: 20 }, [], 10)).toEqual({ w: 80, h: 60 });
  });
});

describe('guides', () => {
  it('draws one line per shared edge spanning both rectangles, merged', () => {
    const r = { x: 0, y: 200, w: 100, h: 50 };
    const g = guidesFor(r, [
      { x: 0, y: 0, w: 100, h: 100 },
      { x: 0, y: 400, w: 60, h: 10 },
    ]);
    const left = g.find((x) => x.axis === 'v' && x.at === 0)!;
    expect(left).toEqual({ axis: 'v', at: 0, from: 0, to: 410 });
    expect(g.filter((x) => x.axis === 'v').map((x) => x.at).sort((a, b) => a - b)).toEqual([0, 50, 100]);
    expect(g.some((x) => x.axis === 'h')).toBe(false);
  });
});
