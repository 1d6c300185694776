import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LockManager } from './locks';
import { agentLabel, ownPresence, peersFromPresence, readPeerEvent, throttle } from './peers';
import { readSession, renewalDelay, sessionResult, shareClient, sharePath, type Answer, type ShareClient } from './shareApi';

const SESSION = {
  token: 'st',
  expiresAt: '2026-01-01T00:10:00.000Z',
  role: 'edit',
  projectId: 'p1',
  sid: 's1',
  realtime: { url: 'wss://rt.test', key: 'k', topics: { data: 'tzp:s:p1', people: 'tzp:t:p1' } },
};

describe('session answers', () => {
  it.each([
    [200, SESSION, { ok: true }],
    [200, { ...SESSION, role: 'admin' }, { ok: false, reason: 'error', message: 'Tovrin answered with a session this app can not read.' }],
    [200, { ...SESSION, token: '' }, { ok: false, reason: 'error' }],
    [200, { ...SESSION, realtime: { ...SESSION.realtime, topics: { data: 'x:p1', people: 'tzp:t:p1' } } }, { ok: false, reason: 'error' }],
    [200, { ...SESSION, realtime: { ...SESSION.realtime, topics: { data: 'tzp:s:p1', people: 'tzp:s:p1' } } }, { ok: false, reason: 'error' }],
    [401, {}, { ok: false, reason: 'signed-out', message: 'Sign in to Tovrin again to share.' }],
    [403, {}, { ok: false, reason: 'revoked', message: 'This canvas is no longer shared with you.' }],
    [404, {}, { ok: false, reason: 'unavailable', message: 'That shared canvas is not there any more.' }],
    [503, {}, { ok: false, reason: 'not-ready', message: 'Sharing is not switched on at Tovrin yet.' }],
    [500, {}, { ok: false, reason: 'error', message: 'Tovrin could not open the shared canvas just now.' }],
    [null, {}, { ok: false, reason: 'offline', message: 'No connection to Tovrin.' }],
  ] as const)('%s %j', (status, body, want) => expect(sessionResult(status, body)).toMatchObject(want));

  it('fills the optional fields', () => {
    expect(readSession({ ...SESSION, name: '', userId: '' })).toMatchObject({ name: 'You', userId: null });
    expect(readSession({ ...SESSION, name: 'Ann', userId: 'u1' })).toMatchObject({ name: 'Ann', userId: 'u1' });
  });
});

describe('renewal timing', () => {
  const now = Date.parse('2026-01-01T00:00:00.000Z');
  it.each([
    ['expiring in 90 s', 90_000, 5_000],
    ['expiring in 10 minutes', 600_000, 480_000],
    ['already expired', -1000, 5_000],
    ['expiring in exactly 2 min 5 s', 125_000, 5_000],
  ])('%s', (_n, inMs, delay) => expect(renewalDelay(new Date(now + inMs).toISOString(), now)).toBe(delay));
  it('an unreadable time renews soon', () => expect(renewalDelay('soon', now)).toBe(5_000));
});

describe('share client', () => {
  function recorder(status = 200, body: unknown = { ok: true }) {
    const calls: Array<{ url: string; init: RequestInit }> = [];
    const fetch = async (url: string, init?: RequestInit) => {
      calls.push({ url, init: init ?? {} });
      return new Response(JSON.stringify(body), { status });
    };
    return { calls, fetch };
  }

  it('encodes data segments and queries', () => {
    expect(sharePath('https://a.test', ['nodes', 'a/b', 'files'], { file: 'assets/x y.png', more: '1' })).toBe(
      'https://a.test/api/rudeze/share/nodes/a%2Fb/files?file=assets%2Fx+y.png&more=1',
    );
  });

  it('owner calls carry the account token; without one they answer 401 and send nothing', async () => {
    const r = recorder();
    const withKey = shareClient({ fetch: r.fetch, base: 'https://a.test', getKey: async () => 'acct' });
    expect(await withKey.owner(['canvases'], { json: { name: 'x' } })).toEqual({ status: 200, body: { ok: true } });
    expect(r.calls[0]!.init.method).toBe('POST');
    expect((r.calls[0]!.init.headers as Record<string, string>).authorization).toBe('Bearer acct');
    const without = shareClient({ fetch: r.fetch, base: 'https://a.test', getKey: async () => null });
    expect(await without.owner(['canvases'])).toEqual({ status: 401, body: { message: 'Sign in to Tovrin first.' } });
    expect(r.calls).toHaveLength(1);
  });

  it.each([
    ['GET without a body', {}, 'GET', undefined],
    ['POST with JSON', { json: { a: 1 } }, 'POST', 'application/json'],
    ['POST with raw bytes', { raw: new Uint8Array([1, 2]) }, 'POST', 'application/octet-stream'],
    ['DELETE when asked', { method: 'DELETE' as const }, 'DELETE', undefined],
  ])('session calls: %s', async (_n, opts, method, type) => {
    const r = recorder();
    const c = shareClient({ fetch: r.fetch, base: 'http://127.0.0.1:9', getKey: async () => null, sessionToken: () => 'sess' });
    await c.share(['x'], opts);
    const h = r.calls[0]!.init.headers as Record<string, string>;
    expect([r.calls[0]!.init.method, h['content-type'], h.authorization]).toEqual([method, type, 'Bearer sess']);
  });

  it.each([
    ['plain http elsewhere', 'http://share.example'],
    ['a look-alike of localhost', 'http://localhost.evil.example'],
  ])('never sends a credential over %s', async (_n, base) => {
    const r = recorder();
    const c = shareClient({ fetch: r.fetch, base, getKey: async () => 'acct' });
    expect((await c.owner(['canvases'])).status).toBe(0);
    expect(r.calls).toHaveLength(0);
  });

  it('a reply that is not a JSON object reads as an empty body; a network failure as no answer', async () => {
    const arr = shareClient({ fetch: async () => new Response('[1]', { status: 200 }), base: 'https://a.test', getKey: async () => 'k' });
    expect(await arr.owner(['x'])).toEqual({ status: 200, body: {} });
    const down = shareClient({ fetch: async () => Promise.reject(new TypeError('down')), base: 'https://a.test', getKey: async () => 'k' });
    expect(await down.owner(['x'])).toEqual({ status: 0, body: {} });
  });
});

describe('peer events', () => {
  const sid = 'p'.repeat(40);
  it.each([
    ['cur', { sid, x: 1, y: 2, page: 'p'.repeat(50) }, { event: 'cur', sid, x: 1, y: 2, page: 'p'.repeat(40) }],
    ['cur', { sid: 'p'.repeat(41), x: 1, y: 2, page: 'a' }, null],
    ['cur', { sid, x: Infinity, y: 2, page: 'a' }, null],
    ['cur', { sid, x: 1, y: 2 }, null],
    ['sel', { sid, nodes: [...Array.from({ length: 60 }, (_, i) => `n${i}`)] }, { event: 'sel', sid, nodes: Array.from({ length: 50 }, (_, i) => `n${i}`) }],
    ['sel', { sid, nodes: ['a', 3, null, 'b'] }, { event: 'sel', sid, nodes: ['a', 'b'] }],
    ['sel', { sid, nodes: 'a' }, null],
    ['view', { sid, x: 1, y: 2, zoom: 0.5 }, { event: 'view', sid, x: 1, y: 2, zoom: 0.5 }],
    ['view', { sid, x: 1, y: 2, zoom: '1' }, null],
    ['view', { sid, x: 1, y: 2, zoom: 0 }, null],
    ['view', { sid, x: 1, y: 2, zoom: 2, page: 'p'.repeat(50) }, { event: 'view', sid, x: 1, y: 2, zoom: 2, page: 'p'.repeat(40) }],
    ['follow', { sid, target: null }, { event: 'follow', sid, target: null }],
    ['follow', { sid, target: 4 }, null],
    ['agent', { sid, agentId: 'a'.repeat(70), label: 'L', by: 'gemini', node: 'n', state: 'odd' }, { event: 'agent', sid, agentId: 'a'.repeat(64), label: 'L', by: 'agent', node: 'n', state: 'working' }],
    ['agent', { sid, agentId: 'a', label: 'L', by: 'codex', node: 'n', state: 'needs_you' }, { event: 'agent', sid, agentId: 'a', label: 'L', by: 'codex', node: 'n', state: 'needs_you' }],
    ['agent', { sid, agentId: 'a', by: 'codex', node: 'n' }, null],
    ['other', { sid }, null],
    ['cur', 'nonsense', null],
  ])('%s %j', (event, payload, want) => expect(readPeerEvent(event, payload)).toEqual(want));

  it('presence: last record per key, own sid skipped, viewers counted, persons sorted by name then sid', () => {
    const rec = (sid: string, name: string, kind = 'person') => ({ sid, name, kind, role: 'edit', avatarSeed: sid, client: 'app' });
    const { peers, viewers } = peersFromPresence(
      {
        a: [rec('s9', 'Old'), rec('s9', 'Zed')],
        b: [rec('s2', 'Bea')],
        c: [rec('s1', 'Bea')],
        d: [rec('me', 'Me')],
        e: [rec('v1', 'Viewer', 'viewer'), rec('v1', 'Viewer', 'viewer')],
        f: [{ sid: 'bad', name: 'No seed', kind: 'person', role: 'edit' }],
        g: [rec('s5', 'Role', 'person'), { ...rec('s5', 'Role'), role: 'god' }],
      },
      'me',
    );
    expect(peers.map((p) => `${p.name}/${p.sid}`)).toEqual(['Bea/s1', 'Bea/s2', 'Zed/s9']);
    expect(viewers).toBe(1);
    expect(peers[0]!.client).toBe('app');
  });

  it('own presence and agent labels', () => {
    expect(ownPresence({ sid: 's', userId: null, name: 'You', role: 'view' })).toEqual({ sid: 's', kind: 'viewer', name: 'You', role: 'view', client: 'app', avatarSeed: 's' });
    expect(ownPresence({ sid: 's', userId: 'u', name: 'Ann', role: 'owner' })).toMatchObject({ kind: 'person', userId: 'u', avatarSeed: 'u' });
    expect(agentLabel('claude', '  Ann Example ')).toBe("Claude (Ann's)");
    expect(agentLabel('codex', '')).toBe("Codex (your's)");
    expect(agentLabel('gemini', 'Bo')).toBe("An agent (Bo's)");
  });
});

describe('timers', () => {
  beforeEach(() => vi.useFakeTimers({ now: Date.parse('2026-01-01T00:00:00Z') }));
  afterEach(() => vi.useRealTimers());

  it('cursor throttle: five per second, the last held call sent when the window ends', () => {
    const sent: number[] = [];
    const t = throttle((x: number) => sent.push(x), 200);
    t.call(1);
    t.call(2);
    t.call(3);
    expect(sent).toEqual([1]);
    vi.advanceTimersByTime(200);
    expect(sent).toEqual([1, 3]);
    vi.advanceTimersByTime(400);
    t.call(4);
    expect(sent).toEqual([1, 3, 4]);
  });

  function lockService(answers: Record<string, Answer | ((body: Record<string, unknown>) => Answer)>) {
    const calls: Array<Record<string, unknown>> = [];
    const client: ShareClient = {
      base: 'https://a.test',
      owner: async () => ({ status: 500, body: {} }),
      share: async (_seg, opts) => {
        const body = opts?.json as Record<string, unknown>;
        calls.push(body);
        const a = answers[String(body.action)];
        return typeof a === 'function' ? a(body) : (a ?? { status: 200, body: {} });
      },
    };
    return { client, calls };
  }
  const actions = (calls: Array<Record<string, unknown>>) => calls.map((c) => c.action);

  it('an unused lock goes after 10 s idle; a pinned one is renewed every 20 s until unpinned', async () => {
    const svc = lockService({ take: { status: 200, body: { token: 'T', label: 'Ann' } } });
    const m = new LockManager(svc.client);
    expect(await m.take('a')).toEqual({ ok: true, token: 'T', label: 'Ann' });
    await vi.advanceTimersByTimeAsync(9_000);
    m.touch('a');
    await vi.advanceTimersByTimeAsync(9_000);
    expect(m.holds('a')).toBe(true);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(m.holds('a')).toBe(false);
    expect(actions(svc.calls)).toEqual(['take', 'release']);

    await m.take('b', { pinned: true });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(m.holds('b')).toBe(true);
    expect(actions(svc.calls).filter((x) => x === 'renew')).toHaveLength(3);
    m.unpin('b');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(m.holds('b')).toBe(false);
  });

  it('a renewal answered 409 drops the lock; taking a held node reuses its token', async () => {
    const svc = lockService({ take: { status: 200, body: { token: 'T', label: 'Ann' } }, renew: { status: 409, body: {} } });
    const m = new LockManager(svc.client);
    await m.take('a', { pinned: true });
    expect(await m.take('a')).toMatchObject({ token: 'T' });
    expect(actions(svc.calls)).toEqual(['take']);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(m.holds('a')).toBe(false);
    expect(actions(svc.calls)).toEqual(['take', 'renew']);
  });

  it.each([
    ['held by someone', { status: 409, body: { holder: 'Bo' } }, { ok: false, label: 'Bo' }],
    ['held by nobody named', { status: 409, body: {} }, { ok: false, label: 'Someone' }],
    ['no connection', { status: 0, body: {} }, { ok: false, label: null, error: 'No connection to Tovrin.' }],
    ['a service failure', { status: 500, body: { message: 'Busy.' } }, { ok: false, label: null, error: 'Busy.' }],
    ['a grant without a token', { status: 200, body: { label: 'x' } }, { ok: false, label: null, error: 'Tovrin could not give this node just now.' }],
  ])('a refused take: %s', async (_n, answer, want) => {
    const m = new LockManager(lockService({ take: answer }).client);
    expect(await m.take('a')).toEqual(want);
    expect(m.holds('a')).toBe(false);
  });

  it('an agent lock names itself; remote locks guard until they expire', async () => {
    const svc = lockService({ take: { status: 200, body: { token: 'T', label: 'Claude' } } });
    const m = new LockManager(svc.client);
    await m.take('z', { agent: { label: "Claude (Ann's)" } });
    expect(svc.calls[0]).toEqual({ action: 'take', node: 'z', kind: 'agent', agentId: 'app', label: "Claude (Ann's)" });
    m.seed([{ node: 'a', holderKind: 'person', label: 'Bo', until: '2026-01-01T00:00:30Z' }, { node: 'junk' }]);
    expect([...m.active().keys()]).toEqual(['a']);
    expect(m.guard('a')).toEqual({ ok: false, label: 'Bo' });
    expect(m.guard('z')).toEqual({ ok: true });
    await vi.advanceTimersByTimeAsync(31_000);
    expect(m.guard('a')).toEqual({ ok: true });
    m.apply({ node: 'b', holderKind: 'person', label: 'Cy', until: '2026-01-01T01:00:00Z' });
    expect(m.guard('b')).toEqual({ ok: false, label: 'Cy' });
    m.apply({ node: 'b', label: null });
    expect(m.guard('b')).toEqual({ ok: true });
    m.stop();
  });
});
