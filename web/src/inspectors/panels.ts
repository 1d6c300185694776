// What the side panel, the node inspector and the page and group panels show, worked out from the
// document: device sizes, find counts, the align bar's commands, the page's node count and the
// agents that drew on it, a node's status line and its connections. No DOM here.

import type { CanvasDoc, DocNode } from '../canvas/folder';
import { DEVICE_SIZES } from '../canvas/tools/menus';
import { agentDisplay } from '../canvas/activity/working';

export const COMPOSER = 'composer';

/** The device a size matches exactly (rounded), or null. */
export function deviceOf(w: number, h: number): (typeof DEVICE_SIZES)[number]['key'] | null {
  return DEVICE_SIZES.find((d) => d.w === Math.round(w) && d.h === Math.round(h))?.key ?? null;
}

/** The find field's count: "No match", "1 match", "N matches". */
export function matchCount(n: number): string {
  return n === 0 ? 'No match' : n === 1 ? '1 match' : `${n} matches`;
}

export interface AlignCommand {
  group: 'across' | 'down' | 'distribute';
  how: string;
  label: string;
  keys: string;
}

export const ALIGN_COMMANDS: readonly AlignCommand[] = [
  { group: 'across', how: 'left', label: 'Align left', keys: 'Alt A' },
  { group: 'across', how: 'hcenter', label: 'Align centres across', keys: 'Alt H' },
  { group: 'across', how: 'right', label: 'Align right', keys: 'Alt D' },
  { group: 'down', how: 'top', label: 'Align top', keys: 'Alt W' },
  { group: 'down', how: 'vcenter', label: 'Align middles', keys: 'Alt V' },
  { group: 'down', how: 'bottom', label: 'Align bottom', keys: 'Alt S' },
  { group: 'distribute', how: 'h', label: 'Space evenly across', keys: 'Ctrl Alt H' },
  { group: 'distribute', how: 'v', label: 'Space evenly down', keys: 'Ctrl Alt V' },
];

/** The align bar's groups for `count` selected items: Distribute only from three on. */
export function alignGroups(count: number): Array<{ group: AlignCommand['group']; label: string; commands: AlignCommand[] }> {
  const groups = [
    { group: 'across' as const, label: 'Align across' },
    { group: 'down' as const, label: 'Align down' },
    ...(count >= 3 ? [{ group: 'distribute' as const, label: 'Distribute' }] : []),
  ];
  return groups.map((g) => ({ ...g, commands: ALIGN_COMMANDS.filter((c) => c.group === g.group) }));
}

/** Placed nodes of a page, the composer left out. */
export function pageNodeList(doc: CanvasDoc, page: string): DocNode[] {
  return doc.nodes.filter((n) => n.meta.id !== COMPOSER && doc.layout.place[n.meta.id]?.page === page);
}

/** The page panel's node count: "None yet", "N, M frame(s)" when some but not all are frames, else N. */
export function nodeCountText(nodes: Array<{ meta: { kind: string } }>): string {
  const n = nodes.length;
  if (!n) return 'None yet';
  const frames = nodes.filter((x) => x.meta.kind === 'frame').length;
  if (frames > 0 && frames < n) return `${n}, ${frames} ${frames === 1 ? 'frame' : 'frames'}`;
  return String(n);
}

const stamp = (n: DocNode) => {
  const t = Date.parse(String(n.meta.updatedAt));
  return Number.isFinite(t) ? t : 0;
};

/** The most recently updated node of a list, or null. */
export function newest(nodes: DocNode[]): DocNode | null {
  let best: DocNode | null = null;
  for (const n of nodes) if (!best || stamp(n) > stamp(best)) best = n;
  return best;
}

export interface WorkingEntry {
  by: string;
  who: string;
  doing: string;
}

export interface PageAgent {
  author: string;
  node: DocNode;
  live: boolean;
  at: number;
}

/**
 * One row per author other than the person: the node that speaks for it (a node being edited,
 * not waiting, beats one that is not; otherwise the most recently updated); live first, then newest.
 */
export function pageAgents(nodes: DocNode[], working: ReadonlyMap<string, WorkingEntry>): PageAgent[] {
  const best = new Map<string, PageAgent>();
  for (const n of nodes) {
    const w = working.get(n.meta.id);
    const author = w ? w.who || w.by : String(n.meta.by ?? '');
    if (!author || author === 'you') continue;
    const row: PageAgent = { author, node: n, live: !!w && w.doing !== 'waiting', at: stamp(n) };
    const old = best.get(author);
    if (!old || (row.live && !old.live) || (row.live === old.live && row.at > old.at)) best.set(author, row);
  }
  return [...best.values()].sort((a, b) => Number(b.live) - Number(a.live) || b.at - a.at);
}

export interface Connections {
  madeFrom: string | null;
  became: string[];
  contextFrom: string[];
  feeds: string[];
}

/** The nodes a node is connected to: made from, became, links in and out (the composer left out). */
export function connectionsOf(doc: CanvasDoc, id: string): Connections {
  const node = doc.nodes.find((n) => n.meta.id === id);
  const from = typeof node?.meta.from === 'string' && node.meta.from !== COMPOSER ? node.meta.from : null;
  return {
    madeFrom: from,
    became: doc.nodes.filter((n) => n.meta.from === id).map((n) => n.meta.id),
    contextFrom: doc.layout.links.filter((l) => l.to === id && l.from !== COMPOSER).map((l) => l.from),
    feeds: doc.layout.links.filter((l) => l.from === id && l.to !== COMPOSER).map((l) => l.to),
  };
}

/** Whether a link joins the composer and the node, either way. */
export function linkedToComposer(doc: CanvasDoc, id: string): boolean {
  return doc.layout.links.some((l) => (l.from === COMPOSER && l.to === id) || (l.to === COMPOSER && l.from === id));
}

/** The inspector's brief line. */
export function briefText(node: DocNode): string {
  const brief = typeof node.brief === 'string' ? node.brief.trim() : '';
  if (brief && brief !== node.meta.title) return brief;
  if (node.meta.kind === 'frame') {
    return brief ? "Your brief. The composer's agent draws it here." : 'Empty so far. Say what goes here in the composer (Enter), or sketch it with the pen.';
  }
  return 'No brief yet.';
}

/** Which right-hand panel shows: the group panel for two or more, the inspector for one inspected, else the page panel. */
export function rightPanel(selection: string[], closed: string | null): 'group' | 'inspector' | 'page' {
  if (selection.length >= 2) return 'group';
  if (selection.length === 1 && selection[0] !== COMPOSER && selection[0] !== closed) return 'inspector';
  return 'page';
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * New positions for aligned boxes: edges or centres lined up with the outermost one, or (distribute)
 * the gaps between them made equal from the first to the last along the axis. Only moved ones are given.
 */
export function alignBoxes(boxes: Map<string, Box>, how: string, distribute: boolean): Map<string, { x: number; y: number }> {
  const out = new Map<string, { x: number; y: number }>();
  const list = [...boxes.entries()];
  if (list.length < 2) return out;
  const left = Math.min(...list.map(([, b]) => b.x));
  const right = Math.max(...list.map(([, b]) => b.x + b.w));
  const top = Math.min(...list.map(([, b]) => b.y));
  const bottom = Math.max(...list.map(([, b]) => b.y + b.h));
  if (distribute) {
    if (list.length < 3) return out;
    const across = how === 'h';
    const sorted = [...list].sort(([, a], [, b]) => (across ? a.x - b.x : a.y - b.y));
    const total = sorted.reduce((s, [, b]) => s + (across ? b.w : b.h), 0);
    const gap = ((across ? right - left : bottom - top) - total) / (sorted.length - 1);
    let at = across ? left : top;
    for (const [id, b] of sorted) {
      const p = across ? { x: Math.round(at), y: b.y } : { x: b.x, y: Math.round(at) };
      if (p.x !== b.x || p.y !== b.y) out.set(id, p);
      at += (across ? b.w : b.h) + gap;
    }
    return out;
  }
  for (const [id, b] of list) {
    let p = { x: b.x, y: b.y };
    if (how === 'left') p.x = left;
    else if (how === 'right') p.x = right - b.w;
    else if (how === 'hcenter') p.x = Math.round((left + right) / 2 - b.w / 2);
    else if (how === 'top') p.y = top;
    else if (how === 'bottom') p.y = bottom - b.h;
    else if (how === 'vcenter') p.y = Math.round((top + bottom) / 2 - b.h / 2);
    if (p.x !== b.x || p.y !== b.y) out.set(id, p);
  }
  return out;
}

/** What a node row shows at its end: the verdict, an agent at work, an unfinished draft, or its author. */
export type RowMark =
  | { kind: 'approved'; title: string }
  | { kind: 'working'; waiting: boolean; title: string }
  | { kind: 'unfinished'; title: string }
  | { kind: 'author'; by: string };

export function rowMark(
  node: { meta: { id: string; by?: unknown; status?: unknown } },
  verdict: string | undefined,
  working: { who: string; doing: string } | undefined,
): RowMark {
  const by = typeof node.meta.by === 'string' && node.meta.by ? node.meta.by : 'you';
  if (verdict === 'approved') return { kind: 'approved', title: `Approved, made by ${by}` };
  if (working) {
    const title = working.doing === 'needs you' ? `${working.who} needs you` : working.doing === 'waiting' ? `${working.who} is waiting` : `${working.who} is editing`;
    return { kind: 'working', waiting: working.doing === 'waiting', title };
  }
  if (node.meta.status === 'drafting' && by !== 'you') return { kind: 'unfinished', title: `${agentDisplay(by)} stopped mid-edit` };
  return { kind: 'author', by };
}
