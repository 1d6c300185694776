// The lines between nodes: which ones a page shows (links, the composer's scope link, lineage),
// how a line is routed between two boxes, and the timing of the flow pulses along busy lines.

import type { CanvasLayout } from '../../model';
import { union, type Rect } from './camera';

export interface LinkLine {
  key: string;
  from: string;
  to: string;
  kind: 'link' | 'lineage' | 'scope';
}

/**
 * The lines of a page: links whose ends are both on it (or the composer), the scope link from the
 * composer to its aimed node when not linked already, and lineage from a node's `from` to it when
 * both are on the page and no link joins them either way.
 */
export function pageLines(
  layout: CanvasLayout,
  onPage: Set<string>,
  fromOf: Map<string, string | undefined>,
  aimed: string | null = null,
): LinkLine[] {
  const out: LinkLine[] = [];
  const linked = new Set<string>();
  const ok = (id: string) => id === 'composer' || onPage.has(id);
  for (const l of layout.links) {
    linked.add(`${l.from}>${l.to}`);
    if (ok(l.from) && ok(l.to)) out.push({ key: `${l.from}>${l.to}`, from: l.from, to: l.to, kind: 'link' });
  }
  if (aimed && onPage.has(aimed) && !linked.has(`composer>${aimed}`)) {
    out.push({ key: `scope>${aimed}`, from: 'composer', to: aimed, kind: 'scope' });
  }
  for (const id of onPage) {
    const from = fromOf.get(id);
    if (!from || from === 'composer' || !onPage.has(from)) continue;
    if (linked.has(`${from}>${id}`) || linked.has(`${id}>${from}`)) continue;
    out.push({ key: `${from}~${id}`, from, to: id, kind: 'lineage' });
  }
  return out;
}

export interface Route {
  path: string;
  start: { x: number; y: number };
  end: { x: number; y: number };
  side: boolean;
}

/** The end positions along one axis: the middle of the overlap band, else the other's centre clamped. */
function ends(a0: number, a1: number, b0: number, b1: number, inset: number): [number, number] {
  const lo = Math.max(a0 + inset, b0 + inset);
  const hi = Math.min(a1 - inset, b1 - inset);
  if (lo <= hi) return [(lo + hi) / 2, (lo + hi) / 2];
  const clampTo = (v: number, s0: number, s1: number) => (s0 + inset > s1 - inset ? (s0 + s1) / 2 : Math.min(s1 - inset, Math.max(s0 + inset, v)));
  return [clampTo((b0 + b1) / 2, a0, a1), clampTo((a0 + a1) / 2, b0, b1)];
}

const f = (n: number) => Math.round(n * 100) / 100;

/** Routes a line from box A to box B (world units) at inverse scale `s`. */
export function routeLink(a: Rect, b: Rect, s: number): Route {
  const gap = 24 * s;
  const inset = 30 * s;
  const inward = 3 * s;
  const right = b.x >= a.x + a.w + gap;
  const left = b.x + b.w <= a.x - gap;
  if (right || left) {
    const [ya, yb] = ends(a.y, a.y + a.h, b.y, b.y + b.h, inset);
    const sx = right ? a.x + a.w - inward : a.x + inward;
    const ex = right ? b.x + inward : b.x + b.w - inward;
    return { ...elbow(sx, ya, ex, yb, s, false), side: true };
  }
  const down = b.y > a.y + a.h / 2;
  const [xa, xb] = ends(a.x, a.x + a.w, b.x, b.x + b.w, inset);
  const sy = down ? a.y + a.h - inward : a.y + inward;
  const ey = down ? b.y + inward : b.y + b.h - inward;
  return { ...elbow(xa, sy, xb, ey, s, true), side: false };
}

/** A line with two rounded corners: across, along, across (turned when `vertical`). */
function elbow(sx: number, sy: number, ex: number, ey: number, s: number, vertical: boolean): Omit<Route, 'side'> {
  const start = { x: sx, y: sy };
  const end = { x: ex, y: ey };
  // Work in the frame where the line leaves horizontally.
  const [x0, y0, x1, y1] = vertical ? [sy, sx, ey, ex] : [sx, sy, ex, ey];
  const pt = (u: number, v: number) => (vertical ? `${f(v)} ${f(u)}` : `${f(u)} ${f(v)}`);
  if (Math.abs(y1 - y0) < 0.75 * s) return { path: `M ${pt(x0, y0)} L ${pt(x1, y1)}`, start, end };
  const mx = (x0 + x1) / 2;
  const dx = Math.sign(x1 - x0) || 1;
  const dy = Math.sign(y1 - y0) || 1;
  const r = Math.max(0.5 * s, Math.min(14 * s, Math.abs(y1 - y0) / 2, Math.abs(mx - x0), Math.abs(x1 - mx)));
  // In the horizontal frame a right-then-down turn is clockwise; turning the frame flips it.
  const cw = dx * dy > 0 ? 1 : 0;
  const s1 = vertical ? 1 - cw : cw;
  const s2 = 1 - s1;
  const path = [
    `M ${pt(x0, y0)}`,
    `L ${pt(mx - dx * r, y0)}`,
    `A ${f(r)} ${f(r)} 0 0 ${s1} ${pt(mx, y0 + dy * r)}`,
    `L ${pt(mx, y1 - dy * r)}`,
    `A ${f(r)} ${f(r)} 0 0 ${s2} ${pt(mx + dx * r, y1)}`,
    `L ${pt(x1, y1)}`,
  ].join(' ');
  return { path, start, end };
}

/** FNV-1a hash of a text (32-bit). */
export function fnv1a(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

/** A flowing line's pulse timing: period 1200 + 600u ms, phase 120 + 380v ms, pulse length. */
export function flowTrack(key: string): { period: number; phase: number; pulse: number } {
  const u = (fnv1a(key) % 10007) / 10007;
  const v = (fnv1a(`${key}~`) % 10007) / 10007;
  const period = 1200 + 600 * u;
  return { period, phase: 120 + 380 * v, pulse: Math.min(0.86 * period, 1250) };
}

/**
 * Which way a line flows while its ends are worked on: 1 forward, -1 backward, 0 still.
 * Lineage flows forward when its node is worked on; a composer line during a live run forward
 * for the scope link or a worked node and backward otherwise; other links toward the worked end.
 */
export function flowDirection(line: LinkLine, worked: (id: string) => boolean, runLive: boolean): 1 | -1 | 0 {
  if (line.kind === 'lineage') return worked(line.to) ? 1 : 0;
  if (line.from === 'composer') {
    if (runLive) return line.kind === 'scope' || worked(line.to) ? 1 : -1;
    return worked(line.to) ? 1 : 0;
  }
  if (worked(line.to)) return 1;
  if (worked(line.from)) return -1;
  return 0;
}

/** Groups' outlines: 28s around the union of the members' boxes. */
export function groupOutline(boxes: Rect[], s: number): Rect | null {
  const u = union(boxes);
  if (!u) return null;
  const m = 28 * s;
  return { x: u.x - m, y: u.y - m, w: u.w + 2 * m, h: u.h + 2 * m };
}
