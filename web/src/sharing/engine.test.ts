import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FetchLike } from '../account/account';
import { ShareEngine, type ShareSync } from './engine';
import type { MirrorFolder, MirrorState } from './mirror/mirror';
import type { Peer, PeerEvent } from './peers';

const NOW = Date.parse('2026-01-01T00:00:00Z');
const session = (over: Record<string, unknown> = {}) => ({
  token: 'S1',
  expiresAt: new Date(NOW + 600_000).toISOString(),
  role: 'owner',
  projectId: 'P',
  sid: 'me',
  userId: 'u1',
  name: 'Ann',
  realtime: { url: 'wss://rt', key: 'k', topics: { data: 'tzp:s:P', people: 'tzp:t:P' } },
  ...over,
});

type Reply = [number, unknown] | 'offline';

function service(sessionReplies: Reply[]) {
  const calls: Array<{ path: string; body: unknown; auth: string }> = [];
  const fetch: FetchLike = async (url, init) => {
    const path = url.replace('https://svc.test/api/rudeze/share/', '');
    const body = typeof init?.body === 'string' ? JSON.parse(init.body) : undefined;
    calls.push({ path, body, auth: (init?.headers as Record<string, string>).authorization ?? '' });
    if (path === 'session') {
      const r = sessionReplies.shift() ?? [500, {}];
      if (r === 'offline') throw new TypeError('down');
      return new Response(JSON.stringify(r[1]), { status: r[0] });
    }
    if (path === 'canvas') return new Response(JSON.stringify({ canvas: { seq: 0 }, layout: { version: 1, pages: [], place: {}, links: [] }, nodes: [], locks: [], turns: [] }), { status: 200 });
    return new Response('{}', { status: 200 });
  };
  return { fetch, calls, sessions: () => calls.filter((c) => c.path === 'session') };
}

const folder: MirrorFolder = {
  read: async () => ({ layout: { version: 1, pages: [], place: {}, links: [] }, nodes: [] }),
  files: async () => [],
  writeMeta: async () => {},
  saveLayout: async () => {},
  writeComments: async () => {},
  writeNodeFile: async () => {},
  saveConflict: async () => {},
};

function fakeSync() {
  const sent: Array<[string, Record<string, unknown>]> = [];
  let status: (s: 'connecting' | 'live' | 'reconnecting' | 'closed') => void = () => {};
  let peerEvent: (e: PeerEvent) => void = () => {};
  let peersFn: (p: { peers: Peer[]; viewers: number }) => void = () => {};
  const tokens: string[] = [];
  const sync: ShareSync = {
    onStatus: (fn) => ((status = fn), () => {}),
    onData: () => () => {},
    onPeerEvent: (fn) => ((peerEvent = fn), () => {}),
    onPeers: (fn) => ((peersFn = fn), () => {}),
    connect: () => {},
    setToken: (t) => void tokens.push(t),
    track: () => {},
    send: (e, p) => void sent.push([e, p]),
    close: () => {},
  };
  const present = (...sids: string[]) =>
    peersFn({ peers: sids.map((sid) => ({ sid, kind: 'person', name: sid, role: 'edit', client: 'app', avatarSeed: sid })), viewers: 0 });
  return { sync, sent, tokens, live: () => status('live'), peer: (e: PeerEvent) => peerEvent(e), present };
}

function engineOf(replies: Reply[], opts: { key?: string | null; stored?: boolean; agents?: Array<{ node: string; kind: string; needsYou: boolean }> } = {}) {
  const svc = service(replies);
  const rt = fakeSync();
  const stored: MirrorState | null = opts.stored === false ? null : { projectId: 'P', apiBase: 'https://svc.test', seq: 0, outbox: [], nodes: [] };
  const e = new ShareEngine({
    fetch: svc.fetch,
    base: 'https://svc.test',
    getKey: async () => (opts.key === undefined ? 'ACCT' : opts.key),
    folder,
    store: { load: () => stored, save: () => {} },
    downloads: { text: async () => null, bytes: async () => null },
    ownerName: () => 'Ann Example',
    localAgents: () => opts.agents ?? [],
    sync: () => rt.sync,
  });
  return { e, svc, rt };
}

describe('share engine', () => {
  beforeEach(() => vi.useFakeTimers({ now: NOW }));
  afterEach(() => vi.useRealTimers());

  it.each([
    ['503', [503, {}], 'off', 'Sharing is not switched on at Tovrin yet.', false],
    ['403', [403, {}], 'revoked', 'This canvas is no longer shared with you.', false],
    ['404', [404, {}], 'revoked', 'That shared canvas is not there any more.', false],
    ['500', [500, {}], 'reconnecting', 'Tovrin could not open the shared canvas just now.', true],
    ['no answer', 'offline', 'reconnecting', 'No connection to Tovrin.', true],
  ] as const)('a join answered %s', async (_n, reply, status, notice, retried) => {
    const { e, svc } = engineOf([reply as Reply]);
    await e.start();
    expect(e.getView()).toMatchObject({ status, notice, projectId: 'P' });
    await vi.advanceTimersByTimeAsync(15_000);
    expect(svc.sessions()).toHaveLength(retried ? 2 : 1);
    e.stop();
  });

  it('without an account token it stays off and asks nothing', async () => {
    const { e, svc } = engineOf([], { key: null });
    await e.start();
    expect(e.getView()).toMatchObject({ status: 'off', notice: 'Sign in to Tovrin to open this shared canvas.' });
    expect(svc.calls).toHaveLength(0);
    expect(await e.publish('x')).toEqual({ ok: false, message: 'Sign in to Tovrin first.' });
  });

  it('nothing stored: the view keeps its first values', async () => {
    const { e, svc } = engineOf([], { stored: false });
    await e.start();
    expect(e.getView()).toMatchObject({ status: 'off', projectId: null });
    expect(svc.calls).toHaveLength(0);
  });

  it('goes live, renews two minutes before expiry and hands the new token to the channels', async () => {
    const { e, svc, rt } = engineOf([[200, session()], [200, session({ token: 'S2' })]]);
    await e.start();
    rt.live();
    expect(e.getView()).toMatchObject({ status: 'live', role: 'owner', me: { sid: 'me', userId: 'u1', name: 'Ann' } });
    expect(svc.sessions()[0]).toMatchObject({ body: { projectId: 'P' }, auth: 'Bearer ACCT' });
    await vi.advanceTimersByTimeAsync(479_000);
    expect(svc.sessions()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(svc.sessions()[1]).toMatchObject({ body: { refresh: true }, auth: 'Bearer S1' });
    expect(rt.tokens).toEqual(['S2']);
    e.stop();
  });

  it('a renewal answered 401 opens a new session with the account token; a 403 ends sharing', async () => {
    const { e, svc } = engineOf([[200, session({ expiresAt: new Date(NOW + 90_000).toISOString() })], [401, {}], [403, {}]]);
    await e.start();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(svc.sessions().map((c) => c.auth)).toEqual(['Bearer ACCT', 'Bearer S1', 'Bearer ACCT']);
    expect(e.getView()).toMatchObject({ status: 'revoked', notice: 'This canvas is no longer shared with you.', peers: [] });
  });

  it('cursors go out five a second at most, and only for roles that may point', async () => {
    const { e, rt } = engineOf([[200, session()]]);
    await e.start();
    e.cursor(1.234, 5.678, 'p1');
    e.cursor(2, 2, 'p1');
    e.cursor(3, 3, 'p1');
    await vi.advanceTimersByTimeAsync(200);
    expect(rt.sent.filter(([ev]) => ev === 'cur').map(([, p]) => [p.x, p.y])).toEqual([
      [1.2, 5.7],
      [3, 3],
    ]);
    e.stop();
    const viewer = engineOf([[200, session({ role: 'view' })]]);
    await viewer.e.start();
    viewer.e.cursor(1, 1, 'p1');
    await vi.advanceTimersByTimeAsync(400);
    expect(viewer.rt.sent.filter(([ev]) => ev === 'cur')).toEqual([]);
    viewer.e.stop();
  });

  it('beacons local agents every 5 s and forgets stale remote ones', async () => {
    const { e, rt } = engineOf([[200, session()]], {
      agents: [
        { node: 'n1', kind: 'claude', needsYou: false },
        { node: 'n1', kind: 'codex', needsYou: true },
        { node: 'n2', kind: 'codex', needsYou: true },
      ],
    });
    await e.start();
    const beacons = () => rt.sent.filter(([ev]) => ev === 'agent').map(([, p]) => p);
    expect(beacons()).toEqual([
      { sid: 'me', agentId: 'claude:n1', label: "Claude (Ann's)", by: 'claude', node: 'n1', state: 'working' },
      { sid: 'me', agentId: 'codex:n2', label: "Codex (Ann's)", by: 'codex', node: 'n2', state: 'needs_you' },
    ]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(beacons()).toHaveLength(4);
    rt.peer({ event: 'agent', sid: 'bo', agentId: 'claude:x', label: "Claude (Bo's)", by: 'claude', node: 'x', state: 'working' });
    expect(e.remoteHolds()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(e.remoteHolds()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(e.remoteHolds()).toHaveLength(0);
    e.stop();
  });

  it('following moves to the person: their view, else their pointer; others and stale pointers move nothing', async () => {
    const { e, rt } = engineOf([[200, session()]]);
    await e.start();
    rt.present('bo', 'cy');
    const seen: unknown[] = [];
    e.onFollowView((v) => seen.push(v));
    rt.peer({ event: 'cur', sid: 'bo', x: 10, y: 20, page: 'p1' });
    rt.peer({ event: 'view', sid: 'cy', x: 1, y: 2, zoom: 2, page: 'p2' });
    expect(seen).toEqual([]);
    e.follow('bo');
    rt.peer({ event: 'cur', sid: 'bo', x: 30, y: 40, page: 'p1' });
    rt.peer({ event: 'cur', sid: 'cy', x: 0, y: 0, page: 'p1' });
    rt.peer({ event: 'view', sid: 'bo', x: 5, y: 6, zoom: 0.5 });
    // Once Bo sends views, his pointer no longer moves the camera.
    rt.peer({ event: 'cur', sid: 'bo', x: 99, y: 99, page: 'p1' });
    e.follow('cy');
    expect(seen).toEqual([
      { x: 10, y: 20, zoom: null, page: 'p1' },
      { x: 30, y: 40, zoom: null, page: 'p1' },
      { x: 5, y: 6, zoom: 0.5, page: null },
      { x: 1, y: 2, zoom: 2, page: 'p2' },
    ]);
    expect(rt.sent.filter(([ev]) => ev === 'follow').map(([, p]) => p.target)).toEqual(['bo', 'cy']);
    // Cy leaves: following ends.
    rt.present('bo');
    expect(e.getView().following).toBeNull();
    e.stop();
  });

  it('this view goes out only while someone follows this person, at once to a new follower, five a second at most', async () => {
    const { e, rt } = engineOf([[200, session()]]);
    await e.start();
    rt.present('bo');
    const views = () => rt.sent.filter(([ev]) => ev === 'view').map(([, p]) => p);
    e.viewport(100.04, 50, 1.23456, 'p1');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(views()).toEqual([]);
    rt.peer({ event: 'follow', sid: 'bo', target: 'someone-else' });
    expect(views()).toEqual([]);
    rt.peer({ event: 'follow', sid: 'bo', target: 'me' });
    expect(views()).toEqual([{ sid: 'me', x: 100, y: 50, zoom: 1.235, page: 'p1' }]);
    await vi.advanceTimersByTimeAsync(1_000);
    e.viewport(1, 1, 1, 'p1');
    e.viewport(2, 2, 1, 'p1');
    e.viewport(3, 3, 1, 'p1');
    await vi.advanceTimersByTimeAsync(200);
    expect(views().slice(1).map((v) => v.x)).toEqual([1, 3]);
    rt.peer({ event: 'follow', sid: 'bo', target: null });
    e.viewport(4, 4, 1, 'p1');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(views()).toHaveLength(3);
    e.stop();
  });

  it('stop resets the view and a join still in flight has no effect', async () => {
    const { e } = engineOf([[200, session()]]);
    const started = e.start();
    e.stop();
    await started;
    expect(e.getView()).toMatchObject({ status: 'off', projectId: null, role: null });
  });
});

describe('automatic comment turns', () => {
  beforeEach(() => vi.useFakeTimers({ now: NOW }));
  afterEach(() => vi.useRealTimers());

  const snapshot = (mode: string) => ({
    canvas: { seq: 0, commentTurns: mode },
    layout: { version: 1, pages: [], place: {}, links: [] },
    nodes: [{ id: 'a', meta: { id: 'a', title: 'A', entry: 'index.html' }, comments: [{ id: 'c1', text: 'bigger', author: 'Bo' }], contentRev: 0, key: 'k' }],
    locks: [],
    turns: [{ node: 'a', commentId: 'c1', status: 'queued', requestedRole: 'edit' }],
  });

  it.each([
    ['the service says auto and the owner turned it on here', 'auto', true, 1],
    ['the service says auto but the owner did not turn it on here', 'auto', false, 0],
    ['the owner turned it on here but the service asks first', 'ask', true, 0],
  ] as const)('%s: runs %#', async (_n, mode, here, runs) => {
    const ran: string[] = [];
    const turnCalls: unknown[] = [];
    const fetch: FetchLike = async (url, init) => {
      const path = url.replace('https://svc.test/api/rudeze/share/', '');
      if (path === 'session') return new Response(JSON.stringify(session()), { status: 200 });
      if (path === 'canvas') return new Response(JSON.stringify(snapshot(mode)), { status: 200 });
      if (path.startsWith('turns/')) turnCalls.push(JSON.parse(String(init?.body)));
      return new Response('{}', { status: 200 });
    };
    const e = new ShareEngine({
      fetch,
      base: 'https://svc.test',
      getKey: async () => 'ACCT',
      folder: { ...folder, read: async () => ({ layout: { version: 1, pages: [], place: {}, links: [] }, nodes: [{ id: 'a', meta: { id: 'a', title: 'A', entry: 'index.html' } as never, comments: [], annotations: null }] }) },
      store: { load: () => ({ projectId: 'P', apiBase: 'https://svc.test', seq: 0, outbox: [], nodes: ['a'] }), save: () => {} },
      downloads: { text: async () => null, bytes: async () => null },
      ownerName: () => 'Ann',
      runner: async (r) => {
        ran.push(r.commentId);
        return 'done';
      },
      localAuto: (id) => here && id === 'P',
    });
    await e.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(e.getView().pendingTurns.map((t) => t.commentId)).toEqual(['c1']);
    expect(ran).toHaveLength(runs);
    expect(turnCalls.length > 0).toBe(runs > 0);
    e.stop();
  });
});
