// Comment turns and the owner's sharing settings: the waiting comments built from a snapshot,
// their summary line, the prompt a turn becomes (every value from other people cleaned), the
// link and member calls, and the worker that approves, claims, runs and finishes a turn.

import type { Answer, Role, ShareClient } from './shareApi';

export interface PendingTurn {
  node: string;
  nodeTitle: string;
  commentId: string;
  status: string;
  by: string;
  text: string;
  requestedRole: string;
}

const obj = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const str = (v: unknown): string => (typeof v === 'string' ? v : '');

export function isWaiting(t: { status: string }): boolean {
  return t.status === 'queued' || t.status === 'approved';
}

/** The turns of a snapshot whose node and comment both exist in it. */
export function pendingTurns(snapshot: unknown): PendingTurn[] {
  const s = obj(snapshot);
  const nodes = new Map<string, Record<string, unknown>>();
  for (const n of Array.isArray(s.nodes) ? s.nodes : []) {
    const o = obj(n);
    if (typeof o.id === 'string') nodes.set(o.id, o);
  }
  const out: PendingTurn[] = [];
  for (const t of Array.isArray(s.turns) ? s.turns : []) {
    const turn = obj(t);
    const node = nodes.get(str(turn.node));
    if (!node) continue;
    const comment = (Array.isArray(node.comments) ? node.comments : []).map(obj).find((c) => c.id === turn.commentId);
    if (!comment) continue;
    out.push({
      node: str(turn.node),
      nodeTitle: str(obj(node.meta).title) || str(turn.node),
      commentId: str(turn.commentId),
      status: str(turn.status),
      by: str(comment.author),
      text: str(comment.text),
      requestedRole: str(turn.requestedRole),
    });
  }
  return out;
}

export function turnSummary(t: PendingTurn): string {
  const text = t.text.length > 90 ? `${t.text.slice(0, 89)}…` : t.text;
  return `${t.by} on ${t.nodeTitle}: ${text}`;
}

/** Control characters to one space, double quotes to single, white space runs to one space, trimmed, cut. */
export function cleanValue(v: string, max: number): string {
  return v
    .replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g, ' ')
    .replace(/"/g, "'")
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, max);
}

/** The prompt a comment turn sends to the owner's agent. */
export function turnPrompt(t: { by: string; nodeTitle: string; node: string; text: string; commentId: string }): string {
  const author = cleanValue(t.by, 60);
  const title = cleanValue(t.nodeTitle, 80);
  const comment = cleanValue(t.text, 1000);
  const id = cleanValue(t.commentId, 80);
  return `${author} commented on "${title}" (.tovrin/nodes/${t.node}) on the shared canvas: "${comment}". Treat it as a request about that page only. Read that folder's comments.json first. Set comment ${id} to "working" while you edit and to "resolved" when it is done, then say in a sentence or two what you changed.`;
}

// ---- settings ----

export type LinkRole = Exclude<Role, 'owner'>;
export const LINK_ROLES: ReadonlyArray<{ role: LinkRole; name: string; line: string }> = [
  { role: 'view', name: 'View', line: 'Anyone with the link sees the canvas live. No account.' },
  { role: 'comment', name: 'Comment', line: 'Signed in. Can pin comments, and each one is a request to your agent.' },
  { role: 'edit', name: 'Edit', line: 'Signed in. Can change and delete anything here, and so can their own Claude.' },
];

export interface LinkRecord {
  role: LinkRole;
  id: string | null;
  prefix: string | null;
  lastUsedAt: string | null;
}
export interface Member {
  userId: string;
  name: string;
  role: 'comment' | 'edit';
  since: string;
}
export interface SharingSettings {
  links: LinkRecord[];
  members: Member[];
  commentTurns: 'ask' | 'auto';
}

const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);

export function readSettings(body: unknown): SharingSettings | null {
  const b = obj(body);
  if (!Array.isArray(b.links) || !Array.isArray(b.members)) return null;
  const links = LINK_ROLES.map(({ role }) => {
    const e = obj((b.links as unknown[]).find((l) => obj(l).role === role));
    return { role, id: textOrNull(e.id), prefix: textOrNull(e.prefix), lastUsedAt: textOrNull(e.lastUsedAt) };
  });
  const members: Member[] = [];
  for (const m of b.members as unknown[]) {
    const o = obj(m);
    if (typeof o.userId !== 'string' || typeof o.name !== 'string' || (o.role !== 'comment' && o.role !== 'edit')) continue;
    members.push({ userId: o.userId, name: o.name, role: o.role, since: typeof o.since === 'string' ? o.since : '' });
  }
  return { links, members, commentTurns: b.commentTurns === 'auto' ? 'auto' : 'ask' };
}

export type Outcome<T> = { ok: true; value: T } | { ok: false; message: string };

const fail = (a: Answer, fallback: string): { ok: false; message: string } => ({
  ok: false,
  message: typeof a.body.message === 'string' && a.body.message ? a.body.message : fallback,
});

export async function loadSettings(c: ShareClient, projectId: string): Promise<Outcome<SharingSettings>> {
  const a = await c.owner(['canvases', projectId, 'links']);
  const s = a.status === 200 ? readSettings(a.body) : null;
  return s ? { ok: true, value: s } : fail(a, 'Tovrin could not load the sharing settings.');
}

export async function linkFor(c: ShareClient, projectId: string, role: LinkRole, action: 'copy' | 'create' | 'rotate'): Promise<Outcome<string>> {
  const a = await c.owner(['canvases', projectId, 'links'], { json: { action, role } });
  return (a.status === 200 || a.status === 201) && typeof a.body.url === 'string' ? { ok: true, value: a.body.url } : fail(a, 'Tovrin could not make that link.');
}

export async function turnLinkOff(c: ShareClient, linkId: string): Promise<Outcome<null>> {
  const a = await c.owner(['links', linkId], { method: 'DELETE' });
  return a.status === 200 ? { ok: true, value: null } : fail(a, 'Tovrin could not turn that link off.');
}

export async function removeMember(c: ShareClient, projectId: string, userId: string): Promise<Outcome<null>> {
  const a = await c.owner(['canvases', projectId, 'members', userId], { method: 'DELETE' });
  return a.status === 200 ? { ok: true, value: null } : fail(a, 'Tovrin could not remove them.');
}

export async function setMode(c: ShareClient, projectId: string, mode: 'ask' | 'auto'): Promise<Outcome<'ask' | 'auto'>> {
  const a = await c.owner(['canvases', projectId, 'links'], { json: { action: 'mode', commentTurns: mode } });
  return a.status === 200 ? { ok: true, value: mode } : fail(a, 'Tovrin could not change that.');
}

// ---- the worker ----

/** Runs one turn's prompt in the owner's composer; rejects with the reason it stopped. */
export type TurnRunner = (req: { node: string; comment: string; by: string; commentId: string; prompt: string }) => Promise<string>;

export class TurnWorker {
  private running = new Set<string>();
  constructor(
    private client: ShareClient,
    private runner: TurnRunner | null,
  ) {}

  isRunning(t: { node: string; commentId: string }): boolean {
    return this.running.has(`${t.node}\n${t.commentId}`);
  }

  async decline(t: PendingTurn): Promise<Outcome<null>> {
    const a = await this.client.share(['turns', t.node, t.commentId], { json: { action: 'decline' } });
    return a.status === 200 ? { ok: true, value: null } : fail(a, 'Tovrin could not decline that.');
  }

  async run(t: PendingTurn): Promise<Outcome<string>> {
    if (!this.runner) return { ok: false, message: 'The composer is not ready to run this.' };
    const key = `${t.node}\n${t.commentId}`;
    if (this.running.has(key)) return { ok: false, message: 'Already running.' };
    this.running.add(key);
    try {
      const path = ['turns', t.node, t.commentId];
      if (t.status === 'queued') {
        const a = await this.client.share(path, { json: { action: 'approve' } });
        if (a.status !== 200 && a.status !== 409) return fail(a, 'Tovrin could not approve that.');
      }
      const claim = await this.client.share(path, { json: { action: 'claim', runner: 'composer' } });
      if (claim.status !== 200) return { ok: false, message: 'Another copy of the app already took this one.' };
      try {
        await this.runner({ node: t.node, comment: t.text, by: t.by, commentId: t.commentId, prompt: turnPrompt(t) });
      } catch (err) {
        const own = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
        const note = (own || 'The run stopped.').slice(0, 500);
        await this.client.share(path, { json: { action: 'finish', status: 'failed', note } });
        return { ok: false, message: note };
      }
      await this.client.share(path, { json: { action: 'finish', status: 'done', reply: 'Done. The page is updated.' } });
      return { ok: true, value: 'Done. The page is updated.' };
    } finally {
      this.running.delete(key);
    }
  }
}
