// A thread's conversation as transcript events: the person's turns, the orchestrator's replies
// and, under each reply, the agents it started with what became of them, so the code view can
// show a thread with the same transcript view as a run.

import { explainReason, needsPerson, type AgentView, type ThreadDoc } from './threads';

type Ev = Record<string, unknown>;

const time = (at: string | null | undefined): number => {
  const t = at ? Date.parse(at) : NaN;
  return Number.isFinite(t) ? t : NaN;
};

const iso = (t: number): string => new Date(t).toISOString();

/** The orchestrator's `by`: the person, or the agent that started this one. */
function byOf(by: string): string {
  if (!by || by === 'person' || by === 'you') return 'person';
  return by.startsWith('agent:') ? by : `agent:${by}`;
}

const WORKING = new Set(['working', 'starting']);

/** The events of one agent, each with its time; `fallback` stands in for an unknown time. */
function agentEvents(a: AgentView, thread: string, rewrite: (t: string) => string, fallback: number): Array<{ t: number; ev: Ev }> {
  const out: Array<{ t: number; ev: Ev }> = [];
  const spawned = time(a.spawnedAt);
  const started = time(a.startedAt);
  const ended = time(a.endedAt);
  const spawnT = Number.isFinite(spawned) ? spawned : fallback;
  const endT = Number.isFinite(ended) ? ended : Number.isFinite(started) ? started : spawnT;
  const push = (t: number, type: string, fields: Ev) => out.push({ t, ev: { type, agent: a.id, thread, ...fields } });

  push(spawnT, 'agent.spawned', {
    parent: a.parent,
    by: byOf(a.by),
    role: a.role,
    model: a.model,
    effort: a.effort,
    title: a.title,
    workspace: a.workspace,
    sessionId: '',
    ...(a.step ? { step: a.step } : {}),
  });
  if (Number.isFinite(started)) push(started, 'agent.started', { pid: 0, sessionId: '' });
  if (a.usd > 0 || a.turns > 0) push(endT, 'agent.cost', { usd: a.usd, turns: a.turns });
  if (a.summary && (a.state === 'reported' || a.state === 'merged')) {
    push(endT, 'agent.reported', { ok: true, summary: rewrite(a.summary), commits: a.commits, files: 0 });
  }
  const why = explainReason(a.reason, a.state);
  push(endT, 'agent.state', { state: a.state, ...(why ? { reason: rewrite(why.text) } : {}) });
  for (const e of a.edits) {
    push(endT, 'agent.edit', { node: e.node, created: e.created });
    if (e.outcome !== undefined) push(endT, 'agent.review', { node: e.node, outcome: e.outcome });
  }
  if (needsPerson(a)) {
    if (a.questions.length > 0) push(endT, 'agent.question', { items: a.questions });
    if (a.permission) push(endT, 'agent.permission', { ...a.permission, detail: rewrite(a.permission.detail) });
  }
  return out;
}

/**
 * The thread as transcript events, in order. `rewrite` words branch names for the person;
 * `now` stamps the live activity of working agents.
 */
export function conversationEvents(doc: ThreadDoc, rewrite: (t: string) => string, now: number): Ev[] {
  const id = doc.thread.id;
  const runId = `orch:${id}`;
  const byId = new Map(doc.agents.map((a) => [a.id, a]));
  const events: Ev[] = [];
  let seq = 0;
  const created = time(doc.thread.createdAt);
  const startT = Number.isFinite(created) ? created : now;

  if (doc.softUsd > 0 || doc.hardUsd > 0) events.push({ type: 'budget', softUsd: doc.softUsd, hardUsd: doc.hardUsd, at: iso(startT), thread: id });

  let lastYou: number | null = null;
  for (const turn of doc.turns) {
    const t = Number.isFinite(time(turn.at)) ? time(turn.at) : now;
    if (turn.role === 'you') {
      events.push({ type: 'person', id: turn.id, text: turn.text, at: iso(t) });
      lastYou = t;
      continue;
    }
    if (turn.text) events.push({ type: 'main', at: iso(t), event: { type: 'text', runId, delta: rewrite(turn.text) } });
    const own = (turn.agents ?? [])
      .map((aid) => byId.get(aid))
      .filter((a): a is AgentView => !!a)
      .flatMap((a) => agentEvents(a, id, rewrite, t));
    // A stable sort: an agent's own events keep their order when their times are equal.
    own.sort((x, y) => x.t - y.t);
    for (const { t: at, ev } of own) events.push({ ...ev, seq: ++seq, at: iso(at) });
    if (turn.id !== 'draft') {
      events.push({
        type: 'main',
        at: iso(t),
        event: { type: 'result', runId, ok: true, ms: lastYou !== null ? Math.max(0, t - lastYou) : 0, turns: 1, costUsd: 0 },
      });
    }
  }

  for (const a of doc.agents) {
    const activity = doc.live[a.id];
    if (activity && WORKING.has(a.state)) events.push({ type: 'live', agent: a.id, at: iso(now), activity: rewrite(activity), phase: 'tool' });
  }
  return events;
}

/** A transcript's command as the code view sends it: without the ids the command path adds. */
export function commandOf(record: Record<string, unknown>): Record<string, unknown> {
  const { cmdId: _c, by: _b, thread: _t, ...rest } = record;
  return rest;
}
