import { describe, expect, it } from 'vitest';
import type { CanvasLayout } from '../model';
import { applyLayoutOp, diffLayouts, LayoutOpError, withoutNode, type LayoutOp } from './layout';

const nodes = ['a', 'b', 'c', 'd'];

function layout(over: Partial<CanvasLayout> = {}): CanvasLayout {
  return {
    version: 1,
    pages: [
      { id: 'p1', name: 'Page 1' },
      { id: 'p2', name: 'Page 2' },
    ],
    place: {
      a: { page: 'p1', x: 0, y: 0, w: 100, h: 50, r: 4, lock: true },
      b: { page: 'p2', x: 10, y: 10 },
    },
    links: [{ from: 'a', to: 'b' }],
    ...over,
  };
}

describe('applyLayoutOp', () => {
  const cases: Array<{ name: string; op: LayoutOp; before?: CanvasLayout; check: (l: CanvasLayout) => void }> = [
    {
      name: 'place keeps the other fields and the old page',
      op: { kind: 'place', node: 'a', x: 5, y: 6, w: 200 },
      check: (l) => expect(l.place.a).toEqual({ page: 'p1', x: 5, y: 6, w: 200, h: 50, r: 4, lock: true }),
    },
    {
      name: 'place of a node without a place goes to the first page',
      op: { kind: 'place', node: 'c', x: 1, y: 2 },
      check: (l) => expect(l.place.c).toEqual({ page: 'p1', x: 1, y: 2 }),
    },
    {
      name: 'link+ from the composer',
      op: { kind: 'link+', from: 'composer', to: 'a' },
      check: (l) => expect(l.links).toEqual([{ from: 'a', to: 'b' }, { from: 'composer', to: 'a' }]),
    },
    {
      name: 'a second identical link leaves the layout unchanged',
      op: { kind: 'link+', from: 'a', to: 'b' },
      check: (l) => expect(l).toEqual(layout()),
    },
    {
      name: 'link- removes without validating',
      op: { kind: 'link-', from: 'a', to: 'b' },
      check: (l) => expect(l.links).toEqual([]),
    },
    {
      name: 'page+ of an existing id changes nothing',
      op: { kind: 'page+', id: 'p2', name: 'Other' },
      check: (l) => expect(l.pages[1]).toEqual({ id: 'p2', name: 'Page 2' }),
    },
    {
      name: 'page- moves its places to the first remaining page',
      op: { kind: 'page-', id: 'p1' },
      check: (l) => {
        expect(l.pages).toEqual([{ id: 'p2', name: 'Page 2' }]);
        expect(l.place.a!.page).toBe('p2');
      },
    },
    {
      name: 'page- of a page the layout does not have changes nothing',
      op: { kind: 'page-', id: 'p9' },
      check: (l) => expect(l).toEqual(layout()),
    },
    {
      name: 'group with one node removes the group and leaves groups out',
      before: layout({ groups: [{ id: 'g', name: 'G', nodes: ['a', 'b'] }] }),
      op: { kind: 'group', id: 'g', nodes: ['a'] },
      check: (l) => expect('groups' in l).toBe(false),
    },
    {
      name: 'group takes its nodes from other groups, and a group left with one node goes',
      before: layout({ groups: [{ id: 'g1', name: 'One', nodes: ['a', 'b'] }, { id: 'g2', name: 'Two', nodes: ['c', 'd', 'a'] }] }),
      op: { kind: 'group', id: 'g3', nodes: ['a', 'b', 'a'] },
      check: (l) =>
        expect(l.groups).toEqual([
          { id: 'g2', name: 'Two', nodes: ['c', 'd'] },
          { id: 'g3', name: 'g3', nodes: ['a', 'b'] },
        ]),
    },
    {
      name: 'group keeps its previous name and goes last',
      before: layout({ groups: [{ id: 'g1', name: 'Kept', nodes: ['a', 'b'] }, { id: 'g2', name: 'Two', nodes: ['c', 'd'] }] }),
      op: { kind: 'group', id: 'g1', nodes: ['a', 'b', 'c'] },
      check: (l) => expect(l.groups).toEqual([{ id: 'g1', name: 'Kept', nodes: ['a', 'b', 'c'] }]),
    },
    {
      name: 'approval null removes the last approval and leaves approvals out',
      before: layout({ approvals: { a: 'approved' } }),
      op: { kind: 'approval', node: 'a', verdict: null },
      check: (l) => expect('approvals' in l).toBe(false),
    },
  ];

  it.each(cases)('$name', ({ op, before, check }) => {
    const input = before ?? layout();
    const copy = structuredClone(input);
    check(applyLayoutOp(input, op, nodes));
    expect(input).toEqual(copy);
  });

  it.each([
    [{ kind: 'place', node: 'zz', x: 0, y: 0 }, "There is no node 'zz' on this canvas."],
    [{ kind: 'place', node: 'a', x: 0, y: 0, page: 'p7' }, "There is no page 'p7'."],
    [{ kind: 'link+', from: 'a', to: 'a' }, "A node can't link to itself."],
    [{ kind: 'link+', from: 'composer', to: 'nope' }, "There is no node 'nope' on this canvas."],
    [{ kind: 'link+', from: 'ghost', to: 'a' }, "There is no node 'ghost' on this canvas."],
    [{ kind: 'page~', id: 'p5', name: 'x' }, "There is no page 'p5'."],
    [{ kind: 'group', id: 'g', nodes: ['a', 'ghost'] }, "There is no node 'ghost' on this canvas."],
    [{ kind: 'approval', node: 'ghost', verdict: 'ok' }, "There is no node 'ghost' on this canvas."],
    [{ kind: 'spin', node: 'a' }, "There is no node 'a' on this canvas."],
  ])('%j fails with %s', (op, message) => {
    const input = layout();
    expect(() => applyLayoutOp(input, op as LayoutOp, nodes)).toThrow(new LayoutOpError(message));
    expect(input).toEqual(layout());
  });

  it('removing the only page fails', () => {
    const one = layout({ pages: [{ id: 'p1', name: 'Page 1' }] });
    expect(() => applyLayoutOp(one, { kind: 'page-', id: 'p1' }, nodes)).toThrow('A canvas needs at least one page.');
  });
});

describe('withoutNode', () => {
  it('takes every reference to the node out of the layout', () => {
    const l = layout({
      approvals: { a: 'yes' },
      groups: [{ id: 'g', name: 'G', nodes: ['a', 'b'] }, { id: 'h', name: 'H', nodes: ['a', 'c', 'd'] }],
      marks: [{ id: 'm1', targets: ['a'], from: 'a', to: 'b' }, { id: 'm2', targets: ['a', 'c'] }],
    });
    expect(withoutNode(l, 'a')).toEqual({
      version: 1,
      pages: l.pages,
      place: { b: { page: 'p2', x: 10, y: 10 } },
      links: [],
      groups: [{ id: 'h', name: 'H', nodes: ['c', 'd'] }],
      marks: [{ id: 'm1', to: 'b' }, { id: 'm2', targets: ['c'] }],
    });
  });
});

describe('diffLayouts', () => {
  it('of a layout with itself is empty', () => {
    expect(diffLayouts(layout(), layout())).toEqual([]);
  });

  it('a changed lock alone travels as a place with page, position and size only', () => {
    const after = layout();
    after.place.a = { ...after.place.a!, lock: false };
    expect(diffLayouts(layout(), after)).toEqual([{ kind: 'place', node: 'a', x: 0, y: 0, page: 'p1', w: 100, h: 50 }]);
  });

  it('emits page, place, link, group, approval and page removal operations in that order', () => {
    const before = layout({ groups: [{ id: 'old', name: 'Old', nodes: ['a', 'b'] }], approvals: { a: 'yes', b: 'no' } });
    const after = layout({
      pages: [
        { id: 'p1', name: 'Home' },
        { id: 'p3', name: 'New' },
      ],
      links: [{ from: 'b', to: 'a' }],
      groups: [{ id: 'g', name: 'G', nodes: ['c', 'd'] }],
      approvals: { a: 'changes' },
    });
    after.place.c = { page: 'p3', x: 1, y: 2 };
    delete after.place.b;
    const ops = diffLayouts(before, after);
    expect(ops).toEqual([
      { kind: 'page~', id: 'p1', name: 'Home' },
      { kind: 'page+', id: 'p3', name: 'New' },
      { kind: 'place', node: 'c', x: 1, y: 2, page: 'p3' },
      { kind: 'link+', from: 'b', to: 'a' },
      { kind: 'link-', from: 'a', to: 'b' },
      { kind: 'group', id: 'g', name: 'G', nodes: ['c', 'd'] },
      { kind: 'group', id: 'old', nodes: null },
      { kind: 'approval', node: 'a', verdict: 'changes' },
      { kind: 'approval', node: 'b', verdict: null },
      { kind: 'page-', id: 'p2' },
    ]);
    // Applying the operations to the old layout reaches the new one (apart from removed places).
    const rebuilt = ops.reduce((l, op) => applyLayoutOp(l, op, nodes), before);
    expect(rebuilt.pages).toEqual(after.pages);
    expect(rebuilt.links).toEqual(after.links);
    expect(rebuilt.groups).toEqual(after.groups);
    expect(rebuilt.approvals).toEqual(after.approvals);
    expect(rebuilt.place.c).toEqual(after.place.c);
  });
});
