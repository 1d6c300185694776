// Texts and placement of comment pins and bubbles.

import type { NodeComment } from '../../model';

/** How a comment's state reads: "Claude is on it", "Resolved" or "Open". */
export function stateText(state: NodeComment['state'] | string): string {
  return state === 'working' ? 'Claude is on it' : state === 'resolved' ? 'Resolved' : 'Open';
}

/** A pin's label: "Comment {i} of {n}, {state}: {text}" ("new comment" while empty). */
export function pinLabel(c: Pick<NodeComment, 'state' | 'text'>, index: number, count: number): string {
  const state = c.state === 'working' ? 'Claude is on it' : c.state === 'resolved' ? 'resolved' : 'open';
  return `Comment ${index + 1} of ${count}, ${state}: ${c.text ? c.text : 'new comment'}`;
}

/** The bubble opens to the left of a pin more than 62 % across. */
export function bubbleSide(x: number): 'left' | 'right' {
  return x > 0.62 ? 'left' : 'right';
}
