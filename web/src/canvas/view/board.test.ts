import { describe, expect, it } from 'vitest';
import type { CanvasLayout, NodeMeta, Place } from '../../model';
import type { CanvasDoc, DocNode } from '../folder';
import { autoPlace, byStacking, openingPage } from './board';

function node(id: string, meta: Partial<NodeMeta> = {}): DocNode {
  return {
    meta: { id, title: id, kind: 'page', w: 400, h: 300, entry: 'index.html', status: 'ready', by: 'you', updatedAt: 't', ...meta },
    comments: [],
    annotations: null,
    url: '',
    src: '',
  };
}

function doc(nodes: DocNode[], place: Record<string, Place>, pages = [{ id: 'p1', name: 'Page 1' }]): CanvasDoc {
  const layout: CanvasLayout = { version: 1, pages, place, links: [] };
  return { layout, nodes, session: null };
}

describe('automatic placement', () => {
  it('puts a node 240 right of its from node, on its page', () => {
    const d = autoPlace(doc([node('a'), node('b', { from: 'a' })], { a: { page: 'p1', x: 100, y: 50, w: 500 } }));
    expect(d.layout.place.b).toEqual({ page: 'p1', x: 100 + 500 + 240, y: 50 });
  });

  it('puts a node 120 right of the composer when there is no from', () => {
    const d = autoPlace(doc([node('n')], { composer: { page: 'p1', x: -2000, y: 900 } }));
    expect(d.layout.place.n).toEqual({ page: 'p1', x: -1880, y: 900 });
  });

  it('keeps 240 units clear of nodes placed before, stepping 200 to the right', () => {
    const d = autoPlace(doc([node('a'), node('b'), node('c')], {}));
    const [a, b, c] = ['a', 'b', 'c'].map((id) => d.layout.place[id]!) as [Place, Place, Place];
    expect(a).toEqual({ page: 'p1', x: 120, y: 0 });
    for (const [p, q] of [
      [a, b],
      [b, c],
      [a, c],
    ] as Array<[Place, Place]>) {
      const gap = Math.max(q.x - (p.x + 400), p.x - (q.x + 400));
      expect(gap).toBeGreaterThanOrEqual(240);
    }
    expect((b.x - 120) % 200).toBe(0);
  });

  it('moves to the next row after 12 steps', () => {
    // A wall 3000 wide: twelve steps to the right are not enough.
    const wall = node('wall', { w: 3000, h: 100 });
    const d = autoPlace(doc([wall, node('n', { w: 100, h: 100 })], { wall: { page: 'p1', x: 0, y: 0 } }));
    expect(d.layout.place.n).toEqual({ page: 'p1', x: 120, y: 600 });
  });

  it('keeps a place the previous document had, and answers the same document when all are placed', () => {
    const prev = doc([node('a')], { a: { page: 'p1', x: 7, y: 8 } });
    const d = autoPlace(doc([node('a')], {}), prev);
    expect(d.layout.place.a).toEqual({ page: 'p1', x: 7, y: 8 });
    expect(autoPlace(prev)).toBe(prev);
  });
});

describe('opening page', () => {
  it('is the first page with a placed node, else the first page, else p1', () => {
    const pages = [
      { id: 'p1', name: 'One' },
      { id: 'p2', name: 'Two' },
    ];
    expect(openingPage(doc([node('a')], { a: { page: 'p2', x: 0, y: 0 } }, pages))).toBe('p2');
    expect(openingPage(doc([], {}, pages))).toBe('p1');
    expect(openingPage(doc([], {}, []))).toBe('p1');
  });
});

describe('stacking order', () => {
  it('draws higher z later, document order on ties and for unset z', () => {
    const nodes = ['a', 'b', 'c', 'd'].map((id) => node(id));
    const place: Record<string, Place> = {
      a: { page: 'p1', x: 0, y: 0, z: 2 },
      b: { page: 'p1', x: 0, y: 0 },
      c: { page: 'p1', x: 0, y: 0, z: -1 },
      d: { page: 'p1', x: 0, y: 0 },
    };
    expect(byStacking(nodes, place).map((n) => n.meta.id)).toEqual(['c', 'b', 'd', 'a']);
  });
});
