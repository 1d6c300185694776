// The room the panels beside the board take on screen, read by the board's safe area so that
// fitting and keeping nodes in view leave them uncovered.

let insets = { left: 0, right: 0 };
const listeners = new Set<() => void>();

export function panelInsets(): { left: number; right: number } {
  return insets;
}

export function setPanelInsets(next: { left: number; right: number }): void {
  if (next.left === insets.left && next.right === insets.right) return;
  insets = next;
  for (const l of [...listeners]) l();
}

export function onPanelInsets(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
