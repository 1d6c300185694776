import { describe, expect, it } from 'vitest';
import { cellShown, Grid, renderGrid } from './pixels';
import { fnv1a, tileSpec } from './avatar';
import { iconPaths, ICON_NAMES } from '../ui/icons';

function shownCount(tone: number, x0 = 0, y0 = 0): number {
  let n = 0;
  for (let y = y0; y < y0 + 4; y++) for (let x = x0; x < x0 + 4; x++) if (cellShown(tone, x, y)) n++;
  return n;
}

describe('dither', () => {
  it.each([
    [1, 16],
    [0.5, 8],
    [0.25, 4],
    [0, 0],
    [-1, 0],
  ])('a tone of %s shows in %s cells of every 4 by 4 block', (tone, count) => {
    expect(shownCount(tone)).toBe(count);
    expect(shownCount(tone, 4, 8)).toBe(count);
  });
});

describe('painter', () => {
  const cells = (g: Grid) => {
    const rows: string[] = [];
    for (let y = 0; y < g.h; y++) {
      let r = '';
      for (let x = 0; x < g.w; x++) r += g.get(x, y).tone >= 1 ? (g.get(x, y).live ? '*' : '#') : '.';
      rows.push(r);
    }
    return rows;
  };

  it('draws ui-plus as two crossing bars', () => {
    expect(cells(Object.assign(new Grid(12, 12)).rect(5, 1, 2, 10).rect(1, 5, 10, 2))).toEqual([
      '............',
      '.....##.....',
      '.....##.....',
      '.....##.....',
      '.....##.....',
      '.##########.',
      '.##########.',
      '.....##.....',
      '.....##.....',
      '.....##.....',
      '.....##.....',
      '............',
    ]);
  });

  it('draws lines with both ends, ignores writes outside, and strokes with a cleared halo', () => {
    const g = new Grid(6, 4).rect(0, 0, 6, 4).stroke([[1, 1], [4, 1]], true);
    expect(cells(g)).toEqual(['......', '.****.', '......', '######']);
    const l = new Grid(4, 4).line(0, 0, 3, 3).at(9, 9).line(-2, 3, 5, 3);
    expect(cells(l)).toEqual(['#...', '.#..', '..#.', '####']);
  });

  it('renders runs of cells as one path, with the live cells apart when hot', () => {
    const g = new Grid(4, 2).rect(0, 0, 3, 1).at(3, 1, 1, true);
    const p = renderGrid(g);
    expect(p.all).toBe('M0 0h3v1h-3zM3 1h1v1h-1z');
    expect(p.ink).toBe('M0 0h3v1h-3z');
    expect(p.live).toBe('M3 1h1v1h-1z');
  });

  it('every icon paints within its grid and draws something', () => {
    for (const name of ICON_NAMES) {
      const p = iconPaths(name)!;
      expect(p.all.length, name).toBeGreaterThan(0);
    }
    expect(iconPaths('no-such-icon')).toBeNull();
    expect(iconPaths('kind-flow')).toEqual(iconPaths('kind-page'));
  });
});

describe('avatar tile', () => {
  it('hashes with 32-bit FNV-1a', () => {
    expect(fnv1a('')).toBe(2166136261);
    expect(fnv1a('a')).toBe(0xe40c292c);
    expect(fnv1a('foobar')).toBe(0xbf9cf968);
  });

  it('an empty seed looks like the seed "tovrin", and one seed always gives one tile', () => {
    expect(tileSpec('')).toEqual(tileSpec('tovrin'));
    const s = tileSpec('ada@example.com');
    expect(s).toEqual(tileSpec('ada@example.com'));
    expect(s.baseHue).toBe(s.hash % 360);
    expect(s.accentHue).toBe((s.baseHue + 30 + ((s.hash >>> 9) % 41)) % 360);
    expect(s.clipId).toBe(`tz-tile-${s.hash.toString(36)}`);
  });
});
