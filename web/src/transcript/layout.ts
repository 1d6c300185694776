// Heights and the rendered window of a long transcript: estimates until blocks are measured,
// running offsets, and which blocks meet the window around the viewport.

import type { Block } from './store';
import type { Density } from './context';

export const OVERSCAN = 700;
export const WINDOW_STEP = 200;

const metrics = (density: Density) => (density === 'tab' ? { line: 22.4, chars: 92 } : { line: 21, chars: 64 });

function dataOf(b: Block): Record<string, unknown> {
  return 'data' in b && typeof b.data === 'object' && b.data !== null ? (b.data as Record<string, unknown>) : {};
}

/** A block's height before it is measured, in pixels (null when its kind gives none). */
export function estimateHeight(b: Block, density: Density): number | null {
  const { line, chars } = metrics(density);
  switch (b.kind) {
    case 'person':
      return 52 + Math.ceil(b.text.length / chars) * line + (b.images.length > 0 ? 64 : 0);
    case 'prose': {
      const lines = b.text.split('\n').reduce((s, l) => s + Math.max(1, Math.ceil(l.length / chars)) * line, 0);
      return 12 + lines + (b.text.includes('```mermaid') ? 260 : 0);
    }
    case 'activity':
      return 34;
    case 'agents':
      return b.agents.length <= 7 ? 12 + 54 * b.agents.length : b.agents.length <= 24 ? 220 : 200;
    case 'questions':
      return 60 + b.items.reduce((s, q) => s + 30 + 36 * q.options.length, 0);
    case 'notice':
      return 34;
    case 'end':
      return 30;
    case 'diff': {
      const d = dataOf(b);
      const files = Array.isArray(d.files) ? d.files : [d];
      const first = files[0] as Record<string, unknown> | undefined;
      const lines = first && Array.isArray(first.lines) ? Math.min(12, first.lines.length) : 4;
      return 60 + 20 * lines;
    }
    case 'terminal':
      return 170;
    case 'image': {
      const d = dataOf(b);
      return Array.isArray(d.images) && d.images.length > 1 ? 170 : 340;
    }
    default:
      return null;
  }
}

const estimates = new WeakMap<Block, number | null>();

/** The height to lay a block out with: measured, else its estimate (computed once per block object). */
export function blockHeight(b: Block, density: Density, measured: ReadonlyMap<string, number>): number {
  const m = measured.get(b.id);
  if (m !== undefined) return Math.max(20, m);
  let e = estimates.get(b);
  if (e === undefined) {
    e = estimateHeight(b, density);
    estimates.set(b, e);
  }
  return e === null ? 60 : Math.max(20, e);
}

export interface Window {
  first: number;
  last: number;
  top: number;
  bottom: number;
}

/**
 * The blocks to render: all of them up to `limit`; beyond it, those meeting the viewport
 * widened by 700 pixels each way (its top rounded to 200-pixel steps), or while following
 * every block from 700 pixels above the last viewport height of content to the end.
 */
export function visibleWindow(
  offsets: number[],
  heights: number[],
  scrollTop: number,
  viewport: number,
  following: boolean,
  limit: number,
): Window {
  const count = heights.length;
  const total = count === 0 ? 0 : offsets[count - 1]! + heights[count - 1]!;
  if (count <= limit) return { first: 0, last: count - 1, top: 0, bottom: 0 };
  let from: number;
  let to: number;
  if (following) {
    from = total - viewport - OVERSCAN;
    to = Infinity;
  } else {
    const top = Math.floor(scrollTop / WINDOW_STEP) * WINDOW_STEP;
    from = top - OVERSCAN;
    to = top + viewport + OVERSCAN;
  }
  let first = 0;
  while (first < count - 1 && offsets[first]! + heights[first]! < from) first++;
  let last = first;
  while (last < count - 1 && offsets[last + 1]! <= to) last++;
  return { first, last, top: offsets[first]!, bottom: total - (offsets[last]! + heights[last]!) };
}
