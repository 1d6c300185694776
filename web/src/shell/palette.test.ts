import { describe, expect, it } from 'vitest';
import { fuzzyScore, itemScore, rankItems } from './palette';

describe('fuzzy score', () => {
  it.each([
    ['', 'anything', 1],
    ['  ', 'anything', 1],
    ['abc', 'abc', 1 + 3 + (1 + 2) + (1 + 4) + 4 - 0.03],
    ['ac', 'abc', 1 + 3 + 1 - 0.25 + 4 * 0 - 0.03],
    ['b', 'a-b', 1 + 3 - 0.5 - 0.03],
    ['x', 'abcdefghx', 1 - 1 - 0.09],
    ['xyz', 'abc', 0],
    ['ba', 'abc', 0],
    ['G T', 'go to', 1 + 3 + (1 + 3 - 0.5) + 4 * 0 - 0.05],
  ])('%j against %j scores %d', (q, t, score) => expect(fuzzyScore(q, t)).toBeCloseTo(score, 9));

  it('counts the gap at most 4 characters', () => {
    expect(fuzzyScore('az', 'a' + 'b'.repeat(10) + 'z')).toBeCloseTo(1 + 3 + 1 - 1 + 4 * 0 - 0.12, 9);
  });

  it('takes the better of the title and 0.8 of the hint', () => {
    expect(itemScore('agents', { title: 'Landing', hint: '2 agents' })).toBeCloseTo(0.8 * fuzzyScore('agents', '2 agents'), 9);
    expect(itemScore('land', { title: 'Landing', hint: 'land' })).toBeCloseTo(fuzzyScore('land', 'Landing'), 9);
  });
});

describe('ranking', () => {
  const items = [
    { title: 'Open terminal' },
    { title: 'Show changes' },
    { title: 'Open in Cursor' },
    { title: 'Go to the design view' },
    { title: 'Show the design node beside the code' },
    { title: 'Fix the header', hint: '2 agents' },
  ];

  it('ranks "gtd" to "Go to the design view" first', () => {
    expect(rankItems('gtd', items)[0]!.title).toBe('Go to the design view');
  });

  it('leaves nothing for "zzz", and everything in order for an empty query', () => {
    expect(rankItems('zzz', items)).toEqual([]);
    expect(rankItems(' ', items)).toEqual(items);
  });

  it('keeps the given order between equal scores', () => {
    const same = [{ title: 'open a' }, { title: 'open b' }, { title: 'open c' }];
    expect(rankItems('open', same)).toEqual(same);
  });
});
