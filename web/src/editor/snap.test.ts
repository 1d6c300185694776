import { describe, expect, it } from 'vitest';
import { dragPatches, draggedElement, restorePatches, snapBox, type Box } from './snap';

const b = (x: number, y: number, w: number, h: number): Box => ({ x, y, w, h });

describe('snapping a dragged box', () => {
  // Siblings all overlap the box vertically (y 0..40) unless said otherwise; reach 6, look-ahead 18.
  const cases: Array<{ name: string; box: Box; siblings: Box[]; container?: Box; reach?: number; dx: number; dy: number }> = [
    { name: 'left edge to a sibling left edge above it', box: b(103, 100, 50, 40), siblings: [b(100, 0, 100, 40)], dx: -3, dy: 0 },
    { name: 'right edge to a sibling left edge (touching)', box: b(46, 0, 50, 40), siblings: [b(100, 0, 50, 40)], dx: 4, dy: 0 },
    { name: 'centre to a sibling centre on both axes', box: b(122, 118, 40, 40), siblings: [b(100, 100, 80, 80)], dx: -2, dy: 2 },
    { name: 'nothing within the reach', box: b(110, 200, 50, 40), siblings: [b(0, 0, 100, 40)], dx: 0, dy: 0 },
    { name: 'the nearest of several wins', box: b(103, 300, 50, 40), siblings: [b(100, 0, 200, 10), b(0, 50, 101, 10)], dx: -2, dy: 0 },
    { name: 'a tie goes to the first found', box: b(103, 300, 50, 40), siblings: [b(100, 0, 200, 10), b(0, 50, 106, 10)], dx: -3, dy: 0 },
    { name: 'centred between two siblings 100 apart', box: b(83, 0, 40, 40), siblings: [b(0, 0, 50, 40), b(150, 0, 50, 40)], dx: -3, dy: 0 },
    { name: 'the same space as between the two before it', box: b(122, 0, 40, 40), siblings: [b(0, 0, 40, 40), b(60, 0, 40, 40)], dx: -2, dy: 0 },
    { name: 'the same space as between the two after it', box: b(-3, 0, 40, 40), siblings: [b(60, 0, 40, 40), b(120, 0, 40, 40)], dx: 3, dy: 0 },
    { name: 'the container edge', box: b(4, 356, 50, 40), siblings: [], container: b(0, 0, 640, 400), dx: -4, dy: 4 },
    { name: 'a smaller reach at a larger zoom', box: b(104, 100, 50, 40), siblings: [b(100, 0, 100, 40)], reach: 3, dx: 0, dy: 0 },
  ];
  it.each(cases)('$name', ({ box, siblings, container, reach, dx, dy }) => {
    const r = snapBox(box, siblings, container ?? null, reach ?? 6, 18, false);
    expect({ dx: r.dx, dy: r.dy }).toEqual({ dx, dy });
  });

  it('draws a guide at the sibling line it snapped to, spanning both boxes', () => {
    const r = snapBox(b(103, 100, 50, 40), [b(100, 0, 100, 40)], null, 6, 18, false);
    expect(r.guides).toContainEqual({ axis: 'x', at: 100, from: 0, to: 140 });
    expect(r.ahead).toEqual([]);
  });

  it('with snapping off moves freely, shows no guides or look-ahead, but still measures spaces', () => {
    const r = snapBox(b(103, 0, 40, 40), [b(0, 0, 50, 40), b(200, 0, 50, 40)], b(0, 0, 640, 400), 6, 18, true);
    expect(r).toMatchObject({ dx: 0, dy: 0, guides: [], ahead: [] });
    expect(r.gaps.map((g) => [g.axis, g.from, g.to, g.value])).toEqual([
      ['x', 50, 103, 53],
      ['x', 143, 200, 57],
    ]);
  });

  it('shows a look-ahead line for the nearest alignment just beyond the reach', () => {
    const r = snapBox(b(110, 200, 50, 40), [b(0, 0, 100, 40), b(300, 500, 10, 10)], null, 6, 18, false);
    expect(r.dx).toBe(0);
    // 100 − 110 = −10 is beyond 6 and within 18; the farther ones are not drawn.
    expect(r.ahead).toEqual([{ axis: 'x', at: 100, from: 0, to: 240 }]);
  });

  it('marks spaces equal when the box sits as far from each neighbour, or as far as two other siblings are apart', () => {
    const centred = snapBox(b(80, 0, 40, 40), [b(0, 0, 50, 40), b(150, 0, 50, 40)], null, 6, 18, false);
    expect(centred.gaps.filter((g) => g.axis === 'x').map((g) => [g.value, g.equal])).toEqual([
      [30, true],
      [30, true],
    ]);
    const repeated = snapBox(b(120, 0, 40, 40), [b(0, 0, 40, 40), b(60, 0, 40, 40)], null, 6, 18, false);
    expect(repeated.gaps.filter((g) => g.axis === 'x').map((g) => [g.from, g.to, g.value, g.equal])).toEqual([
      [100, 120, 20, true],
      [40, 60, 20, true],
    ]);
  });
});

describe('the patches of an element drag', () => {
  const el = (computed: Record<string, string>, authored: Record<string, string>, inline = '') =>
    draggedElement({ id: 'a', computed: { position: 'absolute', left: '400px', top: '300px', right: '120px', bottom: '60px', ...computed }, authored, inline });
  const cases: Array<{ name: string; computed?: Record<string, string>; authored: Record<string, string>; dx: number; dy: number; out: unknown }> = [
    { name: 'left and top authored', authored: { left: '400px', top: '300px' }, dx: 10, dy: -5, out: { patches: { a: { left: '410px', top: '295px' } } } },
    { name: 'nothing authored writes left and top', authored: {}, dx: 3, dy: 4, out: { patches: { a: { left: '403px', top: '304px' } } } },
    { name: 'right authored (left not) changes only right', authored: { right: '120px', top: '300px' }, dx: 10, dy: 0, out: { patches: { a: { right: '110px', top: '300px' } } } },
    { name: 'bottom authored keeps bottom', authored: { left: 'auto', bottom: '60px' }, dx: 1, dy: 20, out: { patches: { a: { left: '401px', bottom: '40px' } } } },
    { name: 'left and right both authored', authored: { left: '400px', right: '120px' }, dx: 10, dy: 0, out: { patches: { a: { left: '410px', right: '110px', top: '300px' } } } },
    { name: 'offsets round to whole px', authored: {}, dx: 10.4, dy: -0.6, out: { patches: { a: { left: '410px', top: '299px' } } } },
    { name: 'fractional positions keep two decimals', computed: { left: '12.345px' }, authored: {}, dx: 1, dy: 1, out: { patches: { a: { left: '13.35px', top: '301px' } } } },
    { name: 'a zero offset gives no patches', authored: {}, dx: 0.3, dy: -0.2, out: { patches: {} } },
    { name: 'an element in the flow is refused', computed: { position: 'relative' }, authored: {}, dx: 5, dy: 5, out: { refusal: 'flow' } },
    { name: 'a left that is not px is refused', computed: { left: 'auto' }, authored: {}, dx: 5, dy: 5, out: { refusal: 'unreadable' } },
    { name: 'a fixed element moves too', computed: { position: 'fixed' }, authored: {}, dx: 5, dy: 0, out: { patches: { a: { left: '405px', top: '300px' } } } },
  ];
  it.each(cases)('$name', ({ computed, authored, dx, dy, out }) => {
    expect(dragPatches([el(computed ?? {}, authored)], dx, dy)).toEqual(out);
  });

  it('puts back the inline position values the elements had, removing the ones they did not', () => {
    const plain = draggedElement({ id: 'a', inline: 'position:absolute;left:400px;top:300px' });
    const inset = draggedElement({ id: 'b', inline: 'position:absolute;inset:10px auto auto 10px;top:12px' });
    expect(restorePatches([plain, inset])).toEqual({
      a: { inset: null, left: '400px', top: '300px', right: null, bottom: null },
      b: { inset: '10px auto auto 10px', top: '12px' },
    });
  });
});
