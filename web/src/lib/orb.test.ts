import { describe, expect, it } from 'vitest';
import { fnv1a, hslToRgb, mulberry32, orbFallbackStyle, orbOf, orbSeed } from './orb';

describe('orb seed', () => {
  it.each([
    ['', 0x811c9dc5],
    ['a', 0xe40c292c],
    ['foobar', 0xbf9cf968],
  ])('FNV-1a of %j is %i', (text, hash) => {
    expect(fnv1a(text)).toBe(hash);
  });

  it('hashes UTF-16 code units, so a character outside the basic plane counts as two', () => {
    expect(fnv1a('😀')).toBe(fnv1a('\ud83d\ude00'));
    expect(fnv1a('😀')).not.toBe(fnv1a('\ud83d'));
  });

  it('stands "tovrin" in for the empty seed', () => {
    expect(orbSeed('')).toBe(fnv1a('tovrin'));
    expect(orbOf('')).toEqual(orbOf('tovrin'));
  });

  it('mulberry32 is deterministic and stays in [0, 1)', () => {
    const a = mulberry32(42);
    const b = mulberry32(42);
    for (let i = 0; i < 200; i++) {
      const v = a();
      expect(v).toBe(b());
      expect(v).toBeGreaterThanOrEqual(0);
      expect(v).toBeLessThan(1);
    }
    expect(mulberry32(1)()).not.toBe(mulberry32(2)());
  });
});

describe('HSL to RGB', () => {
  it.each([
    [0, 100, 50, [255, 0, 0]],
    [120, 100, 25, [0, 128, 0]],
    [210, 50, 60, [102, 153, 204]],
    [-150, 50, 60, [102, 153, 204]],
    [570, 50, 60, [102, 153, 204]],
    [30, 140, 50, [255, 128, 0]],
    [0, 0, 120, [255, 255, 255]],
  ])('hsl(%i, %i%%, %i%%)', (h, s, l, rgb) => {
    expect(hslToRgb(h, s, l).map((c) => Math.round(c * 255))).toEqual(rgb);
  });
});

describe('orb of a seed', () => {
  const ranges = {
    blue: [208, 226],
    green: [146, 168],
    slate: [204, 222],
    sand: [34, 44],
    plum: [286, 306],
  } as const;

  it('is the same for the same seed and differs between seeds', () => {
    expect(orbOf('/home/me/Tovrin/demo')).toEqual(orbOf('/home/me/Tovrin/demo'));
    expect(orbOf('/home/me/Tovrin/demo')).not.toEqual(orbOf('/home/me/Tovrin/other'));
  });

  it('draws every family, with a unit light and spec and rim in their ranges', () => {
    const seen = new Set<string>();
    for (let i = 0; i < 300; i++) {
      const o = orbOf(`seed-${i}`);
      seen.add(o.family);
      expect(Math.hypot(...o.light)).toBeCloseTo(1, 9);
      expect(o.light[0]).toBeLessThan(0);
      expect(o.light[1]).toBeGreaterThan(0);
      expect(o.spec).toBeGreaterThanOrEqual(0.55);
      expect(o.spec).toBeLessThan(0.8);
      expect(o.rim).toBeGreaterThanOrEqual(0.16);
      expect(o.rim).toBeLessThan(0.28);
      // The shade is darker and the tint lighter than the base.
      const lum = (c: number[]) => c[0]! + c[1]! + c[2]!;
      expect(lum(o.shade)).toBeLessThan(lum(o.base));
      expect(lum(o.tint)).toBeGreaterThan(lum(o.base));
    }
    expect([...seen].sort()).toEqual(Object.keys(ranges).sort());
  });

  it('takes the base hue from its family', () => {
    for (let i = 0; i < 100; i++) {
      const o = orbOf(`h${i}`);
      const [r, g, b] = o.base;
      const max = Math.max(r, g, b);
      const min = Math.min(r, g, b);
      const d = max - min;
      let hue = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
      hue = (hue * 60 + 360) % 360;
      const [lo, hi] = ranges[o.family];
      expect(hue).toBeGreaterThanOrEqual(lo - 0.01);
      expect(hue).toBeLessThanOrEqual(hi + 0.01);
    }
  });

  it('paints the CSS fallback from the light position', () => {
    const o = orbOf('x');
    const f = orbFallbackStyle(o);
    expect(f.boxShadow).toBe('inset 0 0 0 0.5px rgba(0, 0, 0, 0.14)');
    const x = Math.round((50 + o.light[0] * 50) * 1000) / 1000;
    expect(f.background).toContain(`circle at ${x}% `);
    expect(f.background).toContain(`rgba(255, 255, 255, ${Math.round(o.spec * 0.7 * 1000) / 1000}) 0%`);
  });
});
