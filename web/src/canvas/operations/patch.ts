// The part of a document an operation changed, as a change that can be applied again to a later
// document: undo and redo of node operations put back only what the operation touched, so a
// change that arrived from the folder in between (an agent's page, another node's move) stays.

import type { CanvasLayout } from '../../model';
import type { CanvasDoc, DocNode } from '../folder';

/** A change from one document to another, applicable to any later document. */
export type DocPatch = (doc: CanvasDoc) => CanvasDoc;

const LAYOUT_KEYS = ['pages', 'links', 'groups', 'approvals', 'marks'] as const;

/**
 * The change that turns `from` into `to`: places that differ, nodes added, removed or changed
 * (whole records), and the layout lists (pages, links, groups, approvals, marks) that differ.
 * Applied to a document, it sets exactly those parts to their values in `to`.
 */
export function docPatch(from: CanvasDoc, to: CanvasDoc): DocPatch {
  const places = new Map<string, CanvasLayout['place'][string] | undefined>();
  for (const id of new Set([...Object.keys(from.layout.place), ...Object.keys(to.layout.place)])) {
    if (from.layout.place[id] !== to.layout.place[id]) places.set(id, to.layout.place[id]);
  }
  const before = new Map(from.nodes.map((n) => [n.meta.id, n]));
  const after = new Map(to.nodes.map((n) => [n.meta.id, n]));
  const nodes = new Map<string, DocNode | undefined>();
  for (const id of new Set([...before.keys(), ...after.keys()])) {
    if (before.get(id) !== after.get(id)) nodes.set(id, after.get(id));
  }
  const lists = LAYOUT_KEYS.filter((k) => from.layout[k] !== to.layout[k]);
  // New nodes go where `to` has them relative to the nodes before them.
  const order = to.nodes.map((n) => n.meta.id);

  return (doc) => {
    if (places.size === 0 && nodes.size === 0 && lists.length === 0) return doc;
    const layout: CanvasLayout = { ...doc.layout, place: { ...doc.layout.place } };
    for (const [id, p] of places) {
      if (p === undefined) delete layout.place[id];
      else layout.place[id] = p;
    }
    for (const k of lists) {
      const v = to.layout[k];
      if (v === undefined) delete (layout as unknown as Record<string, unknown>)[k];
      else (layout as unknown as Record<string, unknown>)[k] = v;
    }
    let list = doc.nodes.filter((n) => !nodes.has(n.meta.id) || nodes.get(n.meta.id) !== undefined);
    list = list.map((n) => (nodes.has(n.meta.id) ? nodes.get(n.meta.id)! : n));
    const present = new Set(list.map((n) => n.meta.id));
    for (const [id, n] of nodes) {
      if (!n || present.has(id)) continue;
      // Insert after the nearest node that precedes it in `to`, else first.
      let at = 0;
      for (let i = order.indexOf(id) - 1; i >= 0; i--) {
        const k = list.findIndex((m) => m.meta.id === order[i]);
        if (k >= 0) {
          at = k + 1;
          break;
        }
      }
      list.splice(at, 0, n);
      present.add(id);
    }
    return { ...doc, layout, nodes: list };
  };
}

/** Undo and redo of an operation that took `from` to `to`. */
export function patches(from: CanvasDoc, to: CanvasDoc): { undo: DocPatch; redo: DocPatch } {
  return { undo: docPatch(to, from), redo: docPatch(from, to) };
}
