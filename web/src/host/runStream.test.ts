import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeTransport, flush } from './fakeTransport';
import { startRun, type RunRewrites, type StreamParsers } from './runStream';
import type { RunEvent, RunHandle } from './../model';

// A parser that turns {"emit":[…]} records into those events, noting the turn it was made for.
function scriptedParsers(made: Array<{ agent: string; turn?: number }>): StreamParsers {
  const parser = (runId: string) => ({
    feed: (rec: Record<string, unknown>) =>
      ((rec.emit as Array<Record<string, unknown>>) ?? []).map((e) => ({ runId, ...e }) as RunEvent),
  });
  return {
    claude: (runId) => {
      made.push({ agent: 'claude' });
      return parser(runId);
    },
    codex: (runId, o) => {
      made.push({ agent: 'codex', turn: o.turn });
      return parser(runId);
    },
  };
}

// Rewrites that tag what they touched, so a test can see which one ran.
const taggingRewrites: RunRewrites = {
  providerEvents: (evs, p) => evs.map((e) => ({ ...e, via: `provider:${p}` })),
  signInEvents: (evs, a) => evs.map((e) => ({ ...e, via: `signin:${a}` })),
  providerText: (t, p) => `[provider:${p}] ${t}`,
  signInText: (t, a) => `[signin:${a}] ${t}`,
};

interface Setup {
  t: FakeTransport;
  events: RunEvent[];
  handle: RunHandle;
  made: Array<{ agent: string; turn?: number }>;
  rateLimits: unknown[];
  exits: number;
  send: (line: string | object) => void;
}

async function setup(agent: string, opts: { provider?: unknown; runFails?: string } = {}): Promise<Setup> {
  const t = new FakeTransport();
  t.on('active_provider', () => {
    if (opts.provider instanceof Error) throw opts.provider;
    return opts.provider ?? null;
  });
  if (opts.runFails) t.on('run', () => Promise.reject(opts.runFails));
  const events: RunEvent[] = [];
  const made: Array<{ agent: string; turn?: number }> = [];
  const rateLimits: unknown[] = [];
  const s = { exits: 0 } as Setup;
  const handle = await startRun(
    {
      transport: t,
      parsers: scriptedParsers(made),
      rewrites: taggingRewrites,
      onRateLimit: (r) => rateLimits.push(r),
      onExit: () => s.exits++,
      newRunId: () => 'run-1',
    },
    { agent, cwd: '/p', prompt: 'hi', model: 'm' },
    (e) => events.push(e),
  );
  const channelId = (t.callsOf('run')[0]!.args.onLine as { __channel: number }).__channel;
  return Object.assign(s, { t, events, handle, made, rateLimits, send: (l: string | object) => t.line(channelId, l) });
}

const result = (ok = true) => ({ emit: [{ type: 'result', ok }] });
const exit = (ok: boolean, code: number | null = ok ? 0 : 1, stderr = 'boom\nlast words  \n') => ({
  type: 'tovrin.exit',
  ok,
  code,
  stderr,
});

describe('run stream', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('starts with the request unchanged, the run id and the channel', async () => {
    const { t } = await setup('claude');
    expect(t.calls.map((c) => c.cmd)).toEqual(['active_provider', 'run']);
    expect(t.calls[0]!.args).toEqual({ agent: 'claude' });
    expect(t.calls[1]!.args).toEqual({
      req: { agent: 'claude', cwd: '/p', prompt: 'hi', model: 'm' },
      runId: 'run-1',
      onLine: { __channel: 1 },
    });
  });

  it('rejects with the start failure and sends no event', async () => {
    await expect(setup('claude', { runFails: 'the first prompt is empty' })).rejects.toBe('the first prompt is empty');
  });

  // How each run ends: the lines that arrive, and the events that come out (without runId).
  const endings: Array<{
    name: string;
    agent: string;
    turns?: number;
    lines: object[];
    stop?: boolean;
    expected: Array<Record<string, unknown>>;
  }> = [
    {
      name: 'a Claude run with its result and a clean exit sends no error',
      agent: 'claude',
      lines: [result(), exit(true)],
      expected: [{ type: 'result', ok: true, via: 'signin:claude' }],
    },
    {
      name: 'a clean exit while a result is owed ends the run without a result',
      agent: 'claude',
      lines: [exit(true)],
      expected: [{ type: 'error', message: 'the run ended without a result', reason: 'failed' }],
    },
    {
      name: 'a Claude run that fails after its last result still ends with the exit text',
      agent: 'claude',
      lines: [result(), exit(false)],
      expected: [
        { type: 'result', ok: true, via: 'signin:claude' },
        { type: 'error', message: '[signin:claude] claude exited with code 1: last words', reason: 'failed' },
      ],
    },
    {
      name: 'a Codex run that fails after all its results sends no error',
      agent: 'codex',
      lines: [result(), exit(false)],
      expected: [{ type: 'result', ok: true, via: 'signin:codex' }],
    },
    {
      name: 'a Codex run that produced two results and exits cleanly sends no error',
      agent: 'codex',
      turns: 2,
      lines: [result(), result(), exit(true)],
      expected: [
        { type: 'result', ok: true, via: 'signin:codex' },
        { type: 'result', ok: true, via: 'signin:codex' },
      ],
    },
    {
      name: 'an exit killed by a signal reads code none',
      agent: 'codex',
      lines: [exit(false, null, 'killed')],
      expected: [{ type: 'error', message: '[signin:codex] codex exited with code none: killed', reason: 'failed' }],
    },
    {
      name: 'an agent without sign-in texts gets the Claude Code exit rewrite',
      agent: 'gemini',
      lines: [{ emit: [{ type: 'text', text: 'x' }] }, exit(false, 2, '')],
      expected: [
        { type: 'text', text: 'x' },
        { type: 'error', message: '[signin:claude] gemini exited with code 2: ', reason: 'failed' },
      ],
    },
    {
      name: 'a parser error ends the run, drops the rest of its batch and everything after',
      agent: 'claude',
      lines: [
        { emit: [{ type: 'text', text: 'a' }, { type: 'error', message: 'bad' }, { type: 'text', text: 'lost' }] },
        { emit: [{ type: 'text', text: 'late' }] },
        { type: 'tovrin.check', id: 'check-1', state: 'running' },
        exit(false),
      ],
      expected: [
        { type: 'text', text: 'a', via: 'signin:claude' },
        { type: 'error', message: 'bad', via: 'signin:claude' },
      ],
    },
    {
      name: 'lines that are not JSON objects are dropped',
      agent: 'claude',
      lines: ['not json' as unknown as object, '[1,2]' as unknown as object, '"text"' as unknown as object, result(), exit(true)],
      expected: [{ type: 'result', ok: true, via: 'signin:claude' }],
    },
    {
      name: 'design-check records become tool events with their summary',
      agent: 'claude',
      lines: [
        { type: 'tovrin.check', id: 'check-1', state: 'running' },
        { type: 'tovrin.check', id: 'check-1', state: 'done', fixes: 2, checked: 3 },
        { type: 'tovrin.check', id: 'check-2', state: 'done', fixes: null },
        result(),
        exit(true),
      ],
      expected: [
        { type: 'tool', id: 'check-1', name: 'tovrin_check', summary: 'Checking the design', state: 'running' },
        { type: 'tool', id: 'check-1', name: 'tovrin_check', summary: '2 fixes', state: 'done' },
        { type: 'tool', id: 'check-2', name: 'tovrin_check', summary: 'could not run', state: 'done' },
        { type: 'result', ok: true, via: 'signin:claude' },
      ],
    },
  ];

  it.each(endings)('$name', async ({ agent, turns, lines, expected }) => {
    const s = await setup(agent);
    for (let i = 1; i < (turns ?? 1); i++) await s.handle.send('more');
    for (const l of lines) s.send(l);
    await vi.runAllTimersAsync();
    expect(s.events.map(({ runId, ...rest }) => (expect(runId).toBe('run-1'), rest))).toEqual(expected);
    expect(s.exits).toBe(lines.some((l) => (l as { type?: string }).type === 'tovrin.exit') ? 1 : 0);
  });

  it('stop on an agent that answers no more ends the run once after 2500 ms; the later exit adds nothing', async () => {
    const s = await setup('claude');
    await s.handle.stop();
    expect(s.t.callsOf('stop_run')[0]!.args).toEqual({ runId: 'run-1' });
    await vi.advanceTimersByTimeAsync(2499);
    expect(s.events).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.events).toEqual([{ type: 'error', runId: 'run-1', message: 'Run stopped', reason: 'stopped' }]);
    s.send(exit(false, null));
    expect(s.events).toHaveLength(1);
  });

  it('an exit after a stop ends the run as stopped before the grace time', async () => {
    const s = await setup('codex');
    await s.handle.stop();
    s.send(exit(false, null));
    expect(s.events).toEqual([{ type: 'error', runId: 'run-1', message: 'Run stopped', reason: 'stopped' }]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.events).toHaveLength(1);
  });

  it('send after the run ended rejects and sends nothing to the backend', async () => {
    const s = await setup('claude');
    s.send({ emit: [{ type: 'error', message: 'bad' }] });
    await expect(s.handle.send('again')).rejects.toThrow('run is not active');
    expect(s.t.callsOf('send_run')).toEqual([]);
  });

  it('send wraps a plain text and passes a turn input unchanged', async () => {
    const s = await setup('claude');
    await s.handle.send('plain');
    await s.handle.send({ text: 't', media: [], model: 'x' });
    expect(s.t.callsOf('send_run').map((c) => c.args)).toEqual([
      { runId: 'run-1', turn: { text: 'plain' } },
      { runId: 'run-1', turn: { text: 't', media: [], model: 'x' } },
    ]);
  });

  it('a failed send owes no result, so the clean exit after the first result is not a failure', async () => {
    const s = await setup('claude');
    s.t.on('send_run', () => Promise.reject('that run is not running'));
    s.send(result());
    await expect(s.handle.send('follow-up')).rejects.toBe('that run is not running');
    s.send(exit(true));
    expect(s.events.map((e) => e.type)).toEqual(['result']);
  });

  it('a Codex run gets a fresh parser for each new turn', async () => {
    const s = await setup('codex');
    await s.handle.send('second');
    s.send(result());
    s.send(result());
    expect(s.made).toEqual([
      { agent: 'codex', turn: 1 },
      { agent: 'codex', turn: 2 },
      { agent: 'codex', turn: 3 },
    ]);
  });

  it.each([
    { answer: 'openrouter', via: 'provider:openrouter', exitText: '[provider:openrouter] claude exited with code 1: x' },
    { answer: 'somewhere', via: 'signin:claude', exitText: '[signin:claude] claude exited with code 1: x' },
    { answer: new Error('keychain locked'), via: 'signin:claude', exitText: '[signin:claude] claude exited with code 1: x' },
  ])('active provider $answer picks the $via rewrite', async ({ answer, via, exitText }) => {
    const s = await setup('claude', { provider: answer });
    s.send({ emit: [{ type: 'text', text: 'a' }] });
    s.send(exit(false, 1, 'x'));
    expect(s.events).toEqual([
      { runId: 'run-1', type: 'text', text: 'a', via },
      { runId: 'run-1', type: 'error', message: exitText, reason: 'failed' },
    ]);
  });

  it('rate-limit lines of Claude runs go to the usage before the parser; Codex lines do not', async () => {
    const claude = await setup('claude');
    const event = { type: 'rate_limit_event', rate_limit_info: { rateLimitType: 'five_hour' } };
    const limitError = { type: 'assistant', error: 'rate_limit' };
    claude.send(event);
    claude.send(limitError);
    claude.send({ type: 'assistant', message: {} });
    expect(claude.rateLimits).toEqual([event, limitError]);
    const codex = await setup('codex');
    codex.send(event);
    expect(codex.rateLimits).toEqual([]);
  });

  it('accepts lines that arrive before the run command answered', async () => {
    const t = new FakeTransport();
    const events: RunEvent[] = [];
    t.on('run', (args) => {
      t.line((args.onLine as { __channel: number }).__channel, { emit: [{ type: 'session', id: 's' }] });
      return null;
    });
    await startRun(
      {
        transport: t,
        parsers: scriptedParsers([]),
        rewrites: taggingRewrites,
        onRateLimit: () => {},
        onExit: () => {},
      },
      { agent: 'claude', cwd: '/p', prompt: 'x' },
      (e) => events.push(e),
    );
    await flush();
    expect(events.map((e) => e.type)).toEqual(['session']);
    expect(events[0]!.runId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
