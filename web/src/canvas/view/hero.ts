// The view on opening: the node most worth seeing first (the hero) and the camera that shows it
// with its companions, or, when they do not fit at a readable zoom, the hero alone placed where
// the most of its neighbourhood shows.

import type { CanvasDoc, DocNode } from '../folder';
import { contains, fitCamera, intersects, nodeBox, safeRect, union, type Camera, type Insets, type Rect, type Size } from './camera';
import { nodesOnPage, placeRect } from './board';

export function heroOf(doc: CanvasDoc, page: string): { hero: DocNode; companions: DocNode[] } | null {
  const nodes = nodesOnPage(doc, page);
  if (nodes.length === 0) return null;
  const newest = [...nodes].sort((a, b) => String(b.meta.updatedAt ?? '').localeCompare(String(a.meta.updatedAt ?? '')));
  const approvals = doc.layout.approvals ?? {};
  const hero =
    newest.find((n) => typeof n.meta.from === 'string' && approvals[n.meta.from] === 'approved') ??
    newest.find((n) => n.meta.kind !== 'wireframe') ??
    newest[0]!;
  const id = hero.meta.id;
  const near = new Set<string>();
  for (const l of doc.layout.links) {
    if (l.from === id) near.add(l.to);
    if (l.to === id) near.add(l.from);
  }
  if (typeof hero.meta.from === 'string') near.add(hero.meta.from);
  const companions = nodes.filter((n) => n.meta.id !== id && near.has(n.meta.id));
  return { hero, companions };
}

function boxOf(doc: CanvasDoc, n: DocNode, zoom: number): Rect {
  return nodeBox(placeRect(n, doc.layout.place[n.meta.id]!), zoom);
}

/** The camera of the opening view, or null for an empty page. */
export function heroCamera(doc: CanvasDoc, page: string, stage: Size, insets: Insets): Camera | null {
  const found = heroOf(doc, page);
  if (!found) return null;
  const { hero, companions } = found;
  const group = [hero, ...companions];
  const safe = safeRect(stage, insets);
  const unionAt = (z: number) => union(group.map((n) => boxOf(doc, n, z)));
  let zoom = 0.8;
  for (let i = 0; i < 3; i++) {
    const u = unionAt(zoom)!;
    zoom = Math.min(0.8, safe.w / u.w, safe.h / u.h);
  }
  if (zoom >= 0.55) return fitCamera(unionAt, stage, insets, 0.8, 0.8);

  zoom = 0.55;
  for (let i = 0; i < 3; i++) {
    const b = boxOf(doc, hero, zoom);
    zoom = Math.max(0.04, Math.min(zoom, safe.w / b.w, safe.h / b.h));
  }
  const hb = boxOf(doc, hero, zoom);
  const linked = new Set(companions.map((n) => n.meta.id));
  const others = nodesOnPage(doc, page)
    .filter((n) => n.meta.id !== hero.meta.id)
    .map((n) => ({ box: boxOf(doc, n, zoom), linked: linked.has(n.meta.id) }));
  // Camera offsets that keep the hero inside the safe area.
  const xMin = safe.x - hb.x * zoom;
  const xMax = safe.x + safe.w - (hb.x + hb.w) * zoom;
  const yMin = safe.y - hb.y * zoom;
  const yMax = safe.y + safe.h - (hb.y + hb.h) * zoom;
  const xLeft = xMin;
  const yMid = safe.y + (safe.h - hb.h * zoom) / 2 - hb.y * zoom;
  const stageRect = { x: 0, y: 0, w: stage.w, h: stage.h };
  let bestCam: Camera = { x: xLeft, y: yMid, zoom };
  let bestScore = -Infinity;
  for (let j = 0; j < 25; j++) {
    const y = yMax <= yMin ? yMid : yMin + ((yMax - yMin) * j) / 24;
    for (let i = 0; i < 41; i++) {
      const x = xMax <= xMin ? xLeft : xMin + ((xMax - xMin) * i) / 40;
      let score = -0.04 * Math.abs(x - xLeft) - 0.06 * Math.abs(y - yMid);
      for (const o of others) {
        const s = { x: o.box.x * zoom + x, y: o.box.y * zoom + y, w: o.box.w * zoom, h: o.box.h * zoom };
        if (contains(safe, s)) score += o.linked ? 40 : 8;
        else if (!intersects(stageRect, s)) continue;
        else score -= o.linked ? 300 : 200;
      }
      if (score > bestScore) {
        bestScore = score;
        bestCam = { x, y, zoom };
      }
    }
  }
  return bestCam;
}
