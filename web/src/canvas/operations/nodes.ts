// What the person does to whole nodes on the board, as functions from the current document to an
// outcome the canvas view applies: the next document (written by the document sync), the undo
// label when the change is recorded, a toast, the selection, and a text for the composer to send.
//
// Entry points for the view (all pure unless noted):
//   createFrame, linkNodes, addComment / finishComment / setCommentState, setApproval,
//   stackRoles, deleteNodes (async: trash or confirmed removal through the folder), groupNodes /
//   ungroup / renameGroup, arrange / arrangeDisabled, toggleFlag, pasteStyle, renameNode,
//   setFrameSize, editPlaceField, askVariations / askCritique, messageToNode.
// An outcome with `label` is one history entry: undo returns the document to the one the
// operation started from, redo to `doc` (the sync then writes or removes files, so undoing a new
// frame on a host without trash removes its folder).

import type { Group, NodeComment, Place } from '../../model';
import type { CanvasDoc, CanvasFolder, DocNode } from '../folder';
import { NO_TRASH } from '../folder';
import { withoutNode } from '../layout';
import { COMPOSER, FRAME_PRESETS, frameNode, pageNodes, type FramePreset, type Rect } from './frames';

export interface Outcome {
  /** The next document; absent when nothing changes. */
  doc?: CanvasDoc;
  /** The history label when the change is recorded. */
  label?: string;
  toast?: string;
  /** The node selection afterwards, when it changes. */
  selection?: string[];
  /** A text the composer sends to the agent, aimed at `node` when given. */
  send?: { text: string; node?: string };
}

const nodeById = (doc: CanvasDoc, id: string) => doc.nodes.find((n) => n.meta.id === id);
const titleOf = (doc: CanvasDoc, id: string) => nodeById(doc, id)?.meta.title ?? id;
const withLayout = (doc: CanvasDoc, layout: CanvasDoc['layout']): CanvasDoc => ({ ...doc, layout });
const mapNode = (doc: CanvasDoc, id: string, f: (n: DocNode) => DocNode): CanvasDoc => ({
  ...doc,
  nodes: doc.nodes.map((n) => (n.meta.id === id ? f(n) : n)),
});

// ---- frames ----

/**
 * A new frame at `rect` on `page`, branched from `from` when given (with the link from it).
 * The caller then moves it to the free spot (frames.ts) and aims the composer at it.
 */
export function createFrame(doc: CanvasDoc, o: { rect: Rect; page: string; now: number; from?: string; annotations?: string | null }): Outcome & { id: string } {
  const node = frameNode(doc, { w: o.rect.w, h: o.rect.h, now: o.now, ...(o.from ? { from: o.from } : {}), annotations: o.annotations ?? null });
  const id = node.meta.id;
  const place: Place = { page: o.page, x: Math.round(o.rect.x), y: Math.round(o.rect.y) };
  const links = o.from ? [...doc.layout.links, { from: o.from, to: id }] : doc.layout.links;
  const next: CanvasDoc = { ...doc, nodes: [...doc.nodes, node], layout: { ...doc.layout, place: { ...doc.layout.place, [id]: place }, links } };
  return { id, doc: next, label: o.from ? 'Branch a new node' : 'New frame', selection: [id] };
}

/** Moves a node's place (the free spot), unrecorded: it belongs to the frame's creation. */
export function moveTo(doc: CanvasDoc, id: string, p: { x: number; y: number }): CanvasDoc {
  const place = doc.layout.place[id];
  if (!place) return doc;
  return withLayout(doc, { ...doc.layout, place: { ...doc.layout.place, [id]: { ...place, x: Math.round(p.x), y: Math.round(p.y) } } });
}

// ---- links ----

/** Links `a` to `b` ("composer" at either end is stored as from the composer). Not recorded. */
export function linkNodes(doc: CanvasDoc, a: string, b: string, silent = false): Outcome {
  if (a === b) return {};
  const linked = doc.layout.links.some((l) => (l.from === a && l.to === b) || (l.from === b && l.to === a));
  if (linked) return silent ? {} : { toast: 'Those two are already linked.' };
  const composer = a === COMPOSER || b === COMPOSER;
  const link = composer ? { from: COMPOSER, to: a === COMPOSER ? b : a } : { from: a, to: b };
  if (link.to === COMPOSER || !nodeById(doc, link.to) || (!composer && !nodeById(doc, link.from))) return {};
  let next = withLayout(doc, { ...doc.layout, links: [...doc.layout.links, link] });
  const target = nodeById(doc, link.to)!;
  if (composer && target.meta.kind === 'frame' && target.meta.by === 'you') {
    next = mapNode(next, link.to, (n) => ({ ...n, meta: { ...n.meta, by: 'claude' } }));
  }
  if (silent) return { doc: next };
  const toast = composer
    ? `Linked ${target.meta.title} to the composer. Claude can see it now.`
    : `Linked ${titleOf(doc, a)} to ${titleOf(doc, b)}.`;
  return { doc: next, toast };
}

/** Links every node that arrived with a `by` other than "you" from the composer, silently. */
export function linkArrivals(doc: CanvasDoc, arrived: string[]): CanvasDoc {
  let next = doc;
  for (const id of arrived) {
    const n = nodeById(next, id);
    if (!n || n.meta.by === 'you') continue;
    next = linkNodes(next, COMPOSER, id, true).doc ?? next;
  }
  return next;
}

/**
 * The composer sent `text` aimed at a node: a frame without a brief takes it as its brief and its
 * first five words as its title; the composer link is made silently when missing.
 */
export function messageToNode(doc: CanvasDoc, id: string, text: string): Outcome & { linked: boolean } {
  const node = nodeById(doc, id);
  if (!node) return { linked: false };
  let next = doc;
  if (node.meta.kind === 'frame' && !node.brief && text.trim()) {
    const words = text.trim().split(/\s+/).slice(0, 5).join(' ');
    const title = words.charAt(0).toUpperCase() + words.slice(1);
    next = mapNode(next, id, (n) => ({ ...n, brief: text, meta: { ...n.meta, title } }));
  }
  const link = linkNodes(next, COMPOSER, id, true);
  const linked = link.doc !== undefined;
  if (link.doc) next = link.doc;
  return next === doc ? { linked } : { doc: next, linked };
}

// ---- comments ----

/** A new open comment pinned at world point `p` on node `id` (fractions of its size). */
export function addComment(doc: CanvasDoc, id: string, p: { x: number; y: number }, now: number, rect: Rect): Outcome & { comment?: NodeComment } {
  const node = nodeById(doc, id);
  if (!node) return { toast: 'Click on a node to pin a comment to it.' };
  const frac = (v: number) => Math.min(1, Math.max(0, v));
  const comment: NodeComment = {
    id: 'c-' + now.toString(36),
    x: frac((p.x - rect.x) / Math.max(1, rect.w)),
    y: frac((p.y - rect.y) / Math.max(1, rect.h)),
    text: '',
    author: 'you',
    state: 'open',
    at: new Date(now).toISOString(),
  };
  return { comment, doc: mapNode(doc, id, (n) => ({ ...n, comments: [...n.comments, comment] })), selection: [id] };
}

/** Closing a comment bubble: empty text removes the comment, other text is kept and sent. */
export function finishComment(doc: CanvasDoc, id: string, commentId: string, text: string): Outcome {
  const node = nodeById(doc, id);
  const index = node?.comments.findIndex((c) => c.id === commentId) ?? -1;
  if (!node || index < 0) return text.trim() ? { toast: 'Comment pinned.' } : {};
  if (!text.trim()) return { doc: mapNode(doc, id, (n) => ({ ...n, comments: n.comments.filter((c) => c.id !== commentId) })) };
  const c = node.comments[index]!;
  const next = mapNode(doc, id, (n) => ({ ...n, comments: n.comments.map((k) => (k.id === commentId ? { ...k, text } : k)) }));
  const send =
    `Comment ${index + 1} on "${node.meta.title}" (.tovrin/nodes/${id}), pinned ${Math.round(c.x * 100)}% across and ` +
    `${Math.round(c.y * 100)}% down: "${text}". Read that folder's comments.json and annotations.svg first. ` +
    `Set comment ${commentId} to "working" while you edit, and to "resolved" when it is done.`;
  return { doc: next, send: { text: send, node: id }, toast: 'Comment pinned and sent to the agent.' };
}

export function setCommentState(doc: CanvasDoc, id: string, commentId: string, state: 'open' | 'resolved'): Outcome {
  const node = nodeById(doc, id);
  if (!node?.comments.some((c) => c.id === commentId)) return {};
  return { doc: mapNode(doc, id, (n) => ({ ...n, comments: n.comments.map((c) => (c.id === commentId ? { ...c, state } : c)) })) };
}

// ---- approvals and direction stacks ----

/** Sets (or with null removes) a wireframe's verdict; approving drops the other approvals of its group. */
export function setApproval(doc: CanvasDoc, id: string, verdict: 'approved' | 'rejected' | null, demo = false): Outcome {
  const node = nodeById(doc, id);
  if (!node) return {};
  const approvals = { ...(doc.layout.approvals ?? {}) };
  if (verdict === 'approved' && node.meta.group) {
    for (const other of doc.nodes) {
      if (other.meta.id !== id && other.meta.group === node.meta.group && approvals[other.meta.id] === 'approved') delete approvals[other.meta.id];
    }
  }
  if (verdict === null) delete approvals[id];
  else approvals[id] = verdict;
  const layout = { ...doc.layout };
  if (Object.keys(approvals).length) layout.approvals = approvals;
  else delete layout.approvals;
  const out: Outcome = { doc: withLayout(doc, layout) };
  if (verdict === 'approved') {
    const short = node.meta.title.split(':')[0]!;
    out.selection = [];
    out.send = { text: `Approved: ${id}. Take it to full design.` };
    out.toast = demo ? `Approved ${short}. Sent to Claude to take it to full design.` : `Approved ${short}. The composer has the next step.`;
  }
  return out;
}

export type StackRole = { role: 'lead' | 'tucked' | 'dim'; order: number; group: string };

/** Roles of nodes in direction stacks: a group with an approved node leads with it, the rest tuck. */
export function stackRoles(doc: CanvasDoc, opened: ReadonlySet<string> = new Set()): Map<string, StackRole> {
  const roles = new Map<string, StackRole>();
  const approvals = doc.layout.approvals ?? {};
  const groups = new Map<string, DocNode[]>();
  for (const n of doc.nodes) {
    if (!n.meta.group) continue;
    const list = groups.get(n.meta.group) ?? [];
    list.push(n);
    groups.set(n.meta.group, list);
  }
  for (const [group, members] of groups) {
    const lead = members.find((n) => approvals[n.meta.id] === 'approved');
    if (!lead) continue;
    roles.set(lead.meta.id, { role: 'lead', order: 0, group });
    let k = 0;
    for (const n of members) {
      if (n === lead) continue;
      roles.set(n.meta.id, { role: opened.has(group) ? 'dim' : 'tucked', order: ++k, group });
    }
  }
  return roles;
}

// ---- deleting ----

export interface DeleteContext {
  folder: Pick<CanvasFolder, 'trashNode' | 'restoreNode'>;
  /** Asks the person; answers true for yes. */
  confirm(text: string): Promise<boolean>;
}

export interface DeleteOutcome extends Outcome {
  /** Trash tokens in order, for the history entry's undo (restore) when the host keeps them. */
  tokens?: string[];
}

/** Which of `ids` can be deleted, and the refusal toast for locked ones. */
export function deletable(doc: CanvasDoc, ids: string[]): { ids: string[]; toast?: string } {
  const placed = ids.filter((id) => id !== COMPOSER && doc.layout.place[id] && nodeById(doc, id));
  const free = placed.filter((id) => !doc.layout.place[id]!.lock);
  if (placed.length && !free.length) return { ids: [], toast: 'That node is locked. Unlock it to delete it.' };
  if (free.length < placed.length) return { ids: free, toast: 'Locked nodes were left. Unlock them to delete them.' };
  return { ids: free };
}

/** The document without the given nodes: their files go with the next sync. */
export function removeNodes(doc: CanvasDoc, ids: string[]): CanvasDoc {
  const gone = new Set(ids);
  let layout = doc.layout;
  for (const id of ids) layout = withoutNode(layout, id);
  return { ...doc, layout, nodes: doc.nodes.filter((n) => !gone.has(n.meta.id)) };
}

/**
 * Deletes nodes. With a host that keeps deleted nodes each is trashed (the folder re-reads the
 * document; `tokens` restore them). A failed trash undoes the trashes made so far; when the host
 * keeps no deleted nodes the person is asked, and on yes the nodes leave the document.
 */
export async function deleteNodes(doc: CanvasDoc, ids: string[], ctx: DeleteContext): Promise<DeleteOutcome> {
  const { ids: free, toast: refusal } = deletable(doc, ids);
  if (!free.length) return refusal ? { toast: refusal } : {};
  const n = free.length;
  const tokens: string[] = [];
  try {
    for (const id of free) tokens.push(await ctx.folder.trashNode(id));
  } catch (e) {
    for (const t of tokens.reverse()) await ctx.folder.restoreNode(t).catch(() => {});
    const message = e instanceof Error ? e.message : String(e);
    if (message !== NO_TRASH) return { toast: `Not deleted: ${message}` };
    const question = n === 1 ? `Delete ${titleOf(doc, free[0]!)}? This app cannot undo a delete yet.` : `Delete ${n} nodes? This app cannot undo a delete yet.`;
    if (!(await ctx.confirm(question))) return refusal ? { toast: refusal } : {};
    return { doc: removeNodes(doc, free), selection: [], ...(refusal ? { toast: refusal } : {}) };
  }
  return {
    tokens,
    label: n === 1 ? 'Delete' : `Delete ${n} nodes`,
    selection: [],
    toast: refusal ?? (n === 1 ? 'Deleted. Ctrl-Z brings it back.' : `Deleted ${n} nodes. Ctrl-Z brings them back.`),
  };
}

// ---- groups ----

export function groupNodes(doc: CanvasDoc, ids: string[], now: number): Outcome {
  const members = [...new Set(ids)].filter((id) => id !== COMPOSER && doc.layout.place[id] && nodeById(doc, id));
  if (members.length < 2) return { toast: 'Shift-click a second node to group them.' };
  const taken = new Set(members);
  const others = (doc.layout.groups ?? [])
    .map((g) => ({ ...g, nodes: g.nodes.filter((n) => !taken.has(n)) }))
    .filter((g) => g.nodes.length >= 2);
  const group: Group = { id: 'g-' + now.toString(36), name: `Group ${(doc.layout.groups ?? []).length + 1}`, nodes: members };
  return {
    doc: withLayout(doc, { ...doc.layout, groups: [...others, group] }),
    toast: `Grouped ${members.length} nodes. They move together now.`,
  };
}

export function ungroup(doc: CanvasDoc, groupId: string): Outcome {
  const groups = (doc.layout.groups ?? []).filter((g) => g.id !== groupId);
  if (groups.length === (doc.layout.groups ?? []).length) return {};
  const layout: CanvasDoc['layout'] = { ...doc.layout, groups };
  if (!groups.length) delete layout.groups;
  return { doc: withLayout(doc, layout), toast: 'Ungrouped.' };
}

export function renameGroup(doc: CanvasDoc, groupId: string, name: string): Outcome {
  if (!doc.layout.groups?.some((g) => g.id === groupId)) return {};
  return { doc: withLayout(doc, { ...doc.layout, groups: doc.layout.groups.map((g) => (g.id === groupId ? { ...g, name } : g)) }) };
}

// ---- stacking order ----

export type Arrange = 'front' | 'back' | 'forward' | 'backward';
const ARRANGE_LABEL: Record<Arrange, string> = {
  forward: 'Bring forward',
  backward: 'Send backward',
  front: 'Bring to front',
  back: 'Send to back',
};

/** The page's nodes in stacking order: by `z` (0 when absent), document order breaking ties. */
export function stackingOrder(doc: CanvasDoc, page: string): string[] {
  return pageNodes(doc, page)
    .map((n, i) => ({ id: n.node.meta.id, z: n.place.z ?? 0, i }))
    .sort((a, b) => a.z - b.z || a.i - b.i)
    .map((n) => n.id);
}

function reordered(order: string[], chosen: Set<string>, how: Arrange): string[] {
  const out = [...order];
  if (how === 'front') return [...out.filter((id) => !chosen.has(id)), ...out.filter((id) => chosen.has(id))];
  if (how === 'back') return [...out.filter((id) => chosen.has(id)), ...out.filter((id) => !chosen.has(id))];
  if (how === 'forward') {
    for (let i = out.length - 2; i >= 0; i--) {
      if (chosen.has(out[i]!) && !chosen.has(out[i + 1]!)) [out[i], out[i + 1]] = [out[i + 1]!, out[i]!];
    }
  } else {
    for (let i = 1; i < out.length; i++) {
      if (chosen.has(out[i]!) && !chosen.has(out[i - 1]!)) [out[i], out[i - 1]] = [out[i - 1]!, out[i]!];
    }
  }
  return out;
}

export function arrange(doc: CanvasDoc, ids: string[], page: string, how: Arrange): Outcome {
  const order = stackingOrder(doc, page);
  const next = reordered(order, new Set(ids), how);
  if (next.every((id, i) => id === order[i])) {
    return { toast: how === 'forward' || how === 'front' ? 'Already in front.' : 'Already at the back.' };
  }
  const place = { ...doc.layout.place };
  next.forEach((id, i) => {
    if ((place[id]!.z ?? 0) !== i) place[id] = { ...place[id]!, z: i };
  });
  return { doc: withLayout(doc, { ...doc.layout, place }), label: ARRANGE_LABEL[how] };
}

/** Whether a menu entry for `how` would change nothing (and is shown disabled). */
export function arrangeDisabled(doc: CanvasDoc, ids: string[], page: string, how: Arrange): boolean {
  const order = stackingOrder(doc, page);
  return reordered(order, new Set(ids), how).every((id, i) => id === order[i]);
}

export { cardLevel } from '../view/board';

// ---- lock and hide ----

/** Lock or hide: all get the flag unless all have it, then all lose it. */
export function toggleFlag(doc: CanvasDoc, ids: string[], flag: 'lock' | 'hide'): Outcome {
  const chosen = ids.filter((id) => doc.layout.place[id] && id !== COMPOSER);
  if (!chosen.length) return {};
  const on = !chosen.every((id) => doc.layout.place[id]![flag]);
  const place = { ...doc.layout.place };
  for (const id of chosen) {
    const p = { ...place[id]! };
    if (on) p[flag] = true;
    else delete p[flag];
    place[id] = p;
  }
  const label = flag === 'lock' ? (on ? 'Lock' : 'Unlock') : on ? 'Hide' : 'Show';
  const out: Outcome = { doc: withLayout(doc, { ...doc.layout, place }), label };
  if (flag === 'hide' && on) {
    out.selection = [];
    out.toast = "Hidden. It stays in the node list; right-click its row to show it again.";
  }
  return out;
}

// ---- style, names and sizes ----

export function pasteStyle(doc: CanvasDoc, ids: string[], copied: { r?: number; o?: number } | null): Outcome {
  if (!copied) return { toast: 'Copy a node first, then paste its style onto another.' };
  const place = { ...doc.layout.place };
  let changed = false;
  for (const id of ids) {
    const p = place[id];
    if (!p || p.lock || id === COMPOSER) continue;
    const next = { ...p };
    for (const k of ['r', 'o'] as const) {
      if (copied[k] === undefined) delete next[k];
      else next[k] = copied[k];
    }
    place[id] = next;
    changed = true;
  }
  if (!changed) return {};
  return { doc: withLayout(doc, { ...doc.layout, place }), label: 'Paste style', toast: 'Pasted the style: corner radius and opacity.' };
}

export function renameNode(doc: CanvasDoc, id: string, text: string): Outcome {
  const title = text.trim();
  const node = nodeById(doc, id);
  if (!node || !title || title === node.meta.title) return {};
  return { doc: mapNode(doc, id, (n) => ({ ...n, meta: { ...n.meta, title } })), label: 'Rename' };
}

export function setFrameSize(doc: CanvasDoc, id: string, preset: FramePreset): Outcome {
  const p = doc.layout.place[id];
  const size = FRAME_PRESETS.find((f) => f.id === preset);
  if (!p || !size || (p.w === size.w && p.h === size.h)) return {};
  return { doc: withLayout(doc, { ...doc.layout, place: { ...doc.layout.place, [id]: { ...p, w: size.w, h: size.h } } }), label: 'Resize' };
}

/** The preset a node's current size matches (ticked in the "Frame size" menu). */
export function currentPreset(w: number, h: number): FramePreset | null {
  return FRAME_PRESETS.find((f) => f.w === w && f.h === h)?.id ?? null;
}

export type PlaceField = 'x' | 'y' | 'w' | 'h' | 'r' | 'o';
export const PLACE_FIELD_LABEL: Record<PlaceField, string> = { x: 'Move', y: 'Move', w: 'Resize', h: 'Resize', r: 'Radius', o: 'Opacity' };

/** A typed place field: a number, clamped (1..20000 for sizes, else ±100000); null leaves it. */
export function placeFieldValue(field: PlaceField, typed: string): number | null {
  const t = typed.trim();
  if (!/^[-+]?(?:\d+\.?\d*|\.\d+)$/.test(t)) return null;
  const n = Number(t);
  return field === 'w' || field === 'h' ? Math.min(20000, Math.max(1, n)) : Math.min(100000, Math.max(-100000, n));
}

export function editPlaceField(doc: CanvasDoc, id: string, field: PlaceField, typed: string): Outcome {
  const p = doc.layout.place[id];
  const v = placeFieldValue(field, typed);
  if (!p || v === null || p[field] === v) return {};
  return { doc: withLayout(doc, { ...doc.layout, place: { ...doc.layout.place, [id]: { ...p, [field]: v } } }), label: PLACE_FIELD_LABEL[field] };
}

// ---- sending a node to the agent ----

export function askVariations(doc: CanvasDoc, id: string): Outcome {
  const title = titleOf(doc, id);
  return {
    send: {
      node: id,
      text:
        `Make 3 variations of "${title}" (.tovrin/nodes/${id}). Read that folder first. Leave the original as it is: ` +
        `create 3 new nodes branched from it (create_node with from set to ${id}), each a different direction, named for what makes it different.`,
    },
    toast: 'Asked for 3 variations. They arrive as new nodes beside it.',
  };
}

export function askCritique(doc: CanvasDoc, id: string): Outcome {
  const title = titleOf(doc, id);
  return {
    send: {
      node: id,
      text:
        `Critique "${title}" (.tovrin/nodes/${id}) blind: look at screenshot_node for it and judge only what is on the page, ` +
        'without reading the brief or the history first. Say the three weakest things in plain words, each with the element it is ' +
        'about and the fix, then give a score out of 10 and the lowest one you can defend. Change nothing in the node.',
    },
    toast: 'Asked for a blind critique. Nothing in the node changes.',
  };
}

// ---- view state and the browser ----

/** Opens or closes a direction stack (the set of opened stacks is view state). */
export function toggleStack(opened: ReadonlySet<string>, group: string): Set<string> {
  const next = new Set(opened);
  if (next.has(group)) next.delete(group);
  else next.add(group);
  return next;
}

/**
 * Opens a node's page in the browser: the host opens the node's URL made absolute; when that
 * fails the page opens it in a new window.
 */
export async function openInBrowser(
  openUrl: (url: string) => Promise<void>,
  nodeUrl: string,
  base: string,
  fallback: (url: string) => void = (u) => void window.open(u, '_blank', 'noopener'),
): Promise<void> {
  let parsed: URL;
  try {
    parsed = new URL(nodeUrl, base);
  } catch {
    return;
  }
  // Node addresses are the host's own; anything that could run script or read files stays shut.
  if (!['http:', 'https:', 'tovrin:'].includes(parsed.protocol)) return;
  const url = parsed.toString();
  try {
    await openUrl(url);
  } catch {
    fallback(url);
  }
}
