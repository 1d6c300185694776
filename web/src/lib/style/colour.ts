// CSS colour values: reading hex and rgb() text into channels, writing them back, hex input of
// the inspector, and the conversion to and from hue, saturation and value for the picker.

export interface Colour {
  r: number;
  g: number;
  b: number;
  a: number;
}

export interface Hsv {
  h: number;
  s: number;
  v: number;
}

/** A number rounded to two decimals, written without trailing zeros (and never as "-0"). */
export function round2(n: number): number {
  const r = Math.round(n * 100) / 100;
  return Object.is(r, -0) ? 0 : r;
}

const NUMBER = /^[-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?$/;

function num(text: string): number | null {
  return NUMBER.test(text) ? Number(text) : null;
}

function alphaOf(text: string): number | null {
  const t = text.trim();
  if (t.endsWith('%')) {
    const n = num(t.slice(0, -1));
    return n === null ? null : n / 100;
  }
  return num(t);
}

/** Reads "transparent", "#" with 3, 4, 6 or 8 hex digits, and rgb()/rgba(); anything else is null. */
export function parseColour(text: string): Colour | null {
  const t = text.trim().toLowerCase();
  if (t === 'transparent') return { r: 0, g: 0, b: 0, a: 0 };
  const hex = /^#([0-9a-f]{3,8})$/.exec(t);
  if (hex) {
    let digits = hex[1]!;
    if (digits.length === 3 || digits.length === 4) digits = [...digits].map((d) => d + d).join('');
    if (digits.length !== 6 && digits.length !== 8) return null;
    const pair = (i: number) => parseInt(digits.slice(i, i + 2), 16);
    return { r: pair(0), g: pair(2), b: pair(4), a: digits.length === 8 ? pair(6) / 255 : 1 };
  }
  const fn = /^rgba?\((.*)\)$/s.exec(t);
  if (!fn) return null;
  let body = fn[1]!.trim();
  let alphaText: string | null = null;
  const slash = body.indexOf('/');
  if (slash >= 0) {
    alphaText = body.slice(slash + 1);
    body = body.slice(0, slash);
  }
  const tokens = body
    .split(/\s*,\s*|\s+/)
    .map((s) => s.trim())
    .filter((s) => s !== '');
  if (alphaText === null && tokens.length === 4 && body.includes(',')) alphaText = tokens.pop()!;
  if (tokens.length !== 3) return null;
  const [r, g, b] = tokens.map(num);
  if (r == null || g == null || b == null) return null;
  let a = 1;
  if (alphaText !== null) {
    const parsed = alphaOf(alphaText);
    if (parsed === null) return null;
    a = parsed;
  }
  return { r, g, b, a };
}

const clampByte = (n: number) => Math.min(255, Math.max(0, Math.round(n)));

/** Six upper-case hex digits without "#". */
export function colourHex(c: Colour): string {
  return [c.r, c.g, c.b].map((n) => clampByte(n).toString(16).padStart(2, '0')).join('').toUpperCase();
}

/** "#rrggbb" when opaque, else "rgb(R G B / A)". */
export function formatColour(c: Colour): string {
  if (c.a >= 1) return '#' + colourHex(c).toLowerCase();
  const ch = (n: number) => String(Math.round(n) || 0);
  return `rgb(${ch(c.r)} ${ch(c.g)} ${ch(c.b)} / ${round2(c.a)})`;
}

/** Hex typed by the person: three or six digits, with or without "#", taking the given alpha. */
export function hexInput(text: string, alpha = 1): Colour | null {
  const t = text.trim().replace(/^#/, '');
  if (!/^(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(t)) return null;
  const c = parseColour('#' + t)!;
  return { ...c, a: alpha };
}

export function rgbToHsv(c: Colour): Hsv {
  const r = c.r / 255;
  const g = c.g / 255;
  const b = c.b / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const d = max - min;
  let h = 0;
  if (d > 0) {
    if (max === r) h = ((g - b) / d) % 6;
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
    if (h < 0) h += 360;
  }
  return { h, s: max === 0 ? 0 : d / max, v: max };
}

export function hsvToRgb(hsv: Hsv, a = 1): Colour {
  const f = (n: number) => {
    const k = (n + hsv.h / 60) % 6;
    return Math.round((hsv.v - hsv.v * hsv.s * Math.max(0, Math.min(k, 4 - k, 1))) * 255);
  };
  return { r: f(5), g: f(3), b: f(1), a };
}
