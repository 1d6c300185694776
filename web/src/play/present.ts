// Presentation: which frames are shown and in what order, how big, and where each key moves.

export interface PresentFrame {
  id: string;
  title: string;
  w: number;
  h: number;
  html: string;
  base: string;
}

export interface Placed {
  id: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Reading order: rows by y (a node joins a row when within half the smaller height of its first node), each row by x. */
export function readingOrder<T extends Placed>(nodes: T[]): T[] {
  const byY = [...nodes].sort((a, b) => a.y - b.y || a.x - b.x);
  const rows: T[][] = [];
  for (const n of byY) {
    const row = rows[rows.length - 1];
    const first = row?.[0];
    if (row && first && Math.abs(n.y - first.y) <= Math.min(n.h, first.h) / 2) row.push(n);
    else rows.push([n]);
  }
  return rows.flatMap((r) => r.sort((a, b) => a.x - b.x));
}

/**
 * The slides and the first one: with two or more selected, those (each once, in selection
 * order) from the first; otherwise every frame in reading order from the selected one.
 */
export function presentationOrder<T extends Placed>(frames: T[], selected: string[]): { frames: T[]; start: number } {
  const byId = new Map(frames.map((f) => [f.id, f]));
  const chosen = [...new Set(selected)].flatMap((id) => byId.get(id) ?? []);
  if (chosen.length >= 2) return { frames: chosen, start: 0 };
  const all = readingOrder(frames);
  const at = selected.length ? all.findIndex((f) => f.id === selected[0]) : -1;
  return { frames: all, start: Math.max(0, at) };
}

/** The scale of a frame in a window: the room (less 96 px, at least half) over the frame, at most 4. */
export function slideScale(win: { w: number; h: number }, frame: { w: number; h: number }): number {
  const rw = Math.max(win.w - 96, win.w / 2);
  const rh = Math.max(win.h - 96, win.h / 2);
  return Math.min(rw / frame.w, rh / frame.h, 4);
}

export type PresentMove = 'exit' | 'next' | 'prev' | 'first' | 'last' | 'wake';

/** What a key does in a presentation; null for keys with a modifier (left alone). */
export function presentKey(k: { key: string; shift?: boolean; ctrl?: boolean; meta?: boolean; alt?: boolean }): PresentMove | null {
  if (k.ctrl || k.meta || k.alt) return null;
  switch (k.key) {
    case 'Escape':
      return 'exit';
    case 'ArrowRight':
    case 'ArrowDown':
    case 'PageDown':
      return 'next';
    case 'ArrowLeft':
    case 'ArrowUp':
    case 'PageUp':
      return 'prev';
    case ' ':
      return k.shift ? 'prev' : 'next';
    case 'Home':
      return 'first';
    case 'End':
      return 'last';
    default:
      return 'wake';
  }
}

/** Where the presentation is: a frame of the list, or a linked extra frame reached from one. */
export interface PresentState {
  index: number;
  /** A frame outside the list reached through a link, and the list index it came from. */
  extra: { id: string; from: number } | null;
}

export function move(state: PresentState, m: 'next' | 'prev' | 'first' | 'last', count: number): PresentState {
  if (state.extra) {
    const from = state.extra.from;
    if (m === 'prev') return { index: from, extra: null };
    return move({ index: from, extra: null }, m, count);
  }
  const last = count - 1;
  const index = m === 'first' ? 0 : m === 'last' ? last : m === 'next' ? Math.min(last, state.index + 1) : Math.max(0, state.index - 1);
  return { index, extra: null };
}

/** A "goto": to a frame of the list moves there; to another node with a page shows it as an extra slide. */
export function follow(state: PresentState, to: string, ids: string[], hasPage: (id: string) => boolean): PresentState {
  const i = ids.indexOf(to);
  if (i >= 0) return { index: i, extra: null };
  if (!hasPage(to)) return state;
  return { index: state.index, extra: { id: to, from: state.extra ? state.extra.from : state.index } };
}

export const counter = (s: PresentState, count: number) => (s.extra ? 'Linked frame' : `${s.index + 1} of ${count}`);
