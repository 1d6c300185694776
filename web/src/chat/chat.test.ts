import { describe, expect, it } from 'vitest';
import type { StreamEvent } from '../streams/events';
import { chatReducer, initialChat, stateWord, type ChatAction, type ChatState, type Reply, type UserMessage } from './chat';

/** A run event without its run id (the fake run adds it). */
type EventIn = StreamEvent extends infer E ? (E extends StreamEvent ? Omit<E, 'runId'> : never) : never;

const user = (id: string, text = id): UserMessage => ({ id, role: 'user', text, images: [], branch: 'p/main' });
const send = (id: string, at = 0): ChatAction => ({ type: 'send', user: user(id), replyId: `a${id}`, at, effort: 'high', model: 'Opus' });
const ev = (e: EventIn, at = 100): ChatAction => ({
  type: 'event',
  e: { runId: 'r1', ...e } as StreamEvent,
  at,
});
const run = (...actions: ChatAction[]): ChatState => actions.reduce(chatReducer, initialChat);
const replies = (s: ChatState) => s.msgs.filter((m): m is Reply => m.role === 'assistant');
const shape = (s: ChatState) => s.msgs.map((m) => (m.role === 'user' ? `${m.id}${m.queued ? '?' : ''}${m.unsent ? '!' : ''}` : `${m.id}:${m.phase}`));

describe('the chat reducer', () => {
  it('starts a reply on send and queues a message sent while running', () => {
    const s = run(send('u1'), send('u2'));
    expect(shape(s)).toEqual(['u1', 'au1:thinking', 'u2?']);
    expect(s.running).toBe(true);
    expect(replies(s)[0]).toMatchObject({ effort: 'high', model: 'Opus', steps: 0, startedAt: 0 });
  });

  it('keeps streaming into the latest reply past a queued message, then moves the queued one after an ok result', () => {
    const s = run(
      send('u1'),
      ev({ type: 'session', sessionId: 's1', model: '', cwd: '' }),
      ev({ type: 'text', delta: 'Hel' }),
      send('u2'),
      ev({ type: 'text', delta: 'lo' }),
      ev({ type: 'tool', id: 't', name: 'Read', summary: '', state: 'running' }),
      ev({ type: 'result', ok: true, ms: 5, turns: 1, costUsd: 0 }, 500),
    );
    expect(shape(s)).toEqual(['u1', 'au1:done', 'u2', 'au2:thinking']);
    expect(replies(s)[0]).toMatchObject({ text: 'Hello', steps: 1, endedAt: 500 });
    expect(replies(s)[1]!.startedAt).toBe(500);
    expect(s).toMatchObject({ running: true, sessionId: 's1', runId: 'r1', lastTool: 'Read' });
  });

  it.each<[string, ChatAction, string, Partial<Reply>]>([
    ['an error', ev({ type: 'error', message: 'claude exited with code 1: boom', reason: 'failed' }), 'error', { error: 'claude exited with code 1: boom' }],
    ['a stop', ev({ type: 'error', message: 'Stopped', reason: 'stopped' }), 'stopped', {}],
    ['a run that could not start', { type: 'failed', message: 'no claude', at: 100 }, 'error', { error: 'no claude' }],
  ])('%s ends the run and gives the queued message back unsent', (_name, end, phase, fields) => {
    const s = run(send('u1'), send('u2'), end);
    expect(shape(s)).toEqual(['u1', `au1:${phase}`, 'u2!']);
    expect(replies(s)[0]).toMatchObject({ ...fields, endedAt: 100 });
    expect(s.running).toBe(false);
    expect(stateWord(s)).toBe('idle');
  });

  it.each([
    ['with its sentence', 'Out of credit.', 'Out of credit.'],
    ['without one', undefined, 'The turn failed.'],
  ])('shows a failed result as an error %s, and the queued follow-up as the next turn', (_n, summary, error) => {
    const s = run(send('u1'), send('u2'), ev({ type: 'result', ok: false, ms: 0, turns: 0, costUsd: 0, ...(summary ? { summary } : {}) }));
    expect(shape(s)).toEqual(['u1', 'au1:error', 'u2', 'au2:thinking']);
    expect(replies(s)[0]!.error).toBe(error);
    expect(s.running).toBe(true);
    const alone = run(send('u1'), ev({ type: 'result', ok: false, ms: 0, turns: 0, costUsd: 0 }));
    expect(alone.running).toBe(false);
  });

  it('ignores an error after the run ended (the host\'s late stop)', () => {
    const before = run(send('u1'), ev({ type: 'result', ok: true, ms: 1, turns: 1, costUsd: 0 }));
    expect(chatReducer(before, ev({ type: 'error', message: 'Run stopped', reason: 'stopped' }))).toBe(before);
  });

  it('moves the phase: status, text, tools while writing, and never out of done', () => {
    const phases = (...a: ChatAction[]) => replies(run(send('u1'), ...a))[0]!.phase;
    expect(phases(ev({ type: 'status', phase: 'tool' }))).toBe('tool');
    expect(phases(ev({ type: 'text', delta: 'x' }), ev({ type: 'tool', id: 't', name: 'Bash', summary: 'ls', state: 'running' }))).toBe('writing');
    expect(phases(ev({ type: 'tool', id: 't', name: 'Bash', summary: 'ls', state: 'running' }))).toBe('tool');
    expect(phases(ev({ type: 'result', ok: true, ms: 1, turns: 1, costUsd: 0 }), ev({ type: 'status', phase: 'thinking' }))).toBe('done');
  });

  it('binds a new subagent to the first slot card and counts a step', () => {
    const withSlots: ChatState = {
      ...run(send('u1')),
      agents: [
        { key: 'k0', name: 'Explorer', activity: 'Mapping the codebase', state: 'ready' },
        { key: 'k1', name: 'Builder', activity: 'Drafting the change', state: 'ready' },
      ],
    };
    const s = [
      ev({ type: 'subagent', id: 'x', name: 'code-reviewer', title: 'Review', state: 'queued' }, 10),
      ev({ type: 'subagent', id: 'x', name: 'code-reviewer', title: 'Review', state: 'running' }, 20),
      ev({ type: 'subagent', id: 'y', name: 'general-purpose', title: 'Search', state: 'running', activity: 'Grepping' }, 30),
      ev({ type: 'subagent', id: 'x', name: 'code-reviewer', title: 'Review', state: 'done' }, 50),
      ev({ type: 'subagent', id: 'z', name: 'general-purpose', title: 'Third', state: 'queued' }, 60),
    ].reduce(chatReducer, withSlots);
    expect(s.agents).toEqual([
      { key: 'k0', toolId: 'x', name: 'Code reviewer', activity: 'Done', state: 'done', startedAt: 20, ms: 30 },
      { key: 'k1', toolId: 'y', name: 'Builder', activity: 'Grepping', state: 'running', startedAt: 30 },
      { key: 'sub-z', toolId: 'z', name: 'Reviewer', activity: 'Waiting its turn', state: 'queued' },
    ]);
    expect(replies(s)[0]!.steps).toBe(3);
    // A new send returns the cards to their slots.
    const again = chatReducer(chatReducer(s, ev({ type: 'result', ok: true, ms: 1, turns: 1, costUsd: 0 })), send('u2'));
    expect(again.agents.map((c) => [c.key, c.name, c.state, c.toolId])).toEqual([
      ['k0', 'Explorer', 'ready', undefined],
      ['k1', 'Builder', 'ready', undefined],
      ['sub-z', 'Reviewer', 'ready', undefined],
    ]);
  });

  it('keeps research rows once, nodes once, and answers single and multiple choice questions', () => {
    const s = run(
      send('u1'),
      ev({ type: 'research', id: 'w', title: 'docs', url: 'https://x.dev' }),
      ev({ type: 'research', id: 'w', title: 'again' }),
      ev({ type: 'node', nodeId: 'hero', change: 'created' }),
      ev({ type: 'node', nodeId: 'hero', change: 'updated' }),
      ev({
        type: 'questions',
        items: [
          { id: 'tone', text: 'Tone?', options: ['Calm', 'Bold'] },
          { id: 'parts', text: 'Parts?', options: ['A', 'B'], multi: true },
        ],
      }),
      ev({ type: 'result', ok: true, ms: 1, turns: 1, costUsd: 0 }),
    );
    expect(s.research).toEqual([{ id: 'w', title: 'docs', url: 'https://x.dev' }]);
    expect(replies(s)[0]!.nodes).toEqual(['hero']);
    expect(stateWord(s)).toBe('needs-you');
    const answered = [
      { type: 'answer', msgId: 'au1', qid: 'tone', option: 'Calm' },
      { type: 'answer', msgId: 'au1', qid: 'tone', option: 'Bold' },
      { type: 'answer', msgId: 'au1', qid: 'parts', option: 'A' },
      { type: 'answer', msgId: 'au1', qid: 'parts', option: 'B' },
      { type: 'answer', msgId: 'au1', qid: 'parts', option: 'A' },
      { type: 'answer', msgId: 'au1', qid: 'nope', option: 'A' },
    ].reduce((st, a) => chatReducer(st, a as ChatAction), s);
    expect(replies(answered)[0]!.answers).toEqual({ tone: ['Bold'], parts: ['B'] });
    expect(stateWord(answered)).toBe('idle');
    expect(replies(chatReducer(answered, { type: 'answered', msgId: 'au1' }))[0]!.answered).toBe(true);
  });

  it('runs shell blocks: placement, output cut to the last 20000 characters, failures', () => {
    let s = run(send('u1'), { type: 'shell-start', id: 'sh1', command: 'ls' });
    s = chatReducer(s, { type: 'shell-out', id: 'sh1', chunk: 'x'.repeat(20_000) });
    s = chatReducer(s, { type: 'shell-out', id: 'sh1', chunk: 'END', nodeId: 'term-1' });
    expect(s.shells[0]).toMatchObject({ after: 2, state: 'running', nodeId: 'term-1' });
    expect(s.shells[0]!.output).toHaveLength(20_000);
    expect(s.shells[0]!.output.endsWith('END')).toBe(true);
    s = chatReducer(s, { type: 'shell-end', id: 'sh1', code: 0 });
    expect(s.shells[0]!.state).toBe('done');
    s = chatReducer(s, { type: 'shell-start', id: 'sh2', command: 'ls' });
    s = chatReducer(s, { type: 'shell-end', id: 'sh2', code: 1, error: 'The terminal is not connected in this build yet.' });
    expect(s.shells[1]).toMatchObject({ state: 'error', code: 1, output: 'The terminal is not connected in this build yet.' });
    s = chatReducer(s, { type: 'shell-start', id: 'sh3', command: 'false' });
    s = chatReducer(s, { type: 'shell-out', id: 'sh3', chunk: 'out' });
    s = chatReducer(s, { type: 'shell-end', id: 'sh3', code: 2, error: 'bad' });
    expect(s.shells[2]).toMatchObject({ state: 'error', code: 2, output: 'out\nbad' });
  });

  it('gives the state word', () => {
    expect(stateWord(initialChat)).toBe('idle');
    expect(stateWord(run(send('u1')))).toBe('thinking');
    expect(stateWord(run(send('u1'), ev({ type: 'text', delta: 'a' })))).toBe('writing');
    expect(chatReducer(initialChat, { type: 'nonsense' } as unknown as ChatAction)).toBe(initialChat);
    expect(run(send('u1'), { type: 'close-agent', key: 'none' }).agents).toEqual([]);
  });
});
