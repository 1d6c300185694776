// Drawing a link on the board: which node lies under the pointer, where the ghost line starts,
// and what a release does (link, a new branched frame, or nothing).

import type { Point, Rect } from './frames';

export type HandleSide = 'left' | 'right' | 'top' | 'bottom';
export const HANDLE_SIDES: readonly HandleSide[] = ['left', 'right', 'top', 'bottom'];

/** The node whose box contains the point, the smallest first; `except` is never answered. */
export function nodeUnder(boxes: ReadonlyMap<string, Rect>, p: Point, except?: string): string | null {
  let best: string | null = null;
  let area = Infinity;
  for (const [id, r] of boxes) {
    if (id === except) continue;
    if (p.x < r.x || p.x > r.x + r.w || p.y < r.y || p.y > r.y + r.h) continue;
    const a = r.w * r.h;
    if (a < area) {
      area = a;
      best = id;
    }
  }
  return best;
}

/** The middle of a side of a rectangle. */
export function sidePoint(r: Rect, side: HandleSide): Point {
  switch (side) {
    case 'left':
      return { x: r.x, y: r.y + r.h / 2 };
    case 'right':
      return { x: r.x + r.w, y: r.y + r.h / 2 };
    case 'top':
      return { x: r.x + r.w / 2, y: r.y };
    case 'bottom':
      return { x: r.x + r.w / 2, y: r.y + r.h };
  }
}

/** Where the ghost line leaves its source: the middle of the side facing the pointer. */
export function ghostStart(source: Rect, to: Point): Point {
  const cx = source.x + source.w / 2;
  const cy = source.y + source.h / 2;
  const dx = (to.x - cx) / Math.max(1, source.w);
  const dy = (to.y - cy) / Math.max(1, source.h);
  if (Math.abs(dx) >= Math.abs(dy)) return sidePoint(source, dx >= 0 ? 'right' : 'left');
  return sidePoint(source, dy >= 0 ? 'bottom' : 'top');
}

export const BRANCH_TRAVEL_PX = 24;

export type LinkDrop =
  | { kind: 'link'; to: string }
  | { kind: 'frame'; at: Point }
  | { kind: 'none' };

/**
 * A released link drag: over another node (or the composer) it links; over empty canvas after
 * more than 24 screen pixels of travel, from a node that is not the composer and not over any
 * interface control, it makes a new frame centred at the pointer; otherwise nothing.
 */
export function linkDrop(o: { from: string; over: string | null; travelPx: number; overUi: boolean; at: Point }): LinkDrop {
  if (o.over && o.over !== o.from) return { kind: 'link', to: o.over };
  if (o.over) return { kind: 'none' };
  if (o.travelPx > BRANCH_TRAVEL_PX && o.from !== 'composer' && !o.overUi) return { kind: 'frame', at: o.at };
  return { kind: 'none' };
}

/** A frame of `w` by `h` centred at a point. */
export function centredRect(at: Point, w: number, h: number): Rect {
  return { x: at.x - w / 2, y: at.y - h / 2, w, h };
}
