// The composer of each open canvas, as other parts of the canvas reach it: whether it is busy
// with a run, a prompt pushed into it (with a permission cap for requests from someone else), and
// the end of each turn it runs. The docked composer registers itself here for its project root.

import type { PermissionMode } from './settings';

export interface ComposerSeat {
  busy(): boolean;
  push(text: string, opts?: { cap?: PermissionMode }): void;
  /** Hears the end of every turn from now on; returns the unsubscribe function. */
  onTurnEnd(fn: (end: { ok: boolean; reply: string }) => void): () => void;
}

const seats = new Map<string, ComposerSeat>();

export function registerComposerSeat(root: string, seat: ComposerSeat): () => void {
  seats.set(root, seat);
  return () => {
    if (seats.get(root) === seat) seats.delete(root);
  };
}

export function composerSeat(root: string): ComposerSeat | null {
  return seats.get(root) ?? null;
}
