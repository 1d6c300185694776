import { describe, expect, it } from 'vitest';
import {
  addPoint,
  anchorRecord,
  distanceTo,
  deleteAnchor,
  finishPath,
  moveHandle,
  num,
  pathBox,
  pathData,
  penSvg,
  readAnchorRecord,
  readPens,
  replacePen,
  toggleSmooth,
  type PenPath,
} from './path';

const tri: PenPath = { closed: true, anchors: [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 50, y: 80 }] };

describe('path data', () => {
  it.each([
    [1.25, '1.3'],
    [2.0, '2'],
    [-0.04, '0'],
    [10.55, '10.6'],
  ])('%d is written %s', (v, s) => expect(num(v)).toBe(s));

  it.each([
    ['a closed triangle', tri, 'M0 0 L100 0 L50 80 L0 0 Z'],
    ['an open line', { closed: false, anchors: [{ x: 0, y: 0 }, { x: 10.25, y: 5 }] }, 'M0 0 L10.3 5'],
    ['a curve from a handle', { closed: false, anchors: [{ x: 0, y: 0, ho: { x: 10, y: -10 } }, { x: 20, y: 0 }] }, 'M0 0 C10 -10 20 0 20 0'],
    ['one anchor closed', { closed: true, anchors: [{ x: 1, y: 2 }] }, 'M1 2'],
  ])('%s', (_, p, d) => expect(pathData(p as PenPath)).toBe(d));

  it('boxes a path with a margin of 16, curves sampled', () => {
    expect(pathBox(tri)).toEqual({ left: -16, top: -16, width: 132, height: 112 });
    const bulge: PenPath = { closed: false, anchors: [{ x: 0, y: 0, ho: { x: 0, y: 120 } }, { x: 100, y: 0, hi: { x: 100, y: 120 } }] };
    expect(pathBox(bulge).height).toBe(Math.ceil(90 + 16) + 16);
  });
});

describe('the stored form', () => {
  it('writes a closed path grey and an open one unfilled, and reads both back', () => {
    const closed = penSvg({ ...tri, anchors: tri.anchors.map((a) => ({ x: a.x + 200, y: a.y + 100 })) }, 'pen-a');
    expect(closed).toContain('data-tz-pen');
    expect(closed).toContain('fill="#d9d9d9"');
    expect(closed).toContain('style="position:absolute;left:184px;top:84px;width:132px;height:112px;overflow:visible"');
    const open = penSvg({ closed: false, anchors: tri.anchors }, 'pen-b');
    expect(open).toContain('fill="none"');
    const pens = readPens(`<body>${closed}<p>x</p>${open}</body>`);
    expect(pens.map((p) => p.id)).toEqual(['pen-a', 'pen-b']);
    expect(pens[0]!.path.anchors).toEqual([{ x: 200, y: 100 }, { x: 300, y: 100 }, { x: 250, y: 180 }]);
    expect(pens[0]!.path.closed).toBe(true);
  });

  it('offers no path for an element without its anchor record or with a style in other units', () => {
    const svg = penSvg(tri, 'pen-a');
    expect(readPens(svg.replace(/ data-pen='[^']*'/, ''))).toEqual([]);
    expect(readPens(svg.replace('left:-16px', 'left:2em'))).toEqual([]);
  });

  it.each([
    ['{"c":1,"a":[[1,2,null,null,3,4]]}', { closed: true, anchors: [{ x: 1, y: 2, ho: { x: 3, y: 4 } }] }],
    ['{"c":0,"a":[[1,2,5,null,null,null]]}', { closed: false, anchors: [{ x: 1, y: 2 }] }],
    ['{"c":1,"a":[["1",2]]}', null],
    ['{"c":1}', null],
    ['not json', null],
  ])('record %s reads as %j', (text, want) => expect(readAnchorRecord(text)).toEqual(want));

  it('round-trips handles through the record', () => {
    const p: PenPath = { closed: false, anchors: [{ x: 1.04, y: 2, hi: { x: 0, y: 0 } }, { x: 5, y: 5, ho: { x: 7.26, y: 9 } }] };
    expect(readAnchorRecord(anchorRecord(p))).toEqual({ closed: false, anchors: [{ x: 1, y: 2, hi: { x: 0, y: 0 } }, { x: 5, y: 5, ho: { x: 7.3, y: 9 } }] });
  });

  it('replaces a path by its id even after another path was put before it', () => {
    const a = penSvg(tri, 'pen-a');
    const b = penSvg({ closed: false, anchors: [{ x: 0, y: 0 }, { x: 40, y: 40 }] }, 'pen-b');
    const page = `<body>${a}${b}</body>`;
    const pen = readPens(page)[1]!;
    // An agent puts another path first in between: the edit still lands on pen-b.
    const later = `<body>${penSvg(tri, 'pen-c')}${a}${b}</body>`;
    const next = replacePen(later, pen, { closed: false, anchors: [{ x: 0, y: 0 }, { x: 90, y: 10 }] })!;
    const pens = readPens(next);
    expect(pens.map((p) => p.id)).toEqual(['pen-c', 'pen-a', 'pen-b']);
    expect(pens[2]!.path.anchors[1]).toEqual({ x: 90, y: 10 });
    expect(pens[0]!.text).toBe(readPens(later)[0]!.text);
    // Gone from the page: nothing is committed.
    expect(replacePen(`<body>${a}</body>`, pen, tri)).toBeNull();
  });
});

describe('finishing and editing', () => {
  it('merges anchors closer than 1.5 and drops a closing anchor on the first', () => {
    const p = finishPath({ closed: true, anchors: [{ x: 0, y: 0 }, { x: 50, y: 0 }, { x: 51, y: 0.5, ho: { x: 60, y: 9 } }, { x: 20, y: 40 }, { x: 0.5, y: 0.5 }] })!;
    expect(p.anchors).toEqual([{ x: 0, y: 0 }, { x: 50, y: 0, ho: { x: 60, y: 9 } }, { x: 20, y: 40 }]);
    expect(finishPath({ closed: false, anchors: [{ x: 0, y: 0 }, { x: 1, y: 1 }] })).toBeNull();
  });

  it('mirrors the opposite handle unless Alt is held', () => {
    const p: PenPath = { closed: false, anchors: [{ x: 10, y: 10, hi: { x: 0, y: 10 }, ho: { x: 20, y: 10 } }, { x: 50, y: 50 }] };
    expect(moveHandle(p, 0, 'ho', { x: 10, y: 30 }, false).anchors[0]).toEqual({ x: 10, y: 10, hi: { x: 10, y: -10 }, ho: { x: 10, y: 30 } });
    expect(moveHandle(p, 0, 'ho', { x: 10, y: 30 }, true).anchors[0]!.hi).toEqual({ x: 0, y: 10 });
  });

  it('turns corners smooth along the neighbours and back', () => {
    const s = toggleSmooth(tri, 1);
    expect(s.label).toBe('Smooth point');
    const a = s.path.anchors[1]!;
    // Neighbours (0,0) and (50,80); nearest distance 94.3/3 → about 31.4 long, along their line.
    expect(Math.hypot(a.ho!.x - a.x, a.ho!.y - a.y)).toBeCloseTo(Math.hypot(50, 80) / 3, 5);
    expect(toggleSmooth(s.path, 1)).toEqual({ path: tri, label: 'Corner point' });
  });

  it('keeps two points at least and splits a straight segment where clicked', () => {
    expect(deleteAnchor({ closed: false, anchors: [{ x: 0, y: 0 }, { x: 1, y: 1 }] }, 0)).toBeNull();
    expect(deleteAnchor(tri, 1)!.anchors).toEqual([{ x: 0, y: 0 }, { x: 50, y: 80 }]);
    expect(addPoint(tri, { x: 40, y: 3 }).anchors).toEqual([{ x: 0, y: 0 }, { x: 40, y: 0 }, { x: 100, y: 0 }, { x: 50, y: 80 }]);
  });

  it('splits a curve without changing its shape', () => {
    const c: PenPath = { closed: false, anchors: [{ x: 0, y: 0, ho: { x: 0, y: 100 } }, { x: 100, y: 0, hi: { x: 100, y: 100 } }] };
    const split = addPoint(c, { x: 50, y: 80 });
    expect(split.anchors).toHaveLength(3);
    expect(split.anchors[1]).toMatchObject({ x: 50, y: 75 });
    expect(split.anchors[1]!.hi!.y).toBeCloseTo(75);
  });
});

describe('distance to a path', () => {
  it.each([
    [{ x: 50, y: -10 }, 10],
    [{ x: 100, y: 40 }, 2000 / Math.hypot(50, 80)],
    [{ x: 0, y: 0 }, 0],
  ])('from %j is %d', (at, want) => expect(distanceTo(tri, at)).toBeCloseTo(want, 5));
});
