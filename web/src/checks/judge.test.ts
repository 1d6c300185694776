import { describe, expect, it } from 'vitest';
import { judge, readProbeReport, statusLine, type Facts } from './judge';

const facts = (over: Partial<Facts> = {}): Facts => ({
  width: 390,
  height: 844,
  scrollW: 390,
  textRuns: 10,
  overflow: [],
  edgeCut: [],
  small: [],
  targets: [],
  clipped: [],
  overlaps: [],
  nav: null,
  ...over,
});
const sentences = (f: Facts, w: number) => judge(f, w).map((p) => p.problem);

describe('responsive judge', () => {
  it.each<[string, Partial<Facts>, number, string[]]>([
    ['nothing wrong', {}, 390, []],
    ['one pixel of slack', { scrollW: 391 }, 390, []],
    [
      'sideways scrolling',
      { scrollW: 1200, overflow: [{ el: 'table.wide', right: 1208, left: 8, width: 1200 }] },
      390,
      ['The page scrolls sideways at 390px: it is 1200px wide.'],
    ],
    [
      'small text on a phone',
      { small: [{ el: 'p', px: 13.5, text: 'fine print' }, { el: 'small', px: 11, text: 'tiny' }, { el: 'i', px: 14, text: 'x' }] },
      390,
      ['2 of 10 text runs are under 14px at 390px (smallest 11px).'],
    ],
    ['small text is not judged at 768', { small: [{ el: 'p', px: 13.5, text: 'fine print' }] }, 768, []],
    [
      'tap targets against their minimum',
      {
        targets: [
          { el: 'button', name: 'Go', w: 40, h: 40, min: 44 },
          { el: 'footer > li > a', name: 'Terms', w: 30, h: 30, min: 24 },
          { el: 'footer > li > a', name: '', w: 20, h: 30, min: 24 },
          { el: 'a.ok', name: 'ok', w: 44, h: 43.6, min: 44 },
        ],
      },
      390,
      ['2 controls are under 44 x 44px at 390px, too small for a thumb.'],
    ],
    [
      'cut and overlapping words',
      {
        clipped: [{ el: 'p.box', axis: 'y', over: 30, text: 'long words' }],
        overlaps: [{ a: 'h1', b: 'h2', share: 0.5, text: 'A / B' }],
      },
      768,
      ['Words are cut off and drawn over other text at 768px (2).'],
    ],
    ['edge cut alone', { edgeCut: [{ el: 'h1', right: 500, left: 0, width: 500 }] }, 390, ['Words are cut off at 390px (1).']],
    [
      'a header of six links with no menu button',
      { nav: { el: 'header > nav', links: 6, rows: 1, toggle: false, scroller: false, offscreen: 0, height: 60 } },
      390,
      ['The navigation does not adapt at 390px: 6 links shown with no menu button.'],
    ],
    [
      'wrapping rows and links off screen',
      { nav: { el: 'nav', links: 9, rows: 3, toggle: false, scroller: false, offscreen: 2, height: 140 } },
      1024,
      ['The navigation does not adapt at 1024px: its links wrap onto 3 rows (140px tall); 2 links run past the screen edge.'],
    ],
    ['a menu button adapts it', { nav: { el: 'nav', links: 9, rows: 3, toggle: true, scroller: false, offscreen: 0, height: 140 } }, 390, []],
  ])('%s', (_, over, w, want) => {
    expect(sentences(facts(over), w)).toEqual(want);
  });

  it('names the elements of each problem, at most six', () => {
    const f = facts({
      scrollW: 900,
      targets: Array.from({ length: 8 }, (_, i) => ({ el: `a.t${i}`, name: i ? `n${i}` : '', w: 20, h: 20, min: 44 })),
      clipped: [{ el: 'div.c', axis: 'x', over: 12, text: 'cut' }],
      edgeCut: [{ el: 'h1', right: 420, left: -5, width: 425 }],
      overlaps: [{ a: 'h1', b: 'p', share: 0.456, text: 'A / B' }],
    });
    const [overflow, tap, clipped] = judge(f, 390);
    expect(overflow).toMatchObject({ id: 'resp-overflow', element: 'html', elements: [], width: 390 });
    expect(tap!.elements).toHaveLength(6);
    expect(tap!.elements.slice(0, 2)).toEqual(['a.t0 20x20', 'a.t1 "n1" 20x20']);
    expect(clipped!.elements).toEqual([
      'div.c cuts "cut" by 12px (sideways)',
      'h1 runs 30px past the screen edge and is cut off',
      'h1 and p overlap (46%): "A / B"',
    ]);
  });

  it('shows Measuring, Fits or the sentences', () => {
    expect(statusLine(null, 390)).toBe('Measuring');
    expect(statusLine(facts(), 390)).toBe('Fits');
    expect(statusLine(facts({ scrollW: 500, small: [{ el: 'p', px: 12, text: 'x' }] }), 390)).toBe(
      'The page scrolls sideways at 390px: it is 500px wide. · 1 of 10 text runs are under 14px at 390px (smallest 12px).',
    );
  });

  it.each([
    [{ tz: 'tz-devices-probe', facts: facts() }, true],
    [{ tz: 'tz-devices-probe', facts: { ...facts(), width: '390' } }, false],
    [{ tz: 'tz-devices-probe', facts: { ...facts(), small: null } }, false],
    [{ tz: 'other', facts: facts() }, false],
    [{ tz: 'tz-devices-probe' }, false],
  ])('accepts a report %#', (data, ok) => {
    expect(readProbeReport(data) !== null).toBe(ok);
  });
});
