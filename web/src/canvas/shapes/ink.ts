// Sketch ink: seeded randomness, strokes resampled and turned into pen-like filled outlines,
// wobbly hand-drawn ellipses, and the inking of a node's drawing (stroked shapes become ink).

export type Pt = { x: number; y: number };

/** The published mulberry32 generator; a seed of 0 becomes 1. */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0 || 1;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), a | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** FNV-1a, 32 bits, over the text's 16-bit code units. */
export function fnv1a(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

/** Points every `d` along the polyline (the first kept; the last added when more than d/4 on). */
export function resample(points: Pt[], d: number): Pt[] {
  if (points.length < 2 || d <= 0) return points.slice();
  const out: Pt[] = [points[0]!];
  let acc = 0;
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1]!;
    const b = points[i]!;
    const len = Math.hypot(b.x - a.x, b.y - a.y);
    if (len === 0) continue;
    let pos = 0;
    while (acc + (len - pos) >= d) {
      pos += d - acc;
      acc = 0;
      out.push({ x: a.x + ((b.x - a.x) * pos) / len, y: a.y + ((b.y - a.y) * pos) / len });
    }
    acc += len - pos;
  }
  if (acc > d / 4) out.push(points[points.length - 1]!);
  return out;
}

/** Pen pressure at `t` along a stroke: a quick start, a slower tail, a little wave and noise. */
export function pressure(t: number, phase: number, random: () => number): number {
  const ease = (x: number) => Math.sin((x * Math.PI) / 2);
  const p = ease(Math.min(1, t / 0.14)) * ease(Math.min(1, (1 - t) / 0.3)) * (0.9 + 0.1 * Math.sin(9 * t + phase) + (random() - 0.5) * 0.04);
  return Math.max(0.12, p);
}

/** A number with at most two decimals, no trailing zeros. */
export const n2 = (v: number) => {
  const r = Math.round(v * 100) / 100;
  return String(Object.is(r, -0) ? 0 : r);
};

/** The filled outline (SVG path data) of a stroke through `points`, `width` wide. */
export function inkOutline(points: Pt[], width: number, seed: number): string {
  const pts = resample(points, Math.max(0.5, 0.45 * width));
  if (!pts.length) return '';
  const random = mulberry32(seed);
  const phase = random() * 2 * Math.PI;
  if (pts.length < 3) {
    const { x, y } = pts[0]!;
    const r = 0.35 * width;
    return `M${n2(x - r)} ${n2(y)}A${n2(r)} ${n2(r)} 0 1 0 ${n2(x + r)} ${n2(y)}A${n2(r)} ${n2(r)} 0 1 0 ${n2(x - r)} ${n2(y)}Z`;
  }
  const left: Pt[] = [];
  const right: Pt[] = [];
  const last = pts.length - 1;
  pts.forEach((p, i) => {
    const a = pts[Math.max(0, i - 1)]!;
    const b = pts[Math.min(last, i + 1)]!;
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const len = Math.hypot(dx, dy) || 1;
    const off = (width / 2) * pressure(i / last, phase, random);
    const nx = (-dy / len) * off;
    const ny = (dx / len) * off;
    left.push({ x: p.x + nx, y: p.y + ny });
    right.push({ x: p.x - nx, y: p.y - ny });
  });
  const o = [...left, ...right.reverse()];
  const mid = (a: Pt, b: Pt) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
  const start = mid(o[0]!, o[1]!);
  let d = `M${n2(start.x)} ${n2(start.y)}`;
  for (let k = 1; k <= o.length; k++) {
    const c = o[k % o.length]!;
    const e = mid(c, o[(k + 1) % o.length]!);
    d += `Q${n2(c.x)} ${n2(c.y)} ${n2(e.x)} ${n2(e.y)}`;
  }
  return d + 'Z';
}

/** Points of a hand-drawn ellipse that overlaps itself a little. */
export function sketchEllipse(cx: number, cy: number, rx: number, ry: number, seed: number): Pt[] {
  const random = mulberry32(seed);
  const start = random() * 2 * Math.PI;
  const sweep = 2 * Math.PI * (1.06 + random() * 0.06);
  const n = Math.max(24, Math.round((Math.max(rx, ry) * sweep) / 6));
  const f = 0.04 + random() * 0.03;
  const out: Pt[] = [];
  for (let i = 0; i <= n; i++) {
    const angle = start + (sweep * i) / n;
    const k = 1 + f * ((2 * i) / n - 1) + 0.012 * Math.sin(2 * angle + start);
    out.push({ x: cx + Math.cos(angle) * rx * k, y: cy + Math.sin(angle) * ry * k });
  }
  return out;
}

const INKABLE = 'path, circle, ellipse, line, polyline, rect';
const CARRIED = ['data-box', 'data-targets', 'data-note', 'opacity', 'transform'];

function paint(el: Element, name: string): string | null {
  const style = (el as SVGElement).style?.getPropertyValue(name);
  return (style && style.trim()) || el.getAttribute(name);
}

/**
 * Replaces the stroked, unfilled shapes of a drawing with filled ink outlines, once per element
 * (marked with data-inked). Seeds come from `key` and each shape's own data, so the same drawing
 * always looks the same.
 */
export function inkDrawing(svg: SVGSVGElement, key: string): void {
  if (svg.getAttribute('data-inked') === '1') return;
  svg.setAttribute('data-inked', '1');
  let count = 0;
  for (const el of Array.from(svg.querySelectorAll(INKABLE))) {
    const stroke = paint(el, 'stroke');
    const fill = paint(el, 'fill');
    if (!stroke || stroke === 'none' || (fill && fill !== 'none' && fill !== 'transparent')) continue;
    const strokeWidth = Number.parseFloat(paint(el, 'stroke-width') ?? '');
    const width = (Number.isFinite(strokeWidth) && strokeWidth > 0 ? strokeWidth : 2) * 1.35;
    const seed = fnv1a(`${key}:${count}:${el.getAttribute('d') ?? ''}${el.getAttribute('cx') ?? ''}`);
    let points: Pt[] | null = null;
    const tag = el.tagName.toLowerCase();
    if (tag === 'circle' || tag === 'ellipse') {
      const num = (a: string) => Number.parseFloat(el.getAttribute(a) ?? '0') || 0;
      const rx = tag === 'circle' ? num('r') : num('rx');
      const ry = tag === 'circle' ? num('r') : num('ry');
      if (rx > 0 && ry > 0) points = sketchEllipse(num('cx'), num('cy'), rx, ry, seed);
    } else {
      try {
        const geo = el as SVGGeometryElement;
        const length = geo.getTotalLength();
        if (Number.isFinite(length) && length > 0) {
          const steps = Math.max(2, Math.min(600, Math.ceil(length / Math.max(1, width * 0.4))));
          points = [];
          for (let i = 0; i <= steps; i++) {
            const p = geo.getPointAtLength((length * i) / steps);
            points.push({ x: p.x, y: p.y });
          }
        }
      } catch {
        points = null;
      }
    }
    if (!points) continue;
    const path = svg.ownerDocument.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', inkOutline(points, width, seed));
    path.setAttribute('fill', stroke);
    path.setAttribute('class', 'cv-ink');
    for (const a of CARRIED) {
      const v = el.getAttribute(a);
      if (v !== null) path.setAttribute(a, v);
    }
    el.replaceWith(path);
    count++;
  }
}
