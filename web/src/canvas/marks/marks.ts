// Board marks: boxes, rings, lines, arrows, scribbles and notes drawn on the board outside any
// node. Each mark works out what it means (the nodes and marks it rings or crosses, what an arrow
// starts at and points at) so agents read it from canvas.json. Pure functions over the document;
// the view records each outcome with a label as one history entry of the whole list.
//
// Entry points for the view: drawMark / scribbleMark (a gesture to a new mark or a refusal),
// addMark, moveMarks, reshapeMark, nudgeMarks, deleteMarks, finishNote, setMarksColour,
// toggleMarksFill, askAboutMark, hitMark, marksOf / marksOnPage, and the node drawing helpers
// strokeOnNode / markedElements / withTargets.

import type { CanvasLayout } from '../../model';
import type { CanvasDoc } from '../folder';
import { pageNodes, type Point, type Rect } from '../operations/frames';
import { cleanDrawing } from '../shapes/clean';

export type MarkKind = 'rect' | 'ellipse' | 'line' | 'arrow' | 'draw' | 'text';
export type MarkColour = 'ink' | 'mark' | 'blue' | 'green' | 'fire';

export interface CanvasMark {
  id: string;
  page: string;
  kind: MarkKind;
  by: string;
  x: number;
  y: number;
  w: number;
  h: number;
  size?: number;
  colour?: MarkColour;
  fill?: boolean;
  text?: string;
  pts?: number[];
  targets?: string[];
  from?: string;
  to?: string;
  [key: string]: unknown;
}

export interface MarkOutcome {
  /** The next document (its layout's `marks`); absent when nothing changes. */
  doc?: CanvasDoc;
  label?: string;
  toast?: string;
  /** The node selection afterwards, when it changes. */
  selection?: string[];
  /** The mark selection afterwards, when it changes. */
  markSelection?: string[];
  /** Text for the composer to send to the agent. */
  send?: string;
}

export const MARK_NAMES: Record<MarkKind, string> = { rect: 'box', ellipse: 'ring', line: 'line', arrow: 'arrow', draw: 'scribble', text: 'note' };
export const MARK_COLOURS: Array<{ value: MarkColour; label: string }> = [
  { value: 'ink', label: 'Ink' },
  { value: 'mark', label: 'Pink' },
  { value: 'blue', label: 'Blue' },
  { value: 'green', label: 'Green' },
  { value: 'fire', label: 'Orange' },
];
export const DRAG_TO_DRAW = 'Drag to draw it: from the thing it starts at to the thing it points at.';

const KINDS = new Set<MarkKind>(['rect', 'ellipse', 'line', 'arrow', 'draw', 'text']);
export const r1 = (v: number) => {
  const r = Math.round(v * 10) / 10;
  return Object.is(r, -0) ? 0 : r;
};

export function markSize(m: Pick<CanvasMark, 'kind' | 'size'>): number {
  return typeof m.size === 'number' ? m.size : m.kind === 'draw' ? 5 : m.kind === 'text' ? 18 : 2.5;
}

export function markColour(m: Pick<CanvasMark, 'kind' | 'colour'>): MarkColour {
  return m.colour ?? (m.kind === 'draw' || m.kind === 'arrow' ? 'mark' : 'ink');
}

export function markId(kind: MarkKind, now: number, random: () => number = Math.random): string {
  return `mark-${kind}-${now.toString(36)}${Math.floor(random() * 1296).toString(36)}`;
}

function isMark(v: unknown): v is CanvasMark {
  if (typeof v !== 'object' || v === null) return false;
  const m = v as Record<string, unknown>;
  return typeof m.id === 'string' && typeof m.page === 'string' && KINDS.has(m.kind as MarkKind) && ['x', 'y', 'w', 'h'].every((k) => typeof m[k] === 'number');
}

/** The readable marks of a layout (entries that are not marks are kept in the file, not shown). */
export function marksOf(layout: CanvasLayout): CanvasMark[] {
  return (layout.marks ?? []).filter(isMark);
}

export function marksOnPage(layout: CanvasLayout, page: string): CanvasMark[] {
  return marksOf(layout).filter((m) => m.page === page);
}

/** The layout with a new mark list (unreadable entries kept in place); `marks` left out when empty. */
function withMarks(doc: CanvasDoc, next: CanvasMark[]): CanvasDoc {
  const byId = new Map(next.map((m) => [m.id, m]));
  const used = new Set<string>();
  const list: unknown[] = [];
  for (const old of doc.layout.marks ?? []) {
    if (!isMark(old)) list.push(old);
    else if (byId.has(old.id)) {
      list.push(byId.get(old.id));
      used.add(old.id);
    }
  }
  for (const m of next) if (!used.has(m.id)) list.push(m);
  const layout = { ...doc.layout };
  if (list.length) layout.marks = list;
  else delete layout.marks;
  return { ...doc, layout };
}

/** A mark's box; for lines and arrows the box spanned by its ends. */
export function markBounds(m: CanvasMark): Rect {
  return { x: Math.min(m.x, m.x + m.w), y: Math.min(m.y, m.y + m.h), w: Math.abs(m.w), h: Math.abs(m.h) };
}

/** A scribble's points in world units. */
export function scribblePoints(m: CanvasMark): Point[] {
  const out: Point[] = [];
  const pts = m.pts ?? [];
  for (let i = 0; i + 1 < pts.length; i += 2) out.push({ x: m.x + pts[i]!, y: m.y + pts[i + 1]! });
  return out;
}

// ---- meaning ----

export interface Item {
  id: string;
  rect: Rect;
  mark: boolean;
  title?: string;
}

/** What marks can mean on a page: its placed, shown nodes, then its marks (without `except`). */
export function meaningItems(doc: CanvasDoc, page: string, except?: string): Item[] {
  const nodes: Item[] = pageNodes(doc, page).map((n) => ({ id: n.node.meta.id, rect: n.rect, mark: false, title: n.node.meta.title }));
  const marks: Item[] = marksOnPage(doc.layout, page)
    .filter((m) => m.id !== except)
    .map((m) => ({ id: m.id, rect: markBounds(m), mark: true }));
  return [...nodes, ...marks];
}

const area = (r: Rect) => r.w * r.h;
const contains = (r: Rect, p: Point, grow = 0) => p.x >= r.x - grow && p.x <= r.x + r.w + grow && p.y >= r.y - grow && p.y <= r.y + r.h + grow;
function overlap(a: Rect, b: Rect): number {
  const w = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}
const bySize = (a: Item, b: Item) => area(a.rect) - area(b.rect);

export function isClosedScribble(m: CanvasMark): boolean {
  const pts = scribblePoints(m);
  if (pts.length < 6) return false;
  const a = pts[0]!;
  const b = pts[pts.length - 1]!;
  return Math.hypot(a.x - b.x, a.y - b.y) <= Math.max(24, Math.max(Math.abs(m.w), Math.abs(m.h)) / 4);
}

/** The mark with `targets`, `from` and `to` worked out afresh against `items`. */
export function withMeaning(m: CanvasMark, items: Item[]): CanvasMark {
  const out: CanvasMark = { ...m };
  delete out.targets;
  delete out.from;
  delete out.to;
  const pool = items.filter((i) => i.id !== m.id);
  let targets: string[] = [];
  if (m.kind === 'line' || m.kind === 'arrow') {
    const at = (p: Point) => pool.filter((i) => contains(i.rect, p, 12)).sort(bySize)[0]?.id;
    const from = at({ x: m.x, y: m.y });
    const to = at({ x: m.x + m.w, y: m.y + m.h });
    if (from) out.from = from;
    if (to) out.to = to;
    targets = [...new Set([from, to].filter((v): v is string => !!v))];
  } else if (m.kind === 'draw' && !isClosedScribble(m)) {
    const b = markBounds(m);
    const pts = scribblePoints(m);
    targets = pool
      .filter((i) => overlap(i.rect, b) > 0 && pts.some((p) => contains(i.rect, p)))
      .slice(0, 6)
      .map((i) => i.id);
  } else if (m.kind !== 'text') {
    const b = markBounds(m);
    targets = pool
      .filter((i) => area(i.rect) > 0 && overlap(i.rect, b) >= 0.6 * area(i.rect) && area(i.rect) < area(b))
      .sort(bySize)
      .slice(0, 12)
      .map((i) => i.id);
  }
  if (targets.length) out.targets = targets;
  return out;
}

// ---- hit testing ----

function segDist(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const l2 = dx * dx + dy * dy;
  const t = l2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2));
  return Math.hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

export function hitsMark(m: CanvasMark, p: Point, tol: number): boolean {
  const b = markBounds(m);
  switch (m.kind) {
    case 'text':
      return contains({ x: m.x, y: m.y, w: Math.max(m.w, 40), h: Math.max(m.h, 24) }, p, tol);
    case 'line':
    case 'arrow':
      return segDist(p, { x: m.x, y: m.y }, { x: m.x + m.w, y: m.y + m.h }) <= tol;
    case 'draw': {
      const pts = scribblePoints(m);
      if (pts.length === 1) return Math.hypot(p.x - pts[0]!.x, p.y - pts[0]!.y) <= tol;
      for (let i = 1; i < pts.length; i++) if (segDist(p, pts[i - 1]!, pts[i]!) <= tol) return true;
      return false;
    }
    case 'ellipse': {
      if (m.fill) return contains(b, p, tol);
      const rx = b.w / 2;
      const ry = b.h / 2;
      if (rx < 1 || ry < 1) return false;
      const d = Math.hypot((p.x - b.x - rx) / rx, (p.y - b.y - ry) / ry);
      return Math.abs(d - 1) * Math.min(rx, ry) <= tol;
    }
    case 'rect':
      if (m.fill) return contains(b, p, tol);
      return contains(b, p, tol) && !(b.w > 2 * tol && b.h > 2 * tol && contains({ x: b.x + tol, y: b.y + tol, w: b.w - 2 * tol, h: b.h - 2 * tol }, p));
  }
}

/** The mark under a world point (tolerance 7 screen pixels); the last in the list wins. */
export function hitMark(marks: CanvasMark[], p: Point, zoom: number): string | null {
  const tol = 7 / zoom;
  let hit: string | null = null;
  for (const m of marks) if (hitsMark(m, p, tol)) hit = m.id;
  return hit;
}

// ---- drawing ----

/** Shift: lines and arrows to 45° steps keeping their length; boxes and rings to a square. */
export function constrain(kind: MarkKind, from: Point, to: Point): Point {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  if (kind === 'line' || kind === 'arrow') {
    const len = Math.hypot(dx, dy);
    const a = Math.round(Math.atan2(dy, dx) / (Math.PI / 4)) * (Math.PI / 4);
    return { x: from.x + Math.cos(a) * len, y: from.y + Math.sin(a) * len };
  }
  if (kind === 'rect' || kind === 'ellipse') {
    const side = Math.max(Math.abs(dx), Math.abs(dy));
    return { x: from.x + (dx < 0 ? -side : side), y: from.y + (dy < 0 ? -side : side) };
  }
  return to;
}

export interface Gesture {
  kind: Exclude<MarkKind, 'draw'>;
  page: string;
  press: Point;
  release: Point;
  /** Moved more than 4 screen pixels. */
  dragged: boolean;
  shift: boolean;
  /** The inverse scale of the current zoom. */
  inv: number;
  now: number;
  random?: () => number;
}

/** The mark a gesture with a mark tool makes, or the refusal toast. */
export function drawMark(g: Gesture): { mark: CanvasMark } | { toast: string } {
  const base = { id: markId(g.kind, g.now, g.random), page: g.page, kind: g.kind, by: 'you' };
  const end = g.shift && g.kind !== 'text' ? constrain(g.kind, g.press, g.release) : g.release;
  const size = r1((g.kind === 'text' ? 18 : 2) * g.inv);
  if (g.kind === 'line' || g.kind === 'arrow') {
    if (!g.dragged) return { toast: DRAG_TO_DRAW };
    const mark: CanvasMark = { ...base, x: r1(g.press.x), y: r1(g.press.y), w: r1(end.x - g.press.x), h: r1(end.y - g.press.y), size };
    if (g.kind === 'arrow') mark.colour = 'mark';
    return { mark };
  }
  if (g.kind === 'text') {
    const w = g.dragged ? Math.max(40, Math.abs(g.release.x - g.press.x)) : 0;
    return { mark: { ...base, x: r1(g.press.x), y: r1(g.press.y), w: r1(w), h: 0, size, text: '' } };
  }
  const box = g.dragged
    ? { x: Math.min(g.press.x, end.x), y: Math.min(g.press.y, end.y), w: Math.abs(end.x - g.press.x), h: Math.abs(end.y - g.press.y) }
    : { x: g.press.x - 60, y: g.press.y - 40, w: 120, h: 80 };
  return { mark: { ...base, x: r1(box.x), y: r1(box.y), w: r1(box.w), h: r1(box.h), size } };
}

/** A scribble from the collected world points; null for fewer than 2. */
export function scribbleMark(points: Point[], page: string, inv: number, now: number, random?: () => number): CanvasMark | null {
  if (points.length < 2) return null;
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = r1(Math.min(...xs));
  const y = r1(Math.min(...ys));
  return {
    id: markId('draw', now, random),
    page,
    kind: 'draw',
    by: 'you',
    x,
    y,
    w: r1(Math.max(...xs) - x),
    h: r1(Math.max(...ys) - y),
    size: r1(4 * inv),
    pts: points.flatMap((p) => [r1(p.x - x), r1(p.y - y)]),
  };
}

/** Whether the collected scribble should take a new point: 2 screen pixels from the last. */
export function farEnough(last: Point | undefined, p: Point, zoom: number): boolean {
  return !last || Math.hypot(p.x - last.x, p.y - last.y) * zoom >= 2;
}

// ---- changes of the list ----

function ringToast(m: CanvasMark, items: Item[]): string | undefined {
  const find = (id: string) => items.find((i) => i.id === id);
  if (m.kind === 'arrow' && m.to) {
    const it = find(m.to);
    return `Arrow points at ${it && !it.mark ? it.title ?? it.id : 'a mark'}. The agent reads it from the canvas.`;
  }
  const t = m.targets ?? [];
  if (!t.length) return undefined;
  let what = `${t.length} things`;
  if (t.length === 1) {
    const it = find(t[0]!);
    what = it && !it.mark ? it.title ?? it.id : '1 mark';
  }
  return `Ringed ${what}. The agent reads it from the canvas.`;
}

export function addMark(doc: CanvasDoc, mark: CanvasMark): MarkOutcome {
  const items = meaningItems(doc, mark.page, mark.id);
  const m = withMeaning(mark, items);
  const out: MarkOutcome = {
    doc: withMarks(doc, [...marksOf(doc.layout), m]),
    label: `Add ${MARK_NAMES[m.kind]}`,
    selection: [],
    markSelection: [m.id],
  };
  const toast = ringToast(m, items);
  if (toast) out.toast = toast;
  return out;
}

/** Replaces marks by id, recomputing the meaning of each changed one against the others. */
function replaceMarks(doc: CanvasDoc, changed: CanvasMark[]): CanvasDoc {
  const ids = new Map(changed.map((m) => [m.id, m]));
  let next = withMarks(
    doc,
    marksOf(doc.layout).map((m) => ids.get(m.id) ?? m),
  );
  const list = marksOf(next.layout).map((m) => (ids.has(m.id) ? withMeaning(m, meaningItems(next, m.page, m.id)) : m));
  next = withMarks(next, list);
  return next;
}

export function moveMarks(doc: CanvasDoc, ids: string[], dx: number, dy: number, label?: string): MarkOutcome {
  const chosen = marksOf(doc.layout).filter((m) => ids.includes(m.id));
  if (!chosen.length || (dx === 0 && dy === 0)) return {};
  const moved = chosen.map((m) => ({ ...m, x: r1(m.x + dx), y: r1(m.y + dy) }));
  return { doc: replaceMarks(doc, moved), label: label ?? (moved.length === 1 ? 'Move mark' : `Move ${moved.length} marks`) };
}

export function nudgeMarks(doc: CanvasDoc, ids: string[], dx: number, dy: number): MarkOutcome {
  return moveMarks(doc, ids, dx, dy, 'Nudge mark');
}

export type Grip = 'a' | 'b' | 'w' | 'nw' | 'ne' | 'sw' | 'se';

/** The grips a single selected mark shows, with their world points. */
export function grips(m: CanvasMark): Array<{ grip: Grip; at: Point }> {
  if (m.kind === 'line' || m.kind === 'arrow') {
    return [
      { grip: 'a', at: { x: m.x, y: m.y } },
      { grip: 'b', at: { x: m.x + m.w, y: m.y + m.h } },
    ];
  }
  if (m.kind === 'text') return [{ grip: 'w', at: { x: m.x + Math.max(m.w, 40), y: m.y + markSize(m) * 0.7 } }];
  const b = markBounds(m);
  return [
    { grip: 'nw', at: { x: b.x, y: b.y } },
    { grip: 'ne', at: { x: b.x + b.w, y: b.y } },
    { grip: 'sw', at: { x: b.x, y: b.y + b.h } },
    { grip: 'se', at: { x: b.x + b.w, y: b.y + b.h } },
  ];
}

/** The mark after dragging one of its grips to `p`. */
export function reshaped(m: CanvasMark, grip: Grip, p: Point, shift: boolean): CanvasMark {
  if (m.kind === 'line' || m.kind === 'arrow') {
    const tail = { x: m.x, y: m.y };
    const head = { x: m.x + m.w, y: m.y + m.h };
    if (grip === 'a') {
      const a = shift ? constrain(m.kind, head, p) : p;
      return { ...m, x: r1(a.x), y: r1(a.y), w: r1(head.x - a.x), h: r1(head.y - a.y) };
    }
    const b = shift ? constrain(m.kind, tail, p) : p;
    return { ...m, w: r1(b.x - tail.x), h: r1(b.y - tail.y) };
  }
  if (m.kind === 'text') return { ...m, w: r1(Math.max(40, p.x - m.x)) };
  const b = markBounds(m);
  const fixed = {
    x: grip === 'nw' || grip === 'sw' ? b.x + b.w : b.x,
    y: grip === 'nw' || grip === 'ne' ? b.y + b.h : b.y,
  };
  let dx = p.x - fixed.x;
  let dy = p.y - fixed.y;
  if (shift) {
    const side = Math.max(Math.abs(dx), Math.abs(dy));
    dx = dx < 0 ? -side : side;
    dy = dy < 0 ? -side : side;
  }
  const sx = dx < 0 ? -1 : 1;
  const sy = dy < 0 ? -1 : 1;
  const w = Math.max(4, Math.abs(dx));
  const h = Math.max(4, Math.abs(dy));
  const nb = { x: sx < 0 ? fixed.x - w : fixed.x, y: sy < 0 ? fixed.y - h : fixed.y, w, h };
  const out: CanvasMark = { ...m, x: r1(nb.x), y: r1(nb.y), w: r1(nb.w), h: r1(nb.h) };
  if (m.kind === 'draw' && m.pts) {
    const kx = b.w > 0 ? nb.w / b.w : 1;
    const ky = b.h > 0 ? nb.h / b.h : 1;
    out.pts = m.pts.map((v, i) => r1(i % 2 === 0 ? v * kx : v * ky));
  }
  return out;
}

export function reshapeMark(doc: CanvasDoc, id: string, grip: Grip, p: Point, shift: boolean): MarkOutcome {
  const m = marksOf(doc.layout).find((k) => k.id === id);
  if (!m) return {};
  return { doc: replaceMarks(doc, [reshaped(m, grip, p, shift)]), label: 'Resize mark' };
}

export function deleteMarks(doc: CanvasDoc, ids: string[]): MarkOutcome {
  const list = marksOf(doc.layout);
  const left = list.filter((m) => !ids.includes(m.id));
  const n = list.length - left.length;
  if (!n) return {};
  return { doc: withMarks(doc, left), label: n === 1 ? 'Delete mark' : `Delete ${n} marks`, markSelection: [] };
}

/**
 * A note's writing ended with `text`. A draft (not yet in the list) is added when it has text;
 * an existing note is deleted when emptied, changed when different.
 */
export function finishNote(doc: CanvasDoc, note: CanvasMark, typed: string): MarkOutcome {
  const text = typed.replace(/[\r\n]+$/, '');
  const existing = marksOf(doc.layout).find((m) => m.id === note.id);
  if (!existing) return text.trim() ? addMark(doc, { ...note, text }) : {};
  if (text === (existing.text ?? '')) return {};
  if (!text.trim()) return { ...deleteMarks(doc, [note.id]), label: 'Delete note' };
  return { doc: withMarks(doc, marksOf(doc.layout).map((m) => (m.id === note.id ? { ...m, text } : m))), label: 'Edit note' };
}

export function setMarksColour(doc: CanvasDoc, ids: string[], colour: MarkColour): MarkOutcome {
  const list = marksOf(doc.layout);
  if (!list.some((m) => ids.includes(m.id) && markColour(m) !== colour)) return {};
  return { doc: withMarks(doc, list.map((m) => (ids.includes(m.id) ? { ...m, colour } : m))), label: 'Colour' };
}

/** "Fill" when the first chosen box or ring is not filled, else "No fill"; applied to every box and ring chosen. */
export function fillLabel(doc: CanvasDoc, ids: string[]): 'Fill' | 'No fill' | null {
  const first = marksOf(doc.layout).find((m) => ids.includes(m.id) && (m.kind === 'rect' || m.kind === 'ellipse'));
  return first ? (first.fill ? 'No fill' : 'Fill') : null;
}

export function toggleMarksFill(doc: CanvasDoc, ids: string[]): MarkOutcome {
  const label = fillLabel(doc, ids);
  if (!label) return {};
  const on = label === 'Fill';
  const list = marksOf(doc.layout).map((m) => {
    if (!ids.includes(m.id) || (m.kind !== 'rect' && m.kind !== 'ellipse')) return m;
    const next = { ...m };
    if (on) next.fill = true;
    else delete next.fill;
    return next;
  });
  return { doc: withMarks(doc, list), label };
}

/** What "Ask the agent about this" sends, or null when the mark means nothing. */
export function askAboutMark(m: CanvasMark): string | null {
  if (!m.targets?.length && !m.to) return null;
  const name = MARK_NAMES[m.kind];
  return m.text ? `Look at the ${name} I drew (${m.id}): "${m.text}". ` : `Look at the ${name} I drew (${m.id}). `;
}

// ---- drawing on a node ----

const n2 = (v: number) => {
  const r = Math.round(v * 100) / 100;
  return String(Object.is(r, -0) ? 0 : r);
};

/** A smoothed stroke through points: quadratic curves through the inner points to their midpoints. */
export function strokePathData(points: Point[]): string {
  if (!points.length) return '';
  const P = (p: Point) => `${n2(p.x)} ${n2(p.y)}`;
  let d = `M${P(points[0]!)}`;
  if (points.length < 3) {
    for (const p of points.slice(1)) d += `L${P(p)}`;
    return d;
  }
  for (let i = 1; i < points.length - 1; i++) {
    const p = points[i]!;
    const q = points[i + 1]!;
    d += `Q${P(p)} ${P({ x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 })}`;
  }
  return d + `L${P(points[points.length - 1]!)}`;
}

export interface NodeStroke {
  svg: string;
  /** The stroke's box in the node's pixels. */
  box: Rect;
}

/**
 * Appends a stroke drawn on a node (points relative to its top-left) to its drawing; a node
 * without one first gets an empty SVG of its size. Null for fewer than 2 points.
 */
export function strokeOnNode(svg: string | null, points: Point[], size: { w: number; h: number }, zoom: number): NodeStroke | null {
  if (points.length < 2) return null;
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const box = {
    x: Math.round(Math.min(...xs)),
    y: Math.round(Math.min(...ys)),
    w: Math.round(Math.max(...xs) - Math.min(...xs)),
    h: Math.round(Math.max(...ys) - Math.min(...ys)),
  };
  const path =
    `<path d="${strokePathData(points)}" fill="none" stroke="#ff5c7a" stroke-width="${r1(4 / zoom)}" ` +
    `stroke-linecap="round" stroke-linejoin="round" data-box="${box.x} ${box.y} ${box.w} ${box.h}"/>`;
  // What is written is cleaned like what is shown: an agent's drawing may carry anything.
  const fresh = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${Math.round(size.w)} ${Math.round(size.h)}">\n</svg>`;
  const base = (svg && cleanDrawing(svg)) || fresh;
  const close = base.search(/<\/svg>(?![\s\S]*<\/svg>)/);
  return { svg: cleanDrawing(base.slice(0, close) + path + '\n' + base.slice(close)) ?? fresh, box };
}

/**
 * The page elements a stroke marks: those overlapping its box by at least half of the smaller
 * area, smallest first; those no larger than 8 times the box, else only the smallest; at most 5.
 */
export function markedElements(elements: Array<{ id: string; rect: Rect }>, box: Rect): string[] {
  const boxArea = Math.max(1, area(box));
  const hits = elements
    .filter((e) => area(e.rect) > 0 && overlap(e.rect, box) >= 0.5 * Math.min(area(e.rect), boxArea))
    .sort((a, b) => area(a.rect) - area(b.rect));
  const small = hits.filter((e) => area(e.rect) <= 8 * boxArea);
  return (small.length ? small : hits.slice(0, 1)).slice(0, 5).map((e) => e.id);
}

/** Sets `data-targets` on the stroke path whose `data-box` is `box` (the last such path). */
export function withTargets(svg: string, box: Rect, ids: string[]): string {
  if (!ids.length) return svg;
  const key = `data-box="${box.x} ${box.y} ${box.w} ${box.h}"`;
  const at = svg.lastIndexOf(key);
  if (at < 0) return svg;
  const safe = ids.map((id) => id.replace(/[^\w:.-]/g, '')).join(' ');
  return svg.slice(0, at) + `${key} data-targets="${safe}"` + svg.slice(at + key.length);
}

// ---- the mark menu ----

export interface MarkMenuItem {
  label: string;
  hint?: string;
  checked?: boolean;
  danger?: boolean;
  agent?: boolean;
  items?: MarkMenuEntry[];
  /** What choosing it does to the document; "edit" opens the note for writing. */
  run?: (doc: CanvasDoc) => MarkOutcome | 'edit';
}
export type MarkMenuEntry = MarkMenuItem | 'separator';

/** The selection a right-click on `id` acts on: the mark joins it unless it is already in it. */
export function menuSelection(selected: string[], id: string): string[] {
  return selected.includes(id) ? selected : [...selected, id];
}

/** The "Mark" menu for the mark under the pointer, acting on the whole mark selection. */
export function markMenu(doc: CanvasDoc, clicked: string, selection: string[]): MarkMenuEntry[] {
  const list = marksOf(doc.layout);
  const m = list.find((k) => k.id === clicked);
  if (!m) return [];
  const ids = menuSelection(selection, clicked);
  const out: MarkMenuEntry[] = [];
  if (m.kind === 'text') out.push({ label: 'Edit note', hint: 'Double-click', run: () => 'edit' });
  const current = markColour(m);
  out.push({
    label: 'Colour',
    items: MARK_COLOURS.map((c) => ({ label: c.label, checked: c.value === current, run: (d: CanvasDoc) => setMarksColour(d, ids, c.value) })),
  });
  const fill = fillLabel(doc, ids);
  if (fill) out.push({ label: fill, run: (d) => toggleMarksFill(d, ids) });
  const ask = askAboutMark(m);
  if (ask) out.push({ label: 'Ask the agent about this', agent: true, run: () => ({ send: ask }) });
  out.push('separator', { label: 'Delete', hint: '⌫', danger: true, run: (d) => deleteMarks(d, ids) });
  return out;
}

/**
 * The draw tool's stroke on a node (points relative to its top-left): the node's drawing with the
 * stroke appended and the node selected. Not recorded in the history; the sync writes the file.
 */
export function drawOnNode(doc: CanvasDoc, nodeId: string, points: Point[], zoom: number): (MarkOutcome & { box: Rect }) | null {
  const n = doc.nodes.find((k) => k.meta.id === nodeId);
  const place = doc.layout.place[nodeId];
  if (!n) return null;
  const size = { w: (place?.w ?? n.meta.w) || 640, h: (place?.h ?? n.meta.h) || 400 };
  const stroke = strokeOnNode(n.annotations, points, size, zoom);
  if (!stroke) return null;
  const next: CanvasDoc = { ...doc, nodes: doc.nodes.map((k) => (k.meta.id === nodeId ? { ...k, annotations: stroke.svg } : k)) };
  return { doc: next, selection: [nodeId], box: stroke.box };
}

/** The node's drawing with the marked element ids set on the stroke (after the page was read). */
export function targetStroke(doc: CanvasDoc, nodeId: string, box: Rect, ids: string[]): CanvasDoc {
  return {
    ...doc,
    nodes: doc.nodes.map((k) => (k.meta.id === nodeId && k.annotations ? { ...k, annotations: withTargets(k.annotations, box, ids) } : k)),
  };
}
