// Text contrast by the WCAG 2 relative-luminance ratio: the text colour against the colour behind
// it, both composited over white.

import { parseColour, type Colour } from '../../lib/style/colour';


function overWhite(c: Colour): Colour {
  const mix = (x: number) => x * c.a + 255 * (1 - c.a);
  return { r: mix(c.r), g: mix(c.g), b: mix(c.b), a: 1 };
}

function channel(v: number): number {
  const s = v / 255;
  return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
}

export function luminance(c: Colour): number {
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

/** The contrast ratio of two colour texts, rounded to two decimals; null when one does not parse. */
export function contrastRatio(text: string, behind: string): number | null {
  const a = parseColour(text);
  const b = parseColour(behind);
  if (!a || !b) return null;
  const la = luminance(overWhite(a));
  const lb = luminance(overWhite(b));
  const ratio = (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  return Math.round(ratio * 100) / 100;
}

/** Large text: 24 px or more, or 18.66 px or more at weight 700 or more. */
export function isLargeText(sizePx: number, weight: number): boolean {
  return sizePx >= 24 || (sizePx >= 18.66 && weight >= 700);
}

export interface ContrastVerdict {
  ratio: number;
  shown: string;
  large: boolean;
  aa: boolean;
  aaa: boolean;
  title: string;
}

export function contrastVerdict(text: string, behind: string, sizePx: number, weight: number): ContrastVerdict | null {
  const ratio = contrastRatio(text, behind);
  if (ratio === null) return null;
  const large = isLargeText(sizePx, weight);
  return {
    ratio,
    shown: `${ratio.toFixed(1)}:1`,
    large,
    aa: ratio >= (large ? 3 : 4.5),
    aaa: ratio >= (large ? 4.5 : 7),
    title: large
      ? 'Large text against what is behind it. WCAG needs 3:1 for AA and 4.5:1 for AAA.'
      : 'Text against what is behind it. WCAG needs 4.5:1 for AA and 7:1 for AAA.',
  };
}
