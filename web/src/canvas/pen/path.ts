// Pen paths: anchors with optional handles, their SVG path data and box, the SVG element a path
// is stored as inside a node's page (carrying its anchors as JSON so it can be read back without
// parsing path data), reading those elements back, and the edits of the path editor. Pure.

export interface Pt {
  x: number;
  y: number;
}

export interface Anchor extends Pt {
  /** The handle coming in, and the one going out. */
  hi?: Pt;
  ho?: Pt;
}

export interface PenPath {
  closed: boolean;
  anchors: Anchor[];
}

export const PEN_FILL = '#d9d9d9';
export const PEN_INK = '#161616';
/** Screen pixels within which a press on the first anchor closes the path. */
export const CLOSE_PX = 9;

/** A number with one decimal, without trailing zeros. */
export function num(v: number): string {
  const r = Math.round(v * 10) / 10;
  return String(Object.is(r, -0) ? 0 : r);
}

const curved = (a: Anchor, b: Anchor) => !!a.ho || !!b.hi;

function segments(p: PenPath): Array<[Anchor, Anchor]> {
  const out: Array<[Anchor, Anchor]> = [];
  for (let i = 0; i + 1 < p.anchors.length; i++) out.push([p.anchors[i]!, p.anchors[i + 1]!]);
  if (p.closed && p.anchors.length >= 2) out.push([p.anchors[p.anchors.length - 1]!, p.anchors[0]!]);
  return out;
}

/** The SVG path data of a path. */
export function pathData(p: PenPath): string {
  const first = p.anchors[0];
  if (!first) return '';
  const parts = [`M${num(first.x)} ${num(first.y)}`];
  for (const [a, b] of segments(p)) {
    if (!curved(a, b)) parts.push(`L${num(b.x)} ${num(b.y)}`);
    else {
      const c1 = a.ho ?? a;
      const c2 = b.hi ?? b;
      parts.push(`C${num(c1.x)} ${num(c1.y)} ${num(c2.x)} ${num(c2.y)} ${num(b.x)} ${num(b.y)}`);
    }
  }
  if (p.closed && p.anchors.length >= 2) parts.push('Z');
  return parts.join(' ');
}

/** The point at `t` of the cubic from `a` to `b`. */
export function cubicAt(a: Pt, c1: Pt, c2: Pt, b: Pt, t: number): Pt {
  const u = 1 - t;
  return {
    x: u * u * u * a.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * b.x,
    y: u * u * u * a.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * b.y,
  };
}

/** The box of a path: its anchors and curve samples with a margin of 16, at least 8 by 8. */
export function pathBox(p: PenPath): { left: number; top: number; width: number; height: number } {
  const pts: Pt[] = [...p.anchors];
  for (const [a, b] of segments(p)) {
    if (!curved(a, b)) continue;
    for (let k = 1; k < 12; k++) pts.push(cubicAt(a, a.ho ?? a, b.hi ?? b, b, k / 12));
  }
  const xs = pts.map((q) => q.x);
  const ys = pts.map((q) => q.y);
  const left = Math.floor(Math.min(...xs) - 16);
  const top = Math.floor(Math.min(...ys) - 16);
  return { left, top, width: Math.max(8, Math.ceil(Math.max(...xs) + 16) - left), height: Math.max(8, Math.ceil(Math.max(...ys) + 16) - top) };
}

const shiftPt = (q: Pt | undefined, dx: number, dy: number) => (q ? { x: q.x + dx, y: q.y + dy } : undefined);

/** The path moved by dx, dy. */
export function moved(p: PenPath, dx: number, dy: number): PenPath {
  return {
    closed: p.closed,
    anchors: p.anchors.map((a) => {
      const out: Anchor = { x: a.x + dx, y: a.y + dy };
      if (a.hi) out.hi = shiftPt(a.hi, dx, dy)!;
      if (a.ho) out.ho = shiftPt(a.ho, dx, dy)!;
      return out;
    }),
  };
}

/** The anchor record kept in `data-pen`. */
export function anchorRecord(p: PenPath): string {
  const n = (v: number | undefined) => (v === undefined ? null : Number(num(v)));
  return JSON.stringify({ c: p.closed ? 1 : 0, a: p.anchors.map((a) => [n(a.x), n(a.y), n(a.hi?.x), n(a.hi?.y), n(a.ho?.x), n(a.ho?.y)]) });
}

/** Reads an anchor record back; null when it is not one. */
export function readAnchorRecord(text: string): PenPath | null {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  const r = raw as { c?: unknown; a?: unknown } | null;
  if (!r || !Array.isArray(r.a)) return null;
  const anchors: Anchor[] = [];
  const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
  for (const e of r.a) {
    if (!Array.isArray(e) || !isNum(e[0]) || !isNum(e[1])) return null;
    const a: Anchor = { x: e[0], y: e[1] };
    if (isNum(e[2]) && isNum(e[3])) a.hi = { x: e[2], y: e[3] };
    if (isNum(e[4]) && isNum(e[5])) a.ho = { x: e[4], y: e[5] };
    anchors.push(a);
  }
  return { closed: r.c === 1, anchors };
}

/** The stored SVG of a path in page coordinates, with its element id. */
export function penSvg(p: PenPath, id: string): string {
  const b = pathBox(p);
  const local = moved(p, -b.left, -b.top);
  return (
    `<svg data-tz="${id}" data-tz-pen xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${b.width} ${b.height}" ` +
    `style="position:absolute;left:${b.left}px;top:${b.top}px;width:${b.width}px;height:${b.height}px;overflow:visible">` +
    `<path d="${pathData(local)}" data-pen='${anchorRecord(local)}' fill="${p.closed ? PEN_FILL : 'none'}" stroke="${PEN_INK}" ` +
    `stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>`
  );
}

export interface StoredPen {
  /** The element's id (data-tz), or null when it has none. */
  id: string | null;
  /** The element's text as it stands in the page. */
  text: string;
  /** The path in page coordinates. */
  path: PenPath;
}

const PEN_RE = /<svg\b[^>]*\bdata-tz-pen\b[^>]*>[\s\S]*?<\/svg\s*>/gi;

/** The pen paths of a page, in page order; an element whose style or anchors cannot be read is left out. */
export function readPens(html: string): StoredPen[] {
  const out: StoredPen[] = [];
  for (const m of html.matchAll(PEN_RE)) {
    const text = m[0];
    const open = /^<svg\b[^>]*>/i.exec(text)![0];
    const style = /\bstyle\s*=\s*"([^"]*)"/i.exec(open)?.[1] ?? '';
    const px = (k: string) => {
      const v = new RegExp(`(?:^|;)\\s*${k}\\s*:\\s*(-?[\\d.]+)px`, 'i').exec(style)?.[1];
      return v === undefined ? NaN : Number(v);
    };
    const [left, top, width, height] = ['left', 'top', 'width', 'height'].map(px) as [number, number, number, number];
    if (![left, top, width, height].every(Number.isFinite)) continue;
    const rec = /\bdata-pen\s*=\s*'([^']*)'/i.exec(text)?.[1] ?? /\bdata-pen\s*=\s*"([^"]*)"/i.exec(text)?.[1]?.replace(/&quot;/g, '"');
    const local = rec === undefined ? null : readAnchorRecord(rec);
    if (!local) continue;
    out.push({ id: /\bdata-tz\s*=\s*"([^"]+)"/i.exec(open)?.[1] ?? null, text, path: moved(local, left, top) });
  }
  return out;
}

/**
 * The page with one stored path replaced, found by its element id (or, without one, by its exact
 * text); null when it is no longer there, so an edit in between never overwrites another path.
 */
export function replacePen(html: string, pen: StoredPen, next: PenPath): string | null {
  const found = readPens(html).filter((p) => (pen.id ? p.id === pen.id : p.text === pen.text));
  if (found.length !== 1) return null;
  const at = html.indexOf(found[0]!.text);
  return html.slice(0, at) + penSvg(next, pen.id ?? newPenId()) + html.slice(at + found[0]!.text.length);
}

let counter = 0;
export function newPenId(now = Date.now()): string {
  counter = (counter + 1) % 1296;
  return `pen-${now.toString(36)}${counter.toString(36)}`;
}

/** Before the page's last </body>, or at its end. */
export function insertBeforeBodyEnd(html: string, markup: string): string {
  const at = html.toLowerCase().lastIndexOf('</body>');
  return at < 0 ? html + markup : html.slice(0, at) + markup + '\n' + html.slice(at);
}

/** Finishing: close anchors merge, a closed path drops a last anchor on its first; null under two anchors. */
export function finishPath(p: PenPath): PenPath | null {
  const anchors: Anchor[] = [];
  for (const a of p.anchors) {
    const prev = anchors[anchors.length - 1];
    if (prev && Math.hypot(a.x - prev.x, a.y - prev.y) < 1.5) {
      if (a.ho) prev.ho = a.ho;
      continue;
    }
    anchors.push({ ...a });
  }
  if (p.closed && anchors.length > 2) {
    const last = anchors[anchors.length - 1]!;
    if (Math.hypot(last.x - anchors[0]!.x, last.y - anchors[0]!.y) < 1.5) anchors.pop();
  }
  return anchors.length < 2 ? null : { closed: p.closed, anchors };
}

/** The page of a vector node holding a path whose box starts at 0, 0. */
export function vectorPage(svg: string): string {
  return (
    '<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>Vector</title>\n' +
    '<style>html,body{margin:0;height:100%;background:#ffffff}body{position:relative;overflow:hidden}</style>\n</head>\n' +
    `<body data-vector>\n${svg}\n</body>\n</html>\n`
  );
}

// ---- the path editor's changes ----

const mirror = (a: Pt, h: Pt): Pt => ({ x: 2 * a.x - h.x, y: 2 * a.y - h.y });

export function moveAnchor(p: PenPath, i: number, to: Pt): PenPath {
  const a = p.anchors[i];
  if (!a) return p;
  const dx = to.x - a.x;
  const dy = to.y - a.y;
  const next: Anchor = { x: to.x, y: to.y };
  if (a.hi) next.hi = { x: a.hi.x + dx, y: a.hi.y + dy };
  if (a.ho) next.ho = { x: a.ho.x + dx, y: a.ho.y + dy };
  return { ...p, anchors: p.anchors.map((x, k) => (k === i ? next : x)) };
}

/** Moves a handle; the opposite one (when there is one) mirrors it unless `alt`. */
export function moveHandle(p: PenPath, i: number, which: 'hi' | 'ho', to: Pt, alt: boolean): PenPath {
  const a = p.anchors[i];
  if (!a) return p;
  const other = which === 'hi' ? 'ho' : 'hi';
  const next: Anchor = { ...a, [which]: to };
  if (!alt && a[other]) next[other] = mirror(a, to);
  return { ...p, anchors: p.anchors.map((x, k) => (k === i ? next : x)) };
}

/** A smooth point turns into a corner; a corner gets handles along its neighbours' line. */
export function toggleSmooth(p: PenPath, i: number): { path: PenPath; label: string } {
  const a = p.anchors[i];
  if (!a) return { path: p, label: '' };
  if (a.hi || a.ho) return { path: { ...p, anchors: p.anchors.map((x, k) => (k === i ? { x: a.x, y: a.y } : x)) }, label: 'Corner point' };
  const n = p.anchors.length;
  const prev = i > 0 ? p.anchors[i - 1]! : p.closed ? p.anchors[n - 1]! : a;
  const next = i < n - 1 ? p.anchors[i + 1]! : p.closed ? p.anchors[0]! : a;
  let dx = next.x - prev.x;
  let dy = next.y - prev.y;
  const len = Math.hypot(dx, dy) || 1;
  dx /= len;
  dy /= len;
  const dists = [Math.hypot(a.x - prev.x, a.y - prev.y), Math.hypot(next.x - a.x, next.y - a.y)].filter((d) => d > 0);
  const reach = dists.length ? Math.min(...dists) / 3 : 10;
  const smooth: Anchor = { x: a.x, y: a.y, hi: { x: a.x - dx * reach, y: a.y - dy * reach }, ho: { x: a.x + dx * reach, y: a.y + dy * reach } };
  return { path: { ...p, anchors: p.anchors.map((x, k) => (k === i ? smooth : x)) }, label: 'Smooth point' };
}

/** Removes an anchor; a path keeps at least two. */
export function deleteAnchor(p: PenPath, i: number): PenPath | null {
  if (p.anchors.length <= 2 || !p.anchors[i]) return null;
  return { ...p, anchors: p.anchors.filter((_, k) => k !== i) };
}

const lerp = (a: Pt, b: Pt, t: number): Pt => ({ x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t });

/** The distance from `at` to the nearest point of the path (curves sampled at 25 points). */
export function distanceTo(p: PenPath, at: Pt): number {
  let best = Infinity;
  for (const [a, b] of segments(p)) {
    if (!curved(a, b)) {
      const vx = b.x - a.x;
      const vy = b.y - a.y;
      const t = Math.max(0, Math.min(1, ((at.x - a.x) * vx + (at.y - a.y) * vy) / (vx * vx + vy * vy || 1)));
      best = Math.min(best, Math.hypot(a.x + vx * t - at.x, a.y + vy * t - at.y));
    } else {
      for (let k = 0; k <= 24; k++) {
        const q = cubicAt(a, a.ho ?? a, b.hi ?? b, b, k / 24);
        best = Math.min(best, Math.hypot(q.x - at.x, q.y - at.y));
      }
    }
  }
  return best;
}

/** Adds a point on the path nearest `at`: straight segments split exactly, curves at the nearest of 25 samples. */
export function addPoint(p: PenPath, at: Pt): PenPath {
  let best: { seg: number; t: number; d: number } | null = null;
  segments(p).forEach(([a, b], seg) => {
    if (!curved(a, b)) {
      const vx = b.x - a.x;
      const vy = b.y - a.y;
      const len2 = vx * vx + vy * vy || 1;
      const t = Math.max(0, Math.min(1, ((at.x - a.x) * vx + (at.y - a.y) * vy) / len2));
      const d = Math.hypot(a.x + vx * t - at.x, a.y + vy * t - at.y);
      if (!best || d < best.d) best = { seg, t, d };
    } else {
      for (let k = 0; k <= 24; k++) {
        const t = k / 24;
        const q = cubicAt(a, a.ho ?? a, b.hi ?? b, b, t);
        const d = Math.hypot(q.x - at.x, q.y - at.y);
        if (!best || d < best.d) best = { seg, t, d };
      }
    }
  });
  if (!best) return p;
  const { seg, t } = best as { seg: number; t: number };
  const n = p.anchors.length;
  const a = p.anchors[seg]!;
  const b = p.anchors[(seg + 1) % n]!;
  const anchors = p.anchors.map((x) => ({ ...x }));
  let made: Anchor;
  if (!curved(a, b)) made = lerp(a, b, t);
  else {
    // De Casteljau: the two halves keep the curve's shape.
    const c1 = a.ho ?? a;
    const c2 = b.hi ?? b;
    const p01 = lerp(a, c1, t);
    const p12 = lerp(c1, c2, t);
    const p23 = lerp(c2, b, t);
    const p012 = lerp(p01, p12, t);
    const p123 = lerp(p12, p23, t);
    const mid = lerp(p012, p123, t);
    made = { x: mid.x, y: mid.y, hi: p012, ho: p123 };
    anchors[seg] = { ...anchors[seg]!, ho: p01 };
    anchors[(seg + 1) % n] = { ...anchors[(seg + 1) % n]!, hi: p23 };
  }
  anchors.splice(seg + 1, 0, made);
  return { closed: p.closed, anchors };
}
