import { describe, expect, it } from 'vitest';
import { cleanMenu, firstEnabled, lastEnabled, step, typeahead, type MenuEntry } from './menu';
import { boardMenu, nodeMenu, selectionMenu, type MenuContext } from './menus';

const it_ = (label: string, disabled = false): MenuEntry => ({ label, disabled });

describe('menu entries', () => {
  it('drops separators at the ends and twice in a row', () => {
    const m = cleanMenu(['sep', it_('A'), 'sep', 'sep', it_('B'), 'sep']);
    expect(m.map((e) => (e === 'sep' ? '-' : e.label))).toEqual(['A', '-', 'B']);
  });

  it('arrows move among enabled items and wrap; Home and End', () => {
    const m = [it_('A'), 'sep', it_('B', true), it_('C')] as MenuEntry[];
    expect(step(m, -1, 1)).toBe(0);
    expect(step(m, 0, 1)).toBe(3);
    expect(step(m, 3, 1)).toBe(0);
    expect(step(m, 0, -1)).toBe(3);
    expect(firstEnabled(m)).toBe(0);
    expect(lastEnabled(m)).toBe(3);
    expect(step([it_('x', true)], 0, 1)).toBe(-1);
  });

  it('type-ahead: "d" twice moves to the next d, "du" quickly finds Duplicate', () => {
    const m = ['Copy', 'Delete', 'Duplicate', 'Dim'].map((l) => it_(l));
    let r = typeahead(m, -1, null, 'd', 0);
    expect(r.index).toBe(1);
    r = typeahead(m, r.index, null, 'd', 1000);
    expect(r.index).toBe(2);
    const first = typeahead(m, -1, null, 'd', 0);
    const second = typeahead(m, first.index, first.state, 'u', 200);
    expect(second.index).toBe(2);
    // After 700 ms the letters are forgotten: "u" alone finds nothing and stays.
    const late = typeahead(m, first.index, first.state, 'u', 900);
    expect(late.index).toBe(first.index);
  });
});

function ctx(offered: string[], over: Partial<MenuContext> = {}) {
  const ran: Array<[string, unknown]> = [];
  const c: MenuContext = {
    has: (cmd) => offered.includes(cmd),
    run: (cmd, arg) => ran.push([cmd, arg]),
    styleCopied: false,
    grid: false,
    guides: true,
    canMove: { forward: true, backward: false, front: true, back: false },
    ...over,
  };
  return { c, ran };
}

const labels = (items: MenuEntry[]) => items.map((e) => (e === 'sep' ? '-' : e.label));

describe('the menus', () => {
  const node = { id: 'a', title: 'Landing', locked: false, hidden: false, hasPage: true, editable: true, linkedFromComposer: false, w: 390, h: 844 };

  it('one node: titled by the node, Lock or Unlock, and unoffered commands disabled', () => {
    const { c, ran } = ctx(['delete', 'lock', 'duplicate', 'frameSize']);
    const m = nodeMenu(c, node);
    expect(m.title).toBe('Landing');
    const l = labels(m.items);
    expect(l.slice(0, 4)).toEqual(['Ask the agent about this node', 'Make 3 variations', 'Critique', 'Link to the composer']);
    expect(l).toContain('Lock');
    expect(l[l.length - 1]).toBe('Delete');
    const del = m.items[m.items.length - 1] as Exclude<MenuEntry, 'sep'>;
    expect(del.disabled).toBe(false);
    expect(del.danger).toBe(true);
    del.run!();
    expect(ran).toEqual([['delete', undefined]]);
    const ask = m.items[0] as Exclude<MenuEntry, 'sep'>;
    expect(ask.disabled).toBe(true);
    const sizes = (m.items.find((e) => e !== 'sep' && e.label === 'Frame size') as Exclude<MenuEntry, 'sep'>).items!;
    expect(sizes.map((e) => (e !== 'sep' && e.checked ? e.label : null)).filter(Boolean)).toEqual(['Phone']);
    const dup = m.items.find((e) => e !== 'sep' && e.label === 'Duplicate') as Exclude<MenuEntry, 'sep'>;
    expect(dup.hint).toBe('Ctrl D');
  });

  it('a locked node cannot be deleted or edited inside; a linked one has no link entry', () => {
    const { c } = ctx(['delete', 'editInside']);
    const m = nodeMenu(c, { ...node, locked: true, linkedFromComposer: true });
    const find = (label: string) => m.items.find((e) => e !== 'sep' && e.label === label) as Exclude<MenuEntry, 'sep'> | undefined;
    expect(find('Delete')!.disabled).toBe(true);
    expect(find('Edit inside')!.disabled).toBe(true);
    expect(find('Unlock')).toBeDefined();
    expect(find('Link to the composer')).toBeUndefined();
  });

  it('several nodes and the board', () => {
    const { c } = ctx(['group', 'ungroup', 'delete', 'grid', 'guides']);
    const s = selectionMenu(c, { count: 3, locked: false, hidden: true, anyPage: true, oneGroup: true });
    expect(s.title).toBe('3 nodes');
    expect(labels(s.items)).toContain('Ungroup');
    expect(labels(s.items)).toContain('Show');
    expect(labels(s.items)[labels(s.items).length - 1]).toBe('Delete 3 nodes');
    const b = boardMenu(c);
    expect(b.title).toBe('Canvas');
    expect(labels(b.items).slice(-2)).toEqual(['Show grid', 'Hide guides']);
  });
});
