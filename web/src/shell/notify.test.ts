import { describe, expect, it } from 'vitest';
import { inboxKey, merge, NewItems, noticesFor, readInbox, Throttle, type InboxItem, type InboxKind } from './notify';

function item(root: string, thread: string, kind: InboxKind = 'question', agent: string | null = 'a1', since = '2026-01-01T00:00:00Z'): InboxItem {
  return {
    project: { root, name: root.slice(1).toUpperCase() },
    thread: { id: thread, title: `Thread ${thread}` },
    agent: agent ? { id: agent, title: `Agent ${agent}` } : null,
    kind,
    reason: 'asks which colour',
    since,
  };
}

describe('inbox items', () => {
  it('keys by project, thread, agent (or "-") and kind', () => {
    expect(inboxKey(item('/p', 't', 'ready', null))).toBe('/p\nt\n-\nready');
  });

  it('reads a list or an object with items, leaving malformed items out', () => {
    const good = item('/p', 't');
    expect(readInbox([good, { kind: 'question' }, null, { ...good, kind: 'dancing' }])).toEqual([good]);
    expect(readInbox({ items: [good] })).toEqual([good]);
    expect(readInbox('nope')).toEqual([]);
  });
});

describe('new items', () => {
  it('never notifies for the first answer, then only for unseen keys while unfocused', () => {
    const n = new NewItems();
    const a = item('/p', 't1');
    const b = item('/p', 't2');
    expect(n.next([a], false)).toEqual([]);
    expect(n.next([a, b], false)).toEqual([b]);
    const c = item('/p', 't3');
    expect(n.next([a, b, c], true)).toEqual([]);
  });

  it('does not repeat an item that comes back with the same since, but does with a new one', () => {
    const n = new NewItems();
    const a = item('/p', 't1');
    n.next([], false);
    expect(n.next([a], false)).toEqual([a]);
    expect(n.next([], false)).toEqual([]);
    expect(n.next([a], false)).toEqual([]);
    n.next([], false);
    const again = { ...a, since: '2026-01-02T00:00:00Z' };
    expect(n.next([again], false)).toEqual([again]);
  });

  it('remembers at most 400 keys, dropping the oldest', () => {
    const n = new NewItems();
    const first = item('/p', 'first');
    n.next([first], false);
    for (let i = 0; i < 4; i++) n.next(Array.from({ length: 100 }, (_, j) => item('/p', `t${i}-${j}`)), false);
    n.next([], false);
    // "first" fell out of the map, so it counts as new again.
    expect(n.next([first], false)).toEqual([first]);
  });
});

describe('notices', () => {
  it('makes one notice per item up to three', () => {
    expect(noticesFor([item('/p', 't', 'ready'), item('/q', 'u', 'failed', null)])).toEqual([
      { key: '/p\nt\na1\nready', title: 'P', body: 'Thread t is finished and ready to merge', count: 1, onlyReady: true },
      { key: '/q\nu\n-\nfailed', title: 'Q', body: 'Thread u: asks which colour', count: 1, onlyReady: false },
    ]);
    expect(noticesFor([item('/p', 't')])[0]!.body).toBe('Agent a1: asks which colour');
  });

  it('sums more than three into one', () => {
    const four = ['a', 'b', 'c', 'd'].map((t) => item('/p', t));
    expect(noticesFor(four)).toMatchObject([{ title: 'Tovrin', body: '4 things are waiting for you across 1 project', count: 4 }]);
    const spread = [...four, item('/q', 'e')];
    expect(noticesFor(spread)[0]!.body).toBe('5 things are waiting for you across 2 projects');
  });

  it('merges several into "threads are ready to merge" or "agents need you"', () => {
    const ready = noticesFor([item('/p', 'a', 'ready'), item('/p', 'b', 'ready')]);
    expect(merge(ready)).toMatchObject({ title: 'Tovrin', body: '2 threads are ready to merge', count: 2 });
    const four = noticesFor(['a', 'b', 'c', 'd'].map((t) => item('/p', t)));
    expect(merge([...four, ...ready]).body).toBe('6 agents need you');
  });
});

describe('throttle', () => {
  const one = noticesFor([item('/p', 'x')]);
  const two = noticesFor([item('/p', 'y')]);

  it('shows at once, holds what comes within 30 s, and shows it at the 30 s mark', () => {
    const t = new Throttle();
    expect(t.step(one, false, 1000)).toEqual({ show: one[0], wakeAt: null });
    expect(t.step(two, false, 11_000)).toEqual({ show: null, wakeAt: 31_000 });
    expect(t.step([], false, 31_000)).toEqual({ show: two[0], wakeAt: null });
  });

  it('drops what it holds when the window has focus at the mark', () => {
    const t = new Throttle();
    t.step(one, false, 0);
    t.step(two, false, 10_000);
    expect(t.step([], true, 30_000)).toEqual({ show: null, wakeAt: null });
    expect(t.step([], false, 40_000)).toEqual({ show: null, wakeAt: null });
  });

  it('merges what was held with what is new', () => {
    const t = new Throttle();
    t.step(one, false, 0);
    t.step(two, false, 5000);
    const three = noticesFor([item('/p', 'z')]);
    expect(t.step(three, false, 30_000).show).toMatchObject({ title: 'Tovrin', body: '2 agents need you', count: 2 });
  });
});
