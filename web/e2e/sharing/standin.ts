// A loopback stand-in for the account service, for the browser tests only: device-code sign-in,
// the account call and sign-out, speaking the requests and answers the interface uses. It
// answers CORS preflights so a page of the development host can call it, and records every call
// (with the credential reduced to whether one was sent) for the tests to read.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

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

  const sessions = new Map<string, { projectId: string; sid: string }>();
  const canvases = new Map<string, StandinCanvas>();
  const state = { sessionAnswer: 'ok' as 'ok' | number };

  function share(method: string, seg: string[], url: URL, b: Record<string, unknown>, raw: unknown, bearer: string | null, who: StandinUser | undefined, res: ServerResponse): void {
    const path = seg.join('/');
    if (method === 'POST' && path === 'canvases') {
      if (!who) return send(res, 401, { message: 'Sign in first.' });
      const known = typeof b.projectId === 'string' ? canvases.get(b.projectId) : undefined;
      const c: StandinCanvas = known ?? { projectId: `proj-${next++}`, name: String(b.name), seq: 0, layout: {}, nodes: new Map() };
      if (b.layout) c.layout = b.layout as Record<string, unknown>;
      for (const n of (b.nodes as Array<{ meta: Record<string, unknown>; comments: unknown[] }>) ?? []) {
        c.nodes.set(String(n.meta.id), { meta: n.meta, comments: n.comments ?? [], contentRev: 0, files: new Map() });
      }
      canvases.set(c.projectId, c);
      return send(res, 201, { projectId: c.projectId, seq: c.seq, adopted: false });
    }
    if (method === 'POST' && path === 'session') {
      if (typeof state.sessionAnswer === 'number') return send(res, state.sessionAnswer, { message: 'Not now.' });
      const open = bearer ? sessions.get(bearer) : undefined;
      const projectId = b.refresh === true ? open?.projectId : String(b.projectId);
      if (!projectId || (!who && !open)) return send(res, 401, {});
      if (!canvases.has(projectId)) return send(res, 404, {});
      const token = `sess-${next++}`;
      const sid = open?.sid ?? `sid-${next++}`;
      sessions.set(token, { projectId, sid });
      return send(res, 200, {
        token,
        expiresAt: new Date(Date.now() + 600_000).toISOString(),
        role: 'owner',
        projectId,
        sid,
        name: who?.name ?? 'You',
        userId: who?.id ?? '',
        realtime: { url: `${base.replace('http', 'ws')}/realtime`, key: 'public-key', topics: { data: `tzp:s:${projectId}`, people: `tzp:t:${projectId}` } },
      });
    }
    if (seg[0] === 'canvases' && seg[2] === 'links') {
      if (!who) return send(res, 401, {});
      if (method === 'GET') return send(res, 200, { links: [{ role: 'view', id: 'link-view', prefix: 'v1', lastUsedAt: null }], members: [], commentTurns: 'ask' });
      return send(res, 200, { url: `${base}/s/${seg[1]}/${String(b.role)}` });
    }
    const session = bearer ? sessions.get(bearer) : undefined;
    const c = session ? canvases.get(session.projectId) : undefined;
    if (!session || !c) return send(res, 401, {});
    if (method === 'GET' && path === 'canvas') {
      return send(res, 200, {
        canvas: { seq: c.seq, commentTurns: 'ask' },
        layout: c.layout,
        nodes: [...c.nodes.entries()].map(([id, n]) => ({ id, meta: n.meta, comments: n.comments, contentRev: n.contentRev, key: 'k' })),
        locks: [],
        turns: [],
      });
    }
    if (method === 'POST' && path === 'locks') {
      if (b.action === 'take') return send(res, 200, { token: `lock-${String(b.node)}`, label: who?.name ?? 'Someone' });
      return send(res, 200, {});
    }
    if (method === 'POST' && seg[0] === 'nodes' && seg[2] === 'files') {
      const n = c.nodes.get(seg[1]!);
      if (!n) return send(res, 404, {});
      if (url.searchParams.get('lock') !== `lock-${seg[1]}`) return send(res, 409, {});
      n.files.set(url.searchParams.get('file') ?? '', String(raw ?? ''));
      if (url.searchParams.get('more') !== '1') n.contentRev++;
      return send(res, 200, { contentRev: n.contentRev });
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
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
