// Snapping of a dragged element box against its siblings and its container, and the arithmetic
// of an element drag: the style patches that move absolutely placed elements, the refusals, and
// the inline values put back when a drag is cancelled. Frame CSS pixels throughout.

import { parseStyle } from './html';
import type { Patches } from './edits';

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Snap reach and look-ahead in screen pixels (divide by the frame's on-screen scale). */
export const SNAP_REACH = 6;
export const LOOK_AHEAD = 18;
/** How far apart two edges may be and still count as touching or as one line. */
export const ALIGN_TOL = 0.5;

export type Axis = 'x' | 'y';

/** A line at `at` on `axis` (a vertical line for "x"), spanning `from`..`to` on the other axis. */
export interface SnapLine {
  axis: Axis;
  at: number;
  from: number;
  to: number;
}

/** A measured space along `axis` from `from` to `to`, drawn at `at` on the other axis. */
export interface SnapGap {
  axis: Axis;
  from: number;
  to: number;
  at: number;
  value: number;
  equal: boolean;
}

export interface SnapResult {
  dx: number;
  dy: number;
  guides: SnapLine[];
  ahead: SnapLine[];
  gaps: SnapGap[];
}

export const NO_SNAP: SnapResult = { dx: 0, dy: 0, guides: [], ahead: [], gaps: [] };

const start = (b: Box, a: Axis) => (a === 'x' ? b.x : b.y);
const size = (b: Box, a: Axis) => (a === 'x' ? b.w : b.h);
const end = (b: Box, a: Axis) => start(b, a) + size(b, a);
const lines = (b: Box, a: Axis) => [start(b, a), start(b, a) + size(b, a) / 2, end(b, a)];
const other = (a: Axis): Axis => (a === 'x' ? 'y' : 'x');
const shift = (b: Box, a: Axis, d: number): Box => (a === 'x' ? { ...b, x: b.x + d } : { ...b, y: b.y + d });
const round2 = (n: number) => Math.round(n * 100) / 100;

/** Whether two boxes overlap on an axis (touching does not count). */
const overlaps = (a: Box, b: Box, axis: Axis) => start(a, axis) < end(b, axis) && start(b, axis) < end(a, axis);

/** Every offset that puts one of the box's lines on one of the candidate's lines. */
function alignments(box: Box, c: Box, axis: Axis): number[] {
  const out: number[] = [];
  for (const cl of lines(c, axis)) for (const bl of lines(box, axis)) out.push(cl - bl);
  return out;
}

interface Row {
  row: Box[];
  left?: Box;
  right?: Box;
  leftLeft?: Box;
  rightRight?: Box;
}

/** The siblings beside the box on an axis: the nearest ones before and after it, and the ones beyond those. */
function neighbours(box: Box, siblings: Box[], axis: Axis): Row {
  const row = siblings.filter((s) => overlaps(s, box, other(axis)));
  const before = (edge: number) => {
    let best: Box | undefined;
    for (const s of row) if (end(s, axis) <= edge + ALIGN_TOL && (!best || end(s, axis) > end(best, axis))) best = s;
    return best;
  };
  const after = (edge: number) => {
    let best: Box | undefined;
    for (const s of row) if (start(s, axis) >= edge - ALIGN_TOL && (!best || start(s, axis) < start(best, axis))) best = s;
    return best;
  };
  const left = before(start(box, axis));
  const right = after(end(box, axis));
  return {
    row,
    left,
    right,
    leftLeft: left && before(start(left, axis)),
    rightRight: right && after(end(right, axis)),
  };
}

/** Offsets that centre the box between its neighbours or repeat the space beside them. */
function spacings(box: Box, siblings: Box[], axis: Axis): number[] {
  const { left: l, right: r, leftLeft: ll, rightRight: rr } = neighbours(box, siblings, axis);
  const out: number[] = [];
  if (l && r && start(r, axis) - end(l, axis) >= size(box, axis)) {
    out.push((end(l, axis) + start(r, axis)) / 2 - (start(box, axis) + size(box, axis) / 2));
  }
  if (l && ll) {
    const space = start(l, axis) - end(ll, axis);
    if (space > ALIGN_TOL) out.push(end(l, axis) + space - start(box, axis));
  }
  if (r && rr) {
    const space = start(rr, axis) - end(r, axis);
    if (space > ALIGN_TOL) out.push(start(r, axis) - space - end(box, axis));
  }
  return out;
}

/** The smallest offset within the reach (the first found on a tie), or null. */
function smallest(offsets: number[], reach: number): number | null {
  let pick: number | null = null;
  for (const o of offsets) if (Math.abs(o) <= reach && (pick === null || Math.abs(o) < Math.abs(pick))) pick = o;
  return pick;
}

/** Adds a line, merging it into one on the same axis closer than `near`. */
function addLine(list: SnapLine[], line: SnapLine, near: number): void {
  const same = list.find((l) => l.axis === line.axis && Math.abs(l.at - line.at) < near);
  if (!same) list.push({ ...line });
  else {
    same.from = Math.min(same.from, line.from);
    same.to = Math.max(same.to, line.to);
  }
}

const span = (a: Box, b: Box, axis: Axis) => ({ from: Math.min(start(a, axis), start(b, axis)), to: Math.max(end(a, axis), end(b, axis)) });

/** Lines where the box's edges or centres meet a candidate's (less than `near` apart), merged. */
export function alignmentGuides(box: Box, candidates: Box[], near = 1): SnapLine[] {
  const out: SnapLine[] = [];
  for (const c of candidates) {
    for (const axis of ['x', 'y'] as const) {
      for (const cl of lines(c, axis)) {
        if (lines(box, axis).some((bl) => Math.abs(bl - cl) < near)) addLine(out, { axis, at: cl, ...span(box, c, other(axis)) }, near);
      }
    }
  }
  return out;
}

/** The spaces beside the box on each axis, and the spaces between other siblings that equal them. */
function measureGaps(box: Box, siblings: Box[]): SnapGap[] {
  const out: SnapGap[] = [];
  for (const axis of ['x', 'y'] as const) {
    const o = other(axis);
    const mid = (a: Box, b: Box) => (Math.max(start(a, o), start(b, o)) + Math.min(end(a, o), end(b, o))) / 2;
    const { row, left, right } = neighbours(box, siblings, axis);
    const own: SnapGap[] = [];
    if (left && start(box, axis) - end(left, axis) > ALIGN_TOL) {
      own.push({ axis, from: end(left, axis), to: start(box, axis), at: mid(left, box), value: round2(start(box, axis) - end(left, axis)), equal: false });
    }
    if (right && start(right, axis) - end(box, axis) > ALIGN_TOL) {
      own.push({ axis, from: end(box, axis), to: start(right, axis), at: mid(box, right), value: round2(start(right, axis) - end(box, axis)), equal: false });
    }
    const sorted = [...row].sort((a, b) => start(a, axis) - start(b, axis));
    const pairs: SnapGap[] = [];
    for (let i = 0; i + 1 < sorted.length; i++) {
      const a = sorted[i]!;
      const b = sorted[i + 1]!;
      const space = start(b, axis) - end(a, axis);
      if (space <= ALIGN_TOL) continue;
      const holdsBox = end(a, axis) <= start(box, axis) + ALIGN_TOL && start(b, axis) >= end(box, axis) - ALIGN_TOL;
      if (holdsBox) continue;
      const match = own.filter((g) => Math.abs(g.value - space) <= ALIGN_TOL);
      if (!match.length) continue;
      for (const g of match) g.equal = true;
      pairs.push({ axis, from: end(a, axis), to: start(b, axis), at: mid(a, b), value: round2(space), equal: true });
    }
    if (own.length === 2 && Math.abs(own[0]!.value - own[1]!.value) <= ALIGN_TOL) own[0]!.equal = own[1]!.equal = true;
    out.push(...own, ...pairs);
  }
  return out;
}

/**
 * Snaps a moved box to its siblings and container. `reach` and `ahead` are in frame pixels (the
 * screen values divided by the frame's scale); with `off` nothing snaps and only the spaces are
 * measured.
 */
export function snapBox(box: Box, siblings: Box[], container: Box | null, reach: number, ahead: number, off: boolean): SnapResult {
  const candidates = container ? [...siblings, container] : [...siblings];
  const snapped: Record<Axis, number | null> = { x: null, y: null };
  if (!off) {
    for (const axis of ['x', 'y'] as const) {
      const offsets = candidates.flatMap((c) => alignments(box, c, axis));
      offsets.push(...spacings(box, siblings, axis));
      snapped[axis] = smallest(offsets, reach);
    }
  }
  const dx = snapped.x ?? 0;
  const dy = snapped.y ?? 0;
  const moved = shift(shift(box, 'x', dx), 'y', dy);
  const guides = off ? [] : alignmentGuides(moved, candidates);
  const aheadLines: SnapLine[] = [];
  if (!off) {
    for (const axis of ['x', 'y'] as const) {
      if (snapped[axis] !== null) continue;
      const near: Array<{ c: Box; o: number }> = [];
      for (const c of candidates) {
        for (const o of alignments(moved, c, axis)) if (Math.abs(o) > reach && Math.abs(o) <= ahead) near.push({ c, o });
      }
      if (!near.length) continue;
      const least = Math.min(...near.map((n) => Math.abs(n.o)));
      for (const n of near) {
        if (Math.abs(n.o) - least > 0.01) continue;
        const at = lines(n.c, axis).find((cl) => lines(moved, axis).some((bl) => Math.abs(cl - bl - n.o) < 1e-9))!;
        addLine(aheadLines, { axis, at, ...span(moved, n.c, other(axis)) }, ALIGN_TOL);
      }
    }
  }
  return { dx, dy, guides, ahead: aheadLines, gaps: measureGaps(moved, siblings) };
}

/** The box around several boxes. */
export function unionBox(boxes: Box[]): Box | null {
  if (!boxes.length) return null;
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  const r = Math.max(...boxes.map((b) => b.x + b.w));
  const bm = Math.max(...boxes.map((b) => b.y + b.h));
  return { x, y, w: r - x, h: bm - y };
}

// ---- element drag --------------------------------------------------------------------------

/** One dragged element as the drag starts: its computed and authored values and its inline style. */
export interface DraggedElement {
  id: string;
  computed: Record<string, string>;
  authored: Record<string, string>;
  inline: Record<string, string>;
}

export type Refusal = 'flow' | 'unreadable';

export const DRAG_REFUSAL: Record<Refusal | 'locked', string> = {
  flow: 'This one sits in the flow, so its parent places it. Turn on Absolute to drag it, or reorder it in Layers.',
  locked: 'This one is locked. Unlock it in Layers to move it.',
  unreadable: 'Could not read where this one sits: its left and top must be in px for a drag to move it.',
};

/** The element's inline style as the page reported it, parsed into properties. */
export const draggedElement = (info: { id: string; computed?: Record<string, string>; authored?: Record<string, string>; inline?: string }): DraggedElement => ({
  id: info.id,
  computed: info.computed ?? {},
  authored: info.authored ?? {},
  inline: parseStyle(info.inline ?? ''),
});

const PX = /^(-?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?)px$/i;
const px = (v: string | undefined): number | null => {
  const m = PX.exec((v ?? '').trim());
  return m ? Number(m[1]) : null;
};
const write = (n: number) => `${Math.round(n * 100) / 100}px`;
const isSet = (v: string | undefined) => v !== undefined && v.trim() !== '' && v.trim() !== 'auto';

/**
 * The patches that move the elements by an offset (rounded to whole px), or the reason they
 * cannot be moved. An element whose authored right (or bottom) is set keeps it, moved the
 * other way; left (top) is written when authored or when right (bottom) is not.
 */
export function dragPatches(els: DraggedElement[], dx: number, dy: number): { patches: Patches } | { refusal: Refusal } {
  const ox = Math.round(dx) + 0;
  const oy = Math.round(dy) + 0;
  for (const el of els) {
    const pos = el.computed.position;
    if (pos !== 'absolute' && pos !== 'fixed') return { refusal: 'flow' };
    if (px(el.computed.left) === null || px(el.computed.top) === null) return { refusal: 'unreadable' };
  }
  if (ox === 0 && oy === 0) return { patches: {} };
  const patches: Patches = {};
  for (const el of els) {
    const p: Record<string, string> = {};
    const c = el.computed;
    const a = el.authored;
    for (const [near, far, o] of [
      ['left', 'right', ox],
      ['top', 'bottom', oy],
    ] as const) {
      if (isSet(a[near]) || !isSet(a[far])) p[near] = write(px(c[near])! + o);
      if (isSet(a[far])) {
        const v = px(c[far]);
        if (v === null) return { refusal: 'unreadable' };
        p[far] = write(v - o);
      }
    }
    patches[el.id] = p;
  }
  return { patches };
}

/** The inline position values the elements had when the drag started (absent ones removed). */
export function restorePatches(els: DraggedElement[]): Patches {
  const out: Patches = {};
  for (const el of els) {
    const inline = el.inline;
    const p: Record<string, string | null> = { inset: inline.inset ?? null };
    for (const k of ['left', 'top', 'right', 'bottom']) {
      if (inline[k] !== undefined || inline.inset === undefined) p[k] = inline[k] ?? null;
    }
    out[el.id] = p;
  }
  return out;
}
