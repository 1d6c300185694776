// The invite popup's pure parts: where it stands beside its anchor, which addresses count as an
// e-mail, its roles, and which project it invites to.

import { isScratchpad } from '../home/projects';
import type { Project } from '../model';

export const INVITE_WIDTH = 336;
const GAP = 8;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * Beside the anchor: 8 px to its right when that fits inside the window less 8 px, else 8 px to
 * its left; its top 8 px above the anchor's, kept inside the window. Without an anchor, the
 * window's bottom-left corner, 8 px in.
 */
export function invitePlace(anchor: Box | null, win: { width: number; height: number }, size: { width: number; height: number }): { left: number; top: number } {
  const inside = (top: number) => Math.max(GAP, Math.min(top, win.height - GAP - size.height));
  if (!anchor) return { left: GAP, top: inside(win.height - GAP - size.height) };
  const right = anchor.right + GAP;
  const left = right + size.width <= win.width - GAP ? right : Math.max(GAP, anchor.left - GAP - size.width);
  return { left, top: inside(anchor.top - GAP) };
}

/** Something without blanks or "@", "@", something, ".", and at least two more such characters. */
export function looksLikeEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/.test(text.trim());
}

export type InviteRole = 'view' | 'edit';

export const INVITE_ROLES: ReadonlyArray<{ role: InviteRole; name: string; line: string }> = [
  { role: 'view', name: 'Can view', line: 'Anyone with the link sees it live. No account.' },
  { role: 'edit', name: 'Can edit', line: 'Signed in. Can change anything on the canvas.' },
];

/** The project the account menu invites to: the active tab's, else the newest that is not the Scratchpad. */
export function inviteProject(active: Project | null, recent: readonly Project[], scratchpad: string | null): Project | null {
  if (active) return active;
  return recent.find((p) => !isScratchpad(p, scratchpad)) ?? null;
}
