import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { briefTitle, desktopHost, newPageState, type PageState } from '.';
import { FakeTransport, flush } from '../fakeTransport';
import type { Host } from '../types';

let t: FakeTransport;
let page: PageState;
let clock: number;
let host: Host;

function make(kind?: 'bridge'): Host {
  return desktopHost(t, { page, now: () => clock, ...(kind ? { kind } : {}) });
}

beforeEach(() => {
  vi.useFakeTimers();
  t = new FakeTransport();
  page = newPageState();
  clock = 1_000_000;
  // Mark usage as freshly read so host creation does not probe in every test.
  page.usage.lastAnswerAt = clock;
  host = make();
  t.calls.length = 0;
});
afterEach(() => vi.useRealTimers());

describe('argument objects', () => {
  const rows: Array<[string, (h: Host) => Promise<unknown>, string, Record<string, unknown>]> = [
    ['terminalApprove without scope', (h) => h.terminals.approve('/p', 'r1', true), 'terminal_approve', { root: '/p', requestId: 'r1', allow: true, scope: 'once' }],
    ['gitDiff without options', (h) => h.vcs.gitDiff!('/p'), 'git_diff', { root: '/p', branch: null, base: null }],
    ['gitStatus with a branch', (h) => h.vcs.gitStatus!('/p', { branch: 'b' }), 'git_status', { root: '/p', branch: 'b' }],
    ['gitCommit all only when true', (h) => h.vcs.gitCommit!('/p', { message: 'm' }), 'git_commit', { root: '/p', message: 'm', all: false, branch: null }],
    ['prCreate draft always sent', (h) => h.vcs.prCreate!('/p', { branch: 'b', base: 'main', title: 't', body: '' }), 'pr_create', { root: '/p', branch: 'b', base: 'main', title: 't', body: '', draft: false }],
    ['restoreCheckpoint names the ref checkpoint', (h) => h.vcs.restoreCheckpoint!('/p', 'refs/x'), 'restore_checkpoint', { root: '/p', checkpoint: 'refs/x', force: false }],
    ['checkpoints of all threads', (h) => h.vcs.checkpoints!('/p'), 'list_checkpoints', { root: '/p', thread: null }],
    ['checkpoint without label', (h) => h.vcs.checkpoint!('/p', { thread: 't', turn: '1' }), 'create_checkpoint', { root: '/p', thread: 't', turn: '1', label: null }],
    ['saveProvider makeActive only when true', (h) => h.agents.saveProvider!('anthropic', { key: 'k' }), 'save_provider', { id: 'anthropic', fields: { key: 'k' }, makeActive: false }],
    ['ensureNode names the meta id', (h) => h.canvas.ensureNode!('/p', { id: 'n1', title: 'N' } as never), 'ensure_node', { root: '/p', nodeId: 'n1', meta: { id: 'n1', title: 'N' } }],
    ['writeNodeFileIf sends a null expectation', (h) => h.canvas.writeNodeFileIf!('/p', 'n', 'a.html', 'x', null), 'write_node_file_if', { root: '/p', nodeId: 'n', file: 'a.html', contents: 'x', expected: null }],
    ['connectAgent without root leaves the key out', (h) => h.agents.connectAgent!('codex'), 'connect_agent', { agent: 'codex' }],
    ['connectAgent with a null root sends null', (h) => h.agents.connectAgent!('codex', null), 'connect_agent', { agent: 'codex', root: null }],
    ['orch without thread', (h) => h.runs.orch('/p'), 'orch_call', { method: 'orch', params: { root: '/p' } }],
    ['orchSay with thread', (h) => h.runs.orchSay('/p', 'hi', 't2'), 'orch_call', { method: 'orchSay', params: { root: '/p', text: 'hi', thread: 't2' } }],
    ['orchInbox without projects', (h) => h.runs.orchInbox!(), 'orch_call', { method: 'orchInbox', params: {} }],
    ['orchCommand copies the command', (h) => h.runs.orchCommand('/p', { kind: 'stop' }), 'orch_call', { method: 'orchCommand', params: { root: '/p', cmd: { kind: 'stop' } } }],
    ['writeTabs', (h) => h.projects.writeTabs!({ version: 1, tabs: [], active: null }), 'write_tabs', { state: { version: 1, tabs: [], active: null } }],
    ['setSecret null deletes', (h) => h.agents.setSecret('k', null), 'set_secret', { key: 'k', value: null }],
  ];
  it.each(rows)('%s', async (_name, call, cmd, args) => {
    await call(host);
    expect(t.calls).toEqual([{ cmd, args }]);
  });

  it('passes failure texts through unchanged and resolves nothing for commands without a result', async () => {
    t.on('checkout', () => Promise.reject('There is no branch called x in this project.'));
    await expect(host.vcs.checkout('/p', 'x')).rejects.toBe('There is no branch called x in this project.');
    t.on('remove_node', () => null);
    await expect(host.canvas.removeNode('/p', 'n')).resolves.toBeUndefined();
  });

  it('reads tabs normalised', async () => {
    t.on('read_tabs', () => ({ tabs: [{ root: '/a/' }], active: '/a' }));
    await expect(host.projects.readTabs!()).resolves.toEqual({ version: 1, tabs: [{ root: '/a', name: 'a', view: 'design' }], active: '/a' });
  });
});

describe('createProject', () => {
  beforeEach(() => t.on('create_project', (a) => ({ root: '/w/x', name: a.name ?? 'Untitled' })));

  it('names the workspace after the brief and writes the starting frame', async () => {
    const brief = '  a landing page for bakery, with bread and cakes ';
    const created = await host.projects.createProject!({ brief });
    expect(t.calls[0]).toEqual({ cmd: 'create_project', args: { name: 'A landing page for bakery' } });
    expect(created).toEqual({ root: '/w/x', name: 'A landing page for bakery', frame: 'frame-1' });
    const write = t.calls[1]!;
    expect(write.cmd).toBe('write_node_file');
    expect(write.args).toMatchObject({ root: '/w/x', nodeId: 'frame-1', file: 'node.json' });
    const contents = write.args.contents as string;
    expect(contents.endsWith('}\n')).toBe(true);
    const frame = JSON.parse(contents);
    expect(Object.keys(frame)).toEqual(['id', 'title', 'kind', 'w', 'h', 'entry', 'status', 'by', 'updatedAt', 'brief']);
    expect(frame).toMatchObject({ id: 'frame-1', title: 'A landing page for bakery', kind: 'frame', w: 1440, h: 900, brief: brief.trim() });
    expect(frame.updatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('without a name or brief sends null and writes no frame; a blank brief is no brief', async () => {
    await expect(host.projects.createProject!({})).resolves.toEqual({ root: '/w/x', name: 'Untitled', frame: null });
    await host.projects.createProject!({ brief: '   \n ' });
    expect(t.calls.map((c) => c.args)).toEqual([{ name: null }, { name: null }]);
  });

  it('an empty name counts as a name', async () => {
    await host.projects.createProject!({ name: '', brief: 'x' });
    expect(t.calls[0]!.args).toEqual({ name: '' });
  });

  it.each([
    ['one two three four five six seven', 'One two three four five'],
    ['hello world!!?', 'Hello world'],
    ['\tmake\n\n  it   pop. ', 'Make it pop'],
    ['über café', 'Über café'],
  ])('title of %j is %j', (brief, title) => {
    expect(briefTitle(brief)).toBe(title);
  });
});

describe('canvas and terminal subscriptions', () => {
  it('reads the canvas after each change of its own root and stops after ending', async () => {
    const docs: unknown[] = [];
    t.on('canvas', (a) => ({ root: a.root }));
    const end = host.canvas.watchCanvas('/p', (d) => docs.push(d));
    await flush();
    t.emit('canvas-changed', '/p/');
    t.emit('canvas-changed', '/other');
    t.emit('canvas-changed', '/p');
    await flush();
    expect(docs).toEqual([{ root: '/p' }]);
    end();
    t.emit('canvas-changed', '/p');
    await flush();
    expect(docs).toHaveLength(1);
    expect(t.calls.map((c) => c.cmd)).toEqual(['watch_canvas', 'canvas', 'unwatch_canvas']);
  });

  it('drops a document read for an event when the subscription ended meanwhile', async () => {
    const docs: unknown[] = [];
    let answer: (v: unknown) => void = () => {};
    t.on('canvas', () => new Promise((r) => (answer = r)));
    const end = host.canvas.watchCanvas('/p', (d) => docs.push(d));
    await flush();
    t.emit('canvas-changed', '/p');
    end();
    answer({});
    await flush();
    expect(docs).toEqual([]);
  });

  it('a failed watch is never followed by an unwatch, so it cannot end another subscriber\u2019s watch', async () => {
    t.on('watch_canvas', () => Promise.reject('could not watch the canvas: no space'));
    const end = host.canvas.watchCanvas('/p', () => {});
    end();
    await flush();
    expect(t.calls.map((c) => c.cmd)).toEqual(['watch_canvas']);
  });

  it('unwatches only once the watch has settled, and only once however often it is ended', async () => {
    let settle: () => void = () => {};
    t.on('terminal_watch', () => new Promise<void>((r) => (settle = r)));
    const end = host.terminals.watch('/p', () => {});
    end();
    end();
    await flush();
    expect(t.callsOf('terminal_unwatch')).toEqual([]);
    settle();
    await flush();
    expect(t.callsOf('terminal_unwatch')).toEqual([{ cmd: 'terminal_unwatch', args: { root: '/p' } }]);
  });

  it('removes a listener installed after the subscription already ended', async () => {
    let open: () => void = () => {};
    t.listenGate = new Promise<void>((r) => (open = r));
    const end = host.canvas.watchCanvas('/p', () => {});
    end();
    open();
    await flush();
    expect(t.listenerCount('canvas-changed')).toBe(0);
  });

  it('two terminal subscriptions of a project both get every event; ending one leaves the other', async () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const endA = host.terminals.watch('/p', (e) => a.push(e.type));
    host.terminals.watch('/p', (e) => b.push(e.type));
    await flush();
    t.emit('terminal', { type: 'data', root: '/p' });
    t.emit('terminal', { type: 'data', root: '/q' });
    endA();
    t.emit('terminal', { type: 'removed', root: '/p' });
    expect(a).toEqual(['data']);
    expect(b).toEqual(['data', 'removed']);
    expect(t.callsOf('terminal_watch')).toHaveLength(2);
  });
});

describe('orchestrator subscriptions', () => {
  it('one watch per root and thread however many screens watch; the last to end unwatches', async () => {
    const got: unknown[] = [];
    const end1 = host.runs.watchOrch('/p', 't1', (d) => got.push(['a', d]));
    const end2 = make().runs.watchOrch('/p', 't1', (d) => got.push(['b', d]));
    await flush();
    expect(t.callsOf('orch_call').map((c) => c.args)).toEqual([{ method: 'watchOrch', params: { root: '/p', thread: 't1' } }]);
    t.emit('orch-event', { event: 'orch', root: '/p', thread: 't1', data: { type: 'live' } });
    t.emit('orch-event', { event: 'orch', root: '/p', thread: 't2', data: { type: 'live' } });
    t.emit('orch-event', { event: 'orch', root: '/p', thread: 't1', data: null });
    expect(got).toEqual([
      ['a', { type: 'live' }],
      ['b', { type: 'live' }],
    ]);
    end1();
    expect(t.callsOf('orch_call')).toHaveLength(1);
    end2();
    expect(t.callsOf('orch_call').at(-1)!.args).toEqual({ method: 'unwatchOrch', params: { root: '/p', thread: 't1' } });
  });

  it('watches every watched thread again after orch-ready', async () => {
    host.runs.watchOrch('/p', 't1', () => {});
    host.runs.watchOrch('/q', 't9', () => {});
    await flush();
    t.calls.length = 0;
    t.emit('orch-ready');
    expect(t.calls.map((c) => c.args.params)).toEqual([
      { root: '/p', thread: 't1' },
      { root: '/q', thread: 't9' },
    ]);
  });

  it('writes a failed watch to the console', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    t.on('orch_call', () => Promise.reject('the orchestrator stopped'));
    host.runs.watchOrch('/p', 't', () => {});
    await flush(10);
    expect(err).toHaveBeenCalledWith('[orch] watchOrch failed', 'the orchestrator stopped');
    err.mockRestore();
  });
});

describe('tabs polling', () => {
  it('reports a change of tabs or active, not the first reading and not a change of at alone', async () => {
    let stored: unknown = { tabs: [{ root: '/a' }], active: '/a', at: '1' };
    t.on('read_tabs', () => stored);
    const seen: unknown[] = [];
    const end = host.projects.watchTabs!((s) => seen.push(s.active));
    await vi.advanceTimersByTimeAsync(0);
    stored = { tabs: [{ root: '/a' }], active: '/a', at: '2' };
    await vi.advanceTimersByTimeAsync(1200);
    expect(seen).toEqual([]);
    stored = { tabs: [{ root: '/a' }, { root: '/b' }], active: '/b' };
    await vi.advanceTimersByTimeAsync(1200);
    expect(seen).toEqual(['/b']);
    end();
    stored = { tabs: [], active: null };
    await vi.advanceTimersByTimeAsync(5000);
    expect(seen).toEqual(['/b']);
    expect(t.callsOf('read_tabs')).toHaveLength(3);
  });
});

describe('plan usage', () => {
  const report = JSON.stringify({ rate_limits: { limits: [{ kind: 'session', percent: 40, is_active: true }] } });

  it('refreshUsage stores and answers the record built from the probe', async () => {
    t.on('agent_usage_raw', () => report);
    const rec = await host.agents.refreshUsage!();
    expect(rec.version).toBe(1);
    expect(rec.claude.state).toBe('ok');
    expect(rec.updatedAt).toBe(rec.claude.checkedAt);
    expect(JSON.parse(t.callsOf('write_usage')[0]!.args.json as string)).toEqual(rec);
  });

  it('a probe that did not run stores the unavailable snapshot', async () => {
    t.on('agent_usage_raw', () => null);
    expect((await host.agents.refreshUsage!()).claude.state).toBe('unavailable');
  });

  it('a probe that fails after a good reading keeps that reading, marked stale', async () => {
    t.on('agent_usage_raw', () => report);
    const good = await host.agents.refreshUsage!();
    t.on('agent_usage_raw', () => null);
    const kept = await host.agents.refreshUsage!();
    expect(kept.claude).toEqual({ ...good.claude, stale: true });
    expect(JSON.parse(t.callsOf('write_usage').at(-1)!.args.json as string).claude.stale).toBe(true);
    t.on('agent_usage_raw', () => report);
    expect((await host.agents.refreshUsage!()).claude.stale).toBeUndefined();
  });

  it('runs one probe at a time', async () => {
    let answer: (v: unknown) => void = () => {};
    t.on('agent_usage_raw', () => new Promise((r) => (answer = r)));
    const a = host.agents.refreshUsage!();
    const b = host.agents.refreshUsage!();
    await flush();
    expect(t.callsOf('agent_usage_raw')).toHaveLength(1);
    answer(report);
    expect(await a).toEqual(await b);
    void host.agents.refreshUsage!();
    await flush();
    expect(t.callsOf('agent_usage_raw')).toHaveLength(2);
  });

  it('probes when the page makes its first host, then every 5 minutes, throttled to 10 s', async () => {
    // A transport of its own: the other tests' pages run their own timers on `t`.
    t = new FakeTransport();
    const fresh = newPageState();
    desktopHost(t, { page: fresh, now: () => clock });
    desktopHost(t, { page: fresh, now: () => clock });
    expect(t.callsOf('agent_usage_raw')).toHaveLength(1);
    await flush();
    clock += 5000;
    // A run's end 5 s after the probe answered does nothing; 11 s after, it probes.
    const h = desktopHost(t, { page: fresh, now: () => clock });
    t.on('run', () => null);
    const runAndExit = async () => {
      await h.runs.start({ agent: 'claude', cwd: '/p', prompt: 'x' }, () => {});
      const ch = (t.callsOf('run').at(-1)!.args.onLine as { __channel: number }).__channel;
      t.line(ch, { type: 'tovrin.exit', ok: true, code: 0, stderr: '' });
    };
    await runAndExit();
    expect(t.callsOf('agent_usage_raw')).toHaveLength(1);
    clock += 6000;
    await runAndExit();
    expect(t.callsOf('agent_usage_raw')).toHaveLength(2);
    await flush();
    clock += 5 * 60_000;
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(t.callsOf('agent_usage_raw')).toHaveLength(3);
  });

  it('merges a Claude run\u2019s rate-limit event into the last snapshot and stores it', async () => {
    t.on('agent_usage_raw', () => report);
    await host.agents.refreshUsage!();
    t.on('run', () => null);
    await host.runs.start({ agent: 'claude', cwd: '/p', prompt: 'x' }, () => {});
    const ch = (t.callsOf('run')[0]!.args.onLine as { __channel: number }).__channel;
    t.line(ch, { type: 'rate_limit_event', rate_limit_info: { rateLimitType: 'seven_day_opus', utilization: 0.92, status: 'allowed_warning' } });
    await flush();
    const stored = JSON.parse(t.callsOf('write_usage').at(-1)!.args.json as string);
    expect(stored.claude.source).toBe('event');
    expect(stored.claude.limits).toEqual([
      { kind: 'session', percent: 40, resetsAt: null, severity: 'normal', active: true },
      { kind: 'weekly_scoped', percent: 92, resetsAt: null, severity: 'warning', active: true, scope: 'Opus' },
    ]);
    expect(stored.claude.state).toBe('warning');
  });
});

describe('deep links', () => {
  it('delivers the queued links first, then each new one, and nothing after ending', async () => {
    t.on('take_deep_links', () => ['tovrin://a', 'tovrin://b']);
    const got: string[] = [];
    const end = host.shell.onDeepLink((u) => got.push(u));
    await flush();
    t.emit('deep-link', 'tovrin://c');
    end();
    t.emit('deep-link', 'tovrin://d');
    expect(got).toEqual(['tovrin://a', 'tovrin://b', 'tovrin://c']);
  });

  it('the host made for the development server says so in its kind', () => {
    expect(make('bridge').kind).toBe('bridge');
    expect(host.kind).toBe('desktop');
  });
});

describe('speech', () => {
  it('sends the three commands without arguments and hands on speech events until ended', async () => {
    await host.speech!.start();
    await host.speech!.stop();
    await host.speech!.cancel();
    expect(t.calls).toEqual([
      { cmd: 'speech_start', args: {} },
      { cmd: 'speech_stop', args: {} },
      { cmd: 'speech_cancel', args: {} },
    ]);
    const got: unknown[] = [];
    const end = host.speech!.watch((e) => got.push(e));
    await flush();
    t.emit('speech:event', { kind: 'partial', text: 'make it' });
    t.emit('speech:event', 'not an event');
    t.emit('speech:event', { kind: 'level', level: 0.5 });
    end();
    t.emit('speech:event', { kind: 'final', text: 'make it blue' });
    expect(got).toEqual([
      { kind: 'partial', text: 'make it' },
      { kind: 'level', level: 0.5 },
    ]);
  });
});
