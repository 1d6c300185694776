import { describe, expect, it } from 'vitest';
import type { CanvasLayout, NodeComment, NodeMeta } from '../../model';
import { LockManager } from '../locks';
import type { Answer, CallOptions, ShareClient } from '../shareApi';
import { CanvasMirror, type MirrorFolder, type MirrorState, type OutboxEntry } from './mirror';
import { assetPath, conflictStamp, fnv1a, safeEntryPath, signature, uploadOrder, validNodeId } from './rules';

const enc = (s: string) => new TextEncoder().encode(s);

describe('rules', () => {
  it.each([
    ['a', true],
    ['node_1-x', true],
    ['x'.repeat(80), true],
    ['x'.repeat(81), false],
    ['', false],
    ['../a', false],
    ['a b', false],
    [7, false],
  ])('node id %j: %s', (id, ok) => expect(validNodeId(id)).toBe(ok));

  it.each([
    ['index.html', true],
    ['pages/a.html', true],
    ['../x.html', false],
    ['/etc/passwd', false],
    ['a//b.html', false],
    ['a/./b.html', false],
    ['a\\b.html', false],
    ['', false],
    ['x'.repeat(201), false],
  ])('entry %j: %s', (p, ok) => expect(safeEntryPath(p)).toBe(ok));

  it.each([
    ['assets/a.png', true],
    ['assets/../x', false],
    ['assets/..', false],
    ['assets/a/b.png', false],
    ['assets/', false],
    ['../x', false],
    ['index.html', false],
  ])('asset %j: %s', (p, ok) => expect(assetPath(p)).toBe(ok));

  it.each([
    ['', '811c9dc5'],
    ['a', 'e40c292c'],
    ['foobar', 'bf9cf968'],
  ])('FNV-1a of %j is %s', (s, h) => expect(fnv1a(enc(s))).toBe(h));

  it('signatures sort files, count UTF-8 bytes and put pages last when uploading', () => {
    const files = [
      { path: 'index.html', bytes: enc('é') },
      { path: 'assets/a.png', bytes: enc('') },
    ];
    expect(signature(files)).toBe(`assets/a.png=0:811c9dc5|index.html=2:${fnv1a(enc('é'))}`);
    expect(uploadOrder([{ path: 'b.HTM', bytes: enc('') }, { path: 'assets/x', bytes: enc('') }]).map((f) => f.path)).toEqual(['assets/x', 'b.HTM']);
    expect(conflictStamp(new Date('2026-02-03T04:05:06.789Z'))).toBe('2026-02-03T04-05-06-789Z');
  });
});

// ---- an in-memory folder and service ----

const meta = (id: string, over: Partial<NodeMeta> = {}): NodeMeta => ({
  id,
  title: id,
  kind: 'component',
  w: 100,
  h: 100,
  entry: 'index.html',
  status: 'ready',
  by: 'you',
  updatedAt: '2026-01-01T00:00:00Z',
  ...over,
});
const layoutOf = (ids: string[]): CanvasLayout => ({
  version: 1,
  pages: [{ id: 'p1', name: 'Page 1' }],
  place: Object.fromEntries(ids.map((id, i) => [id, { page: 'p1', x: i * 200, y: 0 }])),
  links: [],
});
const comment = (id: string, over: Partial<NodeComment> = {}): NodeComment => ({ id, x: 1, y: 2, text: 'hi', author: 'Ann', state: 'open', at: 't', ...over });

interface FakeNode {
  meta: NodeMeta;
  comments: NodeComment[];
  files: Map<string, string>;
}

function memoryFolder(ids: string[], opts: { trash?: boolean; ifUnchanged?: boolean } = {}) {
  const nodes = new Map<string, FakeNode>(ids.map((id) => [id, { meta: meta(id), comments: [], files: new Map([['index.html', `<p>${id}</p>`]]) }]));
  let layout = layoutOf(ids);
  const conflicts: Array<{ node: string; text: string }> = [];
  const trashed: string[] = [];
  const folder: MirrorFolder = {
    read: async () => ({
      layout: JSON.parse(JSON.stringify(layout)),
      nodes: [...nodes.entries()].map(([id, n]) => ({ id, meta: { ...n.meta }, comments: n.comments.map((c) => ({ ...c })), annotations: null })),
    }),
    files: async (id) => [...(nodes.get(id)?.files ?? new Map()).entries()].map(([path, text]) => ({ path, bytes: enc(text), text })),
    ensureNode: async (m) => {
      nodes.set(m.id, { meta: m, comments: [], files: new Map() });
      return true;
    },
    writeMeta: async (id, m) => void (nodes.get(id)!.meta = m),
    writeAsset: async (id, p, b) => void nodes.get(id)!.files.set(p, new TextDecoder().decode(b)),
    saveLayout: async (l) => void (layout = l),
    writeComments: async (id, list) => void (nodes.get(id)!.comments = list),
    writeNodeFile: async (id, file, text) => void nodes.get(id)!.files.set(file, text),
    writeNodeFileIf: async (id, file, text, expected) => {
      const files = nodes.get(id)!.files;
      if ((files.get(file) ?? null) !== expected) return false;
      files.set(file, text);
      return true;
    },
    saveConflict: async (node, _stamp, text) => void conflicts.push({ node, text }),
  };
  if (opts.ifUnchanged === false) delete folder.writeNodeFileIf;
  if (opts.trash !== false) {
    folder.trashNode = async (id) => {
      nodes.delete(id);
      trashed.push(id);
    };
  }
  return {
    folder,
    nodes,
    conflicts,
    trashed,
    get layout() {
      return layout;
    },
    set layout(l: CanvasLayout) {
      layout = l;
    },
  };
}

type Route = (opts: CallOptions | undefined, seg: readonly string[]) => Answer;

function fakeService(routes: Record<string, Route> = {}) {
  const calls: Array<{ who: 'owner' | 'share'; path: string; opts?: CallOptions }> = [];
  const answer = (who: 'owner' | 'share') => async (seg: readonly string[], opts?: CallOptions): Promise<Answer> => {
    const path = seg.join('/');
    calls.push({ who, path, opts });
    const method = opts?.method ?? (opts?.json !== undefined || opts?.raw !== undefined ? 'POST' : 'GET');
    const r = routes[`${method} ${path}`] ?? routes[`${method} ${seg[0]}`];
    return r ? r(opts, seg) : { status: 200, body: {} };
  };
  const client: ShareClient = { base: 'https://svc.test', owner: answer('owner'), share: answer('share') };
  return { client, calls };
}

function storeOf(initial: MirrorState | null = null) {
  let saved = initial;
  return { load: () => saved, save: (s: MirrorState) => void (saved = JSON.parse(JSON.stringify(s))), get: () => saved };
}

type FolderOpts = { trash?: boolean; ifUnchanged?: boolean; downloads?: Record<string, string> };

function mirrorOf(ids: string[], routes: Record<string, Route> = {}, opts: FolderOpts = {}) {
  const f = memoryFolder(ids, opts);
  const svc = fakeService({ 'POST locks': () => ({ status: 200, body: { token: 'LT', label: 'Ann' } }), ...routes });
  const locks = new LockManager(svc.client);
  const store = storeOf();
  const later: Array<[() => void, number]> = [];
  const m = new CanvasMirror({
    client: svc.client,
    folder: f.folder,
    locks,
    store,
    downloads: {
      text: async (url) => opts.downloads?.[url] ?? null,
      bytes: async (url) => (opts.downloads?.[url] !== undefined ? enc(opts.downloads[url]!) : null),
    },
    sid: () => 'me',
    sleep: async () => {},
    later: (fn, ms) => void later.push([fn, ms]),
  });
  return { m, f, svc, locks, store, later };
}

async function published(ids: string[], routes: Record<string, Route> = {}, opts: FolderOpts = {}) {
  const t = mirrorOf(ids, { 'POST canvases': () => ({ status: 201, body: { projectId: 'P', seq: 3, adopted: true } }), ...routes }, opts);
  const r = await t.m.publish('Demo', 'https://svc.test');
  expect(r).toEqual({ ok: true, projectId: 'P', reconnected: true });
  t.svc.calls.length = 0;
  return t;
}

const outbox = (t: { store: { get(): MirrorState | null } }): OutboxEntry[] => t.store.get()!.outbox;

describe('publishing', () => {
  it('uploads every node under its lock, assets first with more=1, and records the state', async () => {
    const t = mirrorOf(['a'], { 'POST canvases': () => ({ status: 201, body: { projectId: 'P' } }) });
    t.f.nodes.get('a')!.files.set('assets/x.png', 'png');
    expect(await t.m.publish('Demo', 'https://svc.test')).toEqual({ ok: true, projectId: 'P', reconnected: false });
    const uploads = t.svc.calls.filter((c) => c.path === 'nodes/a/files');
    expect(uploads.map((c) => c.opts!.query)).toEqual([
      { file: 'assets/x.png', lock: 'LT', more: '1' },
      { file: 'index.html', lock: 'LT' },
    ]);
    expect(t.store.get()).toMatchObject({ projectId: 'P', apiBase: 'https://svc.test', seq: 0, outbox: [], nodes: ['a'] });
    t.locks.stop();
  });

  it.each([
    ['a name taken', { status: 409, body: { message: 'Taken.', code: 'name_taken' } }, { ok: false, message: 'Taken.', code: 'name_taken' }],
    ['a bare failure', { status: 500, body: {} }, { ok: false, message: 'Tovrin could not publish this canvas.' }],
    ['201 without an id', { status: 201, body: {} }, { ok: false, message: 'Tovrin could not publish this canvas.' }],
  ])('fails on %s', async (_n, answer, want) => {
    const t = mirrorOf(['a'], { 'POST canvases': () => answer });
    expect(await t.m.publish('Demo', 'https://svc.test')).toEqual(want);
    expect(t.store.get()).toBeNull();
  });
});

describe('local changes', () => {
  it('queues a move, a new comment and a state change, but not an edited comment text', async () => {
    const t = await published(['a', 'b']);
    t.f.nodes.get('a')!.comments = [comment('c1'), comment('c2')];
    await t.m.pushLocal();
    t.svc.calls.length = 0;
    t.f.layout = { ...t.f.layout, place: { ...t.f.layout.place, a: { page: 'p1', x: 50, y: 60 } } };
    t.f.nodes.get('a')!.comments = [comment('c1', { text: 'changed' }), comment('c2', { state: 'resolved' }), comment('c3')];
    await t.m.pushLocal();
    const sent = t.svc.calls.filter((c) => c.path === 'ops' || c.path === 'comments').map((c) => c.opts!.json);
    expect(sent).toEqual([
      { op: { kind: 'place', node: 'a', x: 50, y: 60, page: 'p1' } },
      { action: 'state', node: 'a', id: 'c2', state: 'resolved' },
      { node: 'a', id: 'c3', x: 1, y: 2, text: 'hi', author: 'Ann' },
    ]);
    expect(outbox(t)).toEqual([]);
  });

  it('a meta change sends the newest meta only; a change of updatedAt alone sends nothing', async () => {
    const t = await published(['a'], { 'POST nodes': () => ({ status: 503, body: {} }) });
    t.f.nodes.get('a')!.meta = meta('a', { updatedAt: 'later' });
    await t.m.pushLocal();
    expect(outbox(t)).toEqual([]);
    t.f.nodes.get('a')!.meta = meta('a', { title: 'One' });
    await t.m.pushLocal();
    t.f.nodes.get('a')!.meta = meta('a', { title: 'Two' });
    await t.m.pushLocal();
    expect(outbox(t)).toEqual([{ kind: 'meta', node: 'a', meta: meta('a', { title: 'Two' }) }]);
  });

  it('a node deleted locally is removed at the service only when still missing a moment later', async () => {
    const t = await published(['a', 'b']);
    t.f.nodes.delete('b');
    await t.m.pushLocal();
    expect(t.svc.calls.filter((c) => c.opts?.method === 'DELETE').map((c) => c.path)).toEqual(['nodes/b']);
    expect(t.store.get()!.nodes).toEqual(['a']);
  });

  it('a node that comes back before the second look is not removed', async () => {
    const t = await published(['a', 'b']);
    const saved = t.f.nodes.get('b')!;
    t.f.nodes.delete('b');
    let reads = 0;
    const read = t.f.folder.read;
    t.f.folder.read = async () => {
      reads++;
      if (reads === 2) t.f.nodes.set('b', saved);
      return read();
    };
    await t.m.pushLocal();
    expect(t.svc.calls.some((c) => c.opts?.method === 'DELETE')).toBe(false);
  });

  it('a folder that reads empty while the service holds two nodes removes nothing', async () => {
    const t = await published(['a', 'b']);
    t.f.nodes.clear();
    await t.m.pushLocal();
    expect(t.svc.calls.some((c) => c.opts?.method === 'DELETE')).toBe(false);
    expect(outbox(t)).toEqual([]);
  });

  it('new nodes the service will not take (not the owner) stay in the folder and are not offered again', async () => {
    let owner = true;
    const t = await published(['a'], {
      'POST canvases': () => (owner ? { status: 201, body: { projectId: 'P', seq: 3, adopted: true } } : { status: 403, body: { message: 'Not yours.' } }),
    });
    owner = false;
    t.f.nodes.set('n', { meta: meta('n'), comments: [], files: new Map([['index.html', 'mine']]) });
    await t.m.pushLocal();
    await t.m.pushLocal();
    expect(t.svc.calls.filter((c) => c.who === 'owner' && c.path === 'canvases')).toHaveLength(1);
    expect(t.svc.calls.some((c) => c.path === 'nodes/n/files')).toBe(false);
    expect(t.store.get()!.nodes).toEqual(['a']);
    expect(t.f.nodes.has('n')).toBe(true);
  });

  it('new local nodes are published into the shared canvas and uploaded', async () => {
    const t = await published(['a']);
    t.f.nodes.set('n', { meta: meta('n'), comments: [], files: new Map([['index.html', 'new']]) });
    await t.m.pushLocal();
    const add = t.svc.calls.find((c) => c.who === 'owner' && c.path === 'canvases')!;
    expect(add.opts!.json).toMatchObject({ projectId: 'P', name: 'shared', replace: true, nodes: [{ meta: meta('n') }] });
    expect(t.svc.calls.some((c) => c.path === 'nodes/n/files')).toBe(true);
    expect(t.store.get()!.nodes).toEqual(['a', 'n']);
  });
});

describe('outbox', () => {
  it.each([
    ['no answer', 0, true],
    ['401', 401, true],
    ['408', 408, true],
    ['409', 409, true],
    ['429', 429, true],
    ['500', 500, true],
    ['400', 400, false],
    ['422', 422, false],
    ['200', 200, false],
  ])('an entry answered %s stays: %s', async (_n, status, stays) => {
    const t = await published(['a', 'b'], { 'POST ops': () => ({ status, body: {} }) });
    t.f.layout = { ...t.f.layout, place: { ...t.f.layout.place, a: { page: 'p1', x: 9, y: 9 } } };
    await t.m.pushLocal();
    expect(outbox(t).length).toBe(stays ? 1 : 0);
    expect(t.later.length).toBe(stays ? 1 : 0);
  });

  it('retries a busy entry later, waiting longer each time', async () => {
    let status = 429;
    const t = await published(['a'], { 'POST ops': () => ({ status, body: {} }) });
    t.f.layout = { ...t.f.layout, place: { a: { page: 'p1', x: 9, y: 9 } } };
    await t.m.pushLocal();
    expect(t.later.map(([, ms]) => ms)).toEqual([1000]);
    t.later.shift()![0]();
    await t.m.pushLocal();
    expect(t.later.map(([, ms]) => ms)).toEqual([2000]);
    status = 200;
    t.later.shift()![0]();
    await t.m.pushLocal();
    expect(outbox(t)).toEqual([]);
  });

  it('survives a restart: the stored state keeps the queue', async () => {
    const t = await published(['a'], { 'POST ops': () => ({ status: 0, body: {} }) });
    t.f.layout = { ...t.f.layout, place: { a: { page: 'p1', x: 1, y: 1 } } };
    await t.m.pushLocal();
    const again = new CanvasMirror({ ...(t.m as unknown as { deps: object }).deps } as never);
    expect((await again.load())!.outbox).toHaveLength(1);
  });
});

describe('locks and conflicts', () => {
  it('a node someone else holds is held back and its page copied once per distinct content', async () => {
    const t = await published(['a'], { 'POST locks': () => ({ status: 409, body: { holder: 'Bo' } }) });
    t.f.nodes.get('a')!.files.set('index.html', '<p>mine</p>');
    await t.m.pushLocal();
    await t.m.pushLocal();
    expect(t.m.heldBack()).toEqual(new Map([['a', 'Bo']]));
    expect(t.f.conflicts).toEqual([{ node: 'a', text: '<p>mine</p>' }]);
    t.f.nodes.get('a')!.files.set('index.html', '<p>mine 2</p>');
    await t.m.pushLocal();
    expect(t.f.conflicts.map((c) => c.text)).toEqual(['<p>mine</p>', '<p>mine 2</p>']);
  });

  it('an upload refused on its second file is sent whole next time', async () => {
    let refuse = true;
    const t = await published(['a'], {
      'POST nodes': (o) => (refuse && o?.query?.file === 'index.html' ? { status: 409, body: {} } : { status: 200, body: { contentRev: 2 } }),
    });
    t.f.nodes.get('a')!.files.set('assets/x.png', 'x');
    await t.m.pushLocal();
    refuse = false;
    t.svc.calls.length = 0;
    await t.m.pushLocal();
    expect(t.svc.calls.filter((c) => c.path === 'nodes/a/files').map((c) => c.opts!.query!.file)).toEqual(['assets/x.png', 'index.html']);
    t.svc.calls.length = 0;
    await t.m.pushLocal();
    expect(t.svc.calls.filter((c) => c.path === 'nodes/a/files')).toEqual([]);
    t.locks.stop();
  });

  it('a lock released while nodes are held back pushes again', async () => {
    let holder = true;
    const t = await published(['a'], { 'POST locks': () => (holder ? { status: 409, body: { holder: 'Bo' } } : { status: 200, body: { token: 'T', label: 'me' } }) });
    t.f.nodes.get('a')!.files.set('index.html', 'edited');
    await t.m.pushLocal();
    holder = false;
    await t.m.applyRemote({ event: 'lock', payload: { node: 'a', label: null } });
    await t.m.pushLocal();
    expect(t.m.heldBack().size).toBe(0);
    expect(t.svc.calls.some((c) => c.path === 'nodes/a/files')).toBe(true);
    t.locks.stop();
  });
});

describe('remote changes', () => {
  const snapshot = (nodes: unknown[], over: Record<string, unknown> = {}) => ({ canvas: { seq: 9 }, layout: layoutOf(['a', 'b']), nodes, locks: [], turns: [], ...over });
  const snapNode = (id: string, over: Record<string, unknown> = {}) => ({ id, meta: meta(id), comments: [], contentRev: 0, key: 'k', ...over });

  it.each([
    ['an echo of our own operation', { seq: 4, by: 'me', op: { kind: 'place', node: 'a', x: 1, y: 1 } }, 4, false],
    ['a repeated sequence number', { seq: 3, by: 'other', op: { kind: 'place', node: 'a', x: 1, y: 1 } }, 3, false],
    ['a peer operation', { seq: 4, by: 'other', op: { kind: 'place', node: 'a', x: 1, y: 1 } }, 9, true],
    ['a gap', { seq: 5, by: 'me', op: { kind: 'place', node: 'a', x: 1, y: 1 } }, 9, true],
    ['a resync', { seq: 4, by: 'me', op: { kind: 'resync' } }, 9, true],
    ['a payload without a sequence number', { by: 'other' }, 3, false],
  ])('%s', async (_n, payload, seq, reread) => {
    const t = await published(['a', 'b'], { 'GET canvas': () => ({ status: 200, body: snapshot([snapNode('a'), snapNode('b')]) }) });
    await t.m.applyRemote({ event: 'op', payload });
    expect(t.svc.calls.some((c) => c.path === 'canvas')).toBe(reread);
    expect(t.store.get()!.seq).toBe(seq);
  });

  it('a peer move is read back from the service, and a local move made meanwhile is kept on top', async () => {
    const moved = layoutOf(['a', 'b']);
    moved.place.b = { page: 'p1', x: 999, y: 5 };
    const t = await published(['a', 'b'], { 'GET canvas': () => ({ status: 200, body: snapshot([snapNode('a'), snapNode('b')], { layout: moved }) }), 'POST ops': () => ({ status: 0, body: {} }) });
    t.f.layout = { ...t.f.layout, place: { ...t.f.layout.place, a: { page: 'p1', x: -7, y: -7 } } };
    await t.m.applyRemote({ event: 'op', payload: { seq: 4, by: 'peer', op: { kind: 'place', node: 'b', x: 0, y: 0 } } });
    expect(t.f.layout.place.b).toMatchObject({ x: 999, y: 5 });
    expect(t.f.layout.place.a).toMatchObject({ x: -7, y: -7 });
  });

  it.each([
    ['lists no nodes', [] as string[]],
    ['lists only nodes this folder lacks', ['z']],
  ])('a snapshot that %s does not empty the folder until the owner agrees', async (_n, listed) => {
    const t = await published(['a', 'b']);
    await t.m.reconcile(snapshot(listed.map((id) => snapNode(id))));
    expect([...t.f.nodes.keys()]).toEqual(['a', 'b']);
    expect(t.f.trashed).toEqual([]);
    expect(t.m.heldWipe).toEqual(['a', 'b']);
    await t.m.confirmWipe();
    expect(t.f.trashed).toEqual(['a', 'b']);
    expect(t.m.heldWipe).toBeNull();
  });

  it.each([
    // what the service lists in the first snapshot, then 400 ms later; what leaves the folder
    ['missing both times', ['a'], ['a'], ['b', 'c']],
    ['back in the second look', ['a'], ['a', 'b', 'c'], []],
    ['one of two back', ['a'], ['a', 'c'], ['b']],
    ['a second look that fails', ['a'], null, []],
  ])('a node removed remotely is set aside only when %s', async (_n, first, second, gone) => {
    const t = await published(['a', 'b', 'c'], {
      'GET canvas': () => (second ? { status: 200, body: snapshot(second.map((id) => snapNode(id))) } : { status: 503, body: {} }),
    });
    await t.m.reconcile(snapshot(first.map((id) => snapNode(id))));
    expect(t.f.trashed).toEqual(gone);
    expect([...t.f.nodes.keys()].sort()).toEqual(['a', 'b', 'c'].filter((id) => !(gone as string[]).includes(id)));
    // What was set aside is not sent back as a local removal or a new node.
    t.svc.calls.length = 0;
    await t.m.pushLocal();
    expect(t.svc.calls.filter((c) => c.opts?.method === 'DELETE' || c.path === 'canvases')).toEqual([]);
  });

  it('without a way to set nodes aside a remote removal leaves the node in the folder, not sent back', async () => {
    const k = await published(['a', 'b'], { 'GET canvas': () => ({ status: 200, body: snapshot([snapNode('a')]) }) }, { trash: false });
    await k.m.reconcile(snapshot([snapNode('a')]));
    expect([...k.f.nodes.keys()]).toEqual(['a', 'b']);
    await k.m.pushLocal();
    expect(k.svc.calls.some((c) => c.who === 'owner' && c.path === 'canvases')).toBe(false);
  });

  it.each([
    ['with a write-if-unchanged', true],
    ['with a look just before writing', false],
  ])('a page an agent writes while a download lands is copied aside, not lost (%s)', async (_n, ifUnchanged) => {
    const url = 'https://svc.test/api/rudeze/share/n/a/@5~k/index.html';
    const t = await published(['a'], {}, { ifUnchanged, downloads: { [url]: '<p>theirs</p>' } });
    await t.m.pushLocal();
    // The folder agrees with the service; the agent writes right after the mirror looked.
    const files = t.f.folder.files;
    let looked = 0;
    t.f.folder.files = async (id) => {
      const out = await files(id);
      if (++looked === 1) t.f.nodes.get('a')!.files.set('index.html', '<p>agent</p>');
      return out;
    };
    await t.m.reconcile(snapshot([snapNode('a', { contentRev: 5 })]));
    expect(t.f.conflicts).toEqual([{ node: 'a', text: '<p>agent</p>' }]);
    expect(t.f.nodes.get('a')!.files.get('index.html')).toBe('<p>theirs</p>');
  });

  it('a page whose upload found no connection is copied aside before a download replaces it', async () => {
    const url = 'https://svc.test/api/rudeze/share/n/a/@5~k/index.html';
    let online = false;
    const t = await published(['a'], { 'POST locks': () => (online ? { status: 200, body: { token: 'LT', label: 'Ann' } } : { status: 0, body: {} }) }, { downloads: { [url]: '<p>theirs</p>' } });
    t.f.nodes.get('a')!.files.set('index.html', '<p>mine, not sent</p>');
    await t.m.pushLocal();
    online = true;
    await t.m.reconcile(snapshot([snapNode('a', { contentRev: 5 })]));
    expect(t.f.conflicts).toEqual([{ node: 'a', text: '<p>mine, not sent</p>' }]);
    expect(t.f.nodes.get('a')!.files.get('index.html')).toBe('<p>theirs</p>');
    // The next download copies nothing: the folder held the service's page.
    await t.m.pushLocal();
    const next = 'https://svc.test/api/rudeze/share/n/a/@6~k/index.html';
    (t.m as unknown as { deps: { downloads: { text: (u: string) => Promise<string | null> } } }).deps.downloads.text = async (u) => (u === next ? '<p>theirs 2</p>' : null);
    await t.m.reconcile(snapshot([snapNode('a', { contentRev: 6 })]));
    expect(t.f.conflicts).toHaveLength(1);
    expect(t.f.nodes.get('a')!.files.get('index.html')).toBe('<p>theirs 2</p>');
  });

  it('a meta or a comment made in the folder just before a snapshot lands is kept and sent', async () => {
    const t = await published(['a'], { 'POST comments': () => ({ status: 0, body: {} }), 'POST nodes': () => ({ status: 0, body: {} }) });
    // The edit lands between the mirror's look for local changes and its look before writing.
    const read = t.f.folder.read;
    let reads = 0;
    t.f.folder.read = async () => {
      if (++reads === 2) {
        t.f.nodes.get('a')!.meta = meta('a', { title: 'Mine' });
        t.f.nodes.get('a')!.comments = [comment('mine')];
      }
      return read();
    };
    await t.m.reconcile(snapshot([snapNode('a', { meta: meta('a', { title: 'Theirs' }), comments: [comment('theirs')] })]));
    expect(t.f.nodes.get('a')!.meta.title).toBe('Mine');
    expect(t.f.nodes.get('a')!.comments.map((c) => c.id)).toEqual(['theirs', 'mine']);
    await t.m.pushLocal();
    expect(outbox(t)).toEqual([
      { kind: 'comment', node: 'a', comment: comment('mine') },
      { kind: 'meta', node: 'a', meta: meta('a', { title: 'Mine' }) },
    ]);
  });

  it('downloads a newer page and its listed assets, refusing unsafe names, and copies unsent local work first', async () => {
    const url = (id: string, p: string) => `https://svc.test/api/rudeze/share/n/${id}/@5~k/${p}`;
    const t = await published(['a'], { 'GET nodes': () => ({ status: 200, body: { files: ['assets/pic.png', '../x', 'assets/../y', 'index.html'] } }) }, {
      downloads: { [url('a', 'index.html')]: '<p>theirs</p>', [url('a', 'assets/pic.png')]: 'PNG', [url('a', '..%2Fx')]: 'bad' },
    });
    t.f.nodes.get('a')!.files.set('index.html', '<p>mine, unsent</p>');
    await t.m.reconcile(snapshot([snapNode('a', { contentRev: 5 })]));
    expect(t.f.conflicts).toEqual([{ node: 'a', text: '<p>mine, unsent</p>' }]);
    expect([...t.f.nodes.get('a')!.files.entries()]).toEqual([
      ['index.html', '<p>theirs</p>'],
      ['assets/pic.png', 'PNG'],
    ]);
  });

  it('a page changed in the folder while a download lands is sent afterwards, not taken for the service copy', async () => {
    const url = (p: string) => `https://svc.test/api/rudeze/share/n/a/@5~k/${p}`;
    let folder: ReturnType<typeof memoryFolder> | null = null;
    const t = await published(['a'], {
      // An agent writes the page just after the download was written, while the assets are listed.
      'GET nodes': () => {
        folder!.nodes.get('a')!.files.set('index.html', '<p>agent</p>');
        return { status: 200, body: { files: ['index.html'] } };
      },
    }, { downloads: { [url('index.html')]: '<p>theirs</p>' } });
    folder = t.f;
    await t.m.pushLocal();
    t.svc.calls.length = 0;
    await t.m.reconcile(snapshot([snapNode('a', { contentRev: 5 })]));
    expect(t.f.nodes.get('a')!.files.get('index.html')).toBe('<p>agent</p>');
    await t.m.pushLocal();
    const sent = t.svc.calls.filter((c) => c.path === 'nodes/a/files' && c.opts?.raw !== undefined).map((c) => new TextDecoder().decode(c.opts!.raw as Uint8Array));
    expect(sent).toEqual(['<p>agent</p>']);
  });

  it.each([
    ['an entry outside the node folder', snapNode('a', { contentRev: 5, meta: meta('a', { entry: '../x.html' }) })],
    ['a node id that breaks the rule', snapNode('../evil', { contentRev: 5, meta: meta('../evil') })],
    ['a meta naming another node', snapNode('z', { contentRev: 5, meta: meta('a') })],
  ])('never downloads or writes %s', async (_n, node) => {
    const seen: string[] = [];
    const t = await published(['a']);
    (t.m as unknown as { deps: { downloads: { text: (u: string) => Promise<string | null> } } }).deps.downloads.text = async (u) => {
      seen.push(u);
      return 'x';
    };
    await t.m.reconcile(snapshot([node.id === 'a' ? node : snapNode('a'), ...(node.id === 'a' ? [] : [node])]));
    expect(seen).toEqual([]);
    expect([...t.f.nodes.keys()]).toEqual(['a']);
    expect(t.f.nodes.get('a')!.meta.entry).toBe('index.html');
  });

  it('joining into a folder with nodes of its own moves them clear of the shared ones, as they were arranged', async () => {
    // A fresh join: the state knows no service nodes yet; the folder has x and y where the shared a and b stand.
    const t = mirrorOf(['x', 'y']);
    t.store.save({ projectId: 'P', apiBase: 'https://svc.test', seq: 0, outbox: [], nodes: [] });
    await t.m.load();
    await t.m.adopt();
    t.f.layout = { ...t.f.layout, pages: [...t.f.layout.pages, { id: 'p2', name: 'Mine' }], place: { ...t.f.layout.place, y: { page: 'p1', x: 200, y: 50 } } };
    t.f.layout.place.z = { page: 'p2', x: 0, y: 0 };
    t.f.nodes.set('z', { meta: meta('z'), comments: [], files: new Map() });
    await t.m.reconcile(snapshot([snapNode('a'), snapNode('b')]));
    const place = t.f.layout.place;
    expect(place.a).toMatchObject({ x: 0, y: 0 });
    expect(place.b).toMatchObject({ x: 200, y: 0 });
    // b ends at 300; x and y keep their offset from each other, to the right of it.
    expect(place.x).toMatchObject({ page: 'p1', x: 420, y: 0 });
    expect(place.y).toMatchObject({ page: 'p1', x: 620, y: 50 });
    // Alone on a page of its own, z stays where it was, and its page stays.
    expect(place.z).toMatchObject({ page: 'p2', x: 0, y: 0 });
    expect(t.f.layout.pages.map((p) => p.id)).toEqual(['p1', 'p2']);
    expect([...t.f.nodes.keys()].sort()).toEqual(['a', 'b', 'x', 'y', 'z']);
  });

  it('creates a node the service holds and the folder lacks, and merges comments with queued local ones', async () => {
    const t = await published(['a'], { 'POST comments': () => ({ status: 0, body: {} }) });
    t.f.nodes.get('a')!.comments = [comment('mine')];
    await t.m.reconcile(snapshot([snapNode('a', { comments: [comment('theirs')] }), snapNode('n')]));
    expect(t.f.nodes.has('n')).toBe(true);
    expect(t.f.nodes.get('a')!.comments.map((c) => c.id)).toEqual(['theirs', 'mine']);
    expect(t.store.get()!.nodes).toEqual(['a', 'n']);
    expect(t.store.get()!.seq).toBe(9);
  });
});
