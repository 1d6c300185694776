// The sharing service as this application calls it: the generic client (owner calls with the
// account token, session calls with the share session's token), the share session and what its
// answers mean, and when a session is renewed. Credentials go only to https addresses or to http
// on this computer's loopback address.

import { safeForToken, type FetchLike } from '../account/account';

export const SHARE_PATH = '/api/rudeze/share/';

export type Role = 'view' | 'comment' | 'edit' | 'owner';
export const ROLES: readonly Role[] = ['view', 'comment', 'edit', 'owner'];

export interface ShareSession {
  token: string;
  expiresAt: string;
  role: Role;
  projectId: string;
  sid: string;
  name: string;
  userId: string | null;
  realtime: { url: string; key: string; topics: { data: string; people: string } };
}

export type SessionFailure = 'signed-out' | 'revoked' | 'unavailable' | 'not-ready' | 'error' | 'offline';
export type SessionResult = { ok: true; session: ShareSession } | { ok: false; reason: SessionFailure; message: string };

export interface Answer {
  status: number;
  body: Record<string, unknown>;
}

/** The answer of a call that got no reply at all. */
export const NO_ANSWER: Answer = { status: 0, body: {} };

const text = (v: unknown): string | null => (typeof v === 'string' && v.length > 0 ? v : null);
const obj = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

/** A session answer, or null when any required field is missing or wrong. */
export function readSession(body: unknown): ShareSession | null {
  const b = obj(body);
  const rt = obj(b.realtime);
  const topics = obj(rt.topics);
  const token = text(b.token);
  const expiresAt = text(b.expiresAt);
  const role = b.role as Role;
  const projectId = text(b.projectId);
  const sid = text(b.sid);
  const url = text(rt.url);
  const key = text(rt.key);
  const data = text(topics.data);
  const people = text(topics.people);
  if (!token || !expiresAt || !projectId || !sid || !url || !key || !data || !people) return null;
  if (!ROLES.includes(role)) return null;
  if (!data.startsWith('tzp:s:') || !people.startsWith('tzp:t:')) return null;
  return {
    token,
    expiresAt,
    role,
    projectId,
    sid,
    name: text(b.name) ?? 'You',
    userId: text(b.userId),
    realtime: { url, key, topics: { data, people } },
  };
}

/** What a session answer means; `null` status is a call that got no reply. */
export function sessionResult(status: number | null, body: unknown): SessionResult {
  if (status === null) return { ok: false, reason: 'offline', message: 'No connection to Tovrin.' };
  if (status === 200) {
    const session = readSession(body);
    return session ? { ok: true, session } : { ok: false, reason: 'error', message: 'Tovrin answered with a session this app can not read.' };
  }
  if (status === 401) return { ok: false, reason: 'signed-out', message: 'Sign in to Tovrin again to share.' };
  if (status === 403) return { ok: false, reason: 'revoked', message: 'This canvas is no longer shared with you.' };
  if (status === 404) return { ok: false, reason: 'unavailable', message: 'That shared canvas is not there any more.' };
  if (status === 503) return { ok: false, reason: 'not-ready', message: 'Sharing is not switched on at Tovrin yet.' };
  return { ok: false, reason: 'error', message: 'Tovrin could not open the shared canvas just now.' };
}

export const MIN_RENEW_MS = 5_000;
export const RENEW_EARLY_MS = 2 * 60_000;
export const RETRY_MS = 15_000;

/** How long until a session expiring at `expiresAt` is renewed. */
export function renewalDelay(expiresAt: string, now: number): number {
  const at = Date.parse(expiresAt);
  if (!Number.isFinite(at)) return MIN_RENEW_MS;
  return Math.max(MIN_RENEW_MS, at - now - RENEW_EARLY_MS);
}

export interface CallOptions {
  json?: unknown;
  raw?: Uint8Array | string;
  query?: Record<string, string>;
  method?: 'GET' | 'POST' | 'DELETE';
}

/** Builds "<base>/api/rudeze/share/<segments>" with every data segment encoded. */
export function sharePath(base: string, segments: readonly string[], query?: Record<string, string>): string {
  const q = query && Object.keys(query).length ? `?${new URLSearchParams(query).toString()}` : '';
  return `${base}${SHARE_PATH}${segments.map((s) => encodeURIComponent(s)).join('/')}${q}`;
}

async function call(fetchFn: FetchLike, url: string, credential: string, opts: CallOptions): Promise<Answer> {
  if (!safeForToken(url)) return { status: 0, body: { message: 'The account service address must start with https://.' } };
  const headers: Record<string, string> = { authorization: `Bearer ${credential}` };
  let body: BodyInit | undefined;
  if (opts.json !== undefined) {
    headers['content-type'] = 'application/json';
    body = JSON.stringify(opts.json);
  } else if (opts.raw !== undefined) {
    headers['content-type'] = 'application/octet-stream';
    body = opts.raw as BodyInit;
  }
  const method = opts.method ?? (body === undefined ? 'GET' : 'POST');
  let res: Response;
  try {
    res = await fetchFn(url, { method, headers, body });
  } catch {
    return NO_ANSWER;
  }
  let parsed: unknown = {};
  try {
    parsed = await res.json();
  } catch {
    parsed = {};
  }
  return { status: res.status, body: obj(parsed) };
}

export interface ShareClientDeps {
  fetch: FetchLike;
  base: string;
  /** The account token from the secret store, or null. */
  getKey: () => Promise<string | null>;
  /** The current session token, or null when no session is open. */
  sessionToken?: () => string | null;
}

export interface ShareClient {
  readonly base: string;
  /** A call with the account token; without one, 401 "Sign in to Tovrin first." and no request. */
  owner(segments: readonly string[], opts?: CallOptions): Promise<Answer>;
  /** A call with the session token. */
  share(segments: readonly string[], opts?: CallOptions): Promise<Answer>;
}

export function shareClient(deps: ShareClientDeps): ShareClient {
  return {
    base: deps.base,
    async owner(segments, opts = {}) {
      const key = await deps.getKey().catch(() => null);
      if (!key) return { status: 401, body: { message: 'Sign in to Tovrin first.' } };
      return call(deps.fetch, sharePath(deps.base, segments, opts.query), key, opts);
    },
    async share(segments, opts = {}) {
      const token = deps.sessionToken?.() ?? null;
      if (!token) return { status: 401, body: { message: 'Not connected.' } };
      return call(deps.fetch, sharePath(deps.base, segments, opts.query), token, opts);
    },
  };
}

async function sessionCall(fetchFn: FetchLike, base: string, credential: string, json: unknown): Promise<SessionResult> {
  const a = await call(fetchFn, sharePath(base, ['session']), credential, { json });
  return sessionResult(a.status === 0 ? null : a.status, a.body);
}

/** Opens a session on `projectId` with the account token. */
export function openSession(fetchFn: FetchLike, base: string, accountToken: string, projectId: string): Promise<SessionResult> {
  return sessionCall(fetchFn, base, accountToken, { projectId });
}

/** Renews the current session with its own token. */
export function renewSession(fetchFn: FetchLike, base: string, sessionToken: string): Promise<SessionResult> {
  return sessionCall(fetchFn, base, sessionToken, { refresh: true });
}
