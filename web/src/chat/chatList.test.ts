import { describe, expect, it } from 'vitest';
import { chatOrder, replyHeader } from './ChatList';

describe('chat order', () => {
  it.each([
    ['a block before the message of its index', ['m0', 'm1'], [{ id: 's', after: 1 }], ['m0', 's', 'm1']],
    ['blocks at or beyond the end stand last', ['m0'], [{ id: 'a', after: 1 }, { id: 'b', after: 5 }], ['m0', 'a', 'b']],
    ['a block before everything', ['m0'], [{ id: 's', after: 0 }], ['s', 'm0']],
    ['blocks alone', [], [{ id: 's', after: 0 }], ['s']],
  ])('%s', (_n, msgs, shells, want) => {
    expect(chatOrder(msgs, shells).map((x) => ('shell' in x ? x.shell.id : x.msg))).toEqual(want);
  });
});

describe('reply header', () => {
  it.each([
    [{ phase: 'thinking', startedAt: 1000, steps: 0 }, 3400, 'Thinking 2s'],
    [{ phase: 'tool', startedAt: 1000, steps: 1 }, 1000, 'Working 0s'],
    [{ phase: 'writing', startedAt: 1000, steps: 1 }, 500, 'Writing 0s'],
    [{ phase: 'done', startedAt: 0, endedAt: 12_600, steps: 1 }, 0, 'Worked for 13s · 1 step'],
    [{ phase: 'stopped', startedAt: 0, endedAt: 2000, steps: 3 }, 0, 'Stopped after 2s · 3 steps'],
    [{ phase: 'error', startedAt: 0, endedAt: 400, steps: 1 }, 0, 'Failed after 0s · 1 step'],
  ] as const)('%o', (r, now, want) => {
    expect(replyHeader(r, now)).toBe(want);
  });
});
