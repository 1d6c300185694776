import { describe, expect, it } from 'vitest';
import type { Place } from '../../model';
import type { CanvasDoc, DocNode } from '../folder';
import { NO_TRASH } from '../folder';
import { choosePreset, frameObstacles, frameRect, freeSpot, frameLabel, type Rect } from './frames';
import {
  addComment,
  arrange,
  arrangeDisabled,
  askCritique,
  askVariations,
  cardLevel,
  createFrame,
  deleteNodes,
  editPlaceField,
  finishComment,
  groupNodes,
  linkArrivals,
  linkNodes,
  messageToNode,
  pasteStyle,
  renameNode,
  setApproval,
  setFrameSize,
  stackRoles,
  stackingOrder,
  toggleFlag,
  toggleStack,
  openInBrowser,
  ungroup,
} from './nodes';

const node = (id: string, meta: Partial<DocNode['meta']> = {}): DocNode => ({
  meta: { id, title: id.toUpperCase(), kind: 'page', w: 200, h: 100, entry: 'index.html', status: 'ready', by: 'you', updatedAt: 't', ...meta },
  comments: [],
  annotations: null,
  url: `/n/${id}`,
  src: `/n/${id}`,
});

function docOf(places: Record<string, Partial<Place>>, metas: Record<string, Partial<DocNode['meta']>> = {}): CanvasDoc {
  const ids = [...new Set([...Object.keys(places), ...Object.keys(metas)])];
  const place: Record<string, Place> = {};
  for (const [id, p] of Object.entries(places)) place[id] = { page: 'p1', x: 0, y: 0, ...p };
  return {
    layout: { version: 1, pages: [{ id: 'p1', name: 'Page 1' }], place, links: [] },
    nodes: ids.map((id) => node(id, metas[id])),
    session: null,
  };
}

describe('frames', () => {
  it.each<[string, { x: number; y: number }, number, 'phone' | null, Rect]>([
    ['a click with Free is 360 by 240 screen pixels', { x: 5, y: 5 }, 0.5, null, { x: 0, y: 0, w: 720, h: 480 }],
    ['a click with Phone is the preset', { x: 5, y: 5 }, 2, 'phone', { x: 0, y: 0, w: 390, h: 844 }],
    ['a drag spans the rectangle', { x: -100, y: 200 }, 1, 'phone', { x: -100, y: 0, w: 100, h: 200 }],
    ['a small drag keeps 80 by 60', { x: 30, y: 25 }, 1, null, { x: 0, y: 0, w: 80, h: 60 }],
  ])('%s', (_name, end, zoom, preset, rect) => {
    expect(frameRect({ x: 0, y: 0 }, end, zoom, preset)).toEqual(rect);
  });

  it('labels the drawn size', () => expect(frameLabel({ x: 0, y: 0, w: 390.4, h: 843.6 })).toBe('390 × 844'));

  it('a new frame: id, title, blank page, place and history label', () => {
    const doc = docOf({ a: {} }, { f: { kind: 'frame' } });
    const out = createFrame(doc, { rect: { x: 10.4, y: 20.6, w: 300.2, h: 200.7 }, page: 'p1', now: 1_700_000_000_000 });
    const id = 'frame-' + (1_700_000_000_000).toString(36);
    expect(out.id).toBe(id);
    expect(out.label).toBe('New frame');
    expect(out.selection).toEqual([id]);
    const made = out.doc!.nodes.at(-1)!;
    expect(made.meta).toMatchObject({ id, title: 'Frame 2', kind: 'frame', w: 300, h: 201, status: 'ready', by: 'you' });
    expect(made.url).toBe(`/.tovrin/nodes/${id}/index.html`);
    expect(made.srcdoc).toContain(`<body data-tz="${id}"`);
    expect(out.doc!.layout.place[id]).toEqual({ page: 'p1', x: 10, y: 21 });
    expect(out.doc!.layout.links).toEqual([]);

    const branched = createFrame(doc, { rect: { x: 0, y: 0, w: 360, h: 240 }, page: 'p1', now: 5, from: 'a' });
    expect(branched.label).toBe('Branch a new node');
    expect(branched.doc!.layout.links).toEqual([{ from: 'a', to: 'frame-5' }]);
    expect(branched.doc!.nodes.at(-1)!.meta.from).toBe('a');
  });

  const view = { x: -5000, y: -5000, w: 10000, h: 10000 };
  it('a frame on empty canvas stays', () => {
    expect(freeSpot({ x: 1000, y: 0, w: 100, h: 100 }, [{ x: 0, y: 0, w: 200, h: 100 }], 1, view)).toBeNull();
  });
  it('a frame over a node moves to the nearest free side', () => {
    // Obstacle 0..200 wide; c = 40, d = 36: right of it starts at 200 + 60.
    expect(freeSpot({ x: 150, y: 0, w: 100, h: 100 }, [{ x: 0, y: 0, w: 200, h: 100 }], 1, view)).toEqual({ x: 260, y: 0 });
    expect(freeSpot({ x: -20, y: 0, w: 100, h: 100 }, [{ x: 0, y: 0, w: 200, h: 100 }], 1, view)).toEqual({ x: -160, y: 0 });
  });
  it('candidates that collide or leave the view lose', () => {
    const obstacles = [
      { x: 0, y: 0, w: 200, h: 100 },
      { x: 260, y: 0, w: 200, h: 100 },
    ];
    // Right of the first collides with the second; left of the first is off the view; above
    // and below are as near, and the first found wins.
    const spot = freeSpot({ x: 150, y: 0, w: 100, h: 100 }, obstacles, 1, { x: -50, y: -500, w: 2000, h: 2000 });
    expect(spot).toEqual({ x: 150, y: -196 });
    // With the view above cut off, below wins.
    expect(freeSpot({ x: 150, y: 0, w: 100, h: 100 }, obstacles, 1, { x: -50, y: -100, w: 2000, h: 2000 })).toEqual({ x: 150, y: 196 });
    // A zoomed-out view doubles the margins.
    expect(freeSpot({ x: 150, y: 0, w: 100, h: 100 }, [obstacles[0]!], 2, view)).toEqual({ x: 320, y: 0 });
  });
  it('obstacles leave out the frame itself and the composer header', () => {
    const doc = docOf({ a: { x: 0 }, f: { x: 5 }, h: { x: 0, hide: true } });
    expect(frameObstacles(doc, 'p1', 'f', 1, { x: 0, y: 500, w: 300, h: 100 })).toEqual([
      { x: 0, y: 0, w: 200, h: 100 },
      { x: 0, y: 536, w: 300, h: 64 },
    ]);
  });
});

describe('links', () => {
  const doc = docOf({ a: {}, b: {} }, { f: { kind: 'frame' } });
  it('links two nodes with a toast, and refuses a second link either way', () => {
    const out = linkNodes(doc, 'a', 'b');
    expect(out.doc!.layout.links).toEqual([{ from: 'a', to: 'b' }]);
    expect(out.toast).toBe('Linked A to B.');
    const again = linkNodes(out.doc!, 'b', 'a');
    expect(again).toEqual({ toast: 'Those two are already linked.' });
    expect(linkNodes(out.doc!, 'b', 'a', true)).toEqual({});
    expect(linkNodes(doc, 'a', 'a')).toEqual({});
  });
  it('the composer end is stored first, and a frame by you becomes the agent\u2019s', () => {
    const out = linkNodes(doc, 'f', 'composer');
    expect(out.doc!.layout.links).toEqual([{ from: 'composer', to: 'f' }]);
    expect(out.toast).toBe('Linked F to the composer. Claude can see it now.');
    expect(out.doc!.nodes.find((n) => n.meta.id === 'f')!.meta.by).toBe('claude');
    expect(linkNodes(doc, 'composer', 'a', true).toast).toBeUndefined();
  });
  it('arrivals by agents are linked from the composer silently', () => {
    const d = docOf({ a: {}, b: {} }, { b: { by: 'claude' } });
    expect(linkArrivals(d, ['a', 'b']).layout.links).toEqual([{ from: 'composer', to: 'b' }]);
  });
  it('a message aimed at a frame without a brief names it', () => {
    const out = messageToNode(doc, 'f', 'a pricing page with three tiers and a toggle');
    const f = out.doc!.nodes.find((n) => n.meta.id === 'f')!;
    expect(f.brief).toBe('a pricing page with three tiers and a toggle');
    expect(f.meta.title).toBe('A pricing page with three');
    expect(out.linked).toBe(true);
    const again = messageToNode(out.doc!, 'f', 'more');
    expect(again.doc).toBeUndefined();
    expect(again.linked).toBe(false);
  });
});

describe('comments', () => {
  const doc = docOf({ a: { x: 100, y: 100 } });
  it('pins at fractions, sends the comment text, and an empty bubble leaves nothing', () => {
    const pinned = addComment(doc, 'a', { x: 150, y: 175 }, 36, { x: 100, y: 100, w: 200, h: 100 });
    expect(pinned.comment).toMatchObject({ id: 'c-10', x: 0.25, y: 0.75, text: '', author: 'you', state: 'open' });
    const sent = finishComment(pinned.doc!, 'a', 'c-10', 'Make it bigger');
    expect(sent.toast).toBe('Comment pinned and sent to the agent.');
    expect(sent.send!.text).toBe(
      'Comment 1 on "A" (.tovrin/nodes/a), pinned 25% across and 75% down: "Make it bigger". Read that folder\'s comments.json and annotations.svg first. Set comment c-10 to "working" while you edit, and to "resolved" when it is done.',
    );
    expect(sent.doc!.nodes[0]!.comments[0]!.text).toBe('Make it bigger');
    expect(finishComment(pinned.doc!, 'a', 'c-10', '  ').doc!.nodes[0]!.comments).toEqual([]);
    expect(finishComment(doc, 'a', 'gone', 'x')).toEqual({ toast: 'Comment pinned.' });
  });
  it('clamps a point outside the node', () => {
    const out = addComment(doc, 'a', { x: 0, y: 999 }, 1, { x: 100, y: 100, w: 200, h: 100 });
    expect([out.comment!.x, out.comment!.y]).toEqual([0, 1]);
  });
});

describe('approvals and stacks', () => {
  const doc = docOf({ a: {}, b: {}, c: {} }, { a: { group: 'g', title: 'Calm: soft' }, b: { group: 'g', title: 'Bold: loud' }, c: { group: 'g' } });
  it('approving B where A was approved moves the approval; A and C tuck behind B', () => {
    const a = setApproval(doc, 'a', 'approved').doc!;
    const out = setApproval(a, 'b', 'approved');
    expect(out.doc!.layout.approvals).toEqual({ b: 'approved' });
    expect(out.toast).toBe('Approved Bold. The composer has the next step.');
    expect(out.send).toEqual({ text: 'Approved: b. Take it to full design.' });
    expect(out.selection).toEqual([]);
    const roles = stackRoles(out.doc!);
    expect([...roles]).toEqual([
      ['b', { role: 'lead', order: 0, group: 'g' }],
      ['a', { role: 'tucked', order: 1, group: 'g' }],
      ['c', { role: 'tucked', order: 2, group: 'g' }],
    ]);
    expect(stackRoles(out.doc!, new Set(['g'])).get('a')!.role).toBe('dim');
  });
  it('undo of a verdict removes it and approvals leave the layout', () => {
    const r = setApproval(doc, 'c', 'rejected').doc!;
    expect(r.layout.approvals).toEqual({ c: 'rejected' });
    expect(stackRoles(r).size).toBe(0);
    expect('approvals' in setApproval(r, 'c', null).doc!.layout).toBe(false);
  });
});

describe('deleting', () => {
  const doc = docOf({ a: { lock: true }, b: {}, c: {} });
  const folder = (fail: string | null) => {
    const calls: string[] = [];
    return {
      calls,
      trashNode: async (id: string) => {
        calls.push('trash ' + id);
        if (fail && id === 'c') throw new Error(fail);
        return id + '-1';
      },
      restoreNode: async (t: string) => {
        calls.push('restore ' + t);
      },
    };
  };
  it('with trash: the locked node is left and two are trashed in one entry', async () => {
    const f = folder(null);
    const out = await deleteNodes(doc, ['a', 'b', 'c'], { folder: f, confirm: async () => true });
    expect(f.calls).toEqual(['trash b', 'trash c']);
    expect(out).toMatchObject({ label: 'Delete 2 nodes', tokens: ['b-1', 'c-1'], toast: 'Locked nodes were left. Unlock them to delete them.' });
  });
  it('all locked: refused, nothing happens', async () => {
    const f = folder(null);
    expect(await deleteNodes(doc, ['a'], { folder: f, confirm: async () => true })).toEqual({ toast: 'That node is locked. Unlock it to delete it.' });
    expect(f.calls).toEqual([]);
  });
  it('without trash: the made trashes are undone, the person is asked, and yes removes the nodes', async () => {
    const f = folder(NO_TRASH);
    const asked: string[] = [];
    const out = await deleteNodes(doc, ['b', 'c'], { folder: f, confirm: async (q) => (asked.push(q), true) });
    expect(f.calls).toEqual(['trash b', 'trash c', 'restore b-1']);
    expect(asked).toEqual(['Delete 2 nodes? This app cannot undo a delete yet.']);
    expect(out.doc!.nodes.map((n) => n.meta.id)).toEqual(['a']);
    expect(Object.keys(out.doc!.layout.place)).toEqual(['a']);
    expect(out.label).toBeUndefined();
    const one = await deleteNodes(doc, ['c'], { folder: folder(NO_TRASH), confirm: async (q) => (asked.push(q), false) });
    expect(asked.at(-1)).toBe('Delete C? This app cannot undo a delete yet.');
    expect(one).toEqual({});
  });
  it('another failure is told and nothing is removed', async () => {
    const out = await deleteNodes(doc, ['c'], { folder: folder('disk full'), confirm: async () => true });
    expect(out).toEqual({ toast: 'Not deleted: disk full' });
  });
});

describe('groups', () => {
  it('grouping a node of a two-node group dissolves that group', () => {
    const doc = docOf({ a: {}, b: {}, c: {} });
    doc.layout.groups = [{ id: 'g-old', name: 'Group 1', nodes: ['a', 'b'] }];
    const out = groupNodes(doc, ['b', 'c'], 35);
    expect(out.doc!.layout.groups).toEqual([{ id: 'g-z', name: 'Group 2', nodes: ['b', 'c'] }]);
    expect(out.toast).toBe('Grouped 2 nodes. They move together now.');
    expect(groupNodes(doc, ['a', 'composer'], 1)).toEqual({ toast: 'Shift-click a second node to group them.' });
    const un = ungroup(out.doc!, 'g-z');
    expect(un.toast).toBe('Ungrouped.');
    expect('groups' in un.doc!.layout).toBe(false);
  });
});

describe('stacking order', () => {
  const doc = docOf({ a: {}, b: { z: 2 }, c: {}, d: { z: 1 } });
  it('sorts by z then document order', () => expect(stackingOrder(doc, 'p1')).toEqual(['a', 'c', 'd', 'b']));
  it.each<['front' | 'back' | 'forward' | 'backward', string[], string[] | string]>([
    ['forward', ['a'], ['c', 'a', 'd', 'b']],
    ['forward', ['b'], 'Already in front.'],
    ['front', ['a', 'c'], ['d', 'b', 'a', 'c']],
    ['front', ['d', 'b'], 'Already in front.'],
    ['backward', ['b'], ['a', 'c', 'b', 'd']],
    ['back', ['d'], ['d', 'a', 'c', 'b']],
    ['back', ['a'], 'Already at the back.'],
    ['backward', ['a', 'c'], 'Already at the back.'],
  ])('%s %j', (how, ids, want) => {
    const out = arrange(doc, ids, 'p1', how);
    expect(arrangeDisabled(doc, ids, 'p1', how)).toBe(typeof want === 'string');
    if (typeof want === 'string') {
      expect(out).toEqual({ toast: want });
      return;
    }
    expect(stackingOrder(out.doc!, 'p1')).toEqual(want);
    want.forEach((id, i) => expect(out.doc!.layout.place[id]!.z ?? 0).toBe(i));
  });
  it('labels and card levels', () => {
    expect(arrange(doc, ['a'], 'p1', 'front').label).toBe('Bring to front');
    expect([cardLevel({ page: 'p1', x: 0, y: 0, z: 3 }, false), cardLevel(undefined, false), cardLevel({ page: 'p1', x: 0, y: 0, z: 99999 }, false)]).toEqual([13, 10, 8910]);
    expect([cardLevel(undefined, true), cardLevel(undefined, false, 'lead'), cardLevel(undefined, false, 'tucked')]).toEqual([9500, 9500, 1]);
  });
});

describe('lock, hide, style, rename, sizes', () => {
  it('lock on a selection where one is locked locks all; again unlocks all', () => {
    const doc = docOf({ a: { lock: true }, b: {} });
    const on = toggleFlag(doc, ['a', 'b'], 'lock');
    expect(on.label).toBe('Lock');
    expect([on.doc!.layout.place.a!.lock, on.doc!.layout.place.b!.lock]).toEqual([true, true]);
    const off = toggleFlag(on.doc!, ['a', 'b'], 'lock');
    expect(off.label).toBe('Unlock');
    expect('lock' in off.doc!.layout.place.a! || 'lock' in off.doc!.layout.place.b!).toBe(false);
    const hidden = toggleFlag(doc, ['b'], 'hide');
    expect(hidden).toMatchObject({ label: 'Hide', selection: [], toast: "Hidden. It stays in the node list; right-click its row to show it again." });
    expect(toggleFlag(hidden.doc!, ['b'], 'hide').label).toBe('Show');
  });
  it('paste style skips locked nodes and needs a copy', () => {
    const doc = docOf({ a: { lock: true }, b: { r: 2 } });
    expect(pasteStyle(doc, ['b'], null).toast).toBe('Copy a node first, then paste its style onto another.');
    const out = pasteStyle(doc, ['a', 'b'], { r: 12, o: 50 });
    expect(out.label).toBe('Paste style');
    expect(out.doc!.layout.place.b).toMatchObject({ r: 12, o: 50 });
    expect(out.doc!.layout.place.a!.r).toBeUndefined();
  });
  it('rename trims and ignores the same or empty title', () => {
    const doc = docOf({ a: {} });
    expect(renameNode(doc, 'a', '  New  ').doc!.nodes[0]!.meta.title).toBe('New');
    expect(renameNode(doc, 'a', 'A')).toEqual({});
    expect(renameNode(doc, 'a', ' ')).toEqual({});
  });
  it('frame sizes and typed place fields', () => {
    const doc = docOf({ a: {} });
    expect(setFrameSize(doc, 'a', 'tablet').doc!.layout.place.a).toMatchObject({ w: 820, h: 1180 });
    expect(editPlaceField(doc, 'a', 'w', '0').doc!.layout.place.a!.w).toBe(1);
    expect(editPlaceField(doc, 'a', 'w', '99999').doc!.layout.place.a!.w).toBe(20000);
    expect(editPlaceField(doc, 'a', 'x', '-250000')).toMatchObject({ label: 'Move' });
    expect(editPlaceField(doc, 'a', 'o', 'half')).toEqual({});
    expect(editPlaceField(doc, 'a', 'r', '8').label).toBe('Radius');
  });
  it('variations and critique texts', () => {
    const doc = docOf({ a: {} });
    expect(askVariations(doc, 'a').send!.text).toBe(
      'Make 3 variations of "A" (.tovrin/nodes/a). Read that folder first. Leave the original as it is: create 3 new nodes branched from it (create_node with from set to a), each a different direction, named for what makes it different.',
    );
    expect(askCritique(doc, 'a').toast).toBe('Asked for a blind critique. Nothing in the node changes.');
    expect(askCritique(doc, 'a').send!.text.startsWith('Critique "A" (.tovrin/nodes/a) blind: look at screenshot_node')).toBe(true);
  });
});

describe('stacks and the browser', () => {
  it('toggles a stack without touching the given set', () => {
    const open = new Set(['g']);
    expect([...toggleStack(open, 'g')]).toEqual([]);
    expect([...toggleStack(open, 'h')]).toEqual(['g', 'h']);
    expect([...open]).toEqual(['g']);
  });
  it('opens the absolute node address, falling back to a new window when the host fails', async () => {
    const asked: string[] = [];
    const opened: string[] = [];
    await openInBrowser(async (u) => void asked.push(u), '/tovrin/x/a/index.html', 'http://127.0.0.1:5174/canvas.html', (u) => opened.push(u));
    expect([asked, opened]).toEqual([['http://127.0.0.1:5174/tovrin/x/a/index.html'], []]);
    await openInBrowser(async () => Promise.reject(new Error('no')), 'tovrin://localhost/r/a/index.html', 'http://x/', (u) => opened.push(u));
    expect(opened).toEqual(['tovrin://localhost/r/a/index.html']);
    await openInBrowser(async (u) => void asked.push(u), 'javascript:alert(1)', 'http://x/', (u) => opened.push(u));
    expect([asked.length, opened.length]).toEqual([1, 1]);
  });
});

describe('frame presets', () => {
  it('choosing the current preset again returns to Free', () => {
    expect([choosePreset(null, 'phone'), choosePreset('phone', 'phone'), choosePreset('phone', 'tablet'), choosePreset('tablet', null)]).toEqual([
      'phone',
      null,
      'tablet',
      null,
    ]);
  });
});
