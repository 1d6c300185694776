// Node operations against the real backend and real files: the interface's folder adapter and
// document sync over `tovrin-studio serve --stdio`, applying what the operations answer.

import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openCanvasFolder, type CanvasDoc, type CanvasFolder } from '../src/canvas/folder';
import { DocumentSync } from '../src/canvas/sync';
import { frameObstacles, frameRect, freeSpot } from '../src/canvas/operations/frames';
import { arrange, createFrame, deleteNodes, finishComment, addComment, linkNodes, moveTo, toggleFlag, type Outcome } from '../src/canvas/operations/nodes';
import type { Host } from '../src/host/types';
import { buildProject, startStdioHost } from './support';

let stdio: Awaited<ReturnType<typeof startStdioHost>>;
beforeAll(async () => {
  stdio = await startStdioHost();
});
afterAll(async () => {
  await stdio?.stop();
});

/** Reads node pages from the project folder, as the node file server would serve them. */
const fileFetch = (root: string): typeof fetch =>
  (async (input: RequestInfo | URL) => {
    const url = new URL(String(input));
    const parts = url.pathname.split('/').filter(Boolean).map(decodeURIComponent);
    const file = join(root, '.tovrin', 'nodes', parts[parts.length - 2] ?? '', parts[parts.length - 1] ?? '');
    if (!existsSync(file)) return new Response('', { status: 404 });
    return new Response(readFileSync(file, 'utf8'));
  }) as typeof fetch;

/** A board over a real folder: the current document, applied outcomes, and the history's undo. */
async function board(spec: Parameters<typeof buildProject>[1]) {
  const root = buildProject(mkdtempSync(join(tmpdir(), 'tovrin-ops-')), spec);
  const host: Host = stdio.host;
  const folder: CanvasFolder = await openCanvasFolder(host, root, { fetch: fileFetch(root), events: null });
  let doc: CanvasDoc = folder.canvas();
  const sync = new DocumentSync(folder, doc, doc.layout);
  const history: Array<{ label: string; before: CanvasDoc; after: CanvasDoc }> = [];
  const apply = (out: Outcome) => {
    if (!out.doc) return;
    const before = doc;
    doc = out.doc;
    sync.sync(doc);
    if (out.label) history.push({ label: out.label, before, after: doc });
  };
  const undo = () => {
    const e = history.pop()!;
    doc = e.before;
    sync.sync(doc);
    return e.label;
  };
  const layoutFile = () => JSON.parse(readFileSync(join(root, '.tovrin', 'canvas.json'), 'utf8'));
  const nodeDir = (id: string) => join(root, '.tovrin', 'nodes', id);
  return { root, folder, apply, undo, doc: () => doc, layoutFile, nodeDir, history };
}

async function until(check: () => boolean, what: string, ms = 5000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

const nodes = [
  { id: 'a', title: 'Alpha', html: '<p>a</p>', place: { x: 0, y: 0 }, meta: { w: 400, h: 300 } },
  { id: 'b', title: 'Beta', html: '<p>b</p>', place: { x: 1000, y: 0 }, meta: { w: 400, h: 300 } },
];

describe('node operations on real files', () => {
  it('a frame drawn over a node moves to the free spot, is written with its page, and undo removes its folder', async () => {
    const b = await board({ nodes });
    const rect = frameRect({ x: 100, y: 50 }, { x: 300, y: 200 }, 1, null);
    const made = createFrame(b.doc(), { rect, page: 'p1', now: Date.now() });
    b.apply(made);
    const spot = freeSpot({ ...rect }, frameObstacles(made.doc!, 'p1', made.id, 1, null), 1, { x: -2000, y: -2000, w: 6000, h: 6000 });
    expect(spot).not.toBeNull();
    b.apply({ doc: moveTo(b.doc(), made.id, spot!) });
    // The spot is above the node (nearer than its sides for a frame drawn near its top).
    expect(spot).toEqual({ x: 100, y: -246 });
    await until(() => b.layoutFile().place[made.id]?.y === Math.round(spot!.y), 'the frame place in canvas.json');
    expect(b.layoutFile().place[made.id]).toEqual({ page: 'p1', x: Math.round(spot!.x), y: Math.round(spot!.y) });
    await until(() => existsSync(join(b.nodeDir(made.id), 'index.html')), 'the frame page');
    expect(readFileSync(join(b.nodeDir(made.id), 'index.html'), 'utf8')).toContain(`<body data-tz="${made.id}"`);
    const meta = JSON.parse(readFileSync(join(b.nodeDir(made.id), 'node.json'), 'utf8'));
    expect(meta).toMatchObject({ id: made.id, title: 'Frame 1', kind: 'frame', w: 200, h: 150, by: 'you' });

    // The desktop host keeps no deleted nodes: undoing the insertion removes the folder.
    expect(b.undo()).toBe('New frame');
    await until(() => !existsSync(b.nodeDir(made.id)), 'the frame folder to go');
    await until(() => b.layoutFile().place[made.id] === undefined, 'the place to go');
  });

  it('links, a second link, comments and z-order land in the files', async () => {
    const b = await board({ nodes });
    const link = linkNodes(b.doc(), 'a', 'b');
    b.apply(link);
    expect(linkNodes(b.doc(), 'b', 'a')).toEqual({ toast: 'Those two are already linked.' });
    await until(() => b.layoutFile().links.length === 1, 'the link');
    expect(b.layoutFile().links).toEqual([{ from: 'a', to: 'b' }]);

    const pinned = addComment(b.doc(), 'a', { x: 100, y: 150 }, Date.now(), { x: 0, y: 0, w: 400, h: 300 });
    b.apply(pinned);
    b.apply(finishComment(b.doc(), 'a', pinned.comment!.id, 'Tighten the header'));
    const comments = () => JSON.parse(readFileSync(join(b.nodeDir('a'), 'comments.json'), 'utf8'));
    await until(() => existsSync(join(b.nodeDir('a'), 'comments.json')) && comments()[0]?.text === 'Tighten the header', 'the comment');
    expect(comments()[0]).toMatchObject({ x: 0.25, y: 0.5, author: 'you', state: 'open' });

    expect(arrange(b.doc(), ['b'], 'p1', 'front')).toEqual({ toast: 'Already in front.' });
    b.apply(arrange(b.doc(), ['a'], 'p1', 'front'));
    await until(() => b.layoutFile().place.a.z === 1, 'z-order');
    expect(b.layoutFile().place.b.z).toBeUndefined();
  });

  it('deleting on the desktop host: the locked node is refused; confirmed deletion removes the folder and its links', async () => {
    const b = await board({ nodes, links: [{ from: 'a', to: 'b' }] });
    b.apply(toggleFlag(b.doc(), ['a'], 'lock'));
    await until(() => b.layoutFile().place.a.lock === true, 'the lock');
    const asked: string[] = [];
    const refused = await deleteNodes(b.doc(), ['a'], { folder: b.folder, confirm: async () => true });
    expect(refused).toEqual({ toast: 'That node is locked. Unlock it to delete it.' });
    const out = await deleteNodes(b.doc(), ['a', 'b'], { folder: b.folder, confirm: async (q) => (asked.push(q), true) });
    expect(asked).toEqual(['Delete Beta? This app cannot undo a delete yet.']);
    expect(out.toast).toBe('Locked nodes were left. Unlock them to delete them.');
    b.apply(out);
    await until(() => !existsSync(b.nodeDir('b')), 'the folder to go');
    await until(() => b.layoutFile().links.length === 0 && !b.layoutFile().place.b, 'the layout without b');
    expect(existsSync(b.nodeDir('a'))).toBe(true);
  });
});
