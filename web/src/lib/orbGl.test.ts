import { describe, expect, it } from 'vitest';
import { orbPixels, remember, turnLight } from './orbGl';

describe('orb pictures', () => {
  it.each([
    [20, 1, 20],
    [20, 2, 40],
    [20, 5, 60],
    [3, 1, 8],
    [20, 0, 20],
  ])('a %i px orb at ratio %d is drawn at %i px', (size, dpr, px) => expect(orbPixels(size, dpr)).toBe(px));

  it('keeps at most the given number of entries, dropping the oldest, and refreshes a reused key', () => {
    const m = new Map<string, string>();
    remember(m, 'a', '1', 2);
    remember(m, 'b', '2', 2);
    remember(m, 'a', '3', 2);
    remember(m, 'c', '4', 2);
    expect([...m.entries()]).toEqual([
      ['a', '3'],
      ['c', '4'],
    ]);
  });

  it('turns the light about the view axis, keeping its length', () => {
    const l: [number, number, number] = [-0.4, 0.5, 0.76];
    const t = turnLight(l, Math.PI / 2);
    expect(t[0]).toBeCloseTo(-0.5, 9);
    expect(t[1]).toBeCloseTo(-0.4, 9);
    expect(t[2]).toBe(0.76);
    expect(turnLight(l, 0)).toEqual(l);
  });
});
