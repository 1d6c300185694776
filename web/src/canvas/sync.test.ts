import { describe, expect, it } from 'vitest';
import type { CanvasLayout, NodeMeta } from '../model';
import type { CanvasDoc, DocNode } from './folder';
import { canonicalJson, nodeJsonText } from './json';
import { DocumentSync, fileImage } from './sync';

const L: CanvasLayout = { version: 1, pages: [{ id: 'p1', name: 'Page 1' }], place: {}, links: [] };

function node(id: string, over: Partial<DocNode> = {}, meta: Partial<NodeMeta> = {}): DocNode {
  return {
    meta: { id, title: id.toUpperCase(), kind: 'page', w: 640, h: 400, entry: 'index.html', status: 'ready', by: 'you', updatedAt: 't', ...meta },
    comments: [],
    annotations: null,
    url: `tovrin://localhost/r/${id}/index.html`,
    src: `tovrin://localhost/r/${id}/index.html`,
    srcdoc: `<p>${id}</p>`,
    ...over,
  };
}

const doc = (nodes: DocNode[], layout = L): CanvasDoc => ({ layout, nodes, session: null });

function recorder() {
  const writes: string[] = [];
  const folder = {
    saveLayout: (l: CanvasLayout) => writes.push(`layout ${canonicalJson(l)}`),
    writeNodeFile: (id: string, file: string, text: string) => writes.push(`${id}/${file} ${text.length ? text.split('\n')[0] : ''}`),
    writeComments: (id: string, c: unknown[]) => writes.push(`${id}/comments.json ${JSON.stringify(c)}`),
    writeAnnotations: (id: string, svg: string | null) => writes.push(`${id}/annotations.svg ${svg ?? ''}`),
    removeNode: (id: string) => writes.push(`remove ${id}`),
  };
  return { writes, folder };
}

describe('canonical JSON and node.json text', () => {
  it('sorts keys at every depth, leaves absent values out and keeps array order', () => {
    expect(canonicalJson({ b: 1, a: { d: undefined, c: [3, { z: 1, y: 2 }] } })).toBe('{"a":{"c":[3,{"y":2,"z":1}]},"b":1}');
    expect(canonicalJson({ x: 1, y: undefined })).toBe(canonicalJson({ x: 1 }));
  });

  it('writes meta in order, entry only when not index.html (after the others), then a non-empty brief', () => {
    const n = node('n1', { brief: 'make it' }, { entry: 'page.html' });
    expect(JSON.parse(nodeJsonText(n))).toEqual({ ...n.meta, entry: 'page.html', brief: 'make it' });
    expect(Object.keys(JSON.parse(nodeJsonText(n))).slice(-2)).toEqual(['entry', 'brief']);
    const plain = nodeJsonText(node('n2', { brief: '' }));
    expect(plain).not.toContain('entry');
    expect(plain).not.toContain('brief');
    expect(plain.endsWith('\n')).toBe(false);
    expect(plain).toContain('\n  "id": "n2"');
  });
});

describe('document sync', () => {
  it('a new node writes node.json, comments.json, annotations.svg and its page, in that order', () => {
    const { writes, folder } = recorder();
    const sync = new DocumentSync(folder, doc([]), L);
    sync.sync(doc([node('n1')]));
    expect(writes).toEqual(['n1/node.json {', 'n1/comments.json []', 'n1/annotations.svg ', 'n1/index.html <p>n1</p>']);
  });

  it('writes only what changed, once', () => {
    const { writes, folder } = recorder();
    const start = doc([node('a'), node('b')]);
    const sync = new DocumentSync(folder, start, L);
    const moved = doc([node('a'), node('b', { comments: [{ id: 'c1' } as never] })], { ...L, place: { a: { page: 'p1', x: 5, y: 5 } } });
    sync.sync(moved);
    sync.sync(moved);
    expect(writes).toEqual([`layout ${canonicalJson(moved.layout)}`, 'b/comments.json [{"id":"c1"}]']);
  });

  it('removes nodes that left the document and writes a page under the node entry', () => {
    const { writes, folder } = recorder();
    const sync = new DocumentSync(folder, doc([node('a'), node('b', {}, { entry: 'main.htm' })]), L);
    sync.sync(doc([node('b', { srcdoc: '<p>new</p>' }, { entry: 'main.htm' })]));
    expect(writes).toEqual(['b/main.htm <p>new</p>', 'remove a']);
  });

  it('a node without a page writes no page', () => {
    const { writes, folder } = recorder();
    const sync = new DocumentSync(folder, doc([]), L);
    const bare = node('n1');
    delete bare.srcdoc;
    sync.sync(doc([bare]));
    expect(writes.some((w) => w.startsWith('n1/index.html'))).toBe(false);
  });

  it('placements made on opening are saved by the first sync, and a document from the folder resets the image', () => {
    const { writes, folder } = recorder();
    const placed = { ...L, place: { a: { page: 'p1', x: 40, y: 40 } } };
    const sync = new DocumentSync(folder, doc([node('a')], placed), L);
    sync.sync(doc([node('a')], placed));
    expect(writes).toEqual([`layout ${canonicalJson(placed)}`]);
    writes.length = 0;
    const fromDisk = doc([node('a', { srcdoc: '<p>agent</p>' })], placed);
    sync.reset(fromDisk, placed);
    sync.sync(fromDisk);
    expect(writes).toEqual([]);
  });

  it('the file image holds one entry per file', () => {
    expect([...fileImage(doc([node('a', { annotations: '<svg/>' })])).entries()]).toEqual([
      ['canvas.json', canonicalJson(L)],
      ['a/node.json', nodeJsonText(node('a'))],
      ['a/comments.json', '[]'],
      ['a/annotations.svg', '<svg/>'],
      ['a/html', '<p>a</p>'],
    ]);
  });
});
