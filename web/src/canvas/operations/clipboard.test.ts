import { describe, expect, it } from 'vitest';
import type { Place } from '../../model';
import type { CanvasDoc, DocNode } from '../folder';
import { CLIP_PREFIX, clipText, copyId, copyTitle, duplicateTarget, insertInto, makeClipRecord, makeCopies, pasteTarget, readClipRecord, safeEntry } from './clipboard';

const node = (id: string, meta: Partial<DocNode['meta']> = {}, extra: Partial<DocNode> = {}): DocNode => ({
  meta: { id, title: id.toUpperCase(), kind: 'page', w: 200, h: 100, entry: 'index.html', status: 'ready', by: 'claude', updatedAt: 't', ...meta },
  comments: [{ id: 'c1', x: 0.5, y: 0.5, text: 'fix', author: 'you', state: 'open', at: 't' }],
  annotations: null,
  url: `/n/${id}`,
  src: `/n/${id}`,
  srcdoc: `<p>${id}</p>`,
  ...extra,
});

const docOf = (nodes: DocNode[], place: Record<string, Place>, links: CanvasDoc['layout']['links'] = []): CanvasDoc => ({
  layout: { version: 1, pages: [{ id: 'p1', name: 'Page 1' }], place, links } as CanvasDoc['layout'],
  nodes,
  session: null,
});

const hero = () =>
  docOf(
    [node('hero', { title: 'Hero', group: 'g1', from: 'older' }, { brief: 'A hero', annotations: '<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0L10 10"/></svg>' }), node('card')],
    { hero: { page: 'p1', x: 100, y: 50, w: 300 }, card: { page: 'p1', x: 500, y: 250 } },
    [{ from: 'hero', to: 'card' }, { from: 'composer', to: 'hero' }],
  );

const validText = () => clipText(makeClipRecord(hero(), ['hero', 'card'])!);

describe('the node clipboard record', () => {
  it('is written with tovrin first and read back whole', () => {
    const text = validText();
    expect(text.startsWith(CLIP_PREFIX)).toBe(true);
    const r = readClipRecord(text)!;
    expect(r.nodes.map((n) => n.id)).toEqual(['hero', 'card']);
    expect(r.links).toEqual([{ from: 'hero', to: 'card' }]);
    expect(r.nodes[0]!.brief).toBe('A hero');
    expect(r.nodes[0]!.place).toEqual({ page: 'p1', x: 100, y: 50, w: 300 });
  });

  it('copies nothing for the composer, terminals or nodes without a place', () => {
    const d = docOf([node('t', { kind: 'terminal' }), node('loose')], { t: { page: 'p1', x: 0, y: 0 } });
    expect(makeClipRecord(d, ['composer', 't', 'loose', 'gone'])).toBeNull();
  });

  // Each case breaks one thing in an otherwise sound two-node record: the whole record is refused.
  const mutate = (f: (r: any) => void) => {
    const r = JSON.parse(validText());
    f(r);
    return JSON.stringify(r);
  };
  const refused: Array<[string, string]> = [
    ['text not starting with the prefix', ' ' + validText()],
    ['keys in another order', JSON.stringify({ v: 1, ...JSON.parse(validText()) })],
    ['not JSON', CLIP_PREFIX + ',"v":1,'],
    ['another version', mutate((r) => (r.v = 2))],
    ['no nodes', mutate((r) => (r.nodes = []))],
    ['a bad id in the second entry', mutate((r) => (r.nodes[1].id = '-card'))],
    ['an id with a slash', mutate((r) => (r.nodes[1].id = 'a/b'))],
    ['a terminal', mutate((r) => (r.nodes[1].meta.kind = 'terminal'))],
    ['an entry that climbs out', mutate((r) => (r.nodes[1].meta.entry = '../x.html'))],
    ['an absolute entry', mutate((r) => (r.nodes[1].meta.entry = '/etc/passwd'))],
    ['a width that is text', mutate((r) => (r.nodes[1].meta.w = '200'))],
    ['a missing status', mutate((r) => delete r.nodes[1].meta.status)],
    ['html that is not text', mutate((r) => (r.nodes[1].html = 5))],
    ['annotations that are a number', mutate((r) => (r.nodes[1].annotations = 1))],
    ['a place without a page', mutate((r) => delete r.nodes[1].place.page)],
    ['an infinite place width', mutate((r) => (r.nodes[1].place.w = 'Infinity'))],
  ];
  it.each(refused)('refuses the whole record for %s', (_, text) => {
    expect(readClipRecord(text)).toBeNull();
  });

  it.each([
    ['index.html', true],
    ['pages/a.html', true],
    ['a//b.html', false],
    ['./a.html', false],
    ['a\\b.html', false],
    ['', false],
    ['x'.repeat(201), false],
  ])('entry %j is safe: %s', (entry, ok) => expect(safeEntry(entry)).toBe(ok));
});

describe('copies', () => {
  it.each([
    ['hero', [], 'hero-copy'],
    ['hero', ['hero-copy'], 'hero-copy-2'],
    ['hero-copy', ['hero-copy'], 'hero-copy-2'],
    ['hero-copy-2', ['hero-copy', 'hero-copy-2'], 'hero-copy-3'],
    ['my-copycat', [], 'my-copycat-copy'],
  ])('of %s with %j taken is %s', (source, taken, want) => {
    expect(copyId(source, (id) => (taken as string[]).includes(id))).toBe(want);
  });

  it.each([
    ['Hero', 'Hero copy'],
    ['Copy of the hero', 'Copy of the hero'],
    ['Hero COPY 2', 'Hero COPY 2'],
    ['Copywriting', 'Copywriting copy'],
  ])('title %j becomes %j', (t, want) => expect(copyTitle(t)).toBe(want));

  it('pasting twice gives hero-copy then hero-copy-2, shifted, linked, without comments', () => {
    let doc = hero();
    const record = readClipRecord(validText())!;
    const first = makeCopies(doc, record, { at: { x: 140, y: 90 }, page: 'p1', now: 0 });
    expect(first.ids).toEqual(['hero-copy', 'card-copy']);
    expect(first.places['hero-copy']).toEqual({ page: 'p1', x: 140, y: 90, w: 300 });
    expect(first.places['card-copy']).toMatchObject({ x: 540, y: 290 });
    expect(first.links).toEqual([{ from: 'hero-copy', to: 'card-copy' }]);
    const copy = first.nodes[0]!;
    expect(copy.meta).toMatchObject({ id: 'hero-copy', title: 'Hero copy', by: 'you', status: 'ready' });
    expect(copy.meta.group).toBeUndefined();
    expect(copy.meta.from).toBeUndefined();
    expect(copy.comments).toEqual([]);
    expect(copy.annotations).toContain('<path');
    expect(copy.srcdoc).toBe('<p>hero</p>');
    doc = insertInto(doc, first);
    const second = makeCopies(doc, record, { at: pasteTarget(doc, 'p1', { x: 140, y: 90 }), page: 'p1', now: 0 });
    expect(second.ids).toEqual(['hero-copy-2', 'card-copy-2']);
    expect(second.places['hero-copy-2']).toMatchObject({ x: 180, y: 130 });
  });

  it('duplicates say where they came from; a frame without a page is drafting', () => {
    const d = docOf([node('f', { kind: 'frame' }, { srcdoc: undefined })], { f: { page: 'p1', x: 0, y: 0 } });
    const ins = makeCopies(d, makeClipRecord(d, ['f'])!, { at: { x: 0, y: 0 }, page: 'p1', now: 0, duplicate: true });
    expect(ins.nodes[0]!.meta).toMatchObject({ from: 'f', status: 'drafting' });
  });

  it('a paste target moves by 40 while a corner stands within 4 units of it', () => {
    const d = docOf([], { a: { page: 'p1', x: 10, y: 10 }, b: { page: 'p1', x: 52, y: 47 }, c: { page: 'p2', x: 90, y: 90 } });
    expect(pasteTarget(d, 'p1', { x: 13, y: 7 })).toEqual({ x: 93, y: 87 });
    expect(pasteTarget(d, 'p1', { x: 15, y: 10 })).toEqual({ x: 15, y: 10 });
  });

  it('a duplicate goes right of its sources, past nodes in the way', () => {
    const d = docOf([node('a'), node('b')], { a: { page: 'p1', x: 0, y: 0 }, b: { page: 'p1', x: 300, y: 20 } });
    expect(duplicateTarget(d, 'p1', { x: 0, y: 0, w: 200, h: 100 })).toEqual({ x: 580, y: 0 });
  });
});
