import { createHash } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import { CLOSED_TEXT, devHostAddress, FrameClient, nodeCapability, rewriteNodeUrls, socketTransport, splitFrames } from './socket';
import { flush } from './fakeTransport';

describe('frame client', () => {
  function client() {
    const sent: Array<Record<string, unknown>> = [];
    const c = new FrameClient((text) => sent.push(JSON.parse(text)));
    return { c, sent };
  }

  it('matches answers to calls by id, results and failures alike', async () => {
    const { c, sent } = client();
    const a = c.invoke('recent_projects');
    const b = c.invoke('checkout', { root: '/p', branch: 'x' });
    expect(sent).toEqual([
      { id: 1, cmd: 'recent_projects', args: {} },
      { id: 2, cmd: 'checkout', args: { root: '/p', branch: 'x' } },
    ]);
    c.receive(JSON.stringify({ id: 2, ok: false, error: 'There is no branch called x in this project.' }));
    c.receive(JSON.stringify({ id: 1, ok: true, result: [{ root: '/p', name: 'p' }] }));
    await expect(a).resolves.toEqual([{ root: '/p', name: 'p' }]);
    await expect(b).rejects.toBe('There is no branch called x in this project.');
  });

  it('delivers events to listeners until removed and channel lines to their channel', async () => {
    const { c, sent } = client();
    const got: unknown[] = [];
    const off = await c.listen('canvas-changed', (p) => got.push(p));
    const ch = c.channel((l) => got.push(`line:${l}`));
    void c.invoke('run', { onLine: ch.arg });
    expect(sent[0]!.args).toEqual({ onLine: { __channel: 1 } });
    c.receive('{"event":"canvas-changed","payload":"/p"}');
    c.receive('{"channel":1,"line":"{\\"type\\":\\"x\\"}"}');
    c.receive('{"channel":7,"line":"elsewhere"}');
    c.receive('not a frame');
    off();
    ch.close();
    c.receive('{"event":"canvas-changed","payload":"/q"}');
    c.receive('{"channel":1,"line":"late"}');
    expect(got).toEqual(['/p', 'line:{"type":"x"}']);
  });

  it('rewrites node URLs of canvas answers to the development host node path', () => {
    const doc = { layout: {}, nodes: [{ url: 'tovrin://localhost/L3A/n1/index.html' }, { url: 'https://x/y' }] };
    expect(rewriteNodeUrls('canvas', doc, 'http://127.0.0.1:5174/tovrin/c4p')).toEqual({
      layout: {},
      nodes: [{ url: 'http://127.0.0.1:5174/tovrin/c4p/L3A/n1/index.html' }, { url: 'https://x/y' }],
    });
    expect(rewriteNodeUrls('folders', doc, 'http://h/tovrin/c4p')).toBe(doc);
  });
});

describe('frames of one message', () => {
  const answer = '{"id":1,"ok":true,"result":null}';
  const line = '{"channel":3,"line":"{\\"text\\":\\"a\\\\nb\\"}"}';
  const event = '{"event":"canvas-changed","payload":"/p"}';
  it.each([
    ['a lone frame', answer, [answer]],
    ['frames one per line, in order', `${line}\n${answer}\n${event}`, [line, answer, event]],
    ['a closing line break', `${answer}\n${event}\n`, [answer, event]],
    ['empty lines between frames', `\n${answer}\n\n${event}`, [answer, event]],
    ['an empty message', '', []],
    ['escaped line breaks inside a frame', '{"channel":1,"line":"x\\ny\\n"}', ['{"channel":1,"line":"x\\ny\\n"}']],
  ])('%s', (_what, message, frames) => {
    expect(splitFrames(message)).toEqual(frames);
    for (const f of frames) expect(() => JSON.parse(f)).not.toThrow();
  });

  it('delivers every frame of a message in order: lines, an answer, an event', async () => {
    const sent: string[] = [];
    const c = new FrameClient((t) => sent.push(t));
    const got: string[] = [];
    const ch = c.channel((l) => got.push(`line:${l}`));
    await c.listen('canvas-changed', (p) => got.push(`event:${String(p)}`));
    const call = c.invoke('run', { onLine: ch.arg }).then((r) => got.push(`answer:${String(r)}`));
    const frames = [
      '{"channel":1,"line":"first"}',
      '{"channel":1,"line":"with\\nbreak"}',
      '{"event":"canvas-changed","payload":"/p"}',
      '{"id":1,"ok":true,"result":"done"}',
      '{"channel":1,"line":"last"}',
    ];
    c.receiveMessage(frames.join('\n'));
    await call;
    expect(got).toEqual(['line:first', 'line:with\nbreak', 'event:/p', 'line:last', 'answer:done']);
  });
});

describe('node capability', () => {
  it.each(['a b', 'Zx_9-kQ', ''])('is the first 32 hex digits of the SHA-256 of token %j', async (token) => {
    const want = createHash('sha256').update(token, 'utf8').digest('hex').slice(0, 32);
    await expect(nodeCapability(token)).resolves.toBe(want);
  });
});

class FakeSocket {
  static OPEN = 1;
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(t: string) {
    this.sent.push(t);
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  close() {
    this.readyState = 3;
    this.onclose?.();
  }
}

describe('socket transport', () => {
  it('connects with the page token, holds frames until open, rejects waiting calls on close and reconnects', async () => {
    FakeSocket.all = [];
    const tr = socketTransport({ address: '127.0.0.1:5174', token: 'a b', WebSocketImpl: FakeSocket as never });
    const first = tr.invoke('agents');
    const s = FakeSocket.all[0]!;
    expect(s.url).toBe('ws://127.0.0.1:5174/ws?token=a%20b');
    expect(s.sent).toEqual([]);
    s.open();
    await vi.waitFor(() => expect(s.sent).toHaveLength(1));
    expect(JSON.parse(s.sent[0]!)).toEqual({ id: 1, cmd: 'agents', args: {} });
    s.onmessage!({ data: JSON.stringify({ id: 1, ok: true, result: [] }) });
    await expect(first).resolves.toEqual([]);

    const waiting = tr.invoke('pick_project');
    s.close();
    await expect(waiting).rejects.toBe(CLOSED_TEXT);

    const again = tr.invoke('agents');
    await flush();
    expect(FakeSocket.all).toHaveLength(2);
    FakeSocket.all[1]!.open();
    await vi.waitFor(() => expect(FakeSocket.all[1]!.sent).toHaveLength(1));
    FakeSocket.all[1]!.onmessage!({ data: JSON.stringify({ id: 3, ok: true, result: null }) });
    await expect(again).resolves.toBeNull();
  });

  it('answers every call whose answer came in one message with others', async () => {
    FakeSocket.all = [];
    const tr = socketTransport({ address: '127.0.0.1:5174', token: 't', WebSocketImpl: FakeSocket as never });
    const a = tr.invoke('agents');
    const b = tr.invoke('recent_projects');
    const s = FakeSocket.all[0]!;
    s.open();
    await vi.waitFor(() => expect(s.sent).toHaveLength(2));
    s.onmessage!({ data: '{"id":2,"ok":true,"result":["p"]}\n{"id":1,"ok":false,"error":"no"}' });
    await expect(b).resolves.toEqual(['p']);
    await expect(a).rejects.toBe('no');
  });

  it('rewrites canvas node URLs under the capability worked out from the token', async () => {
    FakeSocket.all = [];
    const tr = socketTransport({ address: '127.0.0.1:40123', token: 'tok', WebSocketImpl: FakeSocket as never });
    const doc = tr.invoke('canvas', { root: '/p' });
    const s = FakeSocket.all[0]!;
    s.open();
    await vi.waitFor(() => expect(s.sent).toHaveLength(1));
    const node = { id: 'n1', url: 'tovrin://localhost/L3A/n1/index.html' };
    s.onmessage!({ data: JSON.stringify({ id: 1, ok: true, result: { nodes: [node] } }) });
    const cap = createHash('sha256').update('tok').digest('hex').slice(0, 32);
    await expect(doc).resolves.toEqual({
      nodes: [{ id: 'n1', url: `http://127.0.0.1:40123/tovrin/${cap}/L3A/n1/index.html` }],
    });
  });
});

describe('development host address', () => {
  it.each([
    [true, { hostname: '127.0.0.1', host: '127.0.0.1:40123' }, '127.0.0.1:40123'],
    [true, { hostname: 'localhost', host: 'localhost:5174' }, 'localhost:5174'],
    [false, { hostname: 'localhost', host: 'localhost:5173' }, 'localhost:5174'],
    [false, { hostname: '127.0.0.1', host: '127.0.0.1' }, '127.0.0.1:5174'],
  ])('served by the development host: %s, page %j connects to %s', (served, page, address) => {
    expect(devHostAddress(page, served)).toBe(address);
  });
});
