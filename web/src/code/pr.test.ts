import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PullRequest } from '../model';
import { baseBranch, branchMovedOn, canMerge, checksLine, isGithubPrUrl, nextPoll, nextStreak, openNote, uncommittedText } from './pr';

const checks = (o: Partial<PullRequest['checks']> = {}) => {
  const c = { passed: 0, failed: 0, pending: 0, skipped: 0, list: [], ...o };
  return { ...c, total: c.passed + c.failed + c.pending + c.skipped };
};
const pr = (o: Partial<PullRequest> = {}): PullRequest => ({
  number: 7,
  url: 'https://github.com/o/r/pull/7',
  title: 'T',
  state: 'open',
  draft: false,
  mergeable: 'mergeable',
  head: 'feature',
  head_sha: 'aaa',
  base: 'main',
  checks: checks(),
  ...o,
});

describe('the polling schedule', () => {
  it.each([
    ['no pull request', null, 0, 60_000],
    ['merged', pr({ state: 'merged' }), 0, null],
    ['closed', pr({ state: 'closed' }), 0, null],
    ['pending checks', pr({ checks: checks({ pending: 1, passed: 1 }), mergeable: 'unknown' }), 1, 15_000],
    ['unknown, first', pr({ mergeable: 'unknown' }), 1, 15_000],
    ['unknown, second', pr({ mergeable: 'unknown' }), 2, 30_000],
    ['unknown, third', pr({ mergeable: 'unknown' }), 3, 60_000],
    ['unknown, tenth', pr({ mergeable: 'unknown' }), 10, 60_000],
    ['known and settled', pr(), 0, null],
    ['conflicting', pr({ mergeable: 'conflicting' }), 0, null],
  ])('%s', (_n, p, streak, wait) => expect(nextPoll(p, streak)).toBe(wait));

  it('an open pull request of unknown mergeability is polled after 15 s, 30 s, 60 s, then every 60 s, until it is known', async () => {
    vi.useFakeTimers();
    const answers = [pr({ mergeable: 'unknown' }), pr({ mergeable: 'unknown' }), pr({ mergeable: 'unknown' }), pr({ mergeable: 'unknown' }), pr()];
    const times: number[] = [];
    const start = Date.now();
    let streak = 0;
    const poll = () => {
      times.push(Date.now() - start);
      const answer = answers.shift()!;
      streak = nextStreak(streak, answer);
      const wait = nextPoll(answer, streak);
      if (wait !== null) setTimeout(poll, wait);
    };
    poll();
    await vi.runAllTimersAsync();
    expect(times).toEqual([0, 15_000, 45_000, 105_000, 165_000]);
    vi.useRealTimers();
  });
});

describe('the card texts', () => {
  beforeEach(() => vi.useRealTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [checks(), 'No checks'],
    [checks({ skipped: 2 }), '2 checks skipped'],
    [checks({ skipped: 1 }), '1 check skipped'],
    [checks({ passed: 3 }), '3 of 3 checks passed'],
    [checks({ passed: 1 }), '1 of 1 check passed'],
    [checks({ passed: 1, failed: 1, pending: 2, skipped: 1 }), '1 of 5 checks passed, 1 failed, 2 running, 1 skipped'],
  ])('checks %j read "%s"', (c, text) => expect(checksLine(c)).toBe(text));

  it.each([
    ['feature', 'develop', 'main', 'develop'],
    ['feature', 'feature', 'trunk', 'trunk'],
    ['feature', undefined, 'feature', 'main'],
    ['feature', undefined, undefined, 'main'],
  ])('a pull request of %s with default %s and current %s goes to %s', (branch, def, cur, base) => {
    expect(baseBranch(branch, def, cur)).toBe(base);
  });

  it('counts uncommitted files', () => {
    expect(uncommittedText(3)).toBe('3 files have changes that are not committed. Commit them first.');
    expect(uncommittedText(1)).toBe('1 file has changes that are not committed. Commit them first.');
  });

  it.each([
    [pr({ state: 'closed', head_sha: 'aaa' }), 'bbb', true],
    [pr({ state: 'closed', head_sha: 'aaa' }), 'aaa', false],
    [pr({ state: 'merged', head_sha: '' }), 'bbb', false],
    [pr({ state: 'merged' }), null, false],
    [pr({ state: 'open' }), 'bbb', false],
  ])('branch moved on: %#', (p, tip, moved) => expect(branchMovedOn(p, tip)).toBe(moved));

  it.each([
    [pr(), true, null],
    [pr({ draft: true }), false, 'Still a draft'],
    [pr({ mergeable: 'conflicting' }), false, 'Has conflicts with main'],
    [pr({ mergeable: 'unknown' }), false, 'Checking if it can merge'],
    [pr({ mergeable: 'unknown', checks: checks({ pending: 1 }) }), false, null],
    [pr({ checks: checks({ failed: 1 }) }), false, null],
  ])('merge offered and note: %#', (p, merge, note) => {
    expect(canMerge(p)).toBe(merge);
    expect(openNote(p)).toBe(note);
  });

  it.each([
    ['https://github.com/o/r/pull/12', 12, true],
    ['https://github.com/o/r/pull/12', 13, false],
    ['https://github.com/o/r/pull/12/files', 12, false],
    ['http://github.com/o/r/pull/12', 12, false],
    ['https://gitlab.com/o/r/pull/12', 12, false],
    ['https://github.com.evil.io/o/r/pull/12', 12, false],
    ['https://github.com/o/r/pull/0', 0, false],
    ['javascript:alert(1)//https://github.com/o/r/pull/1', 1, false],
  ])('%s as #%i is a GitHub pull request: %s', (url, n, ok) => expect(isGithubPrUrl(url, n)).toBe(ok));
});
