// The orb: a shaded sphere whose colours follow from a seed text. `orbOf` derives the colours and
// the light; `orbFallbackStyle` paints it with CSS gradients where WebGL 2 is not there.

export type Rgb = [number, number, number];

export interface Orb {
  family: OrbFamily;
  base: Rgb;
  shade: Rgb;
  tint: Rgb;
  /** A unit vector. */
  light: [number, number, number];
  spec: number;
  rim: number;
}

export type OrbFamily = 'blue' | 'green' | 'slate' | 'sand' | 'plum';

const FAMILIES: ReadonlyArray<{ name: OrbFamily; hue: [number, number]; sat: [number, number]; light: [number, number] }> = [
  { name: 'blue', hue: [208, 226], sat: [34, 46], light: [56, 64] },
  { name: 'green', hue: [146, 168], sat: [22, 32], light: [52, 60] },
  { name: 'slate', hue: [204, 222], sat: [10, 16], light: [54, 62] },
  { name: 'sand', hue: [34, 44], sat: [24, 34], light: [66, 74] },
  { name: 'plum', hue: [286, 306], sat: [20, 30], light: [52, 60] },
];

/** FNV-1a, 32 bits, over the UTF-16 code units; unsigned. */
export function fnv1a(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

/** The mulberry32 generator: numbers in [0, 1). */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The seed number of a seed text: "tovrin" stands in for the empty text, and 0 becomes 1. */
export function orbSeed(seed: string): number {
  const h = fnv1a(seed === '' ? 'tovrin' : seed);
  return h === 0 ? 1 : h;
}

/** CSS's HSL to RGB, each channel 0..1; saturation and lightness clamped to 0..100, hue modulo 360. */
export function hslToRgb(h: number, s: number, l: number): Rgb {
  const hue = (((h % 360) + 360) % 360) / 360;
  const sat = Math.min(100, Math.max(0, s)) / 100;
  const lig = Math.min(100, Math.max(0, l)) / 100;
  const q = lig <= 0.5 ? lig * (sat + 1) : lig + sat - lig * sat;
  const p = lig * 2 - q;
  const channel = (t: number) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t * 6 < 1) return p + (q - p) * t * 6;
    if (t * 2 < 1) return q;
    if (t * 3 < 2) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [channel(hue + 1 / 3), channel(hue), channel(hue - 1 / 3)];
}

function normalize(v: [number, number, number]): [number, number, number] {
  const len = Math.hypot(v[0], v[1], v[2]) || 1;
  return [v[0] / len, v[1] / len, v[2] / len];
}

export function orbOf(seed: string): Orb {
  const r = mulberry32(orbSeed(seed));
  const fam = FAMILIES[Math.min(4, Math.floor(r() * 5))]!;
  const hue = fam.hue[0] + (fam.hue[1] - fam.hue[0]) * r();
  const sat = fam.sat[0] + (fam.sat[1] - fam.sat[0]) * r();
  const lig = fam.light[0] + (fam.light[1] - fam.light[0]) * r();
  const lx = -(0.25 + r() * 0.3);
  const ly = 0.35 + r() * 0.27;
  const light = normalize([lx, ly, 0.75]);
  const spec = 0.55 + r() * 0.25;
  const rim = 0.16 + r() * 0.12;
  return {
    family: fam.name,
    base: hslToRgb(hue, sat, lig),
    shade: hslToRgb(hue + 6, sat * 0.9, lig - 28),
    tint: hslToRgb(hue - 4, sat * 0.55, Math.min(90, lig + 24)),
    light,
    spec,
    rim,
  };
}

function css(c: Rgb): string {
  return `rgb(${c.map((v) => Math.round(v * 255)).join(', ')})`;
}

function at(x: number, y: number): string {
  const f = (n: number) => String(Math.round(n * 1000) / 1000);
  return `${f(50 + x * 50)}% ${f(50 - y * 50)}%`;
}

/** The CSS picture of an orb: a white highlight over a radial body, with a hairline inner shadow. */
export function orbFallbackStyle(orb: Orb): { background: string; boxShadow: string } {
  const h = normalize([orb.light[0], orb.light[1], orb.light[2] + 1]);
  const alpha = Math.round(orb.spec * 0.7 * 1000) / 1000;
  return {
    background:
      `radial-gradient(circle at ${at(h[0], h[1])}, rgba(255, 255, 255, ${alpha}) 0%, rgba(255, 255, 255, 0) 24%), ` +
      `radial-gradient(circle at ${at(orb.light[0], orb.light[1])}, ${css(orb.tint)} 0%, ${css(orb.base)} 40%, ${css(orb.shade)} 100%)`,
    boxShadow: 'inset 0 0 0 0.5px rgba(0, 0, 0, 0.14)',
  };
}
