import { describe, expect, it } from 'vitest';
import { fitPicture, makeStroke, markupPoint, markupSvg } from './markup';

describe('mark-up strokes', () => {
  it('needs two points; its width is 4 screen pixels in picture pixels, with its box', () => {
    expect(makeStroke([{ x: 1, y: 1 }], 1)).toBeNull();
    const s = makeStroke(
      [
        { x: 10, y: 40 },
        { x: 30, y: 20 },
        { x: 50, y: 60 },
      ],
      0.5,
    )!;
    expect(s.width).toBe(8);
    expect(s.box).toEqual({ x: 10, y: 20, w: 40, h: 40 });
    expect(s.d).toBe('M10 40Q30 20 40 40L50 60');
  });

  it('saves one path per stroke with the note escaped, and the centre of the strokes', () => {
    const a = makeStroke([{ x: 0, y: 0 }, { x: 100, y: 50 }], 3)!;
    const b = makeStroke([{ x: 300, y: 150 }, { x: 400, y: 250 }], 3)!;
    const svg = markupSvg([a, b], { w: 800.4, h: 599.6 }, 'make "this" <b> & that');
    expect(svg).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 600" data-note="make &quot;this&quot; &lt;b&gt; &amp; that">' +
        '<path d="M0 0L100 50" fill="none" stroke="#ff5c7a" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round"/>' +
        '<path d="M300 150L400 250" fill="none" stroke="#ff5c7a" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round"/></svg>',
    );
    expect(markupPoint([a, b], { w: 800, h: 500 })).toEqual({ x: 0.25, y: 0.25 });
  });

  it.each([
    ['no strokes, no SVG and no point', [], '', null],
  ] as const)('%s', (_n, strokes, svg, point) => {
    expect(markupSvg(strokes, { w: 10, h: 10 }, 'note')).toBe(svg);
    expect(markupPoint(strokes, { w: 10, h: 10 })).toBe(point);
  });

  it('clamps the point to the picture', () => {
    const out = makeStroke([{ x: -50, y: -50 }, { x: -10, y: -30 }], 1)!;
    expect(markupPoint([out], { w: 100, h: 100 })).toEqual({ x: 0, y: 0 });
  });
});

describe('fitting the picture', () => {
  it.each([
    [{ w: 100, h: 50 }, { w: 1000, h: 1000 }, { w: 200, h: 100, scale: 2 }],
    [{ w: 2000, h: 1000 }, { w: 1000, h: 1000 }, { w: 1000, h: 500, scale: 0.5 }],
    [{ w: 400, h: 800 }, { w: 1000, h: 400 }, { w: 200, h: 400, scale: 0.5 }],
    [{ w: 0, h: 10 }, { w: 100, h: 100 }, { w: 0, h: 0, scale: 1 }],
  ])('%o in %o', (natural, stage, want) => {
    expect(fitPicture(natural, stage)).toEqual(want);
  });
});
