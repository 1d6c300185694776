// The seeded avatar tile: everything a tile looks like follows from a 32-bit FNV-1a hash of its seed.

export function fnv1a(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

export interface TileSpec {
  hash: number;
  baseHue: number;
  accentHue: number;
  shape: 0 | 1 | 2 | 3;
  turn: number;
  clipId: string;
}

export function tileSpec(seed: string): TileSpec {
  const h = fnv1a(seed === '' ? 'tovrin' : seed);
  const baseHue = h % 360;
  return {
    hash: h,
    baseHue,
    accentHue: (baseHue + 30 + ((h >>> 9) % 41)) % 360,
    shape: ((h >>> 3) % 4) as 0 | 1 | 2 | 3,
    turn: ((h >>> 5) % 4) * 90,
    clipId: `tz-tile-${h.toString(36)}`,
  };
}
