import { describe, expect, it } from 'vitest';
import { TranscriptStore } from '../transcript/store';
import { commandOf, conversationEvents } from './conversation';
import { buildThreadDoc, rewriteBranches, type ThreadDoc } from './threads';

const NOW = Date.parse('2026-03-02T10:10:00Z');

function thread(extra: { agents?: unknown[]; conversation?: unknown[]; softUsd?: number } = {}): ThreadDoc {
  return buildThreadDoc({
    meta: {
      id: 't1',
      title: 'Pricing page',
      createdAt: '2026-03-02T10:00:00Z',
      integrationBranch: 'o/t1/pricing',
      model: 'claude-opus-4-5',
      effort: 'high',
      budgetUsd: 5,
    },
    state: { agents: Object.fromEntries((extra.agents ?? []).map((a) => [(a as { id: string }).id, a])), ...(extra.softUsd ? { budget: { softUsd: extra.softUsd, hardUsd: 8 } } : {}) },
    conversation: extra.conversation ?? [],
  });
}

const agent = (over: Record<string, unknown>) => ({
  id: 'a1',
  parent: 'main',
  by: 'person',
  role: 'builder',
  model: 'claude-sonnet-4-5',
  effort: 'high',
  title: 'Builder',
  workspace: 'worktree',
  branch: 'o/t1/a1-builder',
  state: 'working',
  spawnedAt: '2026-03-02T10:01:00Z',
  ...over,
});

const events = (d: ThreadDoc) => conversationEvents(d, (t) => rewriteBranches(t, d.thread, d.agents), NOW);
const types = (d: ThreadDoc) =>
  events(d).map((e) => (e.type === 'main' ? `main:${(e.event as { type: string }).type}` : String(e.type)) + (e.agent ? `(${e.agent})` : ''));

describe('a thread as transcript events', () => {
  it.each([
    {
      what: 'a question and its answer with no agent',
      conv: [
        { id: 'u1', role: 'you', text: 'Make a pricing page', at: '2026-03-02T10:00:05Z' },
        { id: 'o1', role: 'orchestrator', text: 'On it.', at: '2026-03-02T10:00:09Z' },
      ],
      agents: [],
      want: ['person', 'main:text', 'main:result'],
    },
    {
      what: 'the draft reply has no result yet',
      conv: [
        { id: 'u1', role: 'you', text: 'Go', at: '2026-03-02T10:00:05Z' },
        { id: 'draft', role: 'orchestrator', text: 'Thinking about', at: '2026-03-02T10:00:06Z' },
      ],
      agents: [],
      want: ['person', 'main:text'],
    },
    {
      what: 'agents listed in a reply come under it, ordered by time, with their states',
      conv: [
        { id: 'u1', role: 'you', text: 'Go', at: '2026-03-02T10:00:05Z' },
        { id: 'o1', role: 'orchestrator', text: 'Starting two.', at: '2026-03-02T10:00:09Z', agents: ['a2', 'a1'] },
      ],
      agents: [
        agent({ id: 'a1', startedAt: '2026-03-02T10:01:05Z' }),
        agent({ id: 'a2', title: 'Critic', role: 'critic', state: 'queued', spawnedAt: '2026-03-02T10:02:00Z' }),
      ],
      want: ['person', 'main:text', 'agent.spawned(a1)', 'agent.started(a1)', 'agent.state(a1)', 'agent.spawned(a2)', 'agent.state(a2)', 'main:result'],
    },
    {
      what: 'a reported agent: cost, report and state at its end; an undecided edit; a decided one',
      conv: [{ id: 'o1', role: 'orchestrator', text: '', at: '2026-03-02T10:00:09Z', agents: ['a1'] }],
      agents: [
        agent({
          state: 'reported',
          startedAt: '2026-03-02T10:01:05Z',
          endedAt: '2026-03-02T10:05:00Z',
          costUsd: 0.4,
          turns: 3,
          report: { summary: 'Built it on o/t1/a1-builder', commits: 2 },
          edits: [{ node: 'hero', created: true }, { node: 'nav', created: false, outcome: 'keep' }],
        }),
      ],
      want: [
        'agent.spawned(a1)',
        'agent.started(a1)',
        'agent.cost(a1)',
        'agent.reported(a1)',
        'agent.state(a1)',
        'agent.edit(a1)',
        'agent.edit(a1)',
        'agent.review(a1)',
        'main:result',
      ],
    },
    {
      what: 'an agent that needs the person asks its question and its permission',
      conv: [{ id: 'o1', role: 'orchestrator', text: 'One needs you.', at: '2026-03-02T10:00:09Z', agents: ['a1'] }],
      agents: [
        agent({
          state: 'needs_you',
          questions: [{ id: 'q1', text: 'Which plan first?', options: ['Free', 'Pro'] }],
          permission: { requestId: 'r1', tool: 'Bash', detail: 'git push o/t1/a1-builder' },
        }),
      ],
      want: ['main:text', 'agent.spawned(a1)', 'agent.state(a1)', 'agent.question(a1)', 'agent.permission(a1)', 'main:result'],
    },
  ])('$what', ({ conv, agents, want }) => {
    expect(types(thread({ conversation: conv, agents }))).toEqual(want);
  });

  it('starts with the budget, counts the reply from the person’s turn, and rewrites branch names', () => {
    const d = thread({
      softUsd: 3,
      conversation: [
        { id: 'u1', role: 'you', text: 'Ship o/t1/pricing', at: '2026-03-02T10:00:05Z' },
        { id: 'o1', role: 'orchestrator', text: 'Merged into o/t1/pricing.', at: '2026-03-02T10:00:35Z', agents: ['a1'] },
      ],
      agents: [agent({ state: 'stalled', reason: 'exit code 137 (SIGKILL)' })],
    });
    const ev = events(d);
    expect(ev[0]).toMatchObject({ type: 'budget', softUsd: 3, hardUsd: 8 });
    // What the person wrote is theirs; what the orchestrator says is reworded.
    expect(ev[1]).toMatchObject({ type: 'person', text: 'Ship o/t1/pricing' });
    expect(ev[2]).toMatchObject({ type: 'main', event: { type: 'text', runId: 'orch:t1', delta: "Merged into the thread's branch." } });
    expect(ev.find((e) => e.type === 'agent.state')).toMatchObject({ state: 'stalled', reason: 'It went quiet for too long.', thread: 't1' });
    expect(ev.find((e) => e.type === 'agent.spawned')).toMatchObject({ by: 'person', sessionId: '', title: 'Builder' });
    expect(ev.at(-1)).toMatchObject({ type: 'main', event: { type: 'result', ok: true, ms: 30_000, turns: 1, costUsd: 0 } });
    // Running numbers on the agents' events, in order.
    const seqs = ev.filter((e) => typeof e.seq === 'number').map((e) => e.seq);
    expect(seqs).toEqual([...seqs].sort((a, b) => Number(a) - Number(b)));
  });

  it('ends with the live activity of working agents only', () => {
    const d = thread({
      conversation: [{ id: 'o1', role: 'orchestrator', text: 'Two.', at: '2026-03-02T10:00:09Z', agents: ['a1', 'a2'] }],
      agents: [agent({ id: 'a1' }), agent({ id: 'a2', state: 'reported' })],
    });
    d.live = { a1: 'Editing o/t1/a1-builder files', a2: 'Old news' };
    const live = events(d).filter((e) => e.type === 'live');
    expect(live).toEqual([{ type: 'live', agent: 'a1', at: new Date(NOW).toISOString(), activity: "Editing Builder's branch files", phase: 'tool' }]);
  });

  it('the transcript store folds them into the person, the reply and the agents with their states', () => {
    const d = thread({
      conversation: [
        { id: 'u1', role: 'you', text: 'Make a pricing page', at: '2026-03-02T10:00:05Z' },
        { id: 'o1', role: 'orchestrator', text: 'Starting a builder.', at: '2026-03-02T10:00:09Z', agents: ['a1'] },
      ],
      agents: [agent({ state: 'needs_you', questions: [{ id: 'q1', text: 'Which plan?', options: ['Free', 'Pro'] }] })],
    });
    const store = new TranscriptStore(() => NOW);
    for (const e of events(d)) store.push(e);
    const snap = store.snapshot();
    expect(snap.blocks.map((b) => b.kind)).toEqual(expect.arrayContaining(['person', 'prose']));
    expect(snap.blocks.find((b) => b.kind === 'person')).toMatchObject({ text: 'Make a pricing page' });
    const a1 = snap.agents.get('a1')!;
    expect(a1).toMatchObject({ title: 'Builder', state: 'needs_you' });
    expect(a1.questions?.[0]?.text).toBe('Which plan?');
  });

  it('drops the ids the command path adds again', () => {
    expect(commandOf({ cmdId: 'ui-1', by: 'person', thread: 't1', kind: 'retry', agent: 'a1' })).toEqual({ kind: 'retry', agent: 'a1' });
  });
});
