import { describe, expect, it } from 'vitest';
import type { Place } from '../../model';
import type { CanvasDoc, DocNode } from '../folder';
import { bubbleSide, pinLabel, stateText } from './comments';
import { centredRect, ghostStart, linkDrop, nodeUnder } from './linking';
import { arrange, createFrame, linkNodes, renameNode, setApproval, toggleFlag } from './nodes';
import { cardLooks, verdictRow } from './stacks';
import { docPatch, patches } from './patch';
import { toolbarMenuBelow, toolbarPlace } from './toolbar';

const node = (id: string, meta: Partial<DocNode['meta']> = {}): DocNode => ({
  meta: { id, title: id.toUpperCase(), kind: 'page', w: 200, h: 100, entry: 'index.html', status: 'ready', by: 'you', updatedAt: 't', ...meta },
  comments: [],
  annotations: null,
  url: `/n/${id}`,
  src: `/n/${id}`,
});

function docOf(places: Record<string, Partial<Place>>): CanvasDoc {
  const place: Record<string, Place> = {};
  for (const [id, p] of Object.entries(places)) place[id] = { page: 'p1', x: 0, y: 0, ...p };
  return {
    layout: { version: 1, pages: [{ id: 'p1', name: 'Page 1' }], place, links: [] },
    nodes: Object.keys(places).map((id) => node(id)),
    session: null,
  };
}

const ids = (d: CanvasDoc) => d.nodes.map((n) => n.meta.id);

describe('undo and redo of node operations touch only what the operation changed', () => {
  const base = docOf({ a: { x: 0 }, b: { x: 500 }, c: { x: 1000 } });

  it('a new frame: undo removes its node, place and link, keeping a move made since; redo puts them back', () => {
    const made = createFrame(base, { rect: { x: 10, y: 20, w: 300, h: 200 }, page: 'p1', now: 1000, from: 'a' });
    const { undo, redo } = patches(base, made.doc!);
    // Meanwhile node b moved (an agent, another gesture).
    const later = { ...made.doc!, layout: { ...made.doc!.layout, place: { ...made.doc!.layout.place, b: { page: 'p1', x: 77, y: 0 } } } };
    const undone = undo(later);
    expect(ids(undone)).toEqual(['a', 'b', 'c']);
    expect(undone.layout.place[made.id]).toBeUndefined();
    expect(undone.layout.links).toEqual([]);
    expect(undone.layout.place.b!.x).toBe(77);
    const redone = redo(undone);
    expect(ids(redone)).toEqual(['a', 'b', 'c', made.id]);
    expect(redone.layout.links).toEqual([{ from: 'a', to: made.id }]);
    expect(redone.layout.place[made.id]).toEqual({ page: 'p1', x: 10, y: 20 });
    expect(redone.layout.place.b!.x).toBe(77);
  });

  it.each<[string, (d: CanvasDoc) => CanvasDoc, (d: CanvasDoc) => unknown, unknown, unknown]>([
    ['stacking order', (d) => arrange(d, ['a'], 'p1', 'front').doc!, (d) => d.layout.place.a!.z, undefined, 2],
    ['lock', (d) => toggleFlag(d, ['b', 'c'], 'lock').doc!, (d) => [d.layout.place.b!.lock, d.layout.place.c!.lock], [undefined, undefined], [true, true]],
    ['rename', (d) => renameNode(d, 'c', 'Checkout').doc!, (d) => d.nodes.find((n) => n.meta.id === 'c')!.meta.title, 'C', 'Checkout'],
  ])('%s', (_name, op, read, was, now) => {
    const after = op(base);
    const { undo, redo } = patches(base, after);
    expect(read(after)).toEqual(now);
    expect(read(undo(after))).toEqual(was);
    expect(read(redo(undo(after)))).toEqual(now);
  });

  it('removing a node and a list that becomes empty: undo puts the node back in its place in the order', () => {
    const linked = { ...base, layout: { ...base.layout, links: [{ from: 'a', to: 'b' }], groups: [{ id: 'g', name: 'G', nodes: ['a', 'b'] }] } };
    const without: CanvasDoc = {
      ...linked,
      nodes: linked.nodes.filter((n) => n.meta.id !== 'b'),
      layout: { ...linked.layout, place: { a: linked.layout.place.a!, c: linked.layout.place.c! }, links: [] },
    };
    delete (without.layout as { groups?: unknown }).groups;
    const back = docPatch(without, linked)(without);
    expect(ids(back)).toEqual(['a', 'b', 'c']);
    expect(back.layout.groups).toEqual([{ id: 'g', name: 'G', nodes: ['a', 'b'] }]);
    const again = docPatch(linked, without)(back);
    expect('groups' in again.layout).toBe(false);
    expect(ids(again)).toEqual(['a', 'c']);
  });

  it('an operation that changed nothing answers the same document', () => {
    const d = docOf({ a: {} });
    expect(docPatch(d, d)(base)).toBe(base);
  });

  it('a second link between the same two nodes is refused either way round', () => {
    const one = linkNodes(base, 'a', 'b').doc!;
    expect(linkNodes(one, 'b', 'a')).toEqual({ toast: 'Those two are already linked.' });
  });
});

describe('drawing a link', () => {
  const boxes = new Map([
    ['big', { x: 0, y: 0, w: 1000, h: 1000 }],
    ['small', { x: 100, y: 100, w: 200, h: 200 }],
    ['src', { x: 2000, y: 0, w: 300, h: 300 }],
  ]);

  it.each<[string, { x: number; y: number }, string | undefined, string | null]>([
    ['the smallest box under the point wins', { x: 150, y: 150 }, undefined, 'small'],
    ['a point in only the large box', { x: 800, y: 800 }, undefined, 'big'],
    ['the source is never the target', { x: 2100, y: 100 }, 'src', null],
    ['empty canvas', { x: 1500, y: 1500 }, undefined, null],
  ])('%s', (_n, p, except, want) => {
    expect(nodeUnder(boxes, p, except)).toBe(want);
  });

  it.each<[string, { x: number; y: number }, { x: number; y: number }]>([
    ['to the right', { x: 900, y: 60 }, { x: 300, y: 50 }],
    ['to the left', { x: -500, y: 50 }, { x: 0, y: 50 }],
    ['below', { x: 150, y: 900 }, { x: 150, y: 100 }],
    ['above', { x: 150, y: -900 }, { x: 150, y: 0 }],
  ])('the ghost leaves the side facing the pointer: %s', (_n, to, start) => {
    expect(ghostStart({ x: 0, y: 0, w: 300, h: 100 }, to)).toEqual(start);
  });

  it.each<[string, Parameters<typeof linkDrop>[0], ReturnType<typeof linkDrop>]>([
    ['over another node links', { from: 'a', over: 'b', travelPx: 3, overUi: false, at: { x: 0, y: 0 } }, { kind: 'link', to: 'b' }],
    ['over the composer links', { from: 'a', over: 'composer', travelPx: 300, overUi: false, at: { x: 0, y: 0 } }, { kind: 'link', to: 'composer' }],
    ['empty canvas after 25 px branches a frame', { from: 'a', over: null, travelPx: 25, overUi: false, at: { x: 5, y: 6 } }, { kind: 'frame', at: { x: 5, y: 6 } }],
    ['empty canvas after 24 px does nothing', { from: 'a', over: null, travelPx: 24, overUi: false, at: { x: 5, y: 6 } }, { kind: 'none' }],
    ['over a panel does nothing', { from: 'a', over: null, travelPx: 200, overUi: true, at: { x: 5, y: 6 } }, { kind: 'none' }],
    ['from the composer never branches', { from: 'composer', over: null, travelPx: 200, overUi: false, at: { x: 5, y: 6 } }, { kind: 'none' }],
  ])('%s', (_n, input, want) => {
    expect(linkDrop(input)).toEqual(want);
  });

  it('a branched frame is centred at the pointer', () => {
    expect(centredRect({ x: 100, y: 100 }, 360, 240)).toEqual({ x: -80, y: -20, w: 360, h: 240 });
  });
});

describe('comment pins', () => {
  it.each<[string, { state: 'open' | 'working' | 'resolved'; text: string }, number, number, string]>([
    ['an open one', { state: 'open', text: 'Tighten it' }, 0, 2, 'Comment 1 of 2, open: Tighten it'],
    ['a working one', { state: 'working', text: 'Bigger' }, 1, 2, 'Comment 2 of 2, Claude is on it: Bigger'],
    ['an empty one', { state: 'open', text: '' }, 0, 1, 'Comment 1 of 1, open: new comment'],
    ['a resolved one', { state: 'resolved', text: 'Done' }, 2, 3, 'Comment 3 of 3, resolved: Done'],
  ])('label of %s', (_n, c, i, n, want) => {
    expect(pinLabel(c, i, n)).toBe(want);
  });

  it.each([
    ['working', 'Claude is on it'],
    ['resolved', 'Resolved'],
    ['open', 'Open'],
  ])('state %s reads %s', (state, text) => expect(stateText(state)).toBe(text));

  it.each<[number, 'left' | 'right']>([
    [0.8, 'left'],
    [0.63, 'left'],
    [0.62, 'right'],
    [0.1, 'right'],
  ])('a pin %s across opens its bubble to the %s', (x, side) => expect(bubbleSide(x)).toBe(side));
});

describe('node toolbar placement', () => {
  const stage = { w: 1000, h: 700 };
  const size = { w: 200, h: 32 };
  it.each<[string, { x: number; y: number; w: number }, { x: number; y: number }]>([
    ['centred above the header, clear of the top link handle', { x: 300, y: 200, w: 400 }, { x: 400, y: 150 }],
    ['kept 10 px from the left edge', { x: -300, y: 200, w: 200 }, { x: 10, y: 150 }],
    ['kept 10 px from the right edge', { x: 950, y: 200, w: 200 }, { x: 790, y: 150 }],
    ['kept 10 px below the top', { x: 300, y: 5, w: 400 }, { x: 400, y: 10 }],
  ])('%s', (_n, card, want) => {
    expect(toolbarPlace(card, size, stage)).toEqual(want);
  });

  it.each([
    [379, true],
    [380, false],
  ])('the menu opens below a toolbar at %s px: %s', (top, below) => expect(toolbarMenuBelow(top)).toBe(below));
});

describe('direction stacks on the board', () => {
  function directions(): CanvasDoc {
    const d = docOf({ a: { x: 0, y: 0 }, b: { x: 500, y: 0 }, c: { x: 1000, y: 0 }, full: { x: 0, y: 600 } });
    d.nodes = d.nodes.map((n) =>
      n.meta.id === 'full'
        ? { ...n, meta: { ...n.meta, from: 'a', kind: 'page' } }
        : { ...n, meta: { ...n.meta, kind: 'wireframe', group: 'dir', w: 300, h: 200, title: `Direction ${n.meta.id.toUpperCase()}` } },
    );
    return d;
  }

  it('approving B after A: A and C tuck under B in order, B leads, and the node made from A reads replaced by B', () => {
    const first = setApproval(directions(), 'a', 'approved').doc!;
    const d = setApproval(first, 'b', 'approved').doc!;
    expect(d.layout.approvals).toEqual({ b: 'approved' });
    const looks = cardLooks(d, new Set());
    expect(looks.get('b')).toMatchObject({ role: 'lead', scale: 1.012 });
    expect(looks.get('a')).toMatchObject({ role: 'tucked', scale: 0.95, opacity: 0.5, dx: 500 + 0.04 * 300, dy: 0.035 * 200 });
    expect(looks.get('c')).toMatchObject({ role: 'tucked', dx: 500 + 0.04 * 300 * 2 - 1000, dy: 0.035 * 200 * 2 });
    expect(looks.get('full')).toMatchObject({ opacity: 0.5, replacedBy: 'D' });
  });

  it('an opened stack dims the others in place; a rejected wireframe is dimmed; no verdict, no look', () => {
    const d = setApproval(directions(), 'b', 'approved').doc!;
    const open = cardLooks(d, new Set(['dir']));
    expect(open.get('a')).toMatchObject({ role: 'dim', dim: true, dx: 0, dy: 0 });
    const rejected = setApproval(directions(), 'c', 'rejected').doc!;
    expect(cardLooks(rejected, new Set()).get('c')).toMatchObject({ dim: true });
    expect(cardLooks(directions(), new Set()).size).toBe(0);
  });

  it.each<[string, 'approved' | 'rejected' | undefined, boolean, string[]]>([
    ['unjudged', undefined, false, ['Approve', 'Reject']],
    ['approved and tucked', 'approved', false, ['Approved', 'Show all three', 'Undo']],
    ['approved and open', 'approved', true, ['Approved', 'Tuck the others', 'Undo']],
    ['rejected', 'rejected', false, ['Rejected', 'Undo']],
  ])('the verdict row when %s', (_n, v, open, row) => {
    expect(verdictRow(v, open)).toEqual(row);
  });
});
