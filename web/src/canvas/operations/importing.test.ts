import { describe, expect, it } from 'vitest';
import type { CanvasDoc } from '../folder';
import { newImageNode } from '../shapes/templates';
import { assetName, branchNodes, fragmentItem, importId, importNodes, markupItem, markupKind, pictureTitle } from './importing';

describe('markup recognition', () => {
  it.each([
    ['<svg viewBox="0 0 10 10"></svg>', 'svg'],
    ['\uFEFF  <?xml version="1.0"?>\n<!-- made --><svg></svg>', 'svg'],
    ['<svg></svg> trailing', null],
    ['<!DOCTYPE html><html><body>x</body></html>', 'html'],
    ['<body><p>x</p></body>', 'html'],
    ['<div class="a">hi</div>', 'html'],
    ['<h2>Title</h2>', 'html'],
    ['<div>never closed', null],
    ['<custom-el>x</custom-el>', null],
    ['Just some prose.', null],
    ['<a>', null],
  ])('%j is %s', (text, kind) => expect(markupKind(text)).toBe(kind));
});

describe('import sizes and titles', () => {
  it.each([
    ['<svg width="300" height="200"></svg>', 300, 200],
    ['<svg width="300px" height="150px" viewBox="0 0 1 1"></svg>', 300, 150],
    ['<svg width="400" viewBox="0 0 200 100"></svg>', 400, 200],
    ['<svg height="120" viewBox="0 0 200 100"></svg>', 240, 120],
    ['<svg viewBox="0 0 100 50"></svg>', 100, 80],
    ['<svg viewBox="0 0 5000 3000"></svg>', 2400, 2400],
    ['<svg></svg>', 480, 360],
    ['<svg width="33.4" height="90.6"></svg>', 80, 91],
  ])('%s shows at %i by %i', (svg, w, h) => {
    expect(markupItem(svg)).toMatchObject({ kind: 'svg', nodeKind: 'component', w, h });
  });

  it.each([
    ['<svg><title>Logo mark</title></svg>', 'brand_logo-dark.svg', 'Logo mark'],
    ['<svg></svg>', 'brand_logo-dark.svg', 'brand logo dark'],
    ['<svg></svg>', undefined, 'Imported SVG'],
    ['<!doctype html><html><head><title>Pricing</title></head></html>', undefined, 'Pricing'],
    ['<!doctype html><html><body></body></html>', undefined, 'Imported page'],
    ['<section><p>x</p></section>', undefined, 'Imported markup'],
  ])('%s (file %s) is titled %j', (text, file, title) => expect(markupItem(text, file)?.title).toBe(title));

  it('a full document keeps its text; a body is wrapped; a fragment is a component', () => {
    const full = '<!doctype html><html><body><p>x</p></body></html>';
    expect(markupItem(full)).toMatchObject({ nodeKind: 'page', w: 1440, h: 900, page: full });
    expect(markupItem('<body><p>x</p></body>')!.page).toMatch(/^<!doctype html>\n<html>\n<body>/);
    expect(markupItem('<div><b>x</b></div>')).toMatchObject({ nodeKind: 'component', w: 800, h: 600 });
  });

  it('SVG loses its XML declaration and scripts, and is shown at its size', () => {
    const item = markupItem('<?xml version="1.0"?><svg width="100" height="100"><script>alert(1)</script><rect/></svg>')!;
    expect(item.page).not.toContain('<?xml');
    expect(item.page).not.toContain('<script');
    expect(item.page).toContain('width:100px;height:100px');
  });
});

describe('formatted fragments', () => {
  it.each([
    ['plain prose', '<html><body>Just words here</body></html>', null],
    ['bold text', '<html><body><!--StartFragment--><b>Big</b> news<!--EndFragment--></body></html>', 'Big news'],
    ['styled span', '<span style="color:red">Red</span>', 'Red'],
    ['empty bold', '<b> </b>', null],
    ['long text', '<em>' + 'word '.repeat(20) + '</em>', 'word '.repeat(8).slice(0, 39) + '…'],
  ])('%s', (_, html, title) => {
    const item = fragmentItem(html);
    if (title === null) expect(item).toBeNull();
    else expect(item).toMatchObject({ title, w: 640, h: 360, nodeKind: 'component' });
  });

  it('drops scripts, styles, frames and on… attributes', () => {
    const item = fragmentItem('<b onclick="x()">A</b><script>bad()</script><style>p{}</style><iframe src="x"></iframe><meta charset="x">')!;
    expect(item.page).not.toMatch(/onclick|bad\(\)|<iframe|<meta charset="x"|p\{\}/);
    expect(item.page).toContain('padding:32px');
  });
});

describe('imported nodes', () => {
  it.each([
    ['Hero Banner!', [], 'hero-banner'],
    ['Hero Banner', ['hero-banner'], 'hero-banner-2'],
    ['Logo 2', ['logo-2'], 'logo-3'],
    ['***', [], 'import'],
    ['A'.repeat(50), [], 'a'.repeat(40)],
  ])('%j with %j taken gets %s', (title, taken, id) => {
    expect(importId(title, (x) => (taken as string[]).includes(x))).toBe(id);
  });

  it('stand in a row 80 apart with their sizes', () => {
    const doc = { layout: { version: 1, pages: [], place: {}, links: [] }, nodes: [], session: null } as unknown as CanvasDoc;
    const a = markupItem('<svg width="100" height="100"></svg>')!;
    const b = markupItem('<svg width="200" height="90"></svg>')!;
    const ins = importNodes(doc, [a, b], { at: { x: 10, y: 20 }, page: 'p1', now: 0 });
    expect(ins.ids).toEqual(['imported-svg', 'imported-svg-2']);
    expect(ins.places['imported-svg-2']).toEqual({ page: 'p1', x: 190, y: 20, w: 200, h: 90 });
    expect(ins.nodes[0]!.meta).toMatchObject({ kind: 'component', entry: 'index.html', status: 'ready', by: 'you' });
  });
});

describe('branching elements into nodes', () => {
  const hero = { id: 'hero', title: 'Hero', kind: 'page', w: 1440, h: 900, entry: 'index.html', status: 'ready', by: 'agent', group: 'g1', deploys: [1], brief: 'b' };
  const doc = {
    layout: { version: 1, pages: [], place: { hero: { page: 'p1', x: 0, y: 0 }, 'hero-div': { page: 'p1', x: 0, y: 2000 } }, links: [] },
    nodes: [{ meta: hero }, { meta: { ...hero, id: 'hero-div', title: 'Taken' } }],
    session: null,
  } as unknown as CanvasDoc;

  it('sizes from boxes within their limits, names by tag past taken ids, stacks 60 apart and links from the node', () => {
    const ins = branchNodes(
      doc,
      'hero',
      [
        { html: '<p>a</p>', tag: 'div', box: { w: 100, h: 2000 } },
        { html: '<p>b</p>', tag: 'div', box: null },
        { html: '<p>c</p>', tag: 'section', box: { w: 2400.4, h: 130.6 } },
      ],
      { at: { x: 1520, y: 0 }, page: 'p1', now: 0 },
    );
    expect(ins.ids).toEqual(['hero-div-2', 'hero-div-3', 'hero-section']);
    expect(Object.values(ins.places)).toEqual([
      { page: 'p1', x: 1520, y: 0, w: 160, h: 1200 },
      { page: 'p1', x: 1520, y: 1260, w: 480, h: 320 },
      { page: 'p1', x: 1520, y: 1640, w: 1600, h: 131 },
    ]);
    expect(ins.links).toEqual(ins.ids.map((to) => ({ from: 'hero', to })));
    const meta = ins.nodes[2]!.meta as unknown as Record<string, unknown>;
    expect(meta).toMatchObject({ title: 'Hero, section', kind: 'component', status: 'ready', by: 'you', from: 'hero', brief: 'b' });
    expect('group' in meta || 'deploys' in meta).toBe(false);
    expect(ins.nodes[0]!.srcdoc).toBe('<p>a</p>');
  });

  it('makes nothing for a node that is not there', () => {
    expect(branchNodes(doc, 'gone', [{ html: '', tag: 'div', box: null }], { at: { x: 0, y: 0 }, page: 'p1', now: 0 }).ids).toEqual([]);
  });
});

describe('pictures', () => {
  it.each([
    [{ w: 1000, h: 500 }, { w: 480, h: 240 }],
    [{ w: 8, h: 4 }, { w: 16, h: 16 }],
    [{ w: 200, h: 300 }, { w: 200, h: 300 }],
    [{ w: 240, h: 160 }, { w: 240, h: 160 }],
  ])('%j shows at %j', (natural, size) => expect(newImageNode('data:,', natural, 'x', 0)).toMatchObject(size));

  it.each([
    ['holiday_photo-01.png', 'holiday photo 01'],
    ['.png', 'Image'],
    ['x'.repeat(90) + '.jpg', 'x'.repeat(80)],
  ])('%s is titled %j', (name, title) => expect(pictureTitle(name)).toBe(title));

  it('reuses an equal file, else takes the first free name', async () => {
    const files: Record<string, string> = { 'logo.png': 'AAA', 'logo-2.png': 'BBB', plain: 'X' };
    const read = async (n: string) => files[n] ?? null;
    await expect(assetName('logo.png', read, 'BBB')).resolves.toEqual({ reuse: 'logo-2.png' });
    await expect(assetName('logo.png', read, 'AAA')).resolves.toEqual({ reuse: 'logo.png' });
    await expect(assetName('logo.png', read, 'CCC')).resolves.toEqual({ free: 'logo-3.png' });
    await expect(assetName('plain', read, 'Y')).resolves.toEqual({ free: 'plain-2' });
  });
});
