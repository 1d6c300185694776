// Snapping of a moved or resized node against its neighbours, and the guides that show where it
// lines up. World units throughout; the threshold is 10 screen pixels divided by the zoom.

import type { Rect } from './camera';

export const SNAP_PX = 10;
export const MIN_W = 80;
export const MIN_H = 60;
/** Preferred gaps: side by side 40 apart, one above the other 80 apart. */
const GAP_X = 40;
const GAP_Y = 80;

export interface Guide {
  /** "v" is a vertical line at x = `at`; "h" a horizontal one at y = `at`. */
  axis: 'v' | 'h';
  at: number;
  from: number;
  to: number;
}

const xs = (r: Rect) => [r.x, r.x + r.w / 2, r.x + r.w];
const ys = (r: Rect) => [r.y, r.y + r.h / 2, r.y + r.h];

/** The smallest correction within the threshold (the first found on a tie), or 0 when none. */
function best(candidates: number[], threshold: number): number | null {
  let pick: number | null = null;
  for (const c of candidates) {
    if (Math.abs(c) > threshold) continue;
    if (pick === null || Math.abs(c) < Math.abs(pick)) pick = c;
  }
  return pick;
}

/** The moving rectangle's position after snapping to the others. */
export function snapPosition(moving: Rect, others: Rect[], threshold: number): { x: number; y: number } {
  const cx: number[] = [];
  const cy: number[] = [];
  const mx = xs(moving);
  const my = ys(moving);
  for (const o of others) {
    const ox = xs(o);
    const oy = ys(o);
    for (const a of mx) for (const b of ox) cx.push(b - a);
    cx.push(o.x + o.w + GAP_X - moving.x, o.x - GAP_X - (moving.x + moving.w));
    for (const a of my) for (const b of oy) cy.push(b - a);
    cy.push(o.y + o.h + GAP_Y - moving.y, o.y - GAP_Y - (moving.y + moving.h));
  }
  return { x: moving.x + (best(cx, threshold) ?? 0), y: moving.y + (best(cy, threshold) ?? 0) };
}

/** The resized rectangle's size after snapping its right and bottom edges and its size to the others. */
export function snapSize(rect: Rect, others: Rect[], threshold: number): { w: number; h: number } {
  const cw: number[] = [];
  const ch: number[] = [];
  const right = rect.x + rect.w;
  const bottom = rect.y + rect.h;
  for (const o of others) {
    for (const b of xs(o)) cw.push(b - right);
    cw.push(o.w - rect.w);
    for (const b of ys(o)) ch.push(b - bottom);
    ch.push(o.h - rect.h);
  }
  return {
    w: Math.max(MIN_W, rect.w + (best(cw, threshold) ?? 0)),
    h: Math.max(MIN_H, rect.h + (best(ch, threshold) ?? 0)),
  };
}

/** Lines where the rectangle meets the others' lines (within 0.5), merged per line into one span. */
export function guidesFor(rect: Rect, others: Rect[]): Guide[] {
  const found = new Map<string, Guide>();
  const add = (axis: 'v' | 'h', at: number, from: number, to: number) => {
    const key = `${axis}${Math.round(at * 2) / 2}`;
    const g = found.get(key);
    if (g) {
      g.from = Math.min(g.from, from);
      g.to = Math.max(g.to, to);
    } else found.set(key, { axis, at, from, to });
  };
  for (const o of others) {
    for (const a of xs(rect)) {
      for (const b of xs(o)) {
        if (Math.abs(a - b) <= 0.5) add('v', a, Math.min(rect.y, o.y), Math.max(rect.y + rect.h, o.y + o.h));
      }
    }
    for (const a of ys(rect)) {
      for (const b of ys(o)) {
        if (Math.abs(a - b) <= 0.5) add('h', a, Math.min(rect.x, o.x), Math.max(rect.x + rect.w, o.x + o.w));
      }
    }
  }
  return [...found.values()];
}
