// New frames on the board: the size a frame-tool gesture gives, the frame node itself, and the
// free spot a new frame moves to when it covers other nodes.

import type { Place } from '../../model';
import type { CanvasDoc, DocNode } from '../folder';
import { framePage } from '../shapes/templates';

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

export const COMPOSER = 'composer';

export const FRAME_PRESETS = [
  { id: 'phone', label: 'Phone', w: 390, h: 844 },
  { id: 'tablet', label: 'Tablet', w: 820, h: 1180 },
  { id: 'desktop', label: 'Desktop', w: 1440, h: 900 },
] as const;
export type FramePreset = (typeof FRAME_PRESETS)[number]['id'];

const positive = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : undefined);

/** A placed node's rectangle: the place's size when set, else the node's own. */
export function placeRect(node: Pick<DocNode, 'meta'> | undefined, place: Place): Rect {
  return {
    x: place.x,
    y: place.y,
    w: positive(place.w) ?? positive(node?.meta.w) ?? 360,
    h: positive(place.h) ?? positive(node?.meta.h) ?? 240,
  };
}

/** Placed nodes of a page (hidden ones only when asked), in document order, with their rectangles. */
export function pageNodes(doc: CanvasDoc, page: string, withHidden = false): Array<{ node: DocNode; place: Place; rect: Rect }> {
  const out: Array<{ node: DocNode; place: Place; rect: Rect }> = [];
  for (const node of doc.nodes) {
    const place = doc.layout.place[node.meta.id];
    if (!place || place.page !== page || (!withHidden && place.hide) || node.meta.id === COMPOSER) continue;
    out.push({ node, place, rect: placeRect(node, place) });
  }
  return out;
}

/**
 * The frame a frame-tool gesture draws (world units; `zoom` the camera's). Both sides under 24
 * screen pixels is a click: the preset's size at the press point, or 360 by 240 screen pixels
 * without one. Never smaller than 80 by 60.
 */
export function frameRect(start: Point, end: Point, zoom: number, preset: FramePreset | null): Rect {
  const w = Math.abs(end.x - start.x);
  const h = Math.abs(end.y - start.y);
  let r: Rect;
  if (w * zoom < 24 && h * zoom < 24) {
    const p = FRAME_PRESETS.find((f) => f.id === preset);
    r = p ? { x: start.x, y: start.y, w: p.w, h: p.h } : { x: start.x, y: start.y, w: 360 / zoom, h: 240 / zoom };
  } else {
    r = { x: Math.min(start.x, end.x), y: Math.min(start.y, end.y), w, h };
  }
  return { ...r, w: Math.max(80, r.w), h: Math.max(60, r.h) };
}

/** The label drawn on a frame while it is dragged: whole width and height. */
export function frameLabel(r: Rect): string {
  return `${Math.round(r.w)} × ${Math.round(r.h)}`;
}

/** A frame's title: "Frame" and one more than the number of frame nodes. */
export function nextFrameTitle(doc: CanvasDoc): string {
  return `Frame ${doc.nodes.filter((n) => n.meta.kind === 'frame').length + 1}`;
}

/** The new frame node, with its blank page (written by the document sync). */
export function frameNode(doc: CanvasDoc, o: { w: number; h: number; now: number; from?: string; annotations?: string | null }): DocNode {
  const id = 'frame-' + o.now.toString(36);
  const url = `/.tovrin/nodes/${id}/index.html`;
  const meta: DocNode['meta'] = {
    id,
    title: nextFrameTitle(doc),
    kind: 'frame',
    w: Math.round(o.w),
    h: Math.round(o.h),
    entry: 'index.html',
    status: 'ready',
    by: 'you',
    updatedAt: new Date(o.now).toISOString(),
  };
  if (o.from) meta.from = o.from;
  return { meta, comments: [], annotations: o.annotations ?? null, url, src: url, srcdoc: framePage(id) };
}

const overlaps = (a: Rect, b: Rect) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/**
 * Where a new frame goes so that it covers nothing: null when it may stay. `s` is the inverse
 * scale of the zoom; obstacles are the other nodes of the page and the composer's box (already
 * without its top header allowance); `view` the visible world rectangle.
 */
export function freeSpot(frame: Rect, obstacles: Rect[], s: number, view: Rect): Point | null {
  const c = 40 * s;
  const d = 36 * s;
  // The frame with its header allowance must keep a margin of c (and the obstacle's header d)
  // from every obstacle; growing both sides by c would leave no room at the 1.5c candidates.
  const grown = obstacles.map((o): Rect => ({ x: o.x - c, y: o.y - c - d, w: o.w + 2 * c, h: o.h + 2 * c + d }));
  const collides = (r: Rect) => {
    const g = { x: r.x, y: r.y - d, w: r.w, h: r.h + d };
    return grown.some((o) => overlaps(g, o));
  };
  if (!collides(frame)) return null;
  const { w, h } = frame;
  let best: Point | null = null;
  let bestCost = Infinity;
  for (const o of obstacles) {
    const candidates: Point[] = [
      { x: o.x - w - 1.5 * c, y: frame.y },
      { x: o.x + o.w + 1.5 * c, y: frame.y },
      { x: frame.x, y: o.y - h - d - 1.5 * c },
      { x: frame.x, y: o.y + o.h + d + 1.5 * c },
    ];
    for (const p of candidates) {
      const r = { x: p.x, y: p.y, w, h };
      if (collides(r)) continue;
      const inside = r.x >= view.x && r.y >= view.y && r.x + w <= view.x + view.w && r.y + h <= view.y + view.h;
      const cost = Math.hypot(p.x - frame.x, p.y - frame.y) + (inside ? 0 : 1_000_000);
      if (cost < bestCost) {
        bestCost = cost;
        best = p;
      }
    }
  }
  return best;
}

/** Obstacles for a new frame on `page`: its other nodes and, when given, the composer's box without its top `36·s`. */
export function frameObstacles(doc: CanvasDoc, page: string, except: string, s: number, composer?: Rect | null): Rect[] {
  const out = pageNodes(doc, page)
    .filter((n) => n.node.meta.id !== except)
    .map((n) => n.rect);
  if (composer) {
    const d = 36 * s;
    out.push({ x: composer.x, y: composer.y + d, w: composer.w, h: Math.max(0, composer.h - d) });
  }
  return out;
}

/** The preset after a choice in the bar: choosing the current one again returns to "Free" (null). */
export function choosePreset(current: FramePreset | null, chosen: FramePreset | null): FramePreset | null {
  return chosen === current ? null : chosen;
}
