import { describe, expect, it } from 'vitest';
import { gapHandles, handleValue, handlesOf, inlineBefore, isClick, padHandles, radiusHandles, sizeHandles, type HandleElement } from './handles';

const el = (over: Partial<HandleElement> & { computed?: Record<string, string> } = {}): HandleElement => ({
  id: 'box',
  rect: { x: 100, y: 50, w: 300, h: 120 },
  text: false,
  inline: '',
  kids: [],
  children: [{ id: 'k', rect: { x: 116, y: 66, w: 40, h: 40 } }],
  ...over,
  computed: { display: 'block', 'padding-top': '16px', 'padding-right': '16px', 'padding-bottom': '16px', 'padding-left': '16px', ...over.computed },
});

const row = (display: string, wrap = 'nowrap') =>
  el({
    computed: { display, 'flex-wrap': wrap, 'column-gap': '12px', 'row-gap': '8px' },
    kids: [
      { id: 'a', rect: { x: 116, y: 66, w: 40, h: 40 } },
      { id: 'b', rect: { x: 168, y: 66, w: 40, h: 60 } },
      { id: 'c', rect: { x: 116, y: 134, w: 40, h: 20 } },
    ],
  });

describe('where the handles are', () => {
  it('puts a gap handle between neighbouring kids across and down, naming the property by the layout', () => {
    const flat = (h: ReturnType<typeof gapHandles>) => h.map((g) => [g.prop, g.axis, g.zone.x, g.zone.y, g.zone.w, g.zone.h, g.start]);
    // A flex box on one line: the across handle spans the content box height and edits "gap".
    expect(flat(gapHandles(row('flex')))).toEqual([
      ['gap', 'x', 156, 66, 12, 88, 12],
      ['gap', 'y', 116, 126, 92, 8, 8],
    ]);
    // Wrapping flex and grid: the pair's own height, and the separate properties.
    expect(flat(gapHandles(row('grid')))).toEqual([
      ['column-gap', 'x', 156, 66, 12, 60, 12],
      ['row-gap', 'y', 116, 126, 92, 8, 8],
    ]);
    expect(gapHandles(row('flex', 'wrap'))[0]!.prop).toBe('column-gap');
    expect(gapHandles(row('block'))).toEqual([]);
    expect(gapHandles({ ...row('flex'), kids: row('flex').kids.slice(0, 1) })).toEqual([]);
  });

  it.each([
    ['a box with children', el(), 4],
    ['a text box with padding', el({ children: [], text: true }), 4],
    ['a text box without padding', el({ children: [], text: true, computed: { 'padding-top': '0px', 'padding-right': '0px', 'padding-bottom': '0px', 'padding-left': '0.4px' } }), 0],
    ['an empty box', el({ children: [] }), 0],
    ['a box under 40 wide', el({ rect: { x: 0, y: 0, w: 39, h: 100 } }), 0],
    ['a box under 24 high', el({ rect: { x: 0, y: 0, w: 100, h: 23 } }), 0],
  ])('padding handles on %s: %i', (_, e, n) => {
    expect(padHandles(e)).toHaveLength(n);
  });

  it('puts padding handles in the middle of each strip, inside the border', () => {
    const e = el({ computed: { 'border-top-width': '2px', 'border-left-width': '2px', 'padding-left': '20px' } });
    expect(padHandles(e).map((h) => h.at)).toEqual([
      { x: 251, y: 60 },
      { x: 392, y: 111 },
      { x: 251, y: 162 },
      { x: 112, y: 111 },
    ]);
  });

  it('sets radius handles in from the corner, and only on boxes of 56 by 56 or more', () => {
    const r = radiusHandles(el({ computed: { 'border-top-left-radius': '20px', 'border-bottom-right-radius': '200px' } }));
    // 20 × 0.3 + 12 = 18; 200 × 0.3 + 12 = 72 is more than a third of 120, so 40.
    expect(r.map((h) => h.at)).toEqual([
      { x: 118, y: 68 },
      { x: 388, y: 62 },
      { x: 360, y: 130 },
      { x: 112, y: 158 },
    ]);
    expect(radiusHandles(el({ rect: { x: 0, y: 0, w: 55, h: 300 } }))).toEqual([]);
    expect(sizeHandles(el()).map((h) => h.at)).toEqual([
      { x: 100, y: 50 },
      { x: 400, y: 50 },
      { x: 400, y: 170 },
      { x: 100, y: 170 },
    ]);
  });
});

describe('what a handle drag writes', () => {
  const find = (e: HandleElement, key: string) => handlesOf(e).find((h) => h.key === key)!;
  const none = { shift: false, alt: false };
  const cases: Array<[string, string, HandleElement, number, number, { shift: boolean; alt: boolean }, Record<string, string>]> = [
    ['top padding down', 'pad-top', el(), 0, 9.4, none, { 'padding-top': '25px' }],
    ['top padding with Shift rounds to 8', 'pad-top', el(), 0, 13, { shift: true, alt: false }, { 'padding-top': '32px' }],
    ['right padding grows leftwards', 'pad-right', el(), -10, 0, none, { 'padding-right': '26px' }],
    ['bottom padding never below 0', 'pad-bottom', el(), 0, 50, none, { 'padding-bottom': '0px' }],
    ['left padding with Alt sets the right too', 'pad-left', el(), 8, 0, { shift: false, alt: true }, { 'padding-left': '24px', 'padding-right': '24px' }],
    ['a gap across', 'gap-x-0', row('flex'), 5, 30, none, { gap: '17px' }],
    ['a row gap with Shift', 'gap-y-1', row('grid'), 0, 3, { shift: true, alt: false }, { 'row-gap': '8px' }],
    ['radius along the diagonal', 'radius-top-left', el({ computed: { 'border-top-left-radius': '10px' } }), 10, 10, none, { 'border-radius': '24px' }],
    ['radius across the diagonal changes nothing', 'radius-top-left', el({ computed: { 'border-top-left-radius': '10px' } }), 10, -10, none, { 'border-radius': '10px' }],
    ['radius of one corner with Alt', 'radius-bottom-right', el(), -20, -20, { shift: false, alt: true }, { 'border-bottom-right-radius': '28px' }],
    ['size from the bottom-right corner', 'size-bottom-right', el(), 20.4, -10, none, { width: '320px', height: '110px' }],
    ['size from the top-left corner', 'size-top-left', el(), 20, 10, none, { width: '280px', height: '110px' }],
    ['size with Shift keeps the proportions, the larger change leading', 'size-bottom-right', el(), 30, 3, { shift: true, alt: false }, { width: '330px', height: '132px' }],
    ['size of a content box starts from its computed size, not its drawn box', 'size-bottom-right', el({ computed: { width: '268px', height: '88px' } }), 10, 10, none, { width: '278px', height: '98px' }],
    ['size never below 1 px', 'size-bottom-right', el(), -400, -400, none, { width: '1px', height: '1px' }],
  ];
  it.each(cases)('%s', (_, key, e, mx, my, mods, out) => {
    expect(handleValue(find(e, key), 'box', mx, my, mods).patches).toEqual({ box: out });
  });

  it('a release under 1 screen px commits nothing, and puts back the inline values it previewed', () => {
    expect([isClick(0.5, 0.4), isClick(0.6, 0.5), isClick(-1, 0)]).toEqual([true, false, false]);
    expect(inlineBefore('padding-top: 4px; color: red', { box: { 'padding-top': '8px', 'padding-bottom': '8px' } })).toEqual({
      box: { 'padding-top': '4px', 'padding-bottom': null },
    });
  });
});
