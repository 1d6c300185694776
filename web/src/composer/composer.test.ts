import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RunRequest, TurnInput } from '../model';
import type { StreamEvent } from '../streams/events';
import { Composer, STOPPED_TEXT, TERMINAL_MISSING, type ComposerOptions } from './composer';
import { STANDING_LINE } from './prompts';
import {
  initialValues,
  linkReferences,
  linkTitle,
  receiveSettings,
  settingsRecord,
  toggleAttachment,
  topEffort,
  typedSkills,
  removeSkillToken,
  toMediaRef,
  type ComposerSettings,
} from './settings';

/** A run event without its run id (the fake run adds it). */
type EventIn = StreamEvent extends infer E ? (E extends StreamEvent ? Omit<E, 'runId'> : never) : never;

// ---- a fake host whose runs the test drives ----

interface FakeRun {
  request: RunRequest;
  emit(e: EventIn): void;
  sends: Array<string | TurnInput>;
  stopped: number;
  failSend: boolean;
  answer(): void;
  fail(message: string): void;
}

function fakeHost() {
  const runs: FakeRun[] = [];
  const host = {
    run(request: RunRequest, onEvent: (e: StreamEvent) => void) {
      return new Promise<{ runId: string; send(t: string | TurnInput): Promise<void>; stop(): Promise<void> }>((resolve, reject) => {
        const runId = `run-${runs.length + 1}`;
        const r: FakeRun = {
          request,
          sends: [],
          stopped: 0,
          failSend: false,
          emit: (e) => onEvent({ runId, ...e } as StreamEvent),
          answer: () =>
            resolve({
              runId,
              send: async (t) => {
                if (r.failSend) throw new Error('the run has ended');
                r.sends.push(t);
              },
              stop: async () => {
                r.stopped += 1;
              },
            }),
          fail: (m) => reject(new Error(m)),
        };
        runs.push(r);
      });
    },
  };
  return { host, runs };
}

const ok = { type: 'result', ok: true, ms: 10, turns: 1, costUsd: 0 } as const;
const body = (prompt: string) => prompt.slice(STANDING_LINE.length);

function setup(extra: Partial<ComposerOptions> = {}, settings?: ComposerSettings) {
  const f = fakeHost();
  let t = 1000;
  const reported: ComposerSettings[] = [];
  const c = new Composer({ host: f.host, now: () => (t += 1), onSettings: (s) => reported.push(s), ...extra }, settings);
  c.setProject({ root: '/p', name: 'proj' }, 'main');
  const type = async (text: string) => {
    c.setText(text);
    c.sendTyped();
    await Promise.resolve();
  };
  return { c, ...f, reported, type };
}

/** Lets promise chains run. */
const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

const users = (c: Composer) =>
  c
    .snapshot()
    .chat.msgs.filter((m) => m.role === 'user')
    .map((m) => `${m.text}${'queued' in m && m.queued ? '?' : ''}${'unsent' in m && m.unsent ? '!' : ''}`);

describe('settings and the permission ceiling', () => {
  it.each<[string, unknown, string]>([
    ['plan is restored', 'plan', 'plan'],
    ['accept edits is restored', 'acceptEdits', 'acceptEdits'],
    ['full auto is never restored', 'bypassPermissions', 'acceptEdits'],
    ['an unknown mode', 'yolo', 'acceptEdits'],
    ['none', undefined, 'acceptEdits'],
  ])('at start: %s', (_n, stored, mode) => {
    expect(initialValues({ permission: stored } as ComposerSettings).permission).toBe(mode);
  });

  it.each<[string, string, string, string]>([
    ['an agent lowers accept edits to plan', 'acceptEdits', 'plan', 'plan'],
    ['an agent cannot raise accept edits', 'acceptEdits', 'bypassPermissions', 'acceptEdits'],
    ['nor raise plan', 'plan', 'acceptEdits', 'plan'],
    ['full auto can come down to accept edits', 'bypassPermissions', 'acceptEdits', 'acceptEdits'],
    ['an unknown mode changes nothing', 'plan', 'nonsense', 'plan'],
  ])('received: %s', (_n, current, incoming, mode) => {
    const values = { ...initialValues({}), permission: current as 'plan' };
    expect(receiveSettings(values, { permission: incoming as 'plan' }).permission).toBe(mode);
  });

  it('reads defaults and writes the whole record', () => {
    const v = initialValues({ flow: 'sideways' as 'direct', effort: 'insane' as 'low', attachments: ['a', 'b', 'c', 'd', 'e', 'f', 'g'] });
    expect(v).toMatchObject({ flow: 'directions', effort: 'medium', model: 'opus', agent: 'claude', attachments: ['b', 'c', 'd', 'e', 'f', 'g'] });
    expect(Object.keys(settingsRecord(v, { subagents: 0, state: 'idle' }))).toEqual([
      'folders', 'skills', 'refs', 'flow', 'model', 'effort', 'subagents', 'agent', 'permission', 'state', 'attachments',
    ]);
  });

  it('applies received settings once per form and does not report them back; reports its own changes', () => {
    const { c, reported } = setup();
    const n = reported.length;
    c.receive({ model: 'sonnet', effort: 'high', permission: 'plan' });
    c.receive({ effort: 'high', model: 'sonnet', permission: 'plan' });
    expect(c.settingsValues).toMatchObject({ model: 'sonnet', effort: 'high', permission: 'plan' });
    expect(reported.length).toBe(n);
    c.choosePermission('bypassPermissions');
    c.receive({ model: 'sonnet', effort: 'high', permission: 'bypassPermissions' });
    expect(reported.at(-1)).toMatchObject({ permission: 'bypassPermissions', model: 'sonnet' });
  });

  it.each([
    [['a', 'b'], 'a', false, ['b']],
    [['a', 'b'], 'a', true, ['a', 'b']],
    [['1', '2', '3', '4', '5', '6'], '7', false, ['2', '3', '4', '5', '6', '7']],
  ])('attachments %j toggled with %s (add %s)', (list, id, add, out) => {
    expect(toggleAttachment(list, id, add)).toEqual(out);
  });

  it.each([
    [undefined, 'ultracode'],
    [['low', 'medium', 'high'], 'high'],
    [['low', 'medium', 'high', 'max'], 'ultracode'],
  ])('the highest effort of a model offering %j is %s', (efforts, top) => {
    expect(topEffort(efforts ? { efforts } : {})).toBe(top);
  });

  it.each([
    ['https://www.youtube.com/watch?v=1', 'YouTube video'],
    ['https://youtu.be/abc', 'YouTube video'],
    ['https://x.com/jack/status/1', 'Post by @jack'],
    ['https://twitter.com/', 'Post on X'],
    ['https://vimeo.com/1', 'Vimeo video'],
    ['https://site.dev/blog/my-great_post.html', 'my great post'],
    ['https://site.dev/', 'site.dev'],
  ])('the title of %s', (url, title) => {
    expect(linkTitle(url).title).toBe(title);
  });

  it('makes references of links, images by their path', () => {
    const refs = linkReferences('see https://a.dev/x.PNG?s=1 and https://b.dev/page and nothing');
    expect(refs.map((r) => [r.kind, r.url, r.state])).toEqual([
      ['image', 'https://a.dev/x.PNG?s=1', 'ready'],
      ['link', 'https://b.dev/page', 'studying'],
    ]);
    expect(toMediaRef({ id: 'r', kind: 'link', url: 'https://b.dev', title: 't', state: 'ready' })).toEqual({ kind: 'link', url: 'https://b.dev' });
    expect(toMediaRef({ id: 'r', kind: 'image', name: 'a.png', state: 'ready' })).toEqual({ kind: 'image', note: 'dropped file a.png' });
    expect(toMediaRef({ id: 'r', kind: 'video', name: 'a.mp4', path: '/d/a.mp4', state: 'ready' })).toEqual({ kind: 'video', path: '/d/a.mp4' });
  });

  it('pins typed skills and removes their tokens', () => {
    expect(typedSkills('/ux please /Build-2 and /x')).toEqual(['ux', 'build-2']);
    expect(removeSkillToken('use /ux now', 'ux')).toBe('use now');
  });
});

describe('the delivery chain', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('starts a run with the assembled prompt and sends a follow-up through the same run', async () => {
    const { c, runs, type } = setup();
    await type('Make a landing page');
    await flush();
    expect(runs).toHaveLength(1);
    expect(runs[0]!.request).toMatchObject({ agent: 'claude', cwd: '/p', model: 'opus', effort: 'medium', permission: 'acceptEdits' });
    expect(runs[0]!.request.prompt).toBe(STANDING_LINE + 'Make a landing page');
    runs[0]!.answer();
    await flush();
    runs[0]!.emit({ type: 'session', sessionId: 's1', model: '', cwd: '' });
    await type('And a footer');
    await flush();
    expect(runs).toHaveLength(1);
    expect(runs[0]!.sends).toEqual([{ text: STANDING_LINE + 'And a footer', model: 'opus', effort: 'medium', flow: 'directions', media: [] }]);
    expect(users(c)).toEqual(['Make a landing page', 'And a footer?']);
    runs[0]!.emit(ok);
    expect(users(c)).toEqual(['Make a landing page', 'And a footer']);
    expect(c.snapshot().running).toBe(true);
  });

  it('falls back to a new run, resumed from the session, when send fails', async () => {
    const { runs, type } = setup();
    await type('one');
    await flush();
    runs[0]!.answer();
    await flush();
    runs[0]!.emit({ type: 'session', sessionId: 's1', model: '', cwd: '' });
    runs[0]!.emit(ok);
    runs[0]!.failSend = true;
    await type('two');
    await flush();
    expect(runs).toHaveLength(2);
    expect(runs[1]!.request).toMatchObject({ resume: 's1' });
    expect(body(runs[1]!.request.prompt)).toBe('two');
  });

  it('stops the late handle of a run stopped while it was starting, and shows none of its events', async () => {
    const { c, runs, type } = setup();
    await type('go');
    await flush();
    c.stop();
    expect(c.snapshot().chat.msgs.at(-1)).toMatchObject({ role: 'assistant', phase: 'stopped' });
    runs[0]!.answer();
    await flush();
    expect(runs[0]!.stopped).toBe(1);
    runs[0]!.emit({ type: 'text', delta: 'late' });
    runs[0]!.emit({ type: 'error', message: 'Run stopped', reason: 'stopped' });
    expect(c.snapshot().chat.msgs.at(-1)).toMatchObject({ text: '', phase: 'stopped' });
    const items = c.snapshot().items.map((i) => i.item);
    expect(items.filter((i) => i.type === 'error')).toEqual([{ type: 'error', runId: '', message: STOPPED_TEXT, reason: 'stopped' }]);
  });

  it('drops prompts still waiting in the chain when the person stops', async () => {
    const { c, runs, type } = setup();
    await type('first');
    await type('second');
    c.stop();
    await flush();
    expect(runs).toHaveLength(1);
    runs[0]!.answer();
    await flush();
    expect(runs[0]!.sends).toEqual([]);
  });

  describe('a prompt held across a permission change', () => {
    async function held() {
      const s = setup();
      await s.type('one');
      await flush();
      s.runs[0]!.answer();
      await flush();
      s.runs[0]!.emit({ type: 'session', sessionId: 's1', model: '', cwd: '' });
      s.c.choosePermission('plan');
      await s.type('two');
      await flush();
      expect(s.runs).toHaveLength(1);
      expect(s.runs[0]!.sends).toEqual([]);
      return s;
    }

    it('goes after an ok result as a new run with the new mode, resumed from the session', async () => {
      const { c, runs } = await held();
      runs[0]!.emit(ok);
      await flush();
      expect(runs[0]!.stopped).toBe(1);
      expect(runs).toHaveLength(2);
      expect(runs[1]!.request).toMatchObject({ permission: 'plan', resume: 's1' });
      expect(body(runs[1]!.request.prompt)).toBe('two');
      expect(users(c)).toEqual(['one', 'two']);
    });

    it.each([
      ['an error', { type: 'error', message: 'claude exited with code 1: boom', reason: 'failed' } as const],
      ['a failed result', { type: 'result', ok: false, ms: 1, turns: 1, costUsd: 0 } as const],
    ])('comes back to the field, marked unsent, after %s; a later run never replays it', async (_n, end) => {
      const { c, runs, type } = await held();
      c.setText('draft');
      runs[0]!.emit(end);
      await flush();
      expect(users(c)).toEqual(['one', 'two!']);
      expect(c.snapshot().text).toBe('two\n\ndraft');
      expect(c.snapshot().running).toBe(false);
      await type('three');
      await flush();
      runs.at(-1)!.answer();
      await flush();
      runs.at(-1)!.emit(ok);
      await flush();
      const prompts = runs.flatMap((r) => [r.request.prompt, ...r.sends.map((s) => (typeof s === 'string' ? s : s.text))]).map(body);
      expect(prompts).toEqual(['one', 'three']);
    });
  });

  it('reports a run that cannot start on the reply and in the transcript', async () => {
    const { c, runs, type } = setup();
    await type('go');
    await flush();
    runs[0]!.fail('claude is not installed.');
    await flush();
    expect(c.snapshot().chat.msgs.at(-1)).toMatchObject({ phase: 'error', error: 'claude is not installed.' });
    expect(c.snapshot().items.at(-1)!.item).toEqual({ type: 'error', runId: '', message: 'claude is not installed.', reason: 'failed' });
  });

  it('marks as sent only what the run carries: images with a path, not links', async () => {
    const { c, runs, type } = setup();
    const [img] = c.addFiles([{ type: 'image/png', name: 'a.png', path: '/d/a.png', objectUrl: 'blob:1' }]);
    const [link] = c.addLinks('https://site.dev/page');
    await type('look');
    await flush();
    runs[0]!.answer();
    await flush();
    expect(runs[0]!.request.context).toMatchObject({ images: ['/d/a.png'], media: [{ kind: 'image', path: '/d/a.png' }, { kind: 'link', url: 'https://site.dev/page' }] });
    expect([c.isSent(img!.id), c.isSent(link!.id)]).toEqual([true, false]);
    expect(c.snapshot().chat.msgs[0]).toMatchObject({ images: ['blob:1'] });
    await type('more');
    await flush();
    expect((runs[0]!.sends[0] as TurnInput).media).toEqual([{ kind: 'link', url: 'https://site.dev/page' }]);
    expect(c.isSent(link!.id)).toBe(true);
  });

  it('builds the prompt from the shell output, attached nodes, the target and hand edits', async () => {
    const describeNode = (id: string) =>
      ({ a: { id: 'a', title: 'Alpha', hand: { h1: { text: true } } }, b: { id: 'b', title: 'Beta' } })[id];
    const { c, runs, type } = setup({ describeNode });
    await type('! ls');
    expect(c.snapshot().chat.shells[0]).toMatchObject({ command: 'ls', state: 'error', code: 1, output: TERMINAL_MISSING });
    c.setTarget({ id: 'a', title: 'Alpha' });
    c.attach('b');
    await type('Tighten it');
    await flush();
    expect(runs[0]!.request.prompt).toBe(
      STANDING_LINE +
        `The person ran these in the terminal since your last turn:\n\`\`\`\n$ ls (exit 1)\n${TERMINAL_MISSING}\n\`\`\`\n\n` +
        'The person attached these nodes to this message. Read them before you answer.\n- "Beta" (.tovrin/nodes/b)\n\n' +
        'The person changed these elements by hand in this node: h1 (typed the text). Keep those ids and what they set unless the request says otherwise.\n\n' +
        'About the node "Alpha" (.tovrin/nodes/a): Tighten it',
    );
    expect(runs[0]!.request.context?.nodes).toEqual(['a', 'b']);
    expect(c.settingsValues.attachments).toEqual([]);
    // The shell output goes once.
    runs[0]!.answer();
    await flush();
    c.setTarget(null);
    await type('again');
    await flush();
    expect(body((runs[0]!.sends[0] as TurnInput).text)).toBe('again');
  });

  it('sends answers as a push: the answers line alone', async () => {
    const { c, runs } = setup();
    c.attach('x');
    c.sendAnswers({ tone: ['Calm'], parts: ['A', 'B'] });
    await flush();
    expect(runs[0]!.request.prompt).toBe(STANDING_LINE + 'Answers: tone=Calm, parts=A + B');
    expect(c.settingsValues.attachments).toEqual(['x']);
  });

  it('runs shell lines through the terminal operation, one node after another', async () => {
    const calls: Array<[string, string | undefined]> = [];
    const { c, type } = setup({
      runInTerminal: async (command, { nodeId, onOutput }) => {
        calls.push([command, nodeId]);
        onOutput('out\n');
        return { nodeId: 'term-1', code: command === 'false' ? 1 : 0 };
      },
    });
    await type('!ls');
    await flush();
    await type('!false');
    await flush();
    expect(calls).toEqual([['ls', undefined], ['false', 'term-1']]);
    expect(c.snapshot().chat.shells.map((s) => [s.state, s.code, s.output])).toEqual([
      ['done', 0, 'out\n'],
      ['error', 1, 'out\n'],
    ]);
    expect(c.snapshot().text).toBe('');
  });

  it('tells its owner when a run goes live and how the turn ended', async () => {
    const ends: Array<{ ok: boolean; reply: string }> = [];
    const live: boolean[] = [];
    const { runs, type } = setup({ onTurnEnd: (e) => ends.push(e), onLive: (l) => live.push(l) });
    await type('go');
    await flush();
    runs[0]!.answer();
    await flush();
    runs[0]!.emit({ type: 'text', delta: 'Done.' });
    runs[0]!.emit(ok);
    await type('again');
    await flush();
    runs[0]!.emit({ type: 'error', message: 'claude exited with code 2: x', reason: 'failed' });
    expect(live).toEqual([true, false, true, false]);
    expect(ends).toEqual([
      { ok: true, reply: 'Done.' },
      { ok: false, reply: 'claude exited with code 2: x' },
    ]);
  });
});

describe('a pushed request with a permission cap', () => {
  it.each([
    ['bypassPermissions', 'acceptEdits'],
    ['acceptEdits', 'acceptEdits'],
    ['plan', 'plan'],
  ] as const)('with the composer on %s the request runs at %s, and the next typed message at the composer mode again', async (mode, runsAt) => {
    const { c, runs, type } = setup();
    c.choosePermission(mode);
    c.push('comment from someone else', { cap: 'acceptEdits' });
    await flush();
    expect(runs[0]!.request.permission).toBe(runsAt);
    runs[0]!.answer();
    runs[0]!.emit(ok);
    await flush();
    await type('my own message');
    await flush();
    expect(runs.at(-1)!.request.permission).toBe(mode);
  });
});
