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

export interface AccountStandin {
  url: string;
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
    send(res, 404, { message: 'Not here.' });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    url: base,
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
