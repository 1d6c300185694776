import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush } from '../host/fakeTransport';
import type { CanvasFacet, Host } from '../host/types';
import type { CanvasLayout, HostCanvasDoc, NodeMeta, Session } from '../model';
import { handUrl, mergePending, openCanvasFolder, type CanvasDoc, type CanvasFolder } from './folder';
import { windowHandle } from './handle';

const ROOT = '/proj';
const layoutAt = (x: number): CanvasLayout => ({
  version: 1,
  pages: [{ id: 'p1', name: 'Page 1' }],
  place: { a: { page: 'p1', x, y: 0 } },
  links: [],
});
const meta = (id: string, over: Partial<NodeMeta> = {}): NodeMeta => ({
  id,
  title: id.toUpperCase(),
  kind: 'page',
  w: 640,
  h: 400,
  entry: 'index.html',
  status: 'ready',
  by: 'you',
  updatedAt: 't',
  ...over,
});
const url = (id: string, entry = 'index.html') => `tovrin://localhost/cm9vdA/${id}/${entry}`;

/** A host over an in-memory folder whose writes can be held back. */
class FakeHost {
  disk: HostCanvasDoc = {
    layout: layoutAt(0),
    nodes: [
      { meta: meta('a', { brief: 'the brief' }), comments: [], annotations: null, url: url('a') },
      { meta: meta('b'), comments: [], annotations: null, url: url('b') },
    ],
  };
  log: string[] = [];
  watchers = new Set<(d: HostCanvasDoc) => void>();
  hold: Map<string, () => void> = new Map();
  failNext: string | null = null;
  session: string | null = null;

  private write(label: string, apply: () => void): Promise<void> {
    const key = label;
    return new Promise((resolve, reject) => {
      const run = () => {
        if (this.failNext) {
          const m = this.failNext;
          this.failNext = null;
          reject(m);
          return;
        }
        apply();
        this.log.push(label);
        resolve();
      };
      if ([...this.hold.keys()].some((k) => key.startsWith(k))) this.hold.set(key, run);
      else run();
    });
  }

  release(label: string) {
    const run = this.hold.get(label);
    this.hold.delete(label);
    run?.();
  }

  snapshot = (): HostCanvasDoc => structuredClone(this.disk);

  host(): Host {
    const canvas: Partial<CanvasFacet> = {
      read: async () => this.snapshot(),
      watchCanvas: (_root: string, onDoc: (d: HostCanvasDoc) => void) => {
        this.watchers.add(onDoc);
        return () => this.watchers.delete(onDoc);
      },
      saveLayout: (_r: string, layout: CanvasLayout) => this.write('canvas.json', () => (this.disk.layout = structuredClone(layout))),
      writeNodeFile: (_r: string, id: string, file: string, text: string) => this.write(`${id}/${file}:${text}`, () => {}),
      writeComments: (_r: string, id: string) => this.write(`${id}/comments.json`, () => {}),
      writeAnnotations: (_r: string, id: string, svg: string) => this.write(`${id}/annotations.svg:${svg}`, () => {}),
      removeNode: (_r: string, id: string) =>
        this.write(`remove ${id}`, () => (this.disk.nodes = this.disk.nodes.filter((n) => n.meta.id !== id))),
      writeSession: (_r: string, session: Session) => this.write(`session:${session.page}`, () => (this.session = session.page ?? null)),
    };
    return { kind: 'desktop', canvas } as unknown as Host;
  }

  /** The folder changed: every watcher gets this document. */
  changed(doc: HostCanvasDoc = this.snapshot()) {
    for (const w of this.watchers) w(structuredClone(doc));
  }
}

const pages: Record<string, string> = {
  [url('a')]: '<p>a</p>',
  [url('b')]: '<p>b</p>',
  'tovrin://localhost/cm9vdA/a/hand.json': '{"edits":[]}',
};
const fakeFetch = (async (u: string) => {
  const text = pages[u];
  return { ok: text !== undefined, text: async () => text ?? '' };
}) as unknown as typeof fetch;

let fake: FakeHost;
let folder: CanvasFolder;
let seen: Array<[CanvasDoc, string]>;
let failures: string[];
let events: EventTarget;

beforeEach(async () => {
  vi.useFakeTimers();
  fake = new FakeHost();
  events = new EventTarget();
  failures = [];
  events.addEventListener('tovrin-write-failed', (e) => failures.push((e as CustomEvent).detail));
  folder = await openCanvasFolder(fake.host(), ROOT, { fetch: fakeFetch, now: () => Date.now(), events });
  seen = [];
  folder.watchCanvas((d, by) => seen.push([d, by]));
});
afterEach(() => vi.useRealTimers());

const xOf = (d: CanvasDoc) => d.layout.place.a!.x;

describe('loading', () => {
  it('fetches pages and hand records, takes the brief out of meta and keeps the url as src', () => {
    const [a, b] = folder.canvas().nodes;
    expect(a).toMatchObject({ srcdoc: '<p>a</p>', hand: '{"edits":[]}', brief: 'the brief', src: url('a') });
    expect('brief' in a!.meta).toBe(false);
    expect(b!.srcdoc).toBe('<p>b</p>');
    expect('hand' in b!).toBe(false);
  });

  it.each([
    [url('a'), 'index.html', 'tovrin://localhost/cm9vdA/a/hand.json'],
    ['http://h/tovrin/x/n/my%20page/main%20v2.html', 'my page/main v2.html', 'http://h/tovrin/x/n/hand.json'],
    ['http://h/tovrin/x/n/index.html', 'other.html', null],
  ])('hand record of %s with entry %s is %s', (u, entry, hand) => {
    expect(handUrl(u, entry)).toBe(hand);
  });
});

describe('pending writes and re-reading', () => {
  it('moving a node writes canvas.json once; an older read does not undo it; the re-read shows the disk', async () => {
    const stale = fake.snapshot();
    folder.saveLayout(layoutAt(50));
    expect(xOf(folder.canvas())).toBe(50);
    await flush();
    expect(fake.log).toEqual(['canvas.json']);
    // An agent rewrites the layout after our write; a watch delivers the old read 500 ms later.
    fake.disk.layout = layoutAt(99);
    await vi.advanceTimersByTimeAsync(500);
    fake.changed(stale);
    await flush(20);
    expect(xOf(folder.canvas())).toBe(50);
    await vi.advanceTimersByTimeAsync(800);
    await flush(20);
    expect(xOf(folder.canvas())).toBe(99);
    expect(seen.at(-1)![1]).toBe('disk');
    expect(fake.log.filter((l) => l === 'canvas.json')).toHaveLength(1);
  });

  it('writes to one node run in order; another node does not wait for them', async () => {
    fake.hold.set('a/index.html:one', () => {});
    folder.writeNodeFile('a', 'index.html', 'one');
    folder.writeNodeFile('a', 'index.html', 'two');
    folder.writeNodeFile('b', 'index.html', 'other');
    await flush(20);
    expect(fake.log).toEqual(['b/index.html:other']);
    fake.release('a/index.html:one');
    await flush(20);
    expect(fake.log).toEqual(['b/index.html:other', 'a/index.html:one', 'a/index.html:two']);
  });

  it('writing node.json after removing the node brings it back', async () => {
    folder.removeNode('a');
    folder.writeNodeFile('a', 'node.json', JSON.stringify({ id: 'a', title: 'Back' }));
    fake.changed({ ...fake.snapshot(), nodes: fake.disk.nodes.filter((n) => n.meta.id !== 'a') });
    await flush(20);
    const a = folder.canvas().nodes.find((n) => n.meta.id === 'a');
    expect(a?.meta).toEqual({ id: 'a', title: 'Back', entry: 'index.html' });
  });

  it('a removed node leaves the document even when a read still has it', async () => {
    fake.hold.set('remove a', () => {});
    folder.removeNode('a');
    fake.changed();
    await flush(20);
    expect(folder.canvas().nodes.map((n) => n.meta.id)).toEqual(['b']);
  });

  it('pending comments for a node that is neither in the folder nor pending do not create it', async () => {
    folder.writeComments('ghost', [{ id: 'c', x: 0, y: 0, text: 'hi', author: 'you', state: 'open', at: 't' }]);
    folder.writeNodeFile('ghost', 'index.html', '<p>boo</p>');
    fake.changed();
    await flush(20);
    expect(folder.canvas().nodes.map((n) => n.meta.id)).toEqual(['a', 'b']);
  });

  it('a node.json that is not JSON is refused with an error and nothing is written', async () => {
    expect(() => folder.writeNodeFile('a', 'node.json', '{not json')).toThrow(/a\/node\.json is not JSON/);
    expect(() => folder.writeNodeFile('a', 'node.json', '[1]')).toThrow(/must hold a JSON object/);
    await vi.advanceTimersByTimeAsync(2000);
    expect(fake.log).toEqual([]);
  });

  it('hand.json is only queued: no overlay and no re-read', async () => {
    const reads = vi.spyOn(fake, 'snapshot');
    folder.writeNodeFile('a', 'hand.json', '{}');
    await vi.advanceTimersByTimeAsync(2000);
    expect(fake.log).toEqual(['a/hand.json:{}']);
    expect(reads).not.toHaveBeenCalled();
  });

  it('a pending write older than 1200 ms no longer masks the folder', async () => {
    fake.hold.set('canvas.json', () => {});
    folder.saveLayout(layoutAt(50));
    await vi.advanceTimersByTimeAsync(1201);
    fake.changed();
    await flush(20);
    expect(xOf(folder.canvas())).toBe(0);
  });

  it('session records are written one at a time; the last one given is the last one written', async () => {
    const rec = (page: string) => ({ page, selection: [], focused: null, viewport: { x: 0, y: 0, zoom: 1, w: 0, h: 0 }, tool: 'select' }) as Session;
    fake.hold.set('session:p1', () => {});
    folder.writeSession(rec('p1'));
    await vi.advanceTimersByTimeAsync(0);
    // While p1 is in flight, p2 waits and p3 takes its place.
    folder.writeSession(rec('p2'));
    folder.writeSession(rec('p3'));
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.log.filter((l) => l.startsWith('session'))).toEqual([]);
    fake.release('session:p1');
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.log.filter((l) => l.startsWith('session'))).toEqual(['session:p1', 'session:p3']);
    expect(fake.session).toBe('p3');
  });

  it('a failed write is reported and the queue goes on', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    fake.failNext = 'could not write: disk full';
    folder.writeAnnotations('a', null);
    folder.writeAnnotations('a', '<svg/>');
    await flush(20);
    expect(warn).toHaveBeenCalledWith('[canvas] a/annotations.svg not saved: could not write: disk full');
    expect(failures).toEqual(['could not write: disk full']);
    expect(fake.log).toEqual(['a/annotations.svg:<svg/>']);
    warn.mockRestore();
  });

  it('listeners hear only real changes, and the host watch ends with the last listener', async () => {
    fake.changed();
    await flush(20);
    expect(seen).toEqual([]);
    const end = folder.watchCanvas(() => {});
    expect(fake.watchers.size).toBe(1);
    end();
    expect(fake.watchers.size).toBe(1);
    folder.watchCanvas(() => {})();
    // The first listener from beforeEach still holds the watch.
    expect(fake.watchers.size).toBe(1);
  });

  it('a read that finishes after a newer one never replaces it', async () => {
    let release: () => void = () => {};
    let slowNext = false;
    const slowFetch = (async (u: string) => {
      if (slowNext) {
        slowNext = false;
        await new Promise<void>((r) => (release = r));
      }
      return fakeFetch(u);
    }) as unknown as typeof fetch;
    const f = await openCanvasFolder(fake.host(), ROOT, { fetch: slowFetch, now: () => Date.now(), events });
    f.watchCanvas(() => {});
    slowNext = true;
    fake.changed({ ...fake.snapshot(), layout: layoutAt(1) });
    fake.changed({ ...fake.snapshot(), layout: layoutAt(2) });
    await flush(20);
    expect(xOf(f.canvas())).toBe(2);
    release();
    await flush(20);
    expect(xOf(f.canvas())).toBe(2);
  });

  it('merging drops nodes known only from pending files', () => {
    const doc: CanvasDoc = { layout: layoutAt(0), nodes: [], session: null };
    const pending = new Map([['x/html', { change: 'html' as const, value: 'p', at: 0 }]]);
    expect(mergePending(doc, pending, 0).nodes).toEqual([]);
  });
});

describe('trash and the window handle', () => {
  it('a host without trash or restore says so', async () => {
    await expect(folder.trashNode('a')).rejects.toThrow('This host cannot keep deleted nodes yet.');
    await expect(folder.restoreNode('a-1')).rejects.toThrow('This host cannot restore deleted nodes yet.');
  });

  it('writes canvas files straight to the host and refuses anything else', async () => {
    const h = windowHandle(fake.host(), ROOT, folder);
    await expect(h.write('notes.txt', 'x')).rejects.toThrow('not a canvas file: notes.txt');
    await h.write('.tovrin/canvas.json', JSON.stringify(layoutAt(7)));
    await h.write('nodes/b/index.html', '<p>B</p>');
    await h.remove('.tovrin/nodes/a/');
    await expect(h.remove('.tovrin/canvas.json')).rejects.toThrow('only a node folder can be removed');
    expect(fake.log).toEqual(['canvas.json', 'b/index.html:<p>B</p>', 'remove a']);
    expect(fake.disk.layout.place.a!.x).toBe(7);
  });
});
