import { describe, expect, it } from 'vitest';
import {
  buildThreadDoc,
  counts,
  duration,
  explainReason,
  modelLabel,
  money,
  rewriteBranches,
  roleLabel,
  stateClass,
  stateLabel,
  threadList,
  threadPr,
  threadState,
  toAgentView,
} from './threads';

describe('the reasons table', () => {
  it.each([
    ['JavaScript heap out of memory', 'failed', 'It ran out of memory. Retry, or give it a smaller piece of the job.', true],
    ['API error 429', 'failed', 'Claude is busy or your plan hit its limit for now. Retry in a few minutes.', true],
    ['rate_limit reached', 'failed', 'Claude is busy or your plan hit its limit for now. Retry in a few minutes.', true],
    ['Overloaded', 'failed', 'Claude is busy or your plan hit its limit for now. Retry in a few minutes.', true],
    ['Invalid API key', 'failed', 'Claude Code is not signed in. Sign in, then retry.', true],
    ['spawn claude ENOENT', 'failed', 'Claude Code could not be started. Check it is installed, then retry.', true],
    ['claude printed nothing', 'failed', 'It never started. Retry.', true],
    ['ended without a result', 'failed', 'It stopped before it finished. Retry to pick up where it left off.', true],
    ['hit the hard cap', 'stopped', 'The thread reached its spending cap.', true],
    ['went quiet for 10 minutes', 'stalled', 'It went quiet for too long.', true],
    ['merge conflict in a.ts', 'conflict', 'Its work clashes with changes already in the thread.', true],
    ['exit code 137 (SIGKILL)', 'stalled', 'It went quiet for too long.', true],
    ['exit code 137 (SIGKILL)', 'failed', 'It stopped with an error.', true],
    ['at main.js:12:5', 'failed', 'It stopped with an error.', true],
    ['EPIPE', 'failed', 'It stopped with an error.', true],
    ['The person asked it to stop', 'stopped', 'The person asked it to stop', false],
  ])('%s (%s)', (reason, state, text, keepsRaw) => {
    const e = explainReason(reason, state)!;
    expect(e.text).toBe(text);
    expect(e.raw).toBe(keepsRaw ? reason : null);
  });

  it('an empty reason explains only a failure', () => {
    expect(explainReason('', 'failed')).toEqual({ text: 'It stopped with an error.', raw: null });
    expect(explainReason(null, 'stalled')).toBeNull();
  });
});

describe('labels', () => {
  it.each([
    ['claude-sonnet-4-5', 'Sonnet 4.5'],
    ['claude-opus-4-20250514', 'Opus 4'],
    ['claude-haiku-3', 'Haiku 3'],
    ['opus', 'Opus'],
    ['gpt-5', 'gpt-5'],
    ['claude-sonnet', 'claude-sonnet'],
  ])('model %s reads %s', (id, label) => expect(modelLabel(id)).toBe(label));

  it.each([
    ['needs_you', 'Needs you', 'needs'],
    ['reported', 'Done', 'done'],
    ['interrupted', 'Interrupted', 'working'],
    ['exploded', 'exploded', 'done'],
  ])('state %s', (s, label, cls) => {
    expect(stateLabel(s)).toBe(label);
    expect(stateClass(s)).toBe(cls);
  });

  it('roles', () => {
    expect(roleLabel('builder')).toBe('Builder');
    expect(roleLabel('poet')).toBe('poet');
  });

  it.each([
    [59, '59s'],
    [61, '1m 01s'],
    [3660, '1h 01m'],
  ])('%i seconds read %s', (s, t) => expect(duration(s)).toBe(t));

  it.each([
    [0.5, '$0.50'],
    [3.254, '$3.25'],
    [12.3, '$12'],
  ])('$%f reads %s', (u, t) => expect(money(u)).toBe(t));
});

const agent = (o: Record<string, unknown>) => ({ id: 'a1', parent: 'main', by: 'person', role: 'builder', model: 'sonnet', effort: 'high', title: 'Header', workspace: 'worktree', state: 'working', spawnedAt: '2026-01-01T00:00:00Z', costUsd: 0.2, turns: 1, locks: [], ...o });

describe('thread documents', () => {
  const peek = (over: Record<string, unknown> = {}) => ({
    meta: { id: 't1', title: 'Login', createdAt: '2026-01-01T00:00:00Z', integrationBranch: 'o/t1/main', model: 'opus', effort: 'high', budgetUsd: 5 },
    state: { agents: { a1: agent({}), a2: agent({ id: 'a2', state: 'reported', report: { summary: 'Built it', commits: 2 } }) }, budget: { softUsd: 4, hardUsd: 8 } },
    ...over,
  });

  it('attaches agents no turn lists to the last orchestrator turn, or to a turn of their own', () => {
    const withTurns = buildThreadDoc(
      peek({
        conversation: [
          { id: 'u1', role: 'you', text: 'Make a login', at: '2026-01-01T00:00:01Z' },
          { id: 'o1', role: 'orchestrator', text: 'On it', at: '2026-01-01T00:00:02Z', agents: ['a1'] },
        ],
      }),
    );
    expect(withTurns.turns[1]!.agents).toEqual(['a1', 'a2']);
    expect([withTurns.softUsd, withTurns.hardUsd]).toEqual([4, 8]);
    const bare = buildThreadDoc(peek());
    expect(bare.turns).toEqual([{ id: 'agents', role: 'orchestrator', text: '', at: '2026-01-01T00:00:00Z', agents: ['a1', 'a2'] }]);
  });

  it('shows a message sent from this window once, even when the orchestrator echoes it 5 s later', () => {
    const sentAt = Date.parse('2026-01-01T00:01:00Z');
    const sent = [{ id: 'u' + sentAt, text: 'Add a footer', at: sentAt }];
    const before = buildThreadDoc(peek({ conversation: [] }), sent);
    expect(before.turns.filter((t) => t.role === 'you').map((t) => t.text)).toEqual(['Add a footer']);
    const echoed = buildThreadDoc(peek({ conversation: [{ id: 'x', role: 'you', text: 'Add a footer', at: '2026-01-01T00:01:05Z' }] }), sent);
    expect(echoed.turns.filter((t) => t.role === 'you')).toHaveLength(1);
    const old = buildThreadDoc(peek({ conversation: [{ id: 'x', role: 'you', text: 'Add a footer', at: '2026-01-01T00:00:30Z' }] }), sent);
    expect(old.turns.filter((t) => t.role === 'you')).toHaveLength(2);
  });

  it('orders threads newest first and reads agents', () => {
    const list = threadList([peek(), peek({ meta: { id: 't2', title: 'Later', createdAt: '2026-02-01T00:00:00Z' } })]);
    expect(list.map((d) => d.thread.id)).toEqual(['t2', 't1']);
    const a = toAgentView(agent({ locks: ['n1', 'n2'], report: { summary: 'S', commits: 3 }, merged: { into: 'o/t1/main', sha: 'abcdef123' } }));
    expect(a).toMatchObject({ node: 'n1', summary: 'S', commits: 3, usd: 0.2, merged: { into: 'o/t1/main', sha: 'abcdef123' } });
  });

  it('counts agents and works out the thread state', () => {
    const d = buildThreadDoc(peek());
    expect(counts(d.agents)).toMatchObject({ working: 1, done: 1, needs: 0, total: 2 });
    expect(threadState(d)).toBe('working');
    const done = buildThreadDoc(
      peek({
        state: { agents: { a2: agent({ id: 'a2', state: 'reported' }) } },
        conversation: [{ id: 'o1', role: 'orchestrator', text: 'Done', at: '2026-01-01T00:00:02Z' }],
      }),
    );
    expect(threadState(done)).toBe('done');
    const asked = buildThreadDoc(
      peek({
        state: { agents: { a2: agent({ id: 'a2', state: 'reported' }) } },
        conversation: [
          { id: 'o1', role: 'orchestrator', text: 'Done', at: '2026-01-01T00:00:02Z' },
          { id: 'u2', role: 'you', text: 'More', at: '2026-01-01T00:00:03Z' },
        ],
      }),
    );
    expect(threadState(asked)).toBe('working');
    const edit = buildThreadDoc(peek({ state: { agents: { a2: agent({ id: 'a2', state: 'reported', edits: [{ node: 'n', created: false }] }) } } }));
    expect(threadState(edit)).toBe('needs');
  });

  it.each([
    [{ number: 4, url: 'https://github.com/o/r/pull/4' }, true],
    [{ number: 4, url: 'https://gitlab.com/o/r/pull/4' }, false],
    [{ number: 4.5, url: 'https://github.com/o/r/pull/4.5' }, false],
    [undefined, false],
  ])('the recorded pull request %j counts: %s', (pr, ok) => {
    const d = buildThreadDoc(peek({ meta: { id: 't', title: 'x', createdAt: '', integrationBranch: 'b', pr } }));
    expect(threadPr(d.thread) !== null).toBe(ok);
  });

  it('rewrites branch names', () => {
    const agents = [{ branch: 'o/t1/header', title: 'Header' }];
    expect(rewriteBranches('Merged o/t1/header into o/t1/main. See o/zz/x.', { integrationBranch: 'o/t1/main' }, agents)).toBe(
      "Merged Header's branch into the thread's branch. See its branch.",
    );
  });
});
