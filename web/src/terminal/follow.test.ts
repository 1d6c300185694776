import { describe, expect, it } from 'vitest';
import type { Replay, TerminalEvent } from '../model';
import { followTerminal, mergeData } from './follow';

const bytes = (s: string) => new TextEncoder().encode(s).length;

/** A terminals facet whose events and replay answer the test sends by hand. */
function fakeTerminals() {
  const listeners = new Set<(e: TerminalEvent) => void>();
  let answer!: { ok: (r: Replay) => void; fail: (e: unknown) => void };
  const order: string[] = [];
  return {
    order,
    listeners,
    terminals: {
      watch(_root: string, fn: (e: TerminalEvent) => void) {
        order.push('watch');
        listeners.add(fn);
        return () => listeners.delete(fn);
      },
      replay() {
        order.push('replay');
        return new Promise<Replay>((ok, fail) => (answer = { ok, fail }));
      },
    },
    emit(e: Partial<TerminalEvent> & { type: TerminalEvent['type'] }) {
      for (const l of [...listeners]) l({ root: '/p', ...e } as TerminalEvent);
    },
    data(data: string, offset: number, id = 't1') {
      this.emit({ type: 'data', id, data, offset });
    },
    answer: (r: Replay) => answer.ok(r),
    refuse: () => answer.fail(new Error('gone')),
  };
}

function follow(f: ReturnType<typeof fakeTerminals>) {
  const written: string[] = [];
  const events: TerminalEvent[] = [];
  const h = followTerminal({ terminals: f.terminals, root: '/p', id: 't1', write: (t) => written.push(t), onEvent: (e) => events.push(e) });
  return { h, written, events, screen: () => written.join('') };
}

describe('mergeData', () => {
  it.each([
    ['new bytes after the cursor', 5, 'abc', 8, 'abc', 8],
    ['ends at the cursor', 5, 'abc', 5, null, 5],
    ['ends before the cursor', 9, 'abc', 5, null, 9],
    ['starts before and ends after', 6, 'abcd', 8, 'cd', 8],
    ['a gap is written as it comes', 2, 'xy', 10, 'xy', 10],
    ['a two-byte character cut at the cursor', 1, 'é!', 3, '\uFFFD!', 3],
    ['a whole multi-byte character after the cursor', 3, '€x', 7, '€x', 7],
    ['cut inside a three-byte character', 2, '€', 3, '\uFFFD', 3],
  ])('%s', (_name, cursor, data, offset, text, after) => {
    expect(mergeData(cursor, data, offset)).toEqual({ cursor: after, text });
  });
});

describe('followTerminal', () => {
  it('subscribes before asking for the replay', () => {
    const f = fakeTerminals();
    follow(f);
    expect(f.order).toEqual(['watch', 'replay']);
  });

  it('buffers early data and writes only what lies past the replay', async () => {
    const f = fakeTerminals();
    const r = follow(f);
    f.data('hello ', 6); // already in the replay
    f.data('wor', 9); // ends inside the replay: only "or"
    f.data('other', 5, 't2'); // another terminal
    f.answer({ data: 'hello w', offset: 7 });
    await r.h.ready;
    expect(r.written).toEqual(['hello w', 'or']);
    f.data('ld', 11);
    f.data('ld', 11); // the same offset twice
    expect(r.screen()).toBe('hello world');
  });

  it('an empty replay writes nothing and still sets the cursor', async () => {
    const f = fakeTerminals();
    const r = follow(f);
    f.answer({ data: '', offset: 4 });
    await r.h.ready;
    f.data('abcdef', 6);
    expect(r.written).toEqual(['ef']);
  });

  it('a multi-byte character cut by the replay end shows once as the replacement character', async () => {
    const f = fakeTerminals();
    const r = follow(f);
    // "ab€cd": the replay ended after the first byte of "€" (3 bytes), the live chunk holds it whole.
    f.data('€cd', bytes('ab€cd'));
    f.answer({ data: 'ab\uFFFD', offset: 3 });
    await r.h.ready;
    expect(r.screen()).toBe('ab\uFFFD\uFFFDcd');
    expect(r.screen().match(/€/g)).toBeNull();
  });

  it('a failed replay starts from the live stream with the cursor at 0', async () => {
    const f = fakeTerminals();
    const r = follow(f);
    f.data('one', 3);
    f.refuse();
    await r.h.ready;
    f.data('two', 6);
    expect(r.screen()).toBe('onetwo');
  });

  it('passes every other event on and stops after dispose', async () => {
    const f = fakeTerminals();
    const r = follow(f);
    f.emit({ type: 'approval', approval: { id: 'q1' } });
    f.emit({ type: 'state', info: {} });
    f.answer({ data: 'x', offset: 1 });
    await r.h.ready;
    r.h.dispose();
    f.data('y', 2);
    f.emit({ type: 'removed', id: 't1' });
    expect(r.events.map((e) => e.type)).toEqual(['approval', 'state']);
    expect(r.written).toEqual(['x']);
    expect(f.listeners.size).toBe(0);
  });
});
