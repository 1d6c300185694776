// The orchestrator's threads as the interface shows them: agents and their states, the reasons
// they stopped, counts and thread states, durations and money, branch names in texts, and the
// documents built from what the orchestrator answers to a peek.

import { isGithubPrUrl } from './pr';

export type AgentClass = 'working' | 'needs' | 'done';

const STATES: Record<string, [string, AgentClass]> = {
  queued: ['Queued', 'working'],
  starting: ['Starting', 'working'],
  working: ['Working', 'working'],
  waiting: ['Waiting', 'working'],
  interrupted: ['Interrupted', 'working'],
  needs_you: ['Needs you', 'needs'],
  stalled: ['Stalled', 'needs'],
  conflict: ['Conflict', 'needs'],
  failed: ['Failed', 'needs'],
  reported: ['Done', 'done'],
  merged: ['Merged', 'done'],
  stopped: ['Stopped', 'done'],
};

export const stateLabel = (s: string) => STATES[s]?.[0] ?? s;
export const stateClass = (s: string): AgentClass => STATES[s]?.[1] ?? 'done';

const ROLES: Record<string, string> = {
  architect: 'Architect',
  designer: 'Designer',
  builder: 'Builder',
  fixer: 'Fixer',
  scout: 'Scout',
  writer: 'Writer',
  critic: 'Critic',
  resolver: 'Resolver',
};
export const roleLabel = (r: string) => ROLES[r] ?? r;

const FAMILIES: Record<string, string> = { opus: 'Opus', sonnet: 'Sonnet', haiku: 'Haiku' };

/** "claude-sonnet-4-5" reads "Sonnet 4.5"; a dated suffix is dropped. */
export function modelLabel(id: string): string {
  if (FAMILIES[id]) return FAMILIES[id]!;
  const m = /^claude-(opus|sonnet|haiku)-(\d+)(?:-(\d+))?$/.exec(id);
  if (!m) return id;
  const minor = m[3] !== undefined && m[3].length < 3 ? `.${m[3]}` : '';
  return `${FAMILIES[m[1]!]} ${m[2]}${minor}`;
}

// ---- reasons ----

const REASONS: Array<[RegExp, string]> = [
  [/out of memory|ENOMEM|heap limit/i, 'It ran out of memory. Retry, or give it a smaller piece of the job.'],
  [/\b(?:429|529)\b|rate.?limit|overloaded|usage limit/i, 'Claude is busy or your plan hit its limit for now. Retry in a few minutes.'],
  [/not signed in|not logged in|\b401\b|unauthori[sz]ed|invalid api key|authentication/i, 'Claude Code is not signed in. Sign in, then retry.'],
  [/ENOENT|not installed|command not found/i, 'Claude Code could not be started. Check it is installed, then retry.'],
  [/did not start|printed nothing/i, 'It never started. Retry.'],
  [/without a result|no result|malformed stream/i, 'It stopped before it finished. Retry to pick up where it left off.'],
  [/hard cap|soft cap|budget/i, 'The thread reached its spending cap.'],
  [/went quiet|stall|silent/i, 'It went quiet for too long.'],
  [/conflict/i, 'Its work clashes with changes already in the thread.'],
];

const TECHNICAL = /exited|error|Error|\(\d+\)|\bE[A-Z]{3,}\b|stderr|SIG[A-Z]|[{}]|:\d+:\d+|\b\d{3}\b/;

export function looksTechnical(reason: string): boolean {
  return TECHNICAL.test(reason);
}

/** What a reason means for the person, with the raw reason kept for "Copy details". */
export function explainReason(reason: string | null | undefined, state: string): { text: string; raw: string | null } | null {
  const r = (reason ?? '').trim();
  if (!r) return state === 'failed' ? { text: 'It stopped with an error.', raw: null } : null;
  for (const [re, text] of REASONS) if (re.test(r)) return { text, raw: r };
  if (looksTechnical(r)) return { text: state === 'stalled' ? 'It went quiet for too long.' : 'It stopped with an error.', raw: r };
  return { text: r, raw: null };
}

// ---- records ----

export interface ThreadMeta {
  id: string;
  title: string;
  createdAt: string;
  integrationBranch: string;
  model: string;
  effort: string;
  budgetUsd: number;
  pr?: { number: number; url: string };
  [key: string]: unknown;
}

export interface Turn {
  id: string;
  role: 'you' | 'orchestrator';
  text: string;
  at: string;
  agents?: string[];
}

export interface AgentView {
  id: string;
  parent: string;
  by: string;
  role: string;
  model: string;
  effort: string;
  title: string;
  step: string | null;
  workspace: string;
  branch: string | null;
  state: string;
  reason: string | null;
  spawnedAt: string | null;
  startedAt: string | null;
  endedAt: string | null;
  usd: number;
  turns: number;
  summary: string | null;
  commits: number;
  questions: Array<{ id: string; text: string; options: string[] }>;
  permission: { requestId: string; tool: string; detail: string } | null;
  node: string | null;
  edits: Array<{ node: string; created: boolean; outcome?: string }>;
  merged?: { into: string; sha: string };
  resolves?: string;
}

export interface ThreadDoc {
  thread: ThreadMeta;
  turns: Turn[];
  agents: AgentView[];
  live: Record<string, string>;
  softUsd: number;
  hardUsd: number;
}

const str = (v: unknown, d = '') => (typeof v === 'string' ? v : d);
const strOrNull = (v: unknown) => (typeof v === 'string' && v ? v : null);
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const obj = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

export function toAgentView(v: unknown): AgentView {
  const a = obj(v);
  const report = obj(a.report);
  const perm = a.permission ? obj(a.permission) : null;
  const locks = Array.isArray(a.locks) ? a.locks.filter((x): x is string => typeof x === 'string') : [];
  const view: AgentView = {
    id: str(a.id),
    parent: str(a.parent, 'main'),
    by: str(a.by, 'person'),
    role: str(a.role),
    model: str(a.model),
    effort: str(a.effort),
    title: str(a.title, str(a.id)),
    step: strOrNull(a.step),
    workspace: str(a.workspace, 'worktree'),
    branch: strOrNull(a.branch),
    state: str(a.state),
    reason: strOrNull(a.reason),
    spawnedAt: strOrNull(a.spawnedAt),
    startedAt: strOrNull(a.startedAt),
    endedAt: strOrNull(a.endedAt),
    usd: num(a.costUsd),
    turns: num(a.turns),
    summary: strOrNull(report.summary),
    commits: num(report.commits),
    questions: Array.isArray(a.questions)
      ? a.questions.map((q) => {
          const o = obj(q);
          return { id: str(o.id), text: str(o.text), options: Array.isArray(o.options) ? o.options.map((x) => String(x)) : [] };
        })
      : [],
    permission: perm ? { requestId: str(perm.requestId), tool: str(perm.tool), detail: str(perm.detail) } : null,
    node: locks[0] ?? null,
    edits: Array.isArray(a.edits)
      ? a.edits.map((e) => {
          const o = obj(e);
          return { node: str(o.node), created: o.created === true, ...(typeof o.outcome === 'string' ? { outcome: o.outcome } : {}) };
        })
      : [],
  };
  if (a.merged) {
    const m = obj(a.merged);
    view.merged = { into: str(m.into), sha: str(m.sha) };
  }
  if (typeof a.resolves === 'string') view.resolves = a.resolves;
  return view;
}

/** A message the person sent from this window, shown until the orchestrator echoes it. */
export interface SentMessage {
  text: string;
  at: number;
  id: string;
}

/** What the thread's watch events collected: turns (without a conversation), the draft reply, activity. */
export interface WatchState {
  turns: Turn[];
  draft: string | null;
  live: Record<string, string>;
}

export function buildThreadDoc(peeked: unknown, sent: SentMessage[] = [], watch?: WatchState): ThreadDoc {
  const p = obj(peeked);
  const meta = obj(p.meta);
  const state = obj(p.state);
  const thread: ThreadMeta = {
    ...meta,
    id: str(meta.id),
    title: str(meta.title, str(meta.id)),
    createdAt: str(meta.createdAt),
    integrationBranch: str(meta.integrationBranch),
    model: str(meta.model),
    effort: str(meta.effort),
    budgetUsd: num(meta.budgetUsd),
  };
  const agents = Object.values(obj(state.agents)).map(toAgentView);
  let turns: Turn[];
  if (Array.isArray(p.conversation)) {
    turns = p.conversation.map((t) => {
      const o = obj(t);
      const turn: Turn = { id: str(o.id), role: o.role === 'you' ? 'you' : 'orchestrator', text: str(o.text), at: str(o.at) };
      if (Array.isArray(o.agents)) turn.agents = o.agents.filter((x): x is string => typeof x === 'string');
      return turn;
    });
  } else {
    turns = watch ? watch.turns.map((t) => ({ ...t })) : [];
  }
  for (const m of unseen(turns, sent)) turns.push({ id: m.id, role: 'you', text: m.text, at: new Date(m.at).toISOString() });
  if (watch?.draft) turns.push({ id: 'draft', role: 'orchestrator', text: watch.draft, at: new Date().toISOString() });

  const listed = new Set(turns.flatMap((t) => t.agents ?? []));
  const loose = agents.filter((a) => !listed.has(a.id)).map((a) => a.id);
  if (loose.length) {
    const last = [...turns].reverse().find((t) => t.role === 'orchestrator');
    if (last) last.agents = [...(last.agents ?? []), ...loose];
    else turns.push({ id: 'agents', role: 'orchestrator', text: '', at: thread.createdAt, agents: loose });
  }
  const budget = obj(state.budget);
  return { thread, turns, agents, live: { ...(watch?.live ?? {}) }, softUsd: num(budget.softUsd), hardUsd: num(budget.hardUsd) };
}

/** Messages sent from this window that the conversation does not hold yet (same text, at most 10 s earlier). */
export function unseen(turns: Turn[], sent: SentMessage[]): SentMessage[] {
  return sent.filter((m) => !turns.some((t) => t.role === 'you' && t.text === m.text && Date.parse(t.at) >= m.at - 10_000));
}

/** The threads of a peek, newest first. */
export function threadList(peek: unknown, sent: Record<string, SentMessage[]> = {}, watches: Record<string, WatchState> = {}): ThreadDoc[] {
  const list = Array.isArray(peek) ? peek : [];
  return list
    .map((t) => {
      const id = str(obj(obj(t).meta).id);
      return buildThreadDoc(t, sent[id] ?? [], watches[id]);
    })
    .filter((d) => d.thread.id)
    .sort((a, b) => (Date.parse(b.thread.createdAt) || 0) - (Date.parse(a.thread.createdAt) || 0));
}

/** What changes when the list is worth drawing again. */
export function signature(list: ThreadDoc[]): string {
  return JSON.stringify(
    list.map((d) => [d.thread.id, d.turns.length, d.turns[d.turns.length - 1]?.text.length ?? 0, d.agents.map((a) => [a.state, a.usd]), d.live]),
  );
}

// ---- counts and states ----

export const needsPerson = (a: AgentView) => stateClass(a.state) === 'needs' || a.edits.some((e) => e.outcome === undefined);

export function counts(agents: AgentView[]) {
  const c = { needs: 0, working: 0, queued: 0, done: 0, failed: 0, total: agents.length, usd: 0 };
  for (const a of agents) {
    const cls = stateClass(a.state);
    const needs = needsPerson(a);
    if (needs) c.needs++;
    if (cls === 'working' && a.state !== 'queued') c.working++;
    if (a.state === 'queued') c.queued++;
    if (cls !== 'working' && !needs) c.done++;
    if (a.state === 'failed') c.failed++;
    c.usd += a.usd;
  }
  return c;
}

export function threadState(d: ThreadDoc): AgentClass {
  if (d.agents.some(needsPerson)) return 'needs';
  const last = d.turns[d.turns.length - 1];
  if (!last || last.role === 'you' || last.id === 'draft' || d.agents.some((a) => stateClass(a.state) === 'working')) return 'working';
  return 'done';
}

/** "59s", "1m 01s", "1h 01m" */
export function duration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${String(s % 60).padStart(2, '0')}s`;
  return `${Math.floor(s / 3600)}h ${String(Math.floor((s % 3600) / 60)).padStart(2, '0')}m`;
}

/** "$0.50", "$3.25", "$12" */
export function money(usd: number): string {
  if (usd < 10) return `$${usd.toFixed(2)}`;
  return `$${Math.round(usd)}`;
}

/** The thread's pull request when it is a whole number and a GitHub pull-request address. */
export function threadPr(meta: ThreadMeta): { number: number; url: string } | null {
  const pr = meta.pr;
  if (!pr || typeof pr !== 'object') return null;
  const n = (pr as { number?: unknown }).number;
  if (typeof n !== 'number' || !Number.isInteger(n) || n <= 0) return null;
  return isGithubPrUrl(pr.url, n) ? { number: n, url: pr.url } : null;
}

const BRANCH_RE = /\bo\/[A-Za-z0-9_-]+\/[A-Za-z0-9_.-]+/g;

/** Branch names of the orchestrator's form rewritten as the person reads them. */
export function rewriteBranches(text: string, thread: Pick<ThreadMeta, 'integrationBranch'>, agents: Array<Pick<AgentView, 'branch' | 'title'>>): string {
  return text.replace(BRANCH_RE, (name) => {
    const clean = name.replace(/\.+$/, '');
    const rest = name.slice(clean.length);
    if (clean === thread.integrationBranch) return "the thread's branch" + rest;
    const a = agents.find((x) => x.branch === clean);
    return (a ? `${a.title}'s branch` : 'its branch') + rest;
  });
}
