// Which nodes agents are working on: the working map (orchestrator locks first, then the live
// run, then recent writes, then other people's agents), the unfinished drafts, the lock entries
// read from the orchestrator's peek answer, and the texts of the status pills and check badges.

export type AgentKind = 'claude' | 'codex' | 'agent';
export type Doing = 'editing' | 'waiting' | 'needs you';
export type Source = 'orch' | 'run' | 'write';

export const WRITE_MS = 8000;
export const POINTER_MS = 4000;

export function agentKind(by: string | null | undefined): AgentKind {
  return by === 'claude' || by === 'codex' ? by : 'agent';
}

export function agentDisplay(by: string | null | undefined): string {
  const k = agentKind(by);
  return k === 'claude' ? 'Claude' : k === 'codex' ? 'Codex' : 'An agent';
}

/** The agent kind of a model name: Codex for codex, gpt and o-digit models; Claude otherwise. */
export function kindFromModel(model: string | null | undefined): 'claude' | 'codex' {
  const m = (model ?? '').toLowerCase();
  return m.includes('codex') || m.includes('gpt') || /^o\d/.test(m) ? 'codex' : 'claude';
}

export interface RunState {
  live: boolean;
  by: AgentKind;
  startedAt: number;
  target: string | null;
  touched: Map<string, number>;
}

export const idleRun = (): RunState => ({ live: false, by: 'claude', startedAt: 0, target: null, touched: new Map() });

export interface RecentWrite {
  at: number;
  by: string;
}

export interface LockEntry {
  node: string;
  agent: string;
  who: string;
  by: AgentKind;
  state: 'working' | 'needs_you' | 'waiting';
  since: number;
}

export interface RemoteEntry {
  node: string;
  who: string;
  by: string;
  state: string;
  since: number;
}

export interface WorkingEntry {
  node: string;
  by: AgentKind;
  who: string;
  doing: Doing;
  since: number;
  source: Source;
}

export type WorkingMap = Map<string, WorkingEntry>;

export function workingMap(
  nodeIds: Iterable<string>,
  run: RunState,
  locks: LockEntry[],
  writes: Map<string, RecentWrite>,
  now: number,
  remote: RemoteEntry[] = [],
): WorkingMap {
  const ids = new Set(nodeIds);
  const map: WorkingMap = new Map();
  const put = (e: WorkingEntry) => {
    if (ids.has(e.node) && !map.has(e.node)) map.set(e.node, e);
  };
  for (const l of locks) {
    const doing: Doing = l.state === 'needs_you' ? 'needs you' : l.state === 'waiting' ? 'waiting' : 'editing';
    put({ node: l.node, by: l.by, who: l.who, doing, since: l.since, source: 'orch' });
  }
  if (run.live) {
    const who = agentDisplay(run.by);
    for (const [node, at] of run.touched) put({ node, by: run.by, who, doing: 'editing', since: at, source: 'run' });
    if (run.target && !run.touched.has(run.target)) {
      put({ node: run.target, by: run.by, who, doing: 'editing', since: run.startedAt, source: 'run' });
    }
  }
  for (const [node, w] of writes) {
    if (now - w.at < WRITE_MS) put({ node, by: agentKind(w.by), who: agentDisplay(w.by), doing: 'editing', since: w.at, source: 'write' });
  }
  for (const r of remote) {
    put({ node: r.node, by: agentKind(r.by), who: r.who, doing: r.state === 'needs_you' ? 'needs you' : 'editing', since: r.since, source: 'orch' });
  }
  return map;
}

/** Drafting nodes by an agent (not "you") that no one is working on. */
export function unfinished(nodes: Array<{ meta: { id: string; status?: unknown; by?: unknown } }>, working: WorkingMap): Set<string> {
  const out = new Set<string>();
  for (const n of nodes) {
    if (n.meta.status === 'drafting' && n.meta.by !== 'you' && !working.has(n.meta.id)) out.add(n.meta.id);
  }
  return out;
}

/** The earliest moment after `now` at which a recent write stops counting, or null. */
export function nextExpiry(writes: Map<string, RecentWrite>, now: number): number | null {
  let next: number | null = null;
  for (const w of writes.values()) {
    const end = w.at + WRITE_MS;
    if (end > now && (next === null || end < next)) next = end;
  }
  return next;
}

const AGENT_STATES: Record<string, LockEntry['state']> = {
  working: 'working',
  starting: 'working',
  needs_you: 'needs_you',
  queued: 'waiting',
  stalled: 'waiting',
  conflict: 'waiting',
  // A waiting agent keeps its locks and shows as waiting.
  waiting: 'waiting',
};

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** Lock entries from the orchestrator's peek answer: a list of project states with locks and agents. */
export function lockEntries(peek: unknown): LockEntry[] {
  const out: LockEntry[] = [];
  const projects = Array.isArray(peek) ? peek : isObj(peek) && Array.isArray(peek.projects) ? peek.projects : [];
  for (const p of projects) {
    const state = isObj(p) && isObj(p.state) ? p.state : null;
    if (!state || !isObj(state.locks) || !isObj(state.agents)) continue;
    const agents = state.agents;
    for (const [node, agentId] of Object.entries(state.locks)) {
      if (typeof agentId !== 'string') continue;
      const a = agents[agentId];
      if (!isObj(a)) continue;
      const mapped = AGENT_STATES[String(a.state)];
      if (!mapped) continue;
      const title = typeof a.title === 'string' ? a.title.trim() : '';
      const role = typeof a.role === 'string' ? a.role.trim() : '';
      const who = title || (role ? role[0]!.toUpperCase() + role.slice(1) : 'An agent');
      out.push({
        node,
        agent: agentId,
        who,
        by: kindFromModel(typeof a.model === 'string' ? a.model : null),
        state: mapped,
        since: num(a.startedAt) ?? num(a.spawnedAt) ?? 0,
      });
    }
  }
  return out;
}

export function workingLabel(e: Pick<WorkingEntry, 'who' | 'doing'>): string {
  return e.doing === 'needs you' ? `${e.who} needs you` : e.doing === 'waiting' ? `${e.who} is waiting` : `${e.who} is editing`;
}

export interface ReviewRecord {
  before: string;
  after: string;
  by: string;
  at: number;
  lost?: string[];
}

/** The pill a card shows, first that applies: working, review with lost changes, review, unfinished. */
export type Pill =
  | { kind: 'working'; entry: WorkingEntry; label: string; tooltip: string }
  | { kind: 'lost'; label: string; tooltip: string; keep: string; count: number }
  | { kind: 'review'; label: string; tooltip: string }
  | { kind: 'unfinished'; label: string; tooltip: string }
  | null;

export function pillFor(
  id: string,
  author: string,
  ctx: { working: WorkingMap; reviews: Map<string, ReviewRecord>; unfinished: Set<string>; comparing: string | null },
  ago: (at: number) => string,
): Pill {
  const w = ctx.working.get(id);
  if (w) {
    const label = workingLabel(w);
    return { kind: 'working', entry: w, label, tooltip: `${label}. Comment or draw on it to steer.` };
  }
  const r = ctx.reviews.get(id);
  const comparing = ctx.comparing === id;
  if (r) {
    const agent = agentDisplay(r.by);
    const known = agentKind(r.by) !== 'agent';
    if (r.lost && r.lost.length) {
      const n = r.lost.length;
      const label = comparing ? 'Before the change' : n === 1 ? `${agent} replaced one of your changes` : `${agent} replaced ${n} of your changes`;
      const saved = known ? `${agent}'s edit is saved; Ctrl+Z takes all of it back.` : 'The edit is saved; Ctrl+Z takes all of it back.';
      const keep = agentKind(r.by) === 'claude' ? "Keep Claude's" : agentKind(r.by) === 'codex' ? "Keep Codex's" : 'Keep theirs';
      return { kind: 'lost', label, tooltip: `${r.lost.join('. ')}. ${saved}`, keep, count: n };
    }
    const label = comparing ? (known ? `Before ${agent}'s change` : 'Before the change') : `${agent} changed this`;
    return { kind: 'review', label, tooltip: `${agent} changed this ${ago(r.at)}. It is saved; Undo puts the old version back.` };
  }
  if (ctx.unfinished.has(id)) {
    const agent = agentDisplay(author);
    return { kind: 'unfinished', label: `${agent} stopped mid-edit`, tooltip: `${agent} was drafting this and stopped. No agent is on it now.` };
  }
  return null;
}

/** Where a new card grows from, as fractions of its box. */
export function spawnOrigin(
  author: string,
  box: { x: number; y: number; w: number; h: number },
  pointer: { x: number; y: number; at: number } | null,
  now: number,
): { x: number; y: number } {
  if (author !== 'you' && pointer && now - pointer.at <= POINTER_MS && box.w > 0 && box.h > 0) {
    const fx = Math.min(1, Math.max(0, (pointer.x - box.x) / box.w));
    const fy = Math.min(1, Math.max(0, (pointer.y - box.y) / box.h));
    return { x: Math.round(fx * 1000) / 1000, y: Math.round(fy * 1000) / 1000 };
  }
  return { x: 0.5, y: 0.3 };
}

/** The design-check badge of a node from its `check` record (`at`, `ran`, `clean`, `fixes`, `tells`). */
export function checkBadge(check: unknown): { label: string; tooltip: string } | null {
  if (!isObj(check)) return null;
  if (check.ran !== true) {
    return { label: 'Not checked', tooltip: 'The design check could not run on this node. A check that did not run is not a pass.' };
  }
  const tells = (Array.isArray(check.tells) ? check.tells : []).filter((t): t is string => typeof t === 'string' && t !== '').map((t) => t.replace(/-/g, ' '));
  const fixes = num(check.fixes) ?? 0;
  if (check.clean === true && tells.length === 0) {
    return { label: 'Checked, clean', tooltip: 'No house tells and nothing to fix the last time it was checked' };
  }
  if (tells.length) {
    const shown = tells.slice(0, 2).join(', ');
    const more = tells.length > 2 ? ` and ${tells.length - 2} more` : '';
    return {
      label: `${tells.length === 1 ? 'Tell left' : 'Tells left'}: ${shown}${more}`,
      tooltip: `House tells still on the page: ${tells.join(', ')}`,
    };
  }
  return { label: fixes === 1 ? 'Checked, 1 fix left' : `Checked, ${fixes} fixes left`, tooltip: 'What the design check listed is not fixed yet' };
}
