// The realtime channels against the loopback stand-in of the realtime service: two clients of one
// shared canvas see each other in presence, hear each other's cursors but never their own, get the
// service's data events, and a session the service refuses never goes live.

import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import WebSocket from 'ws';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { attachRealtime, type RealtimeStandin } from '../../e2e/sharing/realtime';
import type { ShareSync } from './engine';
import type { Peer, PeerEvent } from './peers';
import { ownPresence } from './peers';
import { realtimeSync, safeRealtimeUrl } from './realtime';
import type { ShareSession } from './shareApi';

let server: Server;
let rt: RealtimeStandin;
let url = '';
const valid = new Set(['sess-a', 'sess-b']);
const open: ShareSync[] = [];

beforeEach(async () => {
  server = createServer((_, res) => res.end());
  rt = attachRealtime(server, '/realtime', (token, topic) => valid.has(token) && topic.endsWith(':p1'));
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  url = `ws://127.0.0.1:${(server.address() as AddressInfo).port}/realtime`;
});
afterEach(async () => {
  for (const s of open.splice(0)) s.close();
  rt.close();
  await new Promise<void>((r) => server.close(() => r()));
});

function session(token: string, sid: string, name: string, projectId = 'p1'): ShareSession {
  return {
    token,
    expiresAt: new Date(Date.now() + 600_000).toISOString(),
    role: 'edit',
    projectId,
    sid,
    name,
    userId: `u-${sid}`,
    realtime: { url, key: 'public', topics: { data: `tzp:s:${projectId}`, people: `tzp:t:${projectId}` } },
  };
}

function client(s: ShareSession) {
  const sync = realtimeSync(s, s.sid, { transport: WebSocket });
  open.push(sync);
  const statuses: string[] = [];
  const events: PeerEvent[] = [];
  const data: Array<{ event: string; payload: unknown }> = [];
  let peers: Peer[] = [];
  sync.onStatus((x) => statuses.push(x));
  sync.onPeerEvent((e) => events.push(e));
  sync.onData((d) => data.push(d));
  sync.onPeers((p) => (peers = p.peers));
  sync.connect();
  return { sync, statuses, events, data, peers: () => peers };
}

async function until(check: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 200; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`never: ${what}`);
}

describe('realtime channels', () => {
  it('joins the people channel after the data channel, tracks presence and fans cursors out without echo', async () => {
    const sa = session('sess-a', 'sid-a', 'Ann');
    const sb = session('sess-b', 'sid-b', 'Bo');
    const a = client(sa);
    const b = client(sb);
    await until(() => a.statuses.includes('live') && b.statuses.includes('live'), 'both live');
    expect(a.statuses[0]).toBe('live');
    // The data channel was joined before the people channel.
    const joins = rt.received.filter((f) => f.event === 'phx_join').map((f) => f.topic);
    expect(joins.indexOf('realtime:tzp:s:p1')).toBeLessThan(joins.indexOf('realtime:tzp:t:p1'));
    a.sync.track(ownPresence(sa));
    b.sync.track(ownPresence(sb));
    await until(() => a.peers().length === 1 && b.peers().length === 1, 'presence');
    expect(a.peers()[0]).toMatchObject({ sid: 'sid-b', name: 'Bo', kind: 'person', client: 'app' });

    a.sync.send('cur', { sid: 'sid-a', x: 10.5, y: -3, page: 'p' });
    // A forged cursor with someone else's sid that is too long is dropped by the receiver.
    a.sync.send('cur', { sid: 'x'.repeat(41), x: 1, y: 1, page: 'p' });
    b.sync.send('cur', { sid: 'sid-b', x: 1, y: 2, page: 'p' });
    await until(() => a.events.length === 1 && b.events.length === 1, 'cursors');
    expect(b.events).toEqual([{ event: 'cur', sid: 'sid-a', x: 10.5, y: -3, page: 'p' }]);
    expect(a.events).toEqual([{ event: 'cur', sid: 'sid-b', x: 1, y: 2, page: 'p' }]);

    rt.broadcast('tzp:s:p1', 'op', { seq: 3, by: 'sid-x', op: { kind: 'resync' } });
    await until(() => a.data.length === 1 && b.data.length === 1, 'data event');
    expect(a.data[0]).toEqual({ event: 'op', payload: { seq: 3, by: 'sid-x', op: { kind: 'resync' } } });

    b.sync.close();
    await until(() => a.peers().length === 0, 'the peer left');
    expect(b.statuses.at(-1)).toBe('closed');
  });

  it('a session the service refuses never goes live', async () => {
    const c = client(session('sess-unknown', 'sid-c', 'Cy'));
    await until(() => c.statuses.includes('reconnecting'), 'refused');
    expect(c.statuses).not.toContain('live');
  });

  it.each([
    ['wss://rt.example.com/realtime', true],
    ['ws://127.0.0.1:4000/realtime', true],
    ['ws://localhost:4000/realtime', true],
    ['ws://localhost.evil.example/realtime', false],
    ['ws://rt.example.com/realtime', false],
    ['https://rt.example.com', true],
    ['javascript:alert(1)', false],
  ])('the session token goes to %s: %s', (u, ok) => {
    expect(safeRealtimeUrl(u)).toBe(ok);
  });

  it('an address that would carry the token in the clear is not connected', async () => {
    const s = session('sess-a', 'sid-a', 'Ann');
    s.realtime.url = url.replace('127.0.0.1', 'tovrin.example');
    const c = client(s);
    expect(c.statuses).toEqual(['reconnecting']);
    expect(rt.received).toEqual([]);
  });
});
