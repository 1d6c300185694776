import { describe, expect, it } from 'vitest';
import { EditHistory, type HistoryEntry } from './history';

/** A history over a list of values; each entry sets the value and its undo puts the old one back. */
function setup() {
  let t = 1000;
  const log: string[] = [];
  let value = 0;
  const history = new EditHistory({ now: () => t, onError: () => log.push('error') });
  const set = (to: number, label = `set ${to}`, key?: string): HistoryEntry => {
    const from = value;
    value = to;
    return { label, key, undo: () => void (value = from), redo: () => void (value = to) };
  };
  return {
    history,
    log,
    get value() {
      return value;
    },
    advance(ms: number) {
      t += ms;
    },
    record(to: number, key?: string, label?: string) {
      history.record(set(to, label, key));
    },
  };
}

describe('recording and merging', () => {
  it.each([
    ['same key 500 ms apart merges', 'k', 'k', 500, 1],
    ['same key 1000 ms apart does not', 'k', 'k', 1000, 2],
    ['different keys never merge', 'k', 'j', 10, 2],
    ['no key never merges', undefined, undefined, 10, 2],
  ])('%s', (_name, k1, k2, gap, size) => {
    const h = setup();
    h.record(1, k1);
    h.advance(gap);
    h.record(2, k2);
    expect(h.history.size()).toBe(size);
  });

  it('a merged entry undoes to before the first and takes the newer label', async () => {
    const h = setup();
    h.record(1, 'nudge', 'Nudge');
    h.advance(500);
    h.record(2, 'nudge', 'Nudge 2 nodes');
    expect(h.history.undoLabel()).toBe('Nudge 2 nodes');
    await h.history.undo();
    expect(h.value).toBe(0);
    await h.history.redo();
    expect(h.value).toBe(2);
  });

  it('two nudges 500 ms apart undo together, a third 1 s later is its own entry', async () => {
    const h = setup();
    h.record(1, 'n');
    h.advance(500);
    h.record(2, 'n');
    h.advance(1000);
    h.record(3, 'n');
    expect(h.history.size()).toBe(2);
    await h.history.undo();
    expect(h.value).toBe(2);
    await h.history.undo();
    expect(h.value).toBe(0);
  });

  it('keeps at most 300 entries, dropping the oldest', async () => {
    const h = setup();
    for (let i = 1; i <= 301; i++) h.record(i);
    expect(h.history.size()).toBe(300);
    while (await h.history.undo());
    expect(h.value).toBe(1);
  });

  it('a new entry after an undo clears the redo list', async () => {
    const h = setup();
    h.record(1);
    await h.history.undo();
    expect(h.history.canRedo()).toBe(true);
    h.record(5);
    expect(h.history.canRedo()).toBe(false);
    expect(await h.history.redo()).toBeNull();
  });

  it('an entry that came back from redo never merges with the next one', async () => {
    const h = setup();
    h.record(1, 'k');
    await h.history.undo();
    await h.history.redo();
    h.record(2, 'k');
    expect(h.history.size()).toBe(2);
  });
});

describe('undo and redo', () => {
  it('run in order in the queue and tell listeners the direction', async () => {
    const h = setup();
    const seen: string[] = [];
    h.history.subscribe((c) => seen.push(`${c.direction ?? 'record'}:${c.entry?.label ?? '-'}`));
    h.record(1);
    h.record(2);
    const a = h.history.undo();
    const b = h.history.undo();
    const c = h.history.redo();
    await Promise.all([a, b, c]);
    expect(h.value).toBe(1);
    expect(seen).toEqual(['record:set 1', 'record:set 2', 'undo:set 2', 'undo:set 1', 'redo:set 1']);
    expect(await h.history.undo()).not.toBeNull();
    expect(await h.history.undo()).toBeNull();
  });

  it('a failing undo loses its entry and the queue goes on', async () => {
    const h = setup();
    h.record(1);
    h.history.record({ label: 'broken', undo: () => Promise.reject(new Error('gone')), redo: () => {} });
    await expect(h.history.undo()).resolves.toBeNull();
    expect(h.log).toEqual(['error']);
    expect(h.history.canRedo()).toBe(false);
    expect((await h.history.undo())?.label).toBe('set 1');
    expect(h.value).toBe(0);
  });

  it('run does the redo, then records', async () => {
    const h = setup();
    let v = 0;
    await h.history.run({ label: 'Go', undo: () => void (v = 0), redo: () => void (v = 7) });
    expect(v).toBe(7);
    expect(h.history.undoLabel()).toBe('Go');
  });
});

describe('groups', () => {
  it('records one composite entry whose undo runs in reverse order', async () => {
    const h = setup();
    const order: string[] = [];
    const g = h.history.begin('Paste', 'paste');
    for (const name of ['a', 'b', 'c']) {
      g.add({ label: name, where: { node: name }, undo: () => void order.push(`undo ${name}`), redo: () => void order.push(`redo ${name}`) });
    }
    g.end();
    expect(h.history.size()).toBe(1);
    expect(h.history.undoLabel()).toBe('Paste');
    await h.history.undo();
    await h.history.redo();
    expect(order).toEqual(['undo c', 'undo b', 'undo a', 'redo a', 'redo b', 'redo c']);
  });

  it('an empty group records nothing, a single entry takes the group label, cancel undoes', async () => {
    const h = setup();
    h.history.begin('Empty').end();
    expect(h.history.size()).toBe(0);
    const one = h.history.begin('Only');
    one.add({ label: 'inner', undo: () => {}, redo: () => {} });
    one.end();
    expect(h.history.undoLabel()).toBe('Only');
    const undone: string[] = [];
    const c = h.history.begin('Cancelled');
    c.add({ label: 'x', undo: () => void undone.push('x'), redo: () => {} });
    c.add({ label: 'y', undo: () => void undone.push('y'), redo: () => {} });
    await c.cancel();
    expect(undone).toEqual(['y', 'x']);
    expect(h.history.size()).toBe(1);
  });
});
