// How direction stacks and verdicts look on the board: tucked members slide under their lead,
// opened stacks dim the others, rejected wireframes are dimmed, and a node made from a wireframe
// whose sibling was approved shows that it was replaced.

import type { CanvasDoc } from '../folder';
import { nodeSize } from '../view/board';
import { stackRoles, type StackRole } from './nodes';

export interface CardLook {
  role?: StackRole['role'];
  /** Offset from the node's own place (world units). */
  dx: number;
  dy: number;
  scale: number;
  opacity: number;
  dim: boolean;
  /** First letter of the approved sibling's title, for a replaced node. */
  replacedBy?: string;
  /** The stack's group. */
  group?: string;
}

const PLAIN: CardLook = { dx: 0, dy: 0, scale: 1, opacity: 1, dim: false };

/** The look of every node that differs from plain: stack roles, verdicts and replacements. */
export function cardLooks(doc: CanvasDoc, opened: ReadonlySet<string>): Map<string, CardLook> {
  const roles = stackRoles(doc, opened);
  const approvals = doc.layout.approvals ?? {};
  const byId = new Map(doc.nodes.map((n) => [n.meta.id, n]));
  const out = new Map<string, CardLook>();
  const leadOf = new Map<string, string>();
  for (const [id, r] of roles) if (r.role === 'lead') leadOf.set(r.group, id);

  for (const [id, r] of roles) {
    const look: CardLook = { ...PLAIN, role: r.role, group: r.group };
    if (r.role === 'lead') look.scale = 1.012;
    if (r.role === 'dim') look.dim = true;
    if (r.role === 'tucked') {
      const lead = leadOf.get(r.group)!;
      const lp = doc.layout.place[lead];
      const own = doc.layout.place[id];
      if (lp && own) {
        const { w, h } = nodeSize(byId.get(lead), lp);
        look.dx = lp.x + 0.04 * w * r.order - own.x;
        look.dy = lp.y + 0.035 * h * r.order - own.y;
      }
      look.scale = 0.95;
      look.opacity = 0.5;
    }
    out.set(id, look);
  }

  for (const n of doc.nodes) {
    const id = n.meta.id;
    if (n.meta.kind === 'wireframe' && approvals[id] === 'rejected') {
      out.set(id, { ...(out.get(id) ?? PLAIN), dim: true });
    }
    const from = typeof n.meta.from === 'string' ? byId.get(n.meta.from) : undefined;
    if (!from || from.meta.kind !== 'wireframe' || !from.meta.group) continue;
    const approved = doc.nodes.find(
      (m) => m.meta.id !== from.meta.id && m.meta.group === from.meta.group && approvals[m.meta.id] === 'approved',
    );
    if (approved) {
      out.set(id, { ...(out.get(id) ?? PLAIN), opacity: 0.5, replacedBy: (approved.meta.title.trim()[0] ?? '').toUpperCase() });
    }
  }
  return out;
}

/** The members of a direction group in document order. */
export function stackMembers(doc: CanvasDoc, group: string): string[] {
  return doc.nodes.filter((n) => n.meta.group === group).map((n) => n.meta.id);
}

/** The verdict row of a wireframe: its buttons as the person sees them. */
export function verdictRow(verdict: 'approved' | 'rejected' | undefined, stackOpen: boolean): string[] {
  if (verdict === 'approved') return ['Approved', stackOpen ? 'Tuck the others' : 'Show all three', 'Undo'];
  if (verdict === 'rejected') return ['Rejected', 'Undo'];
  return ['Approve', 'Reject'];
}
