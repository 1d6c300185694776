// The development host's transport: JSON text frames over a WebSocket to `tovrin-studio serve`.
//   out: {"id":N,"cmd":"…","args":{…}}              (a channel argument is {"__channel":ID})
//   in:  {"id":N,"ok":true,"result":…} | {"id":N,"ok":false,"error":"…"}
//        {"event":"…","payload":…}    | {"channel":ID,"line":"…"}
// One incoming message carries one or more frames, one per line: frames the host wrote while its
// previous message was on its way go out together. A frame never holds a raw line break (JSON
// writes it escaped), so splitting on "\n" is exact.

import type { ChannelArg, LineChannel, Transport } from './transport';

export const DEV_HOST_PORT = 5174;
export const DEV_HOST_SOCKET_PATH = '/ws';
export const CLOSED_TEXT = 'the development host closed the connection';

type Pending = { resolve: (v: unknown) => void; reject: (e: unknown) => void; cmd: string };

/** The frames of one incoming message, in order: its lines, empty ones skipped. */
export function splitFrames(message: string): string[] {
  if (!message.includes('\n')) return message === '' ? [] : [message];
  return message.split('\n').filter((f) => f !== '');
}

/** The frame protocol over any text carrier; `receive` takes each incoming frame. */
export class FrameClient implements Transport {
  private nextId = 1;
  private nextChannel = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly channels = new Map<number, (line: string) => void>();

  constructor(
    private readonly send: (text: string) => void,
    private readonly rewrite: (cmd: string, result: unknown) => unknown = (_c, r) => r,
  ) {}

  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject, cmd });
      try {
        this.send(JSON.stringify({ id, cmd, args }));
      } catch (e) {
        this.pending.delete(id);
        reject(e instanceof Error ? e.message : String(e));
      }
    });
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    // A fresh wrapper per call, so the same handler listened twice is removed once per call.
    const wrapper = (p: unknown) => handler(p);
    set.add(wrapper);
    return Promise.resolve(() => {
      set.delete(wrapper);
    });
  }

  channel(onLine: (line: string) => void): LineChannel {
    const id = this.nextChannel++;
    this.channels.set(id, onLine);
    const arg: ChannelArg = { __channel: id };
    return { arg, close: () => this.channels.delete(id) };
  }

  /** Takes one incoming message: each of its frames in turn. */
  receiveMessage(message: string): void {
    for (const frame of splitFrames(message)) this.receive(frame);
  }

  receive(text: string): void {
    let frame: unknown;
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    if (typeof frame !== 'object' || frame === null) return;
    const f = frame as Record<string, unknown>;
    if (typeof f.id === 'number') {
      const p = this.pending.get(f.id);
      if (!p) return;
      this.pending.delete(f.id);
      if (f.ok === true) {
        try {
          p.resolve(this.rewrite(p.cmd, f.result ?? null));
        } catch (e) {
          p.reject(e instanceof Error ? e.message : String(e));
        }
      } else {
        p.reject(typeof f.error === 'string' ? f.error : JSON.stringify(f.error ?? null));
      }
    } else if (typeof f.event === 'string') {
      const set = this.listeners.get(f.event);
      if (set) for (const h of [...set]) h(f.payload ?? null);
    } else if (typeof f.channel === 'number' && typeof f.line === 'string') {
      this.channels.get(f.channel)?.(f.line);
    }
  }

  /** Rejects every call still waiting for an answer. */
  failAll(text: string): void {
    const all = [...this.pending.values()];
    this.pending.clear();
    for (const p of all) p.reject(text);
  }
}

/**
 * The capability the development host requires in node file addresses: the first 32 hexadecimal
 * digits of the SHA-256 of the page token (so node pages, which see their own address, never see
 * the token).
 */
export async function nodeCapability(token: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(token));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0'))
    .join('')
    .slice(0, 32);
}

/** Where the development host serves node files: `http://<address>/tovrin/<capability>`. */
export function devHostNodeBase(address: string, capability: string): string {
  return `${devHostBase(address)}/tovrin/${capability}`;
}

/** Rewrites the backend's `tovrin://localhost/` node URLs to the development host's node path `nodeBase`. */
export function rewriteNodeUrls(cmd: string, result: unknown, nodeBase: string): unknown {
  if (cmd !== 'canvas' || typeof result !== 'object' || result === null) return result;
  const doc = result as { nodes?: unknown };
  if (!Array.isArray(doc.nodes)) return result;
  const prefix = 'tovrin://localhost/';
  return {
    ...doc,
    nodes: doc.nodes.map((n: unknown) => {
      if (typeof n !== 'object' || n === null) return n;
      const url = (n as { url?: unknown }).url;
      return typeof url === 'string' && url.startsWith(prefix) ? { ...n, url: `${nodeBase}/${url.slice(prefix.length)}` } : n;
    }),
  };
}

export interface SocketOptions {
  /** The development host's address, host name and port (see `devHostAddress`). */
  address: string;
  token: string;
  /** Injected for tests; the browser's WebSocket otherwise. */
  WebSocketImpl?: typeof WebSocket;
}

/**
 * Where a page finds the development host: the page's own host name and port when the
 * development host served the page (several hosts on free ports can then run side by side),
 * else port DEV_HOST_PORT of the page's host name.
 */
export function devHostAddress(page: { hostname: string; host: string }, servedByDevHost: boolean): string {
  return servedByDevHost ? page.host : `${page.hostname}:${DEV_HOST_PORT}`;
}

export function devHostBase(address: string): string {
  return `http://${address}`;
}

export function devHostSocketUrl(address: string, token: string): string {
  return `ws://${address}${DEV_HOST_SOCKET_PATH}?token=${encodeURIComponent(token)}`;
}

/**
 * A transport over one WebSocket, opened on first use. Frames wait until the socket is open and
 * the node capability is worked out (so every answer can be rewritten); when it closes, calls
 * still waiting are rejected and the next call opens a new socket. Listeners and channels outlive
 * a reconnection.
 */
export function socketTransport(opts: SocketOptions): Transport {
  const WS = opts.WebSocketImpl ?? WebSocket;
  // Without a digest (never on the loopback addresses the host answers on) node files stay unreachable.
  let nodeBase = devHostNodeBase(opts.address, 'unavailable');
  const capability = nodeCapability(opts.token).then(
    (cap) => {
      nodeBase = devHostNodeBase(opts.address, cap);
    },
    () => undefined,
  );
  let socket: WebSocket | null = null;
  let flowing = false;
  let queue: string[] = [];

  const client = new FrameClient(
    (text) => {
      const s = connect();
      if (flowing && s.readyState === WS.OPEN) s.send(text);
      else queue.push(text);
    },
    (cmd, result) => rewriteNodeUrls(cmd, result, nodeBase),
  );

  function connect(): WebSocket {
    if (socket) return socket;
    const s = new WS(devHostSocketUrl(opts.address, opts.token));
    socket = s;
    flowing = false;
    s.onopen = () => {
      void capability.then(() => {
        if (socket !== s || s.readyState !== WS.OPEN) return;
        flowing = true;
        const waiting = queue;
        queue = [];
        for (const t of waiting) s.send(t);
      });
    };
    s.onmessage = (ev: MessageEvent) => {
      if (typeof ev.data === 'string') client.receiveMessage(ev.data);
    };
    s.onclose = () => {
      if (socket === s) {
        socket = null;
        flowing = false;
      }
      queue = [];
      client.failAll(CLOSED_TEXT);
    };
    return s;
  }

  return client;
}
