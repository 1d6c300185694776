// Pure layout functions: removing a node from a layout, applying one layout operation, and the
// list of operations that turns one layout into another (exchanged between live-sharing peers).

import type { CanvasLayout, Group, Place } from '../model';
import { canonicalJson } from './json';

export type LayoutOp =
  | { kind: 'place'; node: string; x: number; y: number; page?: string; w?: number; h?: number }
  | { kind: 'link+'; from: string; to: string }
  | { kind: 'link-'; from: string; to: string }
  | { kind: 'page+'; id: string; name: string }
  | { kind: 'page~'; id: string; name: string }
  | { kind: 'page-'; id: string }
  | { kind: 'group'; id: string; nodes: string[] | null; name?: string }
  | { kind: 'approval'; node: string; verdict: string | null };

export class LayoutOpError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'LayoutOpError';
  }
}

const noNode = (id: string) => new LayoutOpError(`There is no node '${id}' on this canvas.`);
const noPage = (id: string) => new LayoutOpError(`There is no page '${id}'.`);

type Mark = Record<string, unknown>;

/** Groups after taking `ids` out of each; groups left with fewer than two nodes go. */
function groupsWithout(groups: Group[] | undefined, ids: Set<string>): Group[] {
  return (groups ?? [])
    .map((g) => ({ ...g, nodes: g.nodes.filter((n) => !ids.has(n)) }))
    .filter((g) => g.nodes.length >= 2);
}

/** Sets or leaves out an optional list/map field depending on whether it is empty. */
function withOptional<K extends 'groups' | 'approvals' | 'marks'>(
  layout: CanvasLayout,
  key: K,
  value: CanvasLayout[K],
  empty: boolean,
): CanvasLayout {
  const out = { ...layout };
  if (empty) delete out[key];
  else out[key] = value;
  return out;
}

export function withoutNode(layout: CanvasLayout, id: string): CanvasLayout {
  const place = { ...layout.place };
  delete place[id];
  let out: CanvasLayout = { ...layout, place, links: layout.links.filter((l) => l.from !== id && l.to !== id) };
  if (layout.approvals) {
    const approvals = { ...layout.approvals };
    delete approvals[id];
    out = withOptional(out, 'approvals', approvals, Object.keys(approvals).length === 0);
  }
  if (layout.groups) {
    const groups = groupsWithout(layout.groups, new Set([id]));
    out = withOptional(out, 'groups', groups, groups.length === 0);
  }
  if (layout.marks) {
    const marks = layout.marks.map((m) => {
      if (typeof m !== 'object' || m === null) return m;
      const mark: Mark = { ...(m as Mark) };
      if (Array.isArray(mark.targets)) {
        const targets = (mark.targets as unknown[]).filter((t) => t !== id);
        if (targets.length) mark.targets = targets;
        else delete mark.targets;
      }
      if (mark.from === id) delete mark.from;
      if (mark.to === id) delete mark.to;
      return mark;
    });
    out = withOptional(out, 'marks', marks, marks.length === 0);
  }
  return out;
}

/** A place with its keys in the order the layout file uses. */
function orderedPlace(p: Place): Place {
  const out: Place = { page: p.page, x: p.x, y: p.y };
  for (const k of ['w', 'h', 'r', 'o', 'z', 'lock', 'hide'] as const) {
    if (p[k] !== undefined) (out as unknown as Record<string, unknown>)[k] = p[k];
  }
  for (const [k, v] of Object.entries(p)) if (!(k in out)) (out as unknown as Record<string, unknown>)[k] = v;
  return out;
}

export function applyLayoutOp(layout: CanvasLayout, op: LayoutOp, nodeIds: Iterable<string>): CanvasLayout {
  const ids = nodeIds instanceof Set ? (nodeIds as Set<string>) : new Set(nodeIds);
  const must = (id: string) => {
    if (!ids.has(id)) throw noNode(id);
  };
  const hasPage = (id: string) => layout.pages.some((p) => p.id === id);

  switch (op.kind) {
    case 'place': {
      must(op.node);
      const old = layout.place[op.node];
      const page = op.page ?? old?.page ?? layout.pages[0]?.id ?? 'p1';
      if (!hasPage(page)) throw noPage(page);
      const next: Place = { ...(old ?? {}), page, x: op.x, y: op.y };
      if (op.w !== undefined) next.w = op.w;
      if (op.h !== undefined) next.h = op.h;
      return { ...layout, place: { ...layout.place, [op.node]: orderedPlace(next) } };
    }
    case 'link+': {
      if (op.from !== 'composer') must(op.from);
      must(op.to);
      if (op.from === op.to) throw new LayoutOpError("A node can't link to itself.");
      if (layout.links.some((l) => l.from === op.from && l.to === op.to)) return layout;
      return { ...layout, links: [...layout.links, { from: op.from, to: op.to }] };
    }
    case 'link-':
      return { ...layout, links: layout.links.filter((l) => !(l.from === op.from && l.to === op.to)) };
    case 'page+':
      if (hasPage(op.id)) return layout;
      return { ...layout, pages: [...layout.pages, { id: op.id, name: op.name }] };
    case 'page~':
      if (!hasPage(op.id)) throw noPage(op.id);
      return { ...layout, pages: layout.pages.map((p) => (p.id === op.id ? { ...p, name: op.name } : p)) };
    case 'page-': {
      if (!hasPage(op.id)) return layout;
      if (layout.pages.length === 1) throw new LayoutOpError('A canvas needs at least one page.');
      const pages = layout.pages.filter((p) => p.id !== op.id);
      const first = pages[0]!.id;
      const place: Record<string, Place> = {};
      for (const [id, p] of Object.entries(layout.place)) place[id] = p.page === op.id ? { ...p, page: first } : p;
      return { ...layout, pages, place };
    }
    case 'group': {
      const prev = layout.groups?.find((g) => g.id === op.id);
      const rest = (layout.groups ?? []).filter((g) => g.id !== op.id);
      const nodes = op.nodes ? [...new Set(op.nodes)] : null;
      if (!nodes || nodes.length < 2) return withOptional(layout, 'groups', rest, rest.length === 0);
      for (const n of nodes) must(n);
      const name = op.name ?? prev?.name ?? op.id;
      const others = groupsWithout(rest, new Set(nodes));
      return { ...layout, groups: [...others, { ...(prev ?? {}), id: op.id, name, nodes }] };
    }
    case 'approval': {
      must(op.node);
      const approvals = { ...(layout.approvals ?? {}) };
      if (op.verdict === null) delete approvals[op.node];
      else approvals[op.node] = op.verdict;
      return withOptional(layout, 'approvals', approvals, Object.keys(approvals).length === 0);
    }
    default: {
      const o = op as { node?: unknown; id?: unknown };
      throw noNode(String(o.node ?? o.id ?? ''));
    }
  }
}

export function diffLayouts(before: CanvasLayout, after: CanvasLayout): LayoutOp[] {
  const ops: LayoutOp[] = [];
  const beforePages = new Map(before.pages.map((p) => [p.id, p]));
  for (const p of after.pages) {
    const old = beforePages.get(p.id);
    if (!old) ops.push({ kind: 'page+', id: p.id, name: p.name });
    else if (old.name !== p.name) ops.push({ kind: 'page~', id: p.id, name: p.name });
  }

  for (const [node, p] of Object.entries(after.place)) {
    const old = before.place[node];
    if (old !== undefined && JSON.stringify(old) === JSON.stringify(p)) continue;
    const op: LayoutOp = { kind: 'place', node, x: p.x, y: p.y, page: p.page };
    if (p.w !== undefined) op.w = p.w;
    if (p.h !== undefined) op.h = p.h;
    ops.push(op);
  }

  const hasLink = (list: CanvasLayout['links'], l: { from: string; to: string }) =>
    list.some((m) => m.from === l.from && m.to === l.to);
  for (const l of after.links) if (!hasLink(before.links, l)) ops.push({ kind: 'link+', from: l.from, to: l.to });
  for (const l of before.links) if (!hasLink(after.links, l)) ops.push({ kind: 'link-', from: l.from, to: l.to });

  const beforeGroups = new Map((before.groups ?? []).map((g) => [g.id, g]));
  const afterGroupIds = new Set((after.groups ?? []).map((g) => g.id));
  for (const g of after.groups ?? []) {
    const old = beforeGroups.get(g.id);
    if (!old || canonicalJson(old) !== canonicalJson(g)) {
      ops.push({ kind: 'group', id: g.id, name: g.name ?? g.id, nodes: [...g.nodes] });
    }
  }
  for (const g of before.groups ?? []) if (!afterGroupIds.has(g.id)) ops.push({ kind: 'group', id: g.id, nodes: null });

  const ba = before.approvals ?? {};
  const aa = after.approvals ?? {};
  for (const [node, verdict] of Object.entries(aa)) {
    if (ba[node] !== verdict) ops.push({ kind: 'approval', node, verdict });
  }
  for (const node of Object.keys(ba)) if (!(node in aa)) ops.push({ kind: 'approval', node, verdict: null });

  const afterPages = new Set(after.pages.map((p) => p.id));
  for (const p of before.pages) if (!afterPages.has(p.id)) ops.push({ kind: 'page-', id: p.id });
  return ops;
}
