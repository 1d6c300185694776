import { describe, expect, it } from 'vitest';
import {
  activateTab,
  closeTab,
  cycleTab,
  normalizeTabs,
  openTab,
  sameTabs,
  tabOfDigit,
  tabsFromQuery,
} from './tabs';
import type { TabState } from './../model';

const empty = { version: 1, tabs: [], active: null };

describe('tab record normalisation', () => {
  it.each([
    { name: 'null', input: null, out: empty },
    { name: 'a list', input: [{ root: '/a' }], out: empty },
    { name: 'a text', input: 'tabs', out: empty },
    {
      name: 'one folder with and without a trailing slash keeps one tab without it',
      input: { tabs: [{ root: '/w/proj/' }, { root: '/w/proj', name: 'Again' }], active: '/w/proj/' },
      out: { version: 1, tabs: [{ root: '/w/proj', name: 'proj', view: 'design' }], active: '/w/proj' },
    },
    {
      name: 'entries that are not objects or whose root is not absolute are skipped',
      input: { tabs: [3, null, { root: 'rel' }, { root: 5 }, { root: '/ok', name: '  Named  ', view: 'thread', thread: 't1' }] },
      out: { version: 1, tabs: [{ root: '/ok', name: 'Named', view: 'code', thread: 't1' }], active: null },
    },
    {
      name: 'views: code stays, anything unknown is design, an empty thread is dropped',
      input: { tabs: [{ root: '/a', view: 'code', thread: '' }, { root: '/b', view: 'grid' }] },
      out: {
        version: 1,
        tabs: [
          { root: '/a', name: 'a', view: 'code' },
          { root: '/b', name: 'b', view: 'design' },
        ],
        active: null,
      },
    },
    {
      name: 'the root folder names itself; an active naming no kept tab is null; at is kept',
      input: { tabs: [{ root: '///', name: '' }], active: '/elsewhere', at: '2024-01-01T00:00:00.000Z' },
      out: { version: 1, tabs: [{ root: '/', name: '/', view: 'design' }], active: null, at: '2024-01-01T00:00:00.000Z' },
    },
  ])('$name', ({ input, out }) => {
    expect(normalizeTabs(input)).toEqual(out);
  });
});

describe('tab operations', () => {
  const three: TabState = {
    version: 1,
    tabs: [
      { root: '/a', name: 'a', view: 'design' },
      { root: '/b', name: 'b', view: 'design' },
      { root: '/c', name: 'c', view: 'code' },
    ],
    active: '/b',
  };

  it.each([
    { close: '/b', active: '/b', next: '/c' },
    { close: '/c', active: '/c', next: '/b' },
    { close: '/a', active: '/b', next: '/b' },
  ])('closing $close while $active is active leaves $next active', ({ close, active, next }) => {
    const s = closeTab({ ...three, active }, close);
    expect(s.active).toBe(next);
    expect(s.tabs.map((t) => t.root)).not.toContain(close);
    expect(typeof s.at).toBe('string');
  });

  it('closing the only tab shows Home; closing an unknown root changes nothing', () => {
    const one: TabState = { version: 1, tabs: [{ root: '/a', name: 'a', view: 'design' }], active: '/a' };
    expect(closeTab(one, '/a').active).toBeNull();
    expect(closeTab(one, '/x')).toBe(one);
  });

  it('opening an existing root takes the view and thread; a new one is appended and active', () => {
    const a = openTab(three, '/c', 'ignored', 'design', 'th');
    expect(a.tabs[2]).toEqual({ root: '/c', name: 'c', view: 'design', thread: 'th' });
    const b = openTab(three, '/w/new', '  ');
    expect(b.tabs[3]).toEqual({ root: '/w/new', name: 'new', view: 'design' });
    expect(b.active).toBe('/w/new');
  });

  it('activating an unknown or already active root leaves the state as it was', () => {
    expect(activateTab(three, '/zzz')).toBe(three);
    expect(activateTab(three, '/b')).toBe(three);
    expect(activateTab(three, null).active).toBeNull();
  });

  it.each([
    { n: 1, target: null },
    { n: 2, target: '/a' },
    { n: 4, target: '/c' },
    { n: 5, target: undefined },
    { n: 9, target: '/c' },
  ])('digit $n targets $target', ({ n, target }) => {
    expect(tabOfDigit(three, n)).toBe(target);
  });

  it('digit 9 without tabs has no target', () => {
    expect(tabOfDigit({ version: 1, tabs: [], active: null }, 9)).toBeUndefined();
  });

  it.each([
    { active: '/b', step: 1, to: '/c' },
    { active: '/c', step: 1, to: null },
    { active: null, step: -1, to: '/c' },
    { active: '/a', step: -1, to: null },
    { active: '/a', step: 6, to: '/c' },
  ])('cycling $step from $active reaches $to', ({ active, step, to }) => {
    expect(cycleTab({ ...three, active }, step)).toBe(to);
  });

  it('reads a query: home clears, open or root opens with its view and thread', () => {
    expect(tabsFromQuery(three, '?home=1').active).toBeNull();
    const s = tabsFromQuery(three, '?root=/d&view=thread&thread=t9');
    expect(s.active).toBe('/d');
    expect(s.tabs[3]).toEqual({ root: '/d', name: 'd', view: 'code', thread: 't9' });
    expect(tabsFromQuery(three, '?open=/a&root=/b').active).toBe('/a');
    expect(tabsFromQuery(three, '?view=code').active).toBeNull();
  });

  it('two states are the same when tabs and active match, whatever their times', () => {
    expect(sameTabs({ ...three, at: 'x' }, { ...three, at: 'y' })).toBe(true);
    expect(sameTabs(three, { ...three, active: '/a' })).toBe(false);
  });
});
