// A loopback stand-in for the account service, for the browser tests only: device-code sign-in,
// the account call and sign-out, speaking the requests and answers the interface uses. It
// answers CORS preflights so a page of the development host can call it, and records every call
// (with the credential reduced to whether one was sent) for the tests to read.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { attachRealtime, type RealtimeStandin } from './realtime';

export interface StandinUser {
  id: string;
  email: string;
  name: string;
}

export interface StandinCall {
  method: string;
  path: string;
  bearer: string | null;
  body: unknown;
}

interface Device {
  userCode: string;
  approved: boolean;
  token: string;
  scope: string;
  used: boolean;
}

/** What the stand-in keeps of one shared canvas. */
export interface StandinCanvas {
  projectId: string;
  name: string;
  seq: number;
  layout: Record<string, unknown>;
  nodes: Map<string, { meta: Record<string, unknown>; comments: unknown[]; contentRev: number; files: Map<string, string> }>;
  ownerId?: string;
  /** People who opened a comment or edit link, by user id, with their role. */
  members: Map<string, string>;
  locks: Map<string, StandinLock>;
  turns: Array<{ node: string; commentId: string; status: string; requestedRole: string }>;
  /** Every turn call the owner made, in order. */
  turnCalls: Array<Record<string, unknown>>;
  ops: Array<Record<string, unknown>>;
  commentTurns: 'ask' | 'auto';
}

/** An empty canvas as the stand-in keeps it. */
export function newCanvas(projectId: string, name: string, ownerId?: string): StandinCanvas {
  return { projectId, name, seq: 0, layout: {}, nodes: new Map(), ...(ownerId ? { ownerId } : {}), members: new Map(), locks: new Map(), turns: [], turnCalls: [], ops: [], commentTurns: 'ask' };
}

export interface StandinLock {
  token: string;
  sid: string;
  label: string;
  kind: string;
  until: number;
}

export interface AccountStandin {
  url: string;
  /** How the next share sessions are answered: a session, or a bare status. */
  sessionAnswer: 'ok' | number;
  canvases: Map<string, StandinCanvas>;
  calls: StandinCall[];
  /** Approves the device code that shows `userCode`, as the person would in the browser. */
  approve(userCode: string, options?: { scope?: string }): void;
  /** The tokens the service accepts now, to the person they belong to. */
  tokens: Map<string, StandinUser>;
  /** The realtime service beside it. */
  realtime: RealtimeStandin;
  /** Someone signed in opened a link of `role` to the canvas. */
  openLink(projectId: string, userId: string, role: 'comment' | 'edit' | 'view'): void;
  /** The owner took someone off the canvas: their sessions are told to renew, and are refused. */
  revoke(projectId: string, userId: string): void;
  /** Changes every canvas snapshot before it is sent (null: sent as kept). */
  tamper: null | ((snap: Record<string, unknown>) => Record<string, unknown>);
  /** Changes every node file listing before it is sent (null: sent as kept). */
  tamperFiles: null | ((files: string[]) => string[]);
  stop(): Promise<void>;
}

async function readBody(req: IncomingMessage): Promise<unknown> {
  const chunks: Buffer[] = [];
  for await (const c of req) chunks.push(c as Buffer);
  if (req.headers['content-type'] === 'application/octet-stream') return Buffer.concat(chunks).toString('utf8');
  const text = Buffer.concat(chunks).toString('utf8');
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function send(res: ServerResponse, status: number, body: unknown): void {
  res.writeHead(status, {
    'content-type': 'application/json',
    'access-control-allow-origin': '*',
  });
  res.end(JSON.stringify(body));
}

export async function startAccountStandin(user: StandinUser): Promise<AccountStandin> {
  const calls: StandinCall[] = [];
  const devices = new Map<string, Device>();
  const tokens = new Map<string, StandinUser>();
  let next = 1;
  let base = '';

  const server: Server = createServer(async (req, res) => {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'access-control-allow-origin': '*',
        'access-control-allow-methods': 'GET, POST, DELETE',
        'access-control-allow-headers': 'authorization, content-type',
        'access-control-max-age': '600',
      });
      res.end();
      return;
    }
    const url = new URL(req.url ?? '/', base);
    const body = await readBody(req);
    const auth = req.headers.authorization ?? '';
    const bearer = auth.startsWith('Bearer ') ? auth.slice(7) : null;
    calls.push({ method: req.method ?? 'GET', path: url.pathname, bearer, body });
    const b = (body ?? {}) as Record<string, unknown>;

    if (req.method === 'POST' && url.pathname === '/api/v1/device') {
      const n = next++;
      const deviceCode = `dev-${n}`;
      const userCode = `WXYZ-${String(1000 + n)}`;
      devices.set(deviceCode, { userCode, approved: false, token: `tok-${n}-${Math.random().toString(36).slice(2)}`, scope: 'rudeze', used: false });
      send(res, 200, { deviceCode, userCode, verificationUriComplete: `${base}/approve?code=${userCode}`, expiresIn: 600, interval: 1 });
      return;
    }
    if (req.method === 'POST' && url.pathname === '/api/v1/device/token') {
      const d = devices.get(String(b.deviceCode));
      if (!d) return send(res, 400, { code: 'invalid_device_code' });
      if (d.used) return send(res, 400, { code: 'already_used' });
      if (!d.approved) return send(res, 400, { code: 'authorization_pending' });
      d.used = true;
      tokens.set(d.token, user);
      send(res, 200, { token: d.token, scope: d.scope });
      return;
    }
    if (req.method === 'GET' && url.pathname === '/approve') {
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('Approve in the test.');
      return;
    }
    const who = bearer ? tokens.get(bearer) : undefined;
    if (req.method === 'GET' && url.pathname === '/api/rudeze/me') {
      if (!who) return send(res, 401, { message: 'Unknown token.' });
      send(res, 200, { user: { ...who, profile_picture_url: '' } });
      return;
    }
    if (req.method === 'DELETE' && url.pathname === '/api/v1/keys/current') {
      if (!who || !bearer) return send(res, 401, {});
      tokens.delete(bearer);
      send(res, 200, {});
      return;
    }
    if (url.pathname.startsWith('/api/rudeze/share/')) {
      const seg = url.pathname.slice('/api/rudeze/share/'.length).split('/').map(decodeURIComponent);
      return share(req.method ?? 'GET', seg, url, b, body, bearer, who, res);
    }
    send(res, 404, { message: 'Not here.' });
  });

  const sessions = new Map<string, { projectId: string; sid: string; userId: string | null }>();
  const canvases = new Map<string, StandinCanvas>();
  const state = {
    sessionAnswer: 'ok' as 'ok' | number,
    tamper: null as null | ((snap: Record<string, unknown>) => Record<string, unknown>),
    tamperFiles: null as null | ((files: string[]) => string[]),
  };
  const realtime = attachRealtime(server, '/realtime', (token, topic) => {
    const s = sessions.get(token);
    return !!s && allowed(s) && (topic === `tzp:s:${s.projectId}` || topic === `tzp:t:${s.projectId}`);
  });
  const dataTopic = (c: StandinCanvas) => `tzp:s:${c.projectId}`;

  function roleOf(c: StandinCanvas, userId: string | null): string | null {
    if (!userId) return null;
    if (userId === c.ownerId) return 'owner';
    return c.members.get(userId) ?? null;
  }
  function allowed(s: { projectId: string; userId: string | null }): boolean {
    const c = canvases.get(s.projectId);
    return !!c && roleOf(c, s.userId) !== null;
  }
  function lockRecord(node: string, l: StandinLock) {
    return { node, holderKind: l.kind, label: l.label, until: new Date(l.until).toISOString() };
  }
  function liveLock(c: StandinCanvas, node: string): StandinLock | null {
    const l = c.locks.get(node);
    if (!l || l.until < Date.now()) return null;
    return l;
  }

  function share(method: string, seg: string[], url: URL, b: Record<string, unknown>, raw: unknown, bearer: string | null, who: StandinUser | undefined, res: ServerResponse): void {
    const path = seg.join('/');
    if (method === 'POST' && path === 'canvases') {
      if (!who) return send(res, 401, { message: 'Sign in first.' });
      const known = typeof b.projectId === 'string' ? canvases.get(b.projectId) : undefined;
      if (known && known.ownerId !== who.id) return send(res, 403, { message: 'Not yours.' });
      const c: StandinCanvas = known ?? newCanvas(`proj-${next++}`, String(b.name), who.id);
      if (b.layout) c.layout = b.layout as Record<string, unknown>;
      for (const n of (b.nodes as Array<{ meta: Record<string, unknown>; comments: unknown[] }>) ?? []) {
        c.nodes.set(String(n.meta.id), { meta: n.meta, comments: n.comments ?? [], contentRev: 0, files: new Map() });
      }
      canvases.set(c.projectId, c);
      if (known) realtime.broadcast(dataTopic(c), 'node', {});
      return send(res, 201, { projectId: c.projectId, seq: c.seq, adopted: false });
    }
    if (method === 'POST' && path === 'session') {
      if (typeof state.sessionAnswer === 'number') return send(res, state.sessionAnswer, { message: 'Not now.' });
      const open = bearer ? sessions.get(bearer) : undefined;
      const projectId = b.refresh === true ? open?.projectId : String(b.projectId);
      if (!projectId || (!who && !open)) return send(res, 401, {});
      const c = canvases.get(projectId);
      if (!c) return send(res, 404, {});
      const userId = who?.id ?? open?.userId ?? null;
      const role = roleOf(c, userId);
      if (!role) return send(res, 403, { message: 'No longer shared with you.' });
      const token = `sess-${next++}`;
      const sid = open?.sid ?? `sid-${next++}`;
      sessions.set(token, { projectId, sid, userId });
      const person = userId ? [...tokens.values()].find((u) => u.id === userId) : undefined;
      return send(res, 200, {
        token,
        expiresAt: new Date(Date.now() + 600_000).toISOString(),
        role,
        projectId,
        sid,
        name: person?.name ?? 'You',
        userId: userId ?? '',
        realtime: { url: `${base.replace('http', 'ws')}/realtime`, key: 'public-key', topics: { data: `tzp:s:${projectId}`, people: `tzp:t:${projectId}` } },
      });
    }
    if (seg[0] === 'canvases' && seg[2] === 'links') {
      const c = canvases.get(seg[1]!);
      if (!who) return send(res, 401, {});
      if (!c || c.ownerId !== who.id) return send(res, 404, {});
      if (method === 'GET') {
        const members = [...c.members.entries()].map(([userId, role]) => ({ userId, role, name: [...tokens.values()].find((u) => u.id === userId)?.name ?? 'Someone', since: '' }));
        return send(res, 200, { links: [{ role: 'view', id: 'link-view', prefix: 'v1', lastUsedAt: null }], members, commentTurns: c.commentTurns });
      }
      if (b.action === 'mode') {
        c.commentTurns = b.commentTurns === 'auto' ? 'auto' : 'ask';
        return send(res, 200, {});
      }
      return send(res, 200, { url: `${base}/s/${seg[1]}/${String(b.role)}` });
    }
    if (seg[0] === 'n' && method === 'GET') {
      // n/<node>/@<rev>~<key>/<path...>: the node's file as last uploaded; the key names the canvas.
      const key = /^@\d+~(.*)$/.exec(seg[2] ?? '')?.[1];
      const c = key ? canvases.get(key) : undefined;
      if (c) {
        const n = c.nodes.get(seg[1]!);
        const f = n?.files.get(seg.slice(3).join('/'));
        if (f !== undefined) {
          res.writeHead(200, { 'content-type': 'application/octet-stream', 'access-control-allow-origin': '*' });
          res.end(f);
          return;
        }
      }
      return send(res, 404, {});
    }
    const session = bearer ? sessions.get(bearer) : undefined;
    const c = session ? canvases.get(session.projectId) : undefined;
    if (!session || !c) return send(res, 401, {});
    if (!allowed(session)) return send(res, 403, { message: 'No longer shared with you.' });
    const author = () => [...tokens.values()].find((u) => u.id === session.userId)?.name ?? 'Someone';
    if (method === 'GET' && path === 'canvas') {
      const snap: Record<string, unknown> = {
        canvas: { seq: c.seq, commentTurns: c.commentTurns },
        layout: c.layout,
        nodes: [...c.nodes.entries()].map(([id, n]) => ({ id, meta: n.meta, comments: n.comments, contentRev: n.contentRev, key: c.projectId })),
        locks: [...c.locks.keys()].flatMap((node) => {
          const l = liveLock(c, node);
          return l ? [lockRecord(node, l)] : [];
        }),
        turns: c.turns.map((t) => ({ ...t })),
      };
      return send(res, 200, state.tamper ? state.tamper(snap) : snap);
    }
    if (method === 'POST' && path === 'ops') {
      const op = b.op as Record<string, unknown> | undefined;
      if (!op || typeof op.kind !== 'string') return send(res, 400, {});
      if (op.kind === 'place' && typeof op.node === 'string') {
        const place = { ...((c.layout.place as Record<string, unknown>) ?? {}) };
        const { kind: _k, node, ...rest } = op;
        place[node as string] = { ...(place[node as string] as object), ...rest };
        c.layout = { ...c.layout, place };
      }
      c.ops.push(op);
      c.seq++;
      realtime.broadcast(dataTopic(c), 'op', { seq: c.seq, by: session.sid, op });
      return send(res, 200, { seq: c.seq });
    }
    if (method === 'POST' && path === 'comments') {
      const n = c.nodes.get(String(b.node));
      if (!n) return send(res, 404, {});
      let comment: Record<string, unknown>;
      if (b.action === 'state') {
        const found = n.comments.find((x) => (x as { id: string }).id === b.id) as Record<string, unknown> | undefined;
        if (!found) return send(res, 404, {});
        found.state = b.state;
        comment = found;
      } else {
        comment = { id: b.id, x: b.x, y: b.y, text: b.text, author: author(), state: 'open', at: new Date().toISOString() };
        n.comments.push(comment);
        if (session.userId !== c.ownerId) c.turns.push({ node: String(b.node), commentId: String(b.id), status: 'queued', requestedRole: 'edit' });
      }
      c.seq++;
      realtime.broadcast(dataTopic(c), 'comment', { seq: c.seq, node: b.node, comment });
      if (b.action !== 'state' && session.userId !== c.ownerId) realtime.broadcast(dataTopic(c), 'turn', {});
      return send(res, 200, {});
    }
    if (seg[0] === 'turns' && method === 'POST') {
      const t = c.turns.find((x) => x.node === seg[1] && x.commentId === seg[2]);
      if (!t) return send(res, 404, {});
      if (session.userId !== c.ownerId) return send(res, 403, {});
      c.turnCalls.push({ node: t.node, commentId: t.commentId, ...b });
      if (b.action === 'approve') {
        if (t.status !== 'queued') return send(res, 409, {});
        t.status = 'approved';
      } else if (b.action === 'decline') t.status = 'declined';
      else if (b.action === 'claim') {
        if (t.status !== 'approved') return send(res, 409, {});
        t.status = 'running';
      } else if (b.action === 'finish') t.status = b.status === 'done' ? 'done' : 'failed';
      realtime.broadcast(dataTopic(c), 'turn', {});
      return send(res, 200, {});
    }
    if (method === 'POST' && path === 'locks') {
      const node = String(b.node);
      const held = liveLock(c, node);
      if (b.action === 'take') {
        if (held && held.sid !== session.sid) return send(res, 409, { holder: held.label });
        const l: StandinLock = held ?? { token: `lock-${next++}`, sid: session.sid, label: author(), kind: b.kind === 'agent' ? 'agent' : 'person', until: 0 };
        l.until = Date.now() + 30_000;
        c.locks.set(node, l);
        realtime.broadcast(dataTopic(c), 'lock', lockRecord(node, l));
        return send(res, 200, { token: l.token, label: l.label });
      }
      if (!held || held.token !== b.token) return send(res, 409, {});
      if (b.action === 'renew') {
        held.until = Date.now() + 30_000;
        return send(res, 200, {});
      }
      c.locks.delete(node);
      realtime.broadcast(dataTopic(c), 'lock', { node, holderKind: null, label: null, until: null });
      return send(res, 200, {});
    }
    if (seg[0] === 'nodes' && seg[2] === 'files') {
      const n = c.nodes.get(seg[1]!);
      if (!n) return send(res, 404, {});
      if (method === 'GET') return send(res, 200, { files: state.tamperFiles ? state.tamperFiles([...n.files.keys()]) : [...n.files.keys()] });
      const l = liveLock(c, seg[1]!);
      if (!l || l.token !== url.searchParams.get('lock')) return send(res, 409, {});
      n.files.set(url.searchParams.get('file') ?? '', String(raw ?? ''));
      if (url.searchParams.get('more') !== '1') {
        n.contentRev++;
        realtime.broadcast(dataTopic(c), 'node', { node: seg[1] });
      }
      return send(res, 200, { contentRev: n.contentRev });
    }
    if (seg[0] === 'nodes' && seg.length === 2) {
      if (method === 'DELETE') {
        if (!c.nodes.delete(seg[1]!)) return send(res, 404, {});
        realtime.broadcast(dataTopic(c), 'node', { node: seg[1] });
        return send(res, 200, {});
      }
      const n = c.nodes.get(seg[1]!);
      if (!n) return send(res, 404, {});
      n.meta = b.meta as Record<string, unknown>;
      realtime.broadcast(dataTopic(c), 'node', { node: seg[1] });
      return send(res, 200, {});
    }
    send(res, 200, {});
  }
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    url: base,
    get sessionAnswer() {
      return state.sessionAnswer;
    },
    set sessionAnswer(v) {
      state.sessionAnswer = v;
    },
    get tamper() {
      return state.tamper;
    },
    set tamper(v) {
      state.tamper = v;
    },
    get tamperFiles() {
      return state.tamperFiles;
    },
    set tamperFiles(v) {
      state.tamperFiles = v;
    },
    realtime,
    openLink(projectId, userId, role) {
      const c = canvases.get(projectId);
      if (!c) throw new Error(`no canvas ${projectId}`);
      c.members.set(userId, role);
    },
    revoke(projectId, userId) {
      const c = canvases.get(projectId);
      if (!c) throw new Error(`no canvas ${projectId}`);
      c.members.delete(userId);
      realtime.broadcast(dataTopic(c), 'access', {});
    },
    canvases,
    calls,
    tokens,
    approve(userCode, options = {}) {
      for (const d of devices.values()) {
        if (d.userCode === userCode) {
          d.approved = true;
          if (options.scope) d.scope = options.scope;
          return;
        }
      }
      throw new Error(`no device code shows ${userCode}`);
    },
    stop: () =>
      new Promise<void>((resolve) => {
        realtime.close();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
