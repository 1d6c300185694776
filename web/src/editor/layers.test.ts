import { describe, expect, it } from 'vitest';
import { giveIds } from './html';
import {
  mainElement,
  type LayerElement,
  dropPlace,
  elementTree,
  expandFor,
  highlight,
  isNoopMove,
  layerKind,
  layerLabel,
  resolvePath,
  searchLayers,
  shownRows,
} from './layers';

/** The tree as "id:label" with children in brackets. */
const outline = (els: LayerElement[]): string =>
  els.map((e) => `${e.id}:${e.label}${e.children.length ? `[${outline(e.children)}]` : ''}`).join(' ');

const el = (tag: string, over: Partial<LayerElement> = {}): LayerElement => ({
  id: tag,
  tag,
  label: '',
  named: false,
  classes: [],
  hidden: false,
  locked: false,
  children: [],
  ...over,
});

describe('elementTree', () => {
  it('lists body elements with ids or path ids, skipping raw text and never-id tags', () => {
    const t = `<html><head><title>x</title></head><body>
      <header data-tz="header-1"><h1>Shop<br>now</h1><nav><a href="/">Home</a></nav></header>
      <script>document.write('<div>')</script>
      <main data-name="Content"><img alt="Hero" src=h.png><textarea>a <b> c</textarea></main>
    </body></html>`;
    expect(outline(elementTree(t))).toBe(
      'header-1:Shop now Home[@0.0:Shop now @0.1:Home[@0.1.0:Home]] @1:Content[@1.0:Hero @1.1:a c]',
    );
  });

  it('reads flags and classes, and cuts long content labels to 47 characters and "…"', () => {
    const long = 'x'.repeat(60);
    const [a, b] = elementTree(`<div class="a  b" hidden data-tz-locked>${long}</div><p title="&amp;T">&lt;q&gt;&nbsp;r</p>`);
    if (!a || !b) throw new Error('two elements expected');
    expect(a).toMatchObject({ classes: ['a', 'b'], hidden: true, locked: true, named: false });
    expect(a.label).toBe(`${'x'.repeat(47)}…`);
    expect(b.label).toBe('&T');
    expect(elementTree('<p>&lt;q&gt;&nbsp;r</p>')[0]?.label).toBe('<q> r');
    expect(elementTree(`<p>${'y'.repeat(48)}</p>`)[0]?.label).toBe('y'.repeat(48));
  });

  it('closes implied elements so list items are siblings', () => {
    expect(outline(elementTree('<ul><li>a<li>b</ul><p>c<div>d</div>'))).toBe('@0:a b[@0.0:a @0.1:b] @1:c @2:d');
  });
});

describe('resolvePath', () => {
  const tree = elementTree('<div data-tz="div-1"><p>x</p><span data-tz="s-2">y</span></div><section></section>');
  it.each([
    ['div-1', 'div-1'],
    ['@0', 'div-1'],
    ['@0.1', 's-2'],
    ['@0.0', '@0.0'],
    ['@1', '@1'],
    ['@5', null],
    ['@0.9', null],
  ])('%s → %s', (id, want) => {
    expect(resolvePath(tree, id)).toBe(want);
  });
});

describe('layerLabel and layerKind', () => {
  it.each([
    ['named wins', el('div', { label: 'Card', named: true, children: [el('p')] }), 'Card', 'frame'],
    ['text of a leaf', el('div', { label: 'Hello' }), 'Hello', 'text'],
    ['heading keeps its text with children', el('h2', { label: 'Big', children: [el('span')] }), 'Big', 'text'],
    ['first class of a container', el('div', { label: 'x y', classes: ['hero_banner-top'], children: [el('p'), el('p')] }), 'Hero banner top', 'row'],
    ['tag name of a container', el('section', { label: 'x', children: [el('p')] }), 'Section', 'section'],
    ['card by class', el('div', { classes: ['product-card'], children: [el('p')] }), 'Product card', 'card'],
    ['column by default', el('div', { children: [el('p'), el('p')] }), 'Frame', 'column'],
    ['list', el('ol', { children: [el('li'), el('li')] }), 'List', 'list'],
    ['shape by its name', el('div', { label: 'Rectangle 2', named: true }), 'Rectangle 2', 'shape'],
    ['arrow drawn as a div', el('div', { label: 'Arrow 1', named: true }), 'Arrow 1', 'line'],
    ['image', el('img', { label: '' }), 'Image', 'image'],
    ['vector', el('svg', { children: [el('path')] }), 'Vector', 'vector'],
    ['unknown tag', el('dialog', { children: [el('p')] }), 'dialog', 'frame'],
    ['bar', el('nav', { children: [el('a'), el('a')] }), 'Navigation', 'bar'],
  ])('%s', (_, e, label, kind) => {
    expect(layerLabel(e)).toBe(label);
    expect(layerKind(e)).toBe(kind);
  });
});

describe('rows', () => {
  const tree = elementTree(
    '<div data-tz="a" hidden><p data-tz="b">x</p><div data-tz="c"><span data-tz="d">price</span></div></div><p data-tz="e">y</p>',
  );

  it('shows children of expanded elements, dimming hidden branches', () => {
    const rows = (ex: string[]) => shownRows(tree, new Set(ex)).map((r) => `${r.el.id}${r.depth}${r.dimmed ? '~' : ''}`);
    expect(rows([])).toEqual(['a0~', 'e0']);
    expect(rows(['a'])).toEqual(['a0~', 'b1~', 'c1~', 'e0']);
    expect(rows(['a', 'c'])).toEqual(['a0~', 'b1~', 'c1~', 'd2~', 'e0']);
  });

  it('with a filter shows only listed elements, walking every branch', () => {
    expect(shownRows(tree, new Set(), new Set(['a', 'd'])).map((r) => `${r.el.id}${r.depth}`)).toEqual(['a0', 'd1']);
  });

  it('expands the ancestors of a selection', () => {
    expect([...expandFor(tree, ['d'], new Set(['e']))].sort()).toEqual(['a', 'c', 'e']);
  });

  it.each([
    [0, 'before'],
    [7, 'before'],
    [8, 'inside'],
    [20, 'inside'],
    [21, 'after'],
    [27, 'after'],
  ])('drop at %i of 28 px is %s', (y, place) => {
    expect(dropPlace(y, 28)).toBe(place);
  });

  it('refuses moves onto itself or into its own descendant', () => {
    expect(isNoopMove(tree, 'a', 'd')).toBe(true);
    expect(isNoopMove(tree, 'a', 'a')).toBe(true);
    expect(isNoopMove(tree, 'a', 'zz')).toBe(true);
    expect(isNoopMove(tree, 'd', 'a')).toBe(false);
    expect(isNoopMove(tree, 'e', 'b')).toBe(false);
  });
});

describe('search', () => {
  const nodes = [
    { id: 'n1', title: 'Price list', tree: elementTree('<div data-tz="a"><p data-tz="b">The  Price</p><p data-tz="c">Other</p></div>') },
    { id: 'n2', title: 'Home', tree: elementTree('<section data-tz="s" data-name="Price table"><p data-tz="t">x</p></section><p data-tz="u">no</p>') },
    { id: 'n3', title: 'About', tree: elementTree('<p>about</p>') },
  ];

  it('keeps hits and their ancestors, and title hits', () => {
    const r = searchLayers(nodes, '  PRICE ')!;
    expect(r.query).toBe('price');
    expect(r.hits).toEqual([{ node: 'n1' }, { node: 'n1', element: 'b' }, { node: 'n2', element: 's' }]);
    expect([...r.kept.get('n1')!].sort()).toEqual(['a', 'b']);
    expect([...r.kept.get('n2')!]).toEqual(['s']);
    expect(r.kept.has('n3')).toBe(false);
    expect([...r.titleHits]).toEqual(['n1']);
  });

  it('an empty query is no search', () => {
    expect(searchLayers(nodes, '   ')).toBeNull();
  });

  it.each([
    ['Price', 'pri', { lead: '', before: '', match: 'Pri', after: 'ce' }],
    ['A very long label with price', 'price', { lead: '…', before: 'abel with ', match: 'price', after: '' }],
    ['abcdefghijklmnprice', 'price', { lead: '', before: 'abcdefghijklmn', match: 'price', after: '' }],
    ['Other', 'price', null],
  ])('highlight %s / %s', (label, q, want) => {
    expect(highlight(label, q)).toEqual(want);
  });
});

describe('main element', () => {
  it.each([
    ['<body></body>', null],
    ['<body><header><a>x</a></header><main><section><p>a</p></section></main></body>', 'main-3'],
    ['<body><div><p>a</p></div><div><p>b</p></div></body>', 'div-1'],
  ])('%s gives %s', (page, want) => {
    expect(mainElement(elementTree(giveIds(page).text))).toBe(want);
  });
});
