// A loopback stand-in for the realtime service, for the browser tests only. It speaks the
// channel protocol of the realtime client the interface uses (protocol 2.0.0: JSON frames as
// [join_ref, ref, topic, event, payload], and the binary frame of a user broadcast): heartbeats,
// joining a private channel with the session token (refused without a valid one), token updates,
// presence with its state and diffs, and broadcast fan-out to the other members of a channel,
// never echoed to the sender. The HTTP stand-in broadcasts the data events through `broadcast`.

import type { IncomingMessage, Server } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type RawData, type WebSocket } from 'ws';

interface Member {
  socket: WebSocket;
  topic: string;
  joinRef: string | null;
  token: string;
  presenceKey: string | null;
  meta: Record<string, unknown> | null;
}

export interface RealtimeFrame {
  topic: string;
  event: string;
  payload: Record<string, unknown>;
}

export interface RealtimeStandin {
  /** Sends a broadcast to every member of `topic` (without the "realtime:" prefix). */
  broadcast(topic: string, event: string, payload: unknown): void;
  /** Everything the clients sent, decoded, in order. */
  received: RealtimeFrame[];
  /** Joined members per topic (without the prefix). */
  members(topic: string): number;
  /** Closes every socket (the clients see the connection drop). */
  dropAll(): void;
  close(): void;
}

const PREFIX = 'realtime:';

function decodeBinary(buf: Buffer): { joinRef: string; ref: string; topic: string; event: string; payload: unknown } | null {
  // Kind 3: a user broadcast push. Header: kind, then the lengths of join_ref, ref, topic, user
  // event and metadata, then the payload encoding (1 = JSON).
  if (buf[0] !== 3) return null;
  const [jl, rl, tl, el, ml, enc] = [buf[1]!, buf[2]!, buf[3]!, buf[4]!, buf[5]!, buf[6]!];
  let o = 7;
  const take = (n: number) => {
    const s = buf.subarray(o, o + n).toString('utf8');
    o += n;
    return s;
  };
  const joinRef = take(jl);
  const ref = take(rl);
  const topic = take(tl);
  const event = take(el);
  take(ml);
  const rest = buf.subarray(o);
  const payload = enc === 1 ? JSON.parse(rest.toString('utf8') || '{}') : rest;
  return { joinRef, ref, topic, event, payload };
}

/**
 * Listens for WebSocket upgrades on `server` under `path`. `authorize` says whether a session token
 * may join a topic (without the prefix).
 */
export function attachRealtime(server: Server, path: string, authorize: (token: string, topic: string) => boolean): RealtimeStandin {
  const wss = new WebSocketServer({ noServer: true });
  const members = new Set<Member>();
  const received: RealtimeFrame[] = [];
  let refs = 1;

  const sendJson = (ws: WebSocket, joinRef: string | null, ref: string | null, topic: string, event: string, payload: unknown) => {
    if (ws.readyState === ws.OPEN) ws.send(JSON.stringify([joinRef, ref, topic, event, payload]));
  };
  const reply = (ws: WebSocket, joinRef: string | null, ref: string | null, topic: string, status: 'ok' | 'error', response: unknown = {}) =>
    sendJson(ws, joinRef, ref, topic, 'phx_reply', { status, response });
  const state = (topic: string) => {
    const s: Record<string, { metas: unknown[] }> = {};
    for (const m of members) if (m.topic === topic && m.presenceKey && m.meta) s[m.presenceKey] = { metas: [m.meta] };
    return s;
  };
  const diff = (topic: string, joins: Record<string, unknown>, leaves: Record<string, unknown>) => {
    for (const m of members) if (m.topic === topic) sendJson(m.socket, m.joinRef, null, PREFIX + topic, 'presence_diff', { joins, leaves });
  };
  const leave = (m: Member) => {
    members.delete(m);
    if (m.presenceKey && m.meta) diff(m.topic, {}, { [m.presenceKey]: { metas: [m.meta] } });
  };
  const fanOut = (from: Member | null, topic: string, event: string, payload: unknown) => {
    for (const m of members) {
      if (m === from || m.topic !== topic) continue;
      sendJson(m.socket, null, null, PREFIX + topic, 'broadcast', { type: 'broadcast', event, payload });
    }
  };

  wss.on('connection', (ws: WebSocket) => {
    const mine = () => [...members].filter((m) => m.socket === ws);
    ws.on('message', (raw: RawData, isBinary: boolean) => {
      let joinRef: string | null;
      let ref: string | null;
      let topic: string;
      let event: string;
      let payload: Record<string, unknown>;
      if (isBinary) {
        const d = decodeBinary(Buffer.isBuffer(raw) ? raw : Buffer.from(raw as ArrayBuffer));
        if (!d) return;
        joinRef = d.joinRef || null;
        ref = d.ref || null;
        topic = d.topic;
        event = 'broadcast';
        payload = { type: 'broadcast', event: d.event, payload: d.payload };
      } else {
        try {
          [joinRef, ref, topic, event, payload] = JSON.parse(raw.toString());
        } catch {
          return;
        }
      }
      received.push({ topic, event, payload });
      if (topic === 'phoenix' && event === 'heartbeat') return reply(ws, null, ref, topic, 'ok');
      const bare = topic.startsWith(PREFIX) ? topic.slice(PREFIX.length) : topic;
      const member = mine().find((m) => m.topic === bare);
      switch (event) {
        case 'phx_join': {
          const token = typeof payload.access_token === 'string' ? payload.access_token : '';
          const config = (payload.config ?? {}) as { private?: boolean; presence?: { key?: string } };
          if (!config.private || !authorize(token, bare)) return reply(ws, joinRef, ref, topic, 'error', { reason: 'Unauthorized' });
          if (member) leave(member);
          const m: Member = { socket: ws, topic: bare, joinRef, token, presenceKey: config.presence?.key || null, meta: null };
          members.add(m);
          reply(ws, joinRef, ref, topic, 'ok', {});
          sendJson(ws, joinRef, null, topic, 'presence_state', state(bare));
          return;
        }
        case 'access_token': {
          const token = typeof payload.access_token === 'string' ? payload.access_token : '';
          if (member && authorize(token, bare)) member.token = token;
          return;
        }
        case 'phx_leave':
          if (member) leave(member);
          return reply(ws, joinRef, ref, topic, 'ok');
        case 'presence': {
          if (!member || !member.presenceKey) return reply(ws, joinRef, ref, topic, 'error', { reason: 'Not joined' });
          if (payload.event === 'track') {
            const old = member.meta;
            member.meta = { ...(payload.payload as Record<string, unknown>), phx_ref: `p${refs++}` };
            diff(bare, { [member.presenceKey]: { metas: [member.meta] } }, old ? { [member.presenceKey]: { metas: [old] } } : {});
          } else if (payload.event === 'untrack' && member.meta) {
            const old = member.meta;
            member.meta = null;
            diff(bare, {}, { [member.presenceKey]: { metas: [old] } });
          }
          return reply(ws, joinRef, ref, topic, 'ok');
        }
        case 'broadcast':
          if (!member || !authorize(member.token, bare)) return;
          fanOut(member, bare, String(payload.event), payload.payload);
          if (ref) reply(ws, joinRef, ref, topic, 'ok');
          return;
        default:
          if (ref) reply(ws, joinRef, ref, topic, 'ok');
      }
    });
    ws.on('close', () => {
      for (const m of mine()) leave(m);
    });
  });

  const onUpgrade = (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? '/', 'http://x');
    if (url.pathname !== `${path}/websocket`) return socket.destroy();
    wss.handleUpgrade(req, socket, head, (ws) => wss.emit('connection', ws, req));
  };
  server.on('upgrade', onUpgrade);

  return {
    broadcast(topic, event, payload) {
      fanOut(null, topic, event, payload);
    },
    received,
    members: (topic) => [...members].filter((m) => m.topic === topic).length,
    dropAll() {
      for (const ws of wss.clients) ws.terminate();
    },
    close() {
      server.off('upgrade', onUpgrade);
      for (const ws of wss.clients) ws.terminate();
      wss.close();
    },
  };
}
