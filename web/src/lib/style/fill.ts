// Background fill layers: solid colours, gradients and images read from an element's background
// and written back. A layer the person switched off keeps its CSS in a custom property slot
// ("--tz-off-N") and is drawn as a fully transparent placeholder until it is switched on again.

import { formatColour, parseColour, round2 } from './colour';
import { splitTop } from './split';

export interface Stop {
  color: string;
  at: number;
}

export type FillLayer =
  | { type: 'solid'; color: string; hidden?: boolean }
  | {
      type: 'gradient';
      angle: number;
      stops: Stop[];
      shape?: 'radial' | 'conic';
      at?: string;
      ellipse?: boolean;
      hidden?: boolean;
    }
  | { type: 'image'; url: string; size?: string; hidden?: boolean };

export const OFF_SLOTS = 16;
export const offSlot = (i: number) => `--tz-off-${i}`;
export const PLACEHOLDER = 'linear-gradient(rgb(0 0 0 / 0), rgb(0 0 0 / 0))';
/** A one-pixel transparent GIF, for image elements that need a source but have none. */
export const EMPTY_IMAGE = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

const DIRECTIONS: Record<string, number> = { 'to top': 0, 'to right': 90, 'to bottom': 180, 'to left': 270 };
const CENTRE = '50% 50%';

/** The inside of `name(...)` when `text` is exactly such a call (case-insensitive name). */
function callBody(text: string, name: string): string | null {
  const t = text.trim();
  if (!t.toLowerCase().startsWith(name + '(') || !t.endsWith(')')) return null;
  return t.slice(name.length + 1, -1);
}

function parseStops(args: string[]): Stop[] {
  return args.map((arg, i) => {
    const m = /^(.*?)\s+([-+]?(?:\d+\.?\d*|\.\d+))%$/s.exec(arg);
    if (m) return { color: m[1]!.trim(), at: Number(m[2]) };
    return { color: arg, at: Math.round((i / Math.max(1, args.length - 1)) * 100) };
  });
}

export function parseLayer(text: string): FillLayer | null {
  const t = text.trim();
  let body = callBody(t, 'linear-gradient');
  if (body !== null) {
    const args = splitTop(body, ',');
    let angle = 180;
    const first = (args[0] ?? '').toLowerCase();
    const deg = /^([-+]?(?:\d+\.?\d*|\.\d+))deg$/.exec(first);
    if (deg) {
      angle = Number(deg[1]);
      args.shift();
    } else if (first.startsWith('to ')) {
      angle = DIRECTIONS[first.replace(/\s+/g, ' ')] ?? 180;
      args.shift();
    }
    return { type: 'gradient', angle, stops: parseStops(args) };
  }
  body = callBody(t, 'radial-gradient');
  if (body !== null) {
    const args = splitTop(body, ',');
    const first = (args[0] ?? '').toLowerCase();
    let ellipse = true;
    let at = CENTRE;
    if (/^(?:circle|ellipse|closest-|farthest-|at )/.test(first) || /^[-+]?(?:\d+\.?\d*|\.\d+)(?:px|%|em)\s/.test(first)) {
      ellipse = !first.includes('circle');
      const m = /\bat\s+(.+)$/.exec(args[0]!);
      if (m) at = m[1]!.trim();
      args.shift();
    }
    return { type: 'gradient', shape: 'radial', angle: 180, at, ellipse, stops: parseStops(args) };
  }
  body = callBody(t, 'conic-gradient');
  if (body !== null) {
    const args = splitTop(body, ',');
    const first = (args[0] ?? '').toLowerCase();
    let angle = 0;
    let at = CENTRE;
    if (first.startsWith('from ') || first.startsWith('at ')) {
      const from = /from\s+([-+]?(?:\d+\.?\d*|\.\d+))deg/.exec(first);
      if (from) angle = Number(from[1]);
      const m = /\bat\s+(.+)$/.exec(args[0]!);
      if (m) at = m[1]!.trim();
      args.shift();
    }
    return { type: 'gradient', shape: 'conic', angle, at, stops: parseStops(args) };
  }
  const url = /^url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)]*?))\s*\)$/is.exec(t);
  if (url) {
    const raw = url[1] ?? url[2] ?? url[3] ?? '';
    return { type: 'image', url: raw.replace(/\\(.)/g, '$1'), size: 'cover' };
  }
  if (parseColour(t) || /^var\(.*\)$/is.test(t)) return { type: 'solid', color: t };
  return null;
}

const cssString = (s: string) => '"' + s.replace(/[\\"]/g, (c) => '\\' + c).replace(/\n/g, '\\a ') + '"';

export function formatLayer(layer: FillLayer): string {
  switch (layer.type) {
    case 'solid':
      return layer.color;
    case 'image':
      return `url(${cssString(layer.url)})`;
    case 'gradient': {
      const stops = layer.stops.map((s) => `${s.color} ${s.at}%`).join(', ');
      if (layer.shape === 'radial') {
        return `radial-gradient(${layer.ellipse === false ? 'circle' : 'ellipse'} at ${layer.at ?? CENTRE}, ${stops})`;
      }
      if (layer.shape === 'conic') return `conic-gradient(from ${layer.angle}deg at ${layer.at ?? CENTRE}, ${stops})`;
      return `linear-gradient(${layer.angle}deg, ${stops})`;
    }
  }
}

/** A linear-gradient of two identical colours (how a solid layer that is not the last is drawn). */
function flatGradient(text: string): string | null {
  const body = callBody(text, 'linear-gradient');
  if (body === null) return null;
  const args = splitTop(body, ',');
  return args.length === 2 && args[0] === args[1] ? args[0]! : null;
}

/** Reads the fill layers of an element from its background image, background colour and slots. */
export function readLayers(
  backgroundImage: string,
  backgroundColor: string,
  slot: (name: string) => string | null | undefined,
): FillLayer[] {
  const layers: FillLayer[] = [];
  const image = backgroundImage.trim();
  const pieces = image === '' || image.toLowerCase() === 'none' ? [] : splitTop(image, ',');
  pieces.forEach((piece, i) => {
    const flat = flatGradient(piece);
    if (flat !== null) {
      const c = parseColour(flat);
      if (c && c.a === 0) {
        const stored = parseLayer(slot(offSlot(i)) ?? '');
        if (stored) layers.push({ ...stored, hidden: true });
        return;
      }
      layers.push({ type: 'solid', color: flat });
      return;
    }
    const layer = parseLayer(piece);
    if (layer) layers.push(layer);
  });
  const bg = backgroundColor.trim();
  const bgColour = bg === '' ? null : parseColour(bg);
  if (bg !== '' && (!bgColour || bgColour.a !== 0)) {
    layers.push({ type: 'solid', color: bg });
  } else {
    const stored = parseLayer(slot(offSlot(pieces.length)) ?? '');
    if (stored && stored.type === 'solid') layers.push({ ...stored, hidden: true });
  }
  return layers;
}

/** The style properties that draw `layers`; null means the property is removed. */
export function writeLayers(layers: FillLayer[]): Record<string, string | null> {
  // The shorthand goes first: removing it in a live page clears every longhand set before it.
  const out: Record<string, string | null> = { background: null };
  for (let i = 0; i < OFF_SLOTS; i++) out[offSlot(i)] = null;
  if (layers.length === 0) {
    for (const p of ['background', 'background-color', 'background-image', 'background-size']) out[p] = null;
    return out;
  }
  const entries: Array<{ css: string; size: string }> = [];
  let colour: string | null = null;
  layers.forEach((layer, i) => {
    const last = i === layers.length - 1;
    if (layer.hidden && i < OFF_SLOTS) out[offSlot(i)] = formatLayer({ ...layer, hidden: false });
    if (last && layer.type === 'solid') {
      colour = layer.hidden ? 'transparent' : layer.color;
      return;
    }
    if (layer.hidden) entries.push({ css: PLACEHOLDER, size: 'auto' });
    else if (layer.type === 'solid') entries.push({ css: `linear-gradient(${layer.color}, ${layer.color})`, size: 'auto' });
    else entries.push({ css: formatLayer(layer), size: layer.type === 'image' ? (layer.size ?? 'auto') : 'auto' });
  });
  out['background-color'] = colour;
  out['background-image'] = entries.length ? entries.map((e) => e.css).join(', ') : null;
  out['background-size'] = entries.some((e) => e.size !== 'auto') ? entries.map((e) => e.size).join(', ') : null;
  return out;
}

/** Gives the image layers, in order, the addresses of the url() layers of `backgroundImage`. */
export function replaceImageUrls(layers: FillLayer[], backgroundImage: string): FillLayer[] {
  const urls = splitTop(backgroundImage, ',')
    .map(parseLayer)
    .filter((l): l is Extract<FillLayer, { type: 'image' }> => l?.type === 'image')
    .map((l) => l.url);
  let k = 0;
  return layers.map((l) => (l.type === 'image' && k < urls.length ? { ...l, url: urls[k++]! } : l));
}

const alphaOf = (color: string) => parseColour(color)?.a ?? 1;

/** A layer's opacity in percent; null for images. */
export function layerOpacity(layer: FillLayer): number | null {
  if (layer.type === 'solid') {
    const c = parseColour(layer.color);
    return c ? Math.round(c.a * 100) : 100;
  }
  if (layer.type === 'gradient') return Math.round(Math.max(0, ...layer.stops.map((s) => alphaOf(s.color))) * 100);
  return null;
}

export function setLayerOpacity(layer: FillLayer, percent: number): FillLayer {
  const v = Math.min(100, Math.max(0, percent)) / 100;
  if (layer.type === 'solid') {
    const c = parseColour(layer.color);
    return c ? { ...layer, color: formatColour({ ...c, a: v }) } : layer;
  }
  if (layer.type === 'gradient') {
    const top = Math.max(0, ...layer.stops.map((s) => alphaOf(s.color)));
    const stops = layer.stops.map((s) => {
      const c = parseColour(s.color);
      if (!c) return s;
      return { ...s, color: formatColour({ ...c, a: top === 0 ? v : (c.a * v) / top }) };
    });
    return { ...layer, stops };
  }
  return layer;
}

/** The colour of a gradient at `position` percent along its stops. */
export function colourAt(stops: Stop[], position: number): string {
  if (stops.length === 0) return 'transparent';
  const sorted = [...stops].sort((a, b) => a.at - b.at);
  const before = [...sorted].reverse().find((s) => s.at <= position) ?? sorted[0]!;
  const after = sorted.find((s) => s.at >= position) ?? sorted[sorted.length - 1]!;
  const a = parseColour(before.color);
  const b = parseColour(after.color);
  if (before === after || !a || !b) return before.color;
  const t = (position - before.at) / Math.max(1, after.at - before.at);
  const mix = (x: number, y: number) => Math.round(x + (y - x) * t);
  return formatColour({ r: mix(a.r, b.r), g: mix(a.g, b.g), b: mix(a.b, b.b), a: round2(a.a + (b.a - a.a) * t) });
}

/** "X% Y%" as numbers; anything else is the centre. */
export function parsePosition(text: string): { x: number; y: number } {
  const m = /^\s*([-+]?(?:\d+\.?\d*|\.\d+))%\s+([-+]?(?:\d+\.?\d*|\.\d+))%\s*$/.exec(text);
  return m ? { x: Number(m[1]), y: Number(m[2]) } : { x: 50, y: 50 };
}
