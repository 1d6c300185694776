// Narrow reflow: a canvas opened in a window narrower than 600 px lays crowded pages out again in
// rows that fit the width, so no node is too small to read and no two overlap. Only the shown
// document changes; the reflow is not saved by itself.

import type { Place } from '../../model';
import type { CanvasDoc } from '../folder';
import { COMPOSER_ID, nodeSize } from './board';
import { inverseScale } from './camera';

export const NARROW_REFLOW_PX = 600;
const EDGE = 32;
const MIN_SHOWN_W = 104;

interface Item {
  id: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A node's rectangle with its chrome at label scale `c`: 17c left, 36c above, 34c wider, 106c taller. */
function outer(r: Item, c: number) {
  return { x: r.x - 17 * c, y: r.y - 36 * c, w: r.w + 34 * c, h: r.h + 106 * c };
}

const overlap = (a: { x: number; y: number; w: number; h: number }, b: typeof a) =>
  a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/** Whether a page's nodes need reflow in a window `width` wide. */
export function needsReflow(items: Item[], width: number): boolean {
  if (items.length < 2) return false;
  const left = Math.min(...items.map((r) => r.x));
  const right = Math.max(...items.map((r) => r.x + r.w));
  const s = Math.min(1, (width - EDGE) / Math.max(1, right - left));
  if (items.some((r) => r.w * s < MIN_SHOWN_W)) return true;
  const c = inverseScale(s);
  for (let i = 0; i < items.length; i++) {
    for (let j = i + 1; j < items.length; j++) if (overlap(outer(items[i]!, c), outer(items[j]!, c))) return true;
  }
  return false;
}

/** New positions for a page's nodes laid in rows within the widest node's width. */
export function reflowItems(items: Item[], width: number): Map<string, { x: number; y: number }> {
  const widest = Math.max(...items.map((r) => r.w));
  let s = (width - EDGE) / widest;
  for (let k = 0; k < 3; k++) s = (width - EDGE) / (widest + 34 * inverseScale(s));
  const c = inverseScale(s);
  const gapX = 34 * c;
  const gapY = 106 * c;
  const left = Math.min(...items.map((r) => r.x));
  const top = Math.min(...items.map((r) => r.y));
  const sorted = [...items].sort((a, b) => a.y - b.y || a.x - b.x);
  const out = new Map<string, { x: number; y: number }>();
  const wide = (r: Item) => r.w > 0.8 * widest;
  let y = top;
  let row: Item[] = [];
  let rowW = 0;
  const flush = () => {
    if (!row.length) return;
    let x = left;
    for (const r of row) {
      out.set(r.id, { x: Math.round(x), y: Math.round(y) });
      x += r.w + gapX;
    }
    y += Math.max(...row.map((r) => r.h)) + gapY;
    row = [];
    rowW = 0;
  };
  for (const r of sorted) {
    const joins = row.length > 0 && !wide(r) && !wide(row[0]!) && rowW + gapX + r.w <= widest;
    if (!joins) flush();
    rowW = row.length ? rowW + gapX + r.w : r.w;
    row.push(r);
  }
  flush();
  return out;
}

/** The document with every crowded page reflowed for a window `width` wide (the same document when none is). */
export function narrowReflow(doc: CanvasDoc, width: number): CanvasDoc {
  const byPage = new Map<string, Item[]>();
  const nodes = new Map(doc.nodes.map((n) => [n.meta.id, n]));
  for (const [id, p] of Object.entries(doc.layout.place)) {
    if (id === COMPOSER_ID || !nodes.has(id)) continue;
    const { w, h } = nodeSize(nodes.get(id), p);
    const list = byPage.get(p.page) ?? [];
    list.push({ id, x: p.x, y: p.y, w, h });
    byPage.set(p.page, list);
  }
  let place: Record<string, Place> | null = null;
  for (const items of byPage.values()) {
    if (!needsReflow(items, width)) continue;
    place ??= { ...doc.layout.place };
    for (const [id, pos] of reflowItems(items, width)) place[id] = { ...place[id]!, x: pos.x, y: pos.y };
  }
  return place ? { ...doc, layout: { ...doc.layout, place } } : doc;
}
