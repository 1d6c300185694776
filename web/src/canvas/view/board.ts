// The board's reading of a document: node rectangles, pages, the opening page, and the automatic
// placement of nodes that have no place yet (agents create nodes without one).

import type { CanvasLayout, Place } from '../../model';
import type { CanvasDoc, DocNode } from '../folder';
import type { Rect } from './camera';

export const COMPOSER_ID = 'composer';
const DEFAULT_W = 360;
const DEFAULT_H = 240;

const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : undefined);

/** A node's size: the place's when set, else the node's own, else 360 by 240. */
export function nodeSize(node: Pick<DocNode, 'meta'> | undefined, place: Place | undefined): { w: number; h: number } {
  return {
    w: num(place?.w) ?? num(node?.meta.w) ?? DEFAULT_W,
    h: num(place?.h) ?? num(node?.meta.h) ?? DEFAULT_H,
  };
}

/** A placed node's rectangle in world units. */
export function placeRect(node: Pick<DocNode, 'meta'> | undefined, place: Place): Rect {
  const { w, h } = nodeSize(node, place);
  return { x: place.x, y: place.y, w, h };
}

export function firstPageId(layout: CanvasLayout): string {
  return layout.pages[0]?.id ?? 'p1';
}

/** The page to show on opening: the first with a placed node, else the first, else "p1". */
export function openingPage(doc: CanvasDoc): string {
  const ids = new Set(doc.nodes.map((n) => n.meta.id));
  for (const p of doc.layout.pages) {
    if (Object.entries(doc.layout.place).some(([id, pl]) => ids.has(id) && pl.page === p.id)) return p.id;
  }
  return firstPageId(doc.layout);
}

/** Placed, not hidden nodes of a page, in document order (the composer is not a node). */
export function nodesOnPage(doc: CanvasDoc, page: string, withHidden = false): DocNode[] {
  return doc.nodes.filter((n) => {
    const p = doc.layout.place[n.meta.id];
    return p !== undefined && p.page === page && (withHidden || !p.hide);
  });
}

const GROW = 240;
const STEP_X = 200;
const ROW_DROP = 600;
const ROW_MOVES = 12;
const MAX_MOVES = 60;

/**
 * Places every node without a place. A place the previous document had wins; otherwise the node
 * goes 240 right of its `from` node, or 120 right of the composer (or of 0, 0), stepping right by
 * 200 (and down a row of 600 after every 12 steps) while it comes within 240 of a placed node.
 * Answers the same document when nothing needed a place.
 */
export function autoPlace(doc: CanvasDoc, previous?: CanvasDoc | null): CanvasDoc {
  const place: Record<string, Place> = { ...doc.layout.place };
  const byId = new Map(doc.nodes.map((n) => [n.meta.id, n]));
  let changed = false;
  for (const node of doc.nodes) {
    const id = node.meta.id;
    if (place[id]) continue;
    const before = previous?.layout.place[id];
    if (before) {
      place[id] = before;
      changed = true;
      continue;
    }
    const fromId = typeof node.meta.from === 'string' ? node.meta.from : undefined;
    const fromPlace = fromId && fromId !== COMPOSER_ID ? place[fromId] : undefined;
    const composer = place[COMPOSER_ID];
    let start: { page: string; x: number; y: number };
    if (fromPlace) {
      const a = placeRect(byId.get(fromId!), fromPlace);
      start = { page: fromPlace.page, x: a.x + a.w + GROW, y: a.y };
    } else if (composer) {
      start = { page: composer.page, x: composer.x + 120, y: composer.y };
    } else {
      start = { page: firstPageId(doc.layout), x: 120, y: 0 };
    }
    const size = nodeSize(node, undefined);
    const others = Object.entries(place)
      .filter(([other, p]) => other !== COMPOSER_ID && p.page === start.page)
      .map(([other, p]) => placeRect(byId.get(other), p));
    const collides = (x: number, y: number) =>
      others.some((o) => x - GROW < o.x + o.w && o.x < x + size.w + GROW && y - GROW < o.y + o.h && o.y < y + size.h + GROW);
    let x = start.x;
    let y = start.y;
    for (let moves = 0; moves < MAX_MOVES && collides(x, y); ) {
      moves++;
      x += STEP_X;
      if (moves % ROW_MOVES === 0) {
        x = start.x;
        y += ROW_DROP;
      }
    }
    place[id] = { page: start.page, x, y };
    changed = true;
  }
  return changed ? { ...doc, layout: { ...doc.layout, place } } : doc;
}

/** Nodes in stacking order: by the place's `z` (0 when unset), document order on ties. */
export function byStacking(nodes: DocNode[], place: Record<string, Place>): DocNode[] {
  return nodes
    .map((n, i) => ({ n, i, z: typeof place[n.meta.id]?.z === 'number' ? place[n.meta.id]!.z! : 0 }))
    .sort((a, b) => a.z - b.z || a.i - b.i)
    .map((o) => o.n);
}

/** A card's stacking level: selected nodes and a stack's lead 9500, tucked nodes 1, else 10 + z within 0..8900. */
export function cardLevel(place: Place | undefined, selected: boolean, role?: string): number {
  if (selected || role === 'lead') return 9500;
  if (role === 'tucked') return 1;
  return 10 + Math.min(8900, Math.max(0, place?.z ?? 0));
}
