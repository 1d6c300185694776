import { describe, expect, it } from 'vitest';
import { TranscriptStore, type ActivityBlock, type Block, type EndBlock } from './store';

const iso = (s: number) => new Date(Date.UTC(2026, 0, 1, 0, 0, s)).toISOString();
const T0 = Date.UTC(2026, 0, 1);

function fold(events: Array<Record<string, unknown>>) {
  const store = new TranscriptStore(() => T0);
  for (const e of events) store.push({ runId: 'r', ...e });
  return store;
}
const kinds = (blocks: Block[]) => blocks.map((b) => b.kind);
const tool = (id: string, name: string, state = 'running', extra: object = {}) => ({ type: 'tool', id, name, summary: name, state, ...extra });

describe('transcript store', () => {
  it('ends a turn whose result has no time with the time since the person asked', () => {
    const s = fold([
      { type: 'person', text: 'make it', at: iso(0) },
      { type: 'text', delta: 'On it', at: iso(4) },
      { type: 'result', ok: true, ms: 0, turns: 2, costUsd: 0.5, at: iso(9) },
    ]);
    const end = s.snapshot().blocks.at(-1) as EndBlock;
    expect(end).toMatchObject({ kind: 'end', ok: true, ms: 9000, steps: 1, costUsd: 0.5 });
    expect(s.snapshot().live).toBeNull();
  });

  it('streams text into one prose block until something else arrives, then settles it', () => {
    const s = fold([{ type: 'text', delta: 'Hel' }, { type: 'text', delta: 'lo' }, tool('a', 'Read'), { type: 'text', delta: 'Next' }]);
    const b = s.snapshot().blocks;
    expect(kinds(b)).toEqual(['prose', 'activity', 'prose']);
    expect(b[0]).toMatchObject({ text: 'Hello', streaming: false });
    expect(b[1]).toMatchObject({ live: false });
    expect(b[2]).toMatchObject({ text: 'Next', streaming: true });
    s.push({ type: 'error', message: 'boom' });
    expect(s.snapshot().blocks[2]).toMatchObject({ streaming: false });
    expect(s.snapshot().blocks[3]).toMatchObject({ kind: 'end', ok: false, reason: 'failed', message: 'boom', steps: 1 });
  });

  it('keeps the design check in an activity block of its own', () => {
    const s = fold([tool('a', 'Read'), tool('b', 'Edit'), tool('c', 'tovrin_check'), tool('d', 'Read')]);
    const acts = s.snapshot().blocks as ActivityBlock[];
    expect(acts.map((b) => b.tools.map((r) => r.id))).toEqual([['a', 'b'], ['c'], ['d']]);
  });

  it('leaves a row in error when running is repeated, and finishes rows with their end time', () => {
    const s = fold([tool('a', 'Bash', 'running', { at: iso(1) }), tool('a', 'Bash', 'error', { at: iso(3) }), tool('a', 'Bash', 'running')]);
    const row = (s.snapshot().blocks[0] as ActivityBlock).tools[0]!;
    expect(row.state).toBe('error');
    const t = fold([tool('x', 'Read', 'running', { at: iso(1) }), tool('x', 'Read', 'done', { summary: '', at: iso(3) })]);
    expect((t.snapshot().blocks[0] as ActivityBlock).tools[0]).toMatchObject({ summary: 'Read', at: T0 + 1000, endAt: T0 + 3000, state: 'done' });
  });

  it('counts the orchestrator agent tools as steps without rows', () => {
    const s = fold([
      tool('o1', 'mcp__tovrin__agent_spawn'),
      tool('o1', 'mcp__tovrin__agent_spawn', 'done'),
      tool('o2', 'mcp__tovrin__set_budget'),
      tool('o3', 'mcp__tovrin__create_node'),
      { type: 'result', ok: true, ms: 5, turns: 1, costUsd: 0 },
    ]);
    expect(kinds(s.snapshot().blocks)).toEqual(['activity', 'end']);
    expect((s.snapshot().blocks[1] as EndBlock).steps).toBe(3);
  });

  it('passes over open questions on a new message, but not on a queued one', () => {
    const q = { type: 'questions', items: [{ id: 'a', text: 'A?', options: ['x'] }] };
    const s = fold([q, { type: 'person', text: 'later', queued: true }]);
    expect(s.snapshot().blocks[0]).not.toHaveProperty('passed');
    s.push({ type: 'person', text: 'now' });
    s.push({ type: 'person', text: 'again' });
    expect(s.snapshot().blocks[0]).toMatchObject({ passed: true });
    expect(kinds(s.snapshot().blocks)).toEqual(['questions', 'person', 'person', 'person']);
  });

  it.each([
    ['a result delivers the first queued message', { type: 'result', ok: false, ms: 1, turns: 1, costUsd: 0 }, [false, true], [false, false]],
    ['an error returns every queued message unsent', { type: 'error', message: 'boom', reason: 'failed' }, [false, false], [true, true]],
  ])('%s', (_n, end, queued, unsent) => {
    const s = fold([{ type: 'person', text: 'one' }, { type: 'text', delta: 'x' }, { type: 'person', text: 'two', queued: true }, { type: 'person', text: 'three', queued: true }, end]);
    const people = s.snapshot().blocks.filter((b) => b.kind === 'person').slice(1) as Array<{ queued?: boolean; unsent?: boolean }>;
    expect(people.map((b) => !!b.queued)).toEqual(queued);
    expect(people.map((b) => !!b.unsent)).toEqual(unsent);
  });

  it('replaces the todo list and keeps it live while an item is in progress', () => {
    const todos = [{ content: 'a', status: 'in_progress' }];
    const s = fold([tool('t', 'TodoWrite', 'running', { todos })]);
    expect(s.snapshot()).toMatchObject({ todos, todosLive: true });
    s.push({ type: 'result', ok: true, ms: 1, turns: 1, costUsd: 0 });
    expect(s.snapshot().todosLive).toBe(false);
  });

  it('folds subagents into one agents block per turn with their times', () => {
    const s = fold([
      { type: 'subagent', id: 'x', name: 'scout', title: '', state: 'queued', at: iso(0) },
      { type: 'subagent', id: 'x', name: 'scout', title: '', state: 'running', activity: 'Looking', at: iso(2) },
      { type: 'subagent', id: 'y', name: 'critic', title: 'Review', state: 'running', at: iso(3) },
      { type: 'subagent', id: 'x', name: 'scout', title: '', state: 'done', ms: 4000, at: iso(10) },
    ]);
    const snap = s.snapshot();
    expect(kinds(snap.blocks)).toEqual(['agents']);
    expect(snap.blocks[0]).toMatchObject({ agents: ['sub:x', 'sub:y'] });
    expect(snap.agents.get('sub:x')).toMatchObject({ title: 'scout', state: 'reported', activity: 'Looking', startedAt: T0 + 2000, endedAt: T0 + 6000 });
    expect(snap.agents.get('sub:y')).toMatchObject({ title: 'Review', state: 'working', parent: 'main', native: true });
  });

  it('follows orchestrator agents through their states, edits and locks', () => {
    const s = fold([
      { type: 'agent.spawned', agent: 'a1', role: 'builder', model: 'sonnet', title: 'Build', step: '1' },
      { type: 'agent.spawned', agent: 'a2', role: 'critic', model: 'opus', title: 'Check', parent: 'a1' },
      { type: 'agent.started', agent: 'a1', at: iso(1) },
      { type: 'agent.question', agent: 'a1', items: [{ id: 'q', text: 'Q?', options: ['y'] }] },
      { type: 'agent.state', agent: 'a1', state: 'needs_you' },
      { type: 'agent.state', agent: 'a1', state: 'reported', at: iso(5) },
      { type: 'agent.state', agent: 'a1', state: 'working', at: iso(6) },
      { type: 'agent.edit', agent: 'a1', node: 'n1' },
      { type: 'agent.edit', agent: 'a1', node: 'n2' },
      { type: 'agent.edit', agent: 'a1', node: 'n1' },
      { type: 'agent.review', agent: 'a1', node: 'n2' },
      { type: 'lock', node: 'n1', agent: 'a1' },
      { type: 'lock', node: 'n1', agent: 'a2' },
      { type: 'notified', agents: ['a1'] },
      { type: 'notified', agents: ['a1', 'a2'] },
    ]);
    const snap = s.snapshot();
    const a1 = snap.agents.get('a1')!;
    expect(a1).toMatchObject({ state: 'working', startedAt: T0 + 1000, unsettled: ['n1'] });
    expect(a1.endedAt).toBeUndefined();
    expect(a1.questions).toBeUndefined();
    expect(a1.node).toBeUndefined();
    expect(snap.agents.get('a2')).toMatchObject({ node: 'n1', state: 'queued' });
    expect(kinds(snap.blocks)).toEqual(['agents', 'notice']);
    expect(snap.blocks[0]).toMatchObject({ agents: ['a1', 'a2'] });
    expect(snap.blocks[1]).toMatchObject({ text: '', agents: ['a1', 'a2'] });
  });

  it('keeps questions while an agent needs the person', () => {
    const s = fold([
      { type: 'agent.spawned', agent: 'a', role: 'r', model: '', title: '' },
      { type: 'agent.question', agent: 'a', items: [{ id: 'q', text: 'Q?', options: ['y'] }] },
      { type: 'agent.state', agent: 'a', state: 'needs_you' },
    ]);
    expect(s.snapshot().agents.get('a')!.questions).toHaveLength(1);
  });

  it('reads main agent events, notices and person turns of a thread', () => {
    const s = fold([
      { type: 'main', turn: 'build the page', event: { type: 'text', delta: 'Sure' } },
      { type: 'main', turn: '[tovrin] a1 reported' },
      { type: 'main', turn: '[Tovrin-x] second notice' },
      { type: 'main', turn: '[tovrinx] plain person text' },
    ]);
    expect(s.snapshot().blocks.map((b) => [b.kind, 'text' in b ? b.text : ''])).toEqual([
      ['person', 'build the page'],
      ['prose', 'Sure'],
      ['notice', '[tovrin] a1 reported'],
      ['notice', '[Tovrin-x] second notice'],
      ['person', '[tovrinx] plain person text'],
    ]);
  });

  it('turns a tool row into the block that replaces it and gives unique block ids', () => {
    const s = fold([
      tool('t1', 'Bash'),
      { type: 'tool.output', id: 't1', text: 'out', exit: 2 },
      { type: 'block', id: 'b', kind: 'terminal', data: { command: 'ls' }, tool: 't1' },
      { type: 'block', id: 'b', kind: 'image', data: { src: 'x.png' } },
      { type: 'person', id: 'b', text: 'hi' },
    ]);
    const b = s.snapshot().blocks;
    expect(b.map((x) => x.id)).toEqual(['activity-1', 'b', 'b-1', 'b-2']);
    expect((b[0] as ActivityBlock).tools).toEqual([]);
  });

  it('records output, exit and input on a tool row', () => {
    const s = fold([tool('t1', 'Bash'), { type: 'tool.output', id: 't1', text: '# pass 2', exit: 1, input: { command: 'npm test' } }]);
    expect((s.snapshot().blocks[0] as ActivityBlock).tools[0]).toMatchObject({ output: '# pass 2', exit: 1, state: 'error', input: { command: 'npm test' } });
  });

  it('keeps the live phase start while the phase changes', () => {
    const s = fold([
      { type: 'status', phase: 'thinking', at: iso(1) },
      { type: 'status', phase: 'tool', at: iso(4) },
    ]);
    expect(s.snapshot().live).toEqual({ phase: 'tool', since: T0 + 1000 });
  });

  it('ignores what it does not know', () => {
    const s = fold([{ type: 'nonsense' }, { type: 'tool.output', id: 'none', text: 'x' }, { type: 'agent.state', agent: 'ghost', state: 'working' }]);
    expect(s.size).toBe(0);
    expect(s.snapshot().rev).toBe(3);
  });
});
