import { describe, expect, it } from 'vitest';
import type { TabState } from '../model';
import { openTab } from '../host/tabs';
import { TabSync } from './tabSync';

const two: TabState = {
  version: 1,
  tabs: [
    { root: '/a', name: 'A', view: 'design' },
    { root: '/b', name: 'B', view: 'code' },
  ],
  active: '/b',
};

describe('tab sync', () => {
  it('starting on Home keeps the stored active tab and writes nothing back', () => {
    const sync = new TabSync(() => 0);
    const s = sync.start(two, '');
    expect(s.active).toBeNull();
    expect(s.tabs).toEqual(two.tabs);
    expect(sync.changed(s)).toBe(false);
  });

  it('starting with a folder in the query opens it and writes that', () => {
    const sync = new TabSync(() => 0);
    const s = sync.start(two, '?open=/c&view=thread&thread=t1');
    expect(s.active).toBe('/c');
    expect(s.tabs[2]).toEqual({ root: '/c', name: 'c', view: 'code', thread: 't1' });
    expect(sync.changed(s)).toBe(true);
    expect(sync.changed(s)).toBe(false);
  });

  it('ignores its own writes seen again within 2 s, and takes other states', () => {
    let now = 0;
    const sync = new TabSync(() => now);
    const start = sync.start(two, '');
    const mine = openTab(start, '/c', 'C');
    expect(sync.changed(mine)).toBe(true);
    now = 1900;
    expect(sync.incoming(mine, mine)).toBeNull();
    // An older own write arriving late is an echo too.
    const mine2 = openTab(mine, '/d', 'D');
    expect(sync.changed(mine2)).toBe(true);
    expect(sync.incoming(mine, mine2)).toBeNull();
    // Another window's state is taken, and then not written back.
    const theirs = openTab(mine2, '/e', 'E');
    expect(sync.incoming(theirs, mine2)).toEqual(theirs);
    expect(sync.changed(theirs)).toBe(false);
  });

  it('takes a state equal to an own write once that write is older than 2 s', () => {
    let now = 0;
    const sync = new TabSync(() => now);
    const start = sync.start(two, '');
    const mine = openTab(start, '/c', 'C');
    sync.changed(mine);
    const later = openTab(mine, '/d', 'D');
    now = 100;
    sync.changed(later);
    now = 2101;
    // Another window went back to `mine`: no longer an echo.
    expect(sync.incoming(mine, later)).toEqual(mine);
  });

  it('does nothing for an incoming state equal to the current one', () => {
    const sync = new TabSync(() => 0);
    const s = sync.start(two, '');
    expect(sync.incoming({ ...s, at: 'other time' }, s)).toBeNull();
  });
});
