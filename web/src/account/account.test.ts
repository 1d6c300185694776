import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AccountError,
  accountCall,
  authorised,
  errorText,
  normaliseBase,
  onSignIn,
  readDeviceCode,
  readPoll,
  readUser,
  safeForToken,
  signIn,
  signOut,
  TOKEN_SECRET,
  type AccountDeps,
  type FetchLike,
} from './account';

interface Call {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

/** A scripted service: each answer in turn (a status and body, or a thrown network error). */
type Answer = readonly [number, unknown] | 'offline';
function service(list: ReadonlyArray<Answer>) {
  const answers = [...list];
  const calls: Call[] = [];
  const fetch: FetchLike = async (url, init) => {
    calls.push({
      url,
      method: init?.method ?? 'GET',
      headers: (init?.headers ?? {}) as Record<string, string>,
      body: typeof init?.body === 'string' ? JSON.parse(init.body) : undefined,
    });
    const a = answers.shift() ?? 'offline';
    if (a === 'offline') throw new TypeError('Failed to fetch');
    return new Response(JSON.stringify(a[1]), { status: a[0] });
  };
  return { fetch, calls };
}

function secrets(token: string | null = null) {
  const box = { token };
  return {
    box,
    getSecret: async (k: string) => (k === TOKEN_SECRET ? box.token : null),
    setSecret: async (k: string, v: string | null) => {
      if (k === TOKEN_SECRET) box.token = v;
    },
  };
}

const BASE = 'https://acct.example.test';
const deps = (fetch: FetchLike, s = secrets(), base = BASE): AccountDeps => ({ fetch, base, secrets: s });

describe('addresses', () => {
  it.each([
    ['', 'https://tovrin.app'],
    ['   ', 'https://tovrin.app'],
    [' https://a.test/// ', 'https://a.test'],
    ['http://127.0.0.1:4000/', 'http://127.0.0.1:4000'],
  ])('base %j is %s', (setting, base) => expect(normaliseBase(setting)).toBe(base));

  it.each([
    ['https://a.example', true],
    ['http://localhost:3000/x', true],
    ['http://127.0.0.1:9/', true],
    ['http://[::1]:9/', true],
    ['http://localhost.evil.example/', false],
    ['http://127.0.0.1.evil.example/', false],
    ['http://a.example/', false],
    ['javascript:alert(1)', false],
    ['not a url', false],
  ])('a token may go to %s: %s', (url, ok) => expect(safeForToken(url)).toBe(ok));
});

describe('device code reply', () => {
  const good = { deviceCode: 'd', userCode: 'ABCD-EFGH', verificationUriComplete: 'https://a.test/ok?c=1', expiresIn: 600, interval: 5 };
  it.each([
    ['complete', good, true],
    ['loopback http page', { ...good, verificationUriComplete: 'http://localhost:4000/a' }, true],
    ['http page elsewhere', { ...good, verificationUriComplete: 'http://evil.test/a' }, false],
    ['http page on a look-alike host', { ...good, verificationUriComplete: 'http://localhost.evil.test/a' }, false],
    ['no user code', { ...good, userCode: '' }, false],
    ['interval not a number', { ...good, interval: '5' }, false],
    ['expiry not finite', { ...good, expiresIn: null }, false],
  ])('%s', (_n, body, ok) => expect(readDeviceCode(body) !== null).toBe(ok));
});

describe('poll answers', () => {
  it.each([
    [429, {}, { kind: 'pending', slowDown: true }],
    [400, { code: 'authorization_pending' }, { kind: 'pending' }],
    [400, { code: 'slow_down' }, { kind: 'pending', slowDown: true }],
    [200, { token: 't1', scope: 'rudeze' }, { kind: 'approved', token: 't1' }],
    [200, { token: 't1', scope: 'cli' }, { kind: 'stopped', code: 'wrong_key', message: 'That sign-in is not for Tovrin. Start again.' }],
    [200, {}, { kind: 'stopped', code: 'bad_reply', message: 'acct.test sent an unexpected reply. Start again.' }],
    [400, { code: 'access_denied' }, { kind: 'stopped', code: 'access_denied', message: 'The sign-in was cancelled in the browser.' }],
    [400, { code: 'expired_token' }, { kind: 'stopped', code: 'expired_token', message: 'That code expired. Start again.' }],
    [400, { code: 'already_used' }, { kind: 'stopped', code: 'already_used', message: 'That code was already used. Start again.' }],
    [400, { code: 'invalid_device_code' }, { kind: 'stopped', code: 'invalid_device_code', message: 'That sign-in did not work. Start again.' }],
    [400, { code: 'odd', message: 'Odd thing.' }, { kind: 'stopped', code: 'odd', message: 'Odd thing.' }],
    [400, { code: 'odd' }, { kind: 'stopped', code: 'odd', message: 'Sign-in failed. Start again.' }],
    [500, { message: 'Down.' }, { kind: 'stopped', code: 'failed', message: 'Down.' }],
    [500, 'not json', { kind: 'stopped', code: 'failed', message: 'Sign-in failed. Start again.' }],
  ])('%i %j', (status, body, result) => expect(readPoll(status, body, 'acct.test')).toEqual(result));
});

describe('account reply', () => {
  it.each([
    [{ user: { id: 'u', email: 'e@x', name: 'Ann', picture: 'https://p/a.png' } }, { id: 'u', email: 'e@x', name: 'Ann', picture: 'https://p/a.png' }],
    [{ user: { id: 'u', email: 'e@x', name: 'Ann', picture: '', profilePictureUrl: 'https://p/b.png' } }, { id: 'u', email: 'e@x', name: 'Ann', picture: 'https://p/b.png' }],
    [{ user: { id: 'u', email: 'e@x', name: 'Ann', profile_picture_url: 'http://p/c.png' } }, { id: 'u', email: 'e@x', name: 'Ann', picture: null }],
    [{ user: { id: 'u', email: 'e@x' } }, null],
    [{}, null],
  ])('%j', (body, user) => expect(readUser(body)).toEqual(user));
});

describe('error text', () => {
  it.each([
    [new AccountError('x', 'Own words.'), 'Own words.'],
    [new Error('boom'), 'Something went wrong. Check your connection and try again. (boom)'],
    [new Error('y'.repeat(200)), `Something went wrong. Check your connection and try again. (${'y'.repeat(160)})`],
    [null, 'Something went wrong. Check your connection and try again.'],
  ])('%s', (err, text) => expect(errorText(err)).toBe(text));
});

describe('sign in', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const code = (over: object = {}) => [200, { deviceCode: 'dev', userCode: 'AB-CD', verificationUriComplete: 'https://a.test/v', expiresIn: 60, interval: 0, ...over }] as [number, unknown];

  it('polls until approved, keeps the token in the secret store and tells the listeners', async () => {
    const svc = service([code(), [400, { code: 'authorization_pending' }], [429, {}], [200, { token: 'tok', scope: 'rudeze' }]]);
    const s = secrets();
    const heard = vi.fn();
    const off = onSignIn(heard);
    const opened: string[] = [];
    const shown: string[] = [];
    const done = signIn(deps(svc.fetch, s), { onCode: (c) => shown.push(c.userCode), openUrl: async (u) => void opened.push(u), now: () => Date.now() });
    // interval 0 is polled every second; the 429 adds five seconds before the next poll
    await vi.advanceTimersByTimeAsync(1000);
    expect(svc.calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(svc.calls).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(5000);
    expect(svc.calls).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    off();
    expect(svc.calls[0]).toMatchObject({ url: `${BASE}/api/v1/device`, method: 'POST', body: { clientName: 'Tovrin on your computer', purpose: 'rudeze' } });
    expect(svc.calls[1]).toMatchObject({ url: `${BASE}/api/v1/device/token`, body: { deviceCode: 'dev' } });
    expect(shown).toEqual(['AB-CD']);
    expect(opened).toEqual(['https://a.test/v']);
    expect(s.box.token).toBe('tok');
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a key for another scope', [200, { token: 'x', scope: 'cli' }], 'wrong_key'],
    ['a denial', [400, { code: 'access_denied' }], 'access_denied'],
  ] as const)('stops on %s and stores nothing', async (_n, answer, codeWanted) => {
    const svc = service([code({ interval: 1 }), answer]);
    const s = secrets();
    const done = signIn(deps(svc.fetch, s), { onCode: () => {}, openUrl: async () => {} }).catch((e: AccountError) => e);
    await vi.advanceTimersByTimeAsync(1000);
    expect((await done as AccountError).code).toBe(codeWanted);
    expect(s.box.token).toBeNull();
  });

  it('expires when the deadline passes', async () => {
    const svc = service([code({ expiresIn: 3, interval: 1 }), [400, { code: 'authorization_pending' }], [400, { code: 'authorization_pending' }], [400, { code: 'authorization_pending' }]]);
    const done = signIn(deps(svc.fetch), { onCode: () => {}, openUrl: async () => {}, now: () => Date.now() }).catch((e: AccountError) => e);
    await vi.advanceTimersByTimeAsync(4000);
    expect((await done as AccountError).code).toBe('expired');
  });

  it('cancelling ends the wait at once', async () => {
    const svc = service([code({ interval: 30 })]);
    const ctl = new AbortController();
    const done = signIn(deps(svc.fetch), { onCode: () => ctl.abort(), openUrl: async () => {}, signal: ctl.signal }).catch((e: AccountError) => e);
    const err = (await done) as AccountError;
    expect([err.code, err.message]).toEqual(['cancelled', 'Sign-in was cancelled.']);
    expect(svc.calls).toHaveLength(1);
  });

  it.each([
    ['an approval page on a plain http host', [code({ verificationUriComplete: 'http://evil.test/v' })], 'start_failed', 'Could not start sign-in. Check your connection and try again.'],
    ['a refusal with words', [[503, { message: 'Closed today.' }]], 'start_failed', 'Closed today.'],
    ['no connection', ['offline'], 'start_failed', 'Could not start sign-in. Check your connection and try again.'],
  ] as const)('refuses to start on %s', async (_n, answers, c, message) => {
    const svc = service(answers);
    const err = (await signIn(deps(svc.fetch), { onCode: () => {}, openUrl: async () => {} }).catch((e) => e)) as AccountError;
    expect([err.code, err.message]).toEqual([c, message]);
  });

  it('never starts against a plain http service that is not this computer', async () => {
    const svc = service([code()]);
    const err = (await signIn(deps(svc.fetch, secrets(), 'http://localhost.evil.example'), { onCode: () => {}, openUrl: async () => {} }).catch((e) => e)) as AccountError;
    expect(err.code).toBe('insecure');
    expect(svc.calls).toHaveLength(0);
  });
});

describe('authorised calls, account and sign-out', () => {
  it('sends the bearer token and answers the JSON', async () => {
    const svc = service([[200, { ok: 1 }]]);
    expect(await authorised(deps(svc.fetch, secrets('tok')), '/api/x', 'POST')).toEqual({ ok: 1 });
    expect(svc.calls[0]).toMatchObject({ method: 'POST', headers: { authorization: 'Bearer tok', 'content-type': 'application/json' }, body: {} });
  });

  it.each([
    ['no token', null, [], 'signed_out', 'Sign in first.'],
    ['a refusal with a code', 'tok', [[403, { code: 'nope', message: 'Not yours.' }]], 'nope', 'Not yours.'],
    ['a refusal with an error field', 'tok', [[500, { error: 'Broken.' }]], 'failed', 'Broken.'],
    ['a bare refusal', 'tok', [[500, {}]], 'failed', 'Something went wrong. Try again.'],
  ] as const)('fails on %s', async (_n, token, answers, c, message) => {
    const svc = service(answers);
    const err = (await authorised(deps(svc.fetch, secrets(token)), '/api/x').catch((e) => e)) as AccountError;
    expect([err.code, err.message]).toEqual([c, message]);
  });

  it('a 401 forgets the token and answers that nobody is signed in', async () => {
    const svc = service([[401, {}]]);
    const s = secrets('old');
    const heard = vi.fn();
    const off = onSignIn(heard);
    expect(await accountCall(deps(svc.fetch, s))).toBeNull();
    off();
    expect(s.box.token).toBeNull();
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('asks nothing without a token and reads the person with one', async () => {
    const none = service([]);
    expect(await accountCall(deps(none.fetch))).toBeNull();
    expect(none.calls).toHaveLength(0);
    const svc = service([[200, { user: { id: 'u1', email: 'ann@x.test', name: 'Ann' } }], [200, { user: { id: 'u1' } }]]);
    expect(await accountCall(deps(svc.fetch, secrets('t')))).toMatchObject({ name: 'Ann' });
    expect(svc.calls[0]!.url).toBe(`${BASE}/api/rudeze/me`);
    await expect(accountCall(deps(svc.fetch, secrets('t')))).rejects.toThrow('acct.example.test sent an unexpected reply.');
  });

  it.each([
    ['accepted', [[200, {}]], true],
    ['refused', [[500, {}]], false],
    ['without a connection', ['offline'], false],
  ] as const)('sign-out %s still clears the token', async (_n, answers, accepted) => {
    const svc = service(answers);
    const s = secrets('tok');
    expect(await signOut(deps(svc.fetch, s))).toBe(accepted);
    expect(s.box.token).toBeNull();
    expect(svc.calls[0]).toMatchObject({ url: `${BASE}/api/v1/keys/current`, method: 'DELETE', headers: { authorization: 'Bearer tok' } });
  });
});
