// The account service client: device-code sign-in, the signed-in person, sign-out and the
// authorised calls every sharing request builds on. The token lives only in the host's secret
// store under "tovrin.token"; it is never logged, shown or written anywhere else, and it is only
// ever sent over https, or over plain http to this computer's loopback address.

import { readKey } from '../lib/storage';

export const TOKEN_SECRET = 'tovrin.token';
/** Local storage key of the account service's base address; empty means the built-in one. */
export const BASE_KEY = 'tovrin.account.base';
export const DEFAULT_BASE = 'https://tovrin.app';

export const CLIENT_NAME = 'Tovrin on your computer';

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

/** Where the token is kept: the host's named secrets. */
export interface TokenStore {
  getSecret(key: string): Promise<string | null>;
  setSecret(key: string, value: string | null): Promise<void>;
}

export class AccountError extends Error {
  readonly code: string;
  constructor(code: string, message: string) {
    super(message);
    this.name = 'AccountError';
    this.code = code;
  }
}

export interface DeviceCode {
  deviceCode: string;
  userCode: string;
  verificationUriComplete: string;
  expiresIn: number;
  interval: number;
}

export interface AccountUser {
  id: string;
  email: string;
  name: string;
  picture: string | null;
}

export type PollResult =
  | { kind: 'pending'; slowDown?: boolean }
  | { kind: 'approved'; token: string }
  | { kind: 'stopped'; code: string; message: string };

// ---- addresses ----

/** The base address from the setting: trimmed, without trailing "/", the default when empty. */
export function normaliseBase(setting: string | null | undefined): string {
  const t = (setting ?? '').trim().replace(/\/+$/, '');
  return t || DEFAULT_BASE;
}

export function accountBase(): string {
  return normaliseBase(readKey(BASE_KEY));
}

const LOOPBACK = new Set(['localhost', '127.0.0.1', '[::1]']);

function parse(url: string): URL | null {
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

/** Whether a credential may travel to this address: https anywhere, http only to loopback. */
export function safeForToken(url: string): boolean {
  const u = parse(url);
  if (!u) return false;
  if (u.protocol === 'https:') return true;
  return u.protocol === 'http:' && LOOPBACK.has(u.hostname.toLowerCase());
}

/** The host name shown in messages that name the account service. */
export function serviceHost(base: string): string {
  return parse(base)?.hostname || base;
}

// ---- replies ----

function text(v: unknown): string | null {
  return typeof v === 'string' && v.length > 0 ? v : null;
}

function num(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

function obj(v: unknown): Record<string, unknown> {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

/** The start call's reply, or null when a field is missing or the approval page is not safe to open. */
export function readDeviceCode(body: unknown): DeviceCode | null {
  const b = obj(body);
  const deviceCode = text(b.deviceCode);
  const userCode = text(b.userCode);
  const verificationUriComplete = text(b.verificationUriComplete);
  const expiresIn = num(b.expiresIn);
  const interval = num(b.interval);
  if (!deviceCode || !userCode || !verificationUriComplete || expiresIn === null || interval === null) return null;
  if (!safeForToken(verificationUriComplete)) return null;
  return { deviceCode, userCode, verificationUriComplete, expiresIn, interval };
}

const STOP_MESSAGES: Record<string, string> = {
  access_denied: 'The sign-in was cancelled in the browser.',
  expired_token: 'That code expired. Start again.',
  already_used: 'That code was already used. Start again.',
  invalid_device_code: 'That sign-in did not work. Start again.',
};

/** What one poll answer means. `host` names the service in the unexpected-reply message. */
export function readPoll(status: number, body: unknown, host: string): PollResult {
  const b = obj(body);
  if (status === 429) return { kind: 'pending', slowDown: true };
  if (status >= 200 && status < 300) {
    const token = text(b.token);
    if (!token) return { kind: 'stopped', code: 'bad_reply', message: `${host} sent an unexpected reply. Start again.` };
    if (b.scope !== 'rudeze') return { kind: 'stopped', code: 'wrong_key', message: 'That sign-in is not for Tovrin. Start again.' };
    return { kind: 'approved', token };
  }
  const code = text(b.code);
  if (code === 'authorization_pending') return { kind: 'pending' };
  if (code === 'slow_down') return { kind: 'pending', slowDown: true };
  if (code && STOP_MESSAGES[code]) return { kind: 'stopped', code, message: STOP_MESSAGES[code]! };
  return { kind: 'stopped', code: code ?? 'failed', message: text(b.message) ?? 'Sign-in failed. Start again.' };
}

/** The signed-in person from the account call's reply, or null when it is not readable. */
export function readUser(body: unknown): AccountUser | null {
  const u = obj(obj(body).user);
  const id = text(u.id);
  const email = text(u.email);
  const name = text(u.name);
  if (!id || !email || !name) return null;
  const picture = [u.picture, u.profilePictureUrl, u.profile_picture_url].map(text).find((p) => p) ?? null;
  return { id, email, name, picture: picture && picture.startsWith('https://') ? picture : null };
}

/** The sentence shown for a failure. */
export function errorText(err: unknown): string {
  if (err instanceof AccountError) return err.message;
  const own = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  const base = 'Something went wrong. Check your connection and try again.';
  return own ? `${base} (${own.slice(0, 160)})` : base;
}

// ---- listeners ----

const listeners = new Set<() => void>();

/** Called after every sign-in, sign-out and token the service refused; answers the unsubscribe. */
export function onSignIn(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function tell(): void {
  for (const fn of [...listeners]) {
    try {
      fn();
    } catch {
      // one listener's failure does not stop the others
    }
  }
}

// ---- calls ----

export interface AccountDeps {
  fetch: FetchLike;
  base: string;
  secrets: TokenStore;
}

async function json(res: Response): Promise<unknown> {
  try {
    return await res.json();
  } catch {
    return {};
  }
}

function cancelled(): AccountError {
  return new AccountError('cancelled', 'Sign-in was cancelled.');
}

/** Waits `ms`, ending at once with "cancelled" when the signal aborts. */
export function wait(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(cancelled());
    const t = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(t);
      reject(cancelled());
    };
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

function refuseInsecure(base: string): void {
  if (!safeForToken(base)) {
    throw new AccountError('insecure', 'The account service address must start with https://.');
  }
}

export async function startDevice(deps: AccountDeps, signal?: AbortSignal): Promise<DeviceCode> {
  refuseInsecure(deps.base);
  let res: Response;
  try {
    res = await deps.fetch(`${deps.base}/api/v1/device`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ clientName: CLIENT_NAME, purpose: 'rudeze' }),
      signal,
    });
  } catch {
    if (signal?.aborted) throw cancelled();
    throw new AccountError('start_failed', 'Could not start sign-in. Check your connection and try again.');
  }
  const body = await json(res);
  const code = res.ok ? readDeviceCode(body) : null;
  if (!code) {
    throw new AccountError('start_failed', text(obj(body).message) ?? 'Could not start sign-in. Check your connection and try again.');
  }
  return code;
}

export async function poll(deps: AccountDeps, deviceCode: string, signal?: AbortSignal): Promise<PollResult> {
  let res: Response;
  try {
    res = await deps.fetch(`${deps.base}/api/v1/device/token`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ deviceCode }),
      signal,
    });
  } catch {
    if (signal?.aborted) throw cancelled();
    // A poll that did not get through is tried again at the next interval.
    return { kind: 'pending' };
  }
  return readPoll(res.status, await json(res), serviceHost(deps.base));
}

/** Extra seconds per interval after the service asked us to slow down. */
export const SLOW_DOWN_STEP = 5;

export interface SignInOptions {
  onCode: (code: DeviceCode) => void;
  openUrl: (url: string) => Promise<void>;
  signal?: AbortSignal;
  now?: () => number;
}

/** The whole device-code flow; stores the token and tells the listeners on success. */
export async function signIn(deps: AccountDeps, opts: SignInOptions): Promise<void> {
  const now = opts.now ?? Date.now;
  const code = await startDevice(deps, opts.signal);
  opts.onCode(code);
  opts.openUrl(code.verificationUriComplete).catch(() => {});
  const deadline = now() + code.expiresIn * 1000;
  let interval = Math.max(1, code.interval);
  while (now() < deadline) {
    await wait(interval * 1000, opts.signal);
    const r = await poll(deps, code.deviceCode, opts.signal);
    if (r.kind === 'pending') {
      if (r.slowDown) interval += SLOW_DOWN_STEP;
      continue;
    }
    if (r.kind === 'stopped') throw new AccountError(r.code, r.message);
    if (opts.signal?.aborted) throw cancelled();
    await deps.secrets.setSecret(TOKEN_SECRET, r.token);
    tell();
    return;
  }
  throw new AccountError('expired', 'That code expired. Start again.');
}

/** A call with the stored token; answers the reply's JSON. */
export async function authorised(deps: AccountDeps, path: string, method = 'GET', body?: unknown): Promise<unknown> {
  const token = await deps.secrets.getSecret(TOKEN_SECRET);
  if (!token) throw new AccountError('signed_out', 'Sign in first.');
  refuseInsecure(deps.base);
  const res = await deps.fetch(`${deps.base}${path}`, {
    method,
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: method === 'POST' ? JSON.stringify(body ?? {}) : undefined,
  });
  const reply = await json(res);
  if (res.status === 401) {
    await deps.secrets.setSecret(TOKEN_SECRET, null);
    tell();
    throw new AccountError('signed_out', 'Your sign-in ended. Sign in again.');
  }
  if (!res.ok) {
    const b = obj(reply);
    throw new AccountError(text(b.code) ?? 'failed', text(b.message) ?? text(b.error) ?? 'Something went wrong. Try again.');
  }
  return reply;
}

/** The signed-in person, or null when nobody is signed in. */
export async function accountCall(deps: AccountDeps): Promise<AccountUser | null> {
  const token = await deps.secrets.getSecret(TOKEN_SECRET);
  if (!token) return null;
  let reply: unknown;
  try {
    reply = await authorised(deps, '/api/rudeze/me');
  } catch (err) {
    if (err instanceof AccountError && err.code === 'signed_out') return null;
    throw err;
  }
  const user = readUser(reply);
  if (!user) throw new AccountError('bad_reply', `${serviceHost(deps.base)} sent an unexpected reply.`);
  return user;
}

/** Asks the service to end the token, then forgets it whatever the answer; answers whether it was accepted. */
export async function signOut(deps: AccountDeps): Promise<boolean> {
  let accepted = false;
  let token: string | null = null;
  try {
    token = await deps.secrets.getSecret(TOKEN_SECRET);
  } catch {
    token = null;
  }
  if (token && safeForToken(deps.base)) {
    try {
      const res = await deps.fetch(`${deps.base}/api/v1/keys/current`, {
        method: 'DELETE',
        headers: { authorization: `Bearer ${token}` },
      });
      accepted = res.ok;
    } catch {
      accepted = false;
    }
  }
  await deps.secrets.setSecret(TOKEN_SECRET, null);
  tell();
  return accepted;
}
