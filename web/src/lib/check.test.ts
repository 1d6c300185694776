import { describe, expect, it } from 'vitest';
import { checkSummary, isCheckLine, readCheckResult } from './check';

describe('design check', () => {
  it.each([
    [{ fixes: null }, 'could not run'],
    [{ fixes: '2' }, 'could not run'],
    [{ fixes: 1 }, '1 fix'],
    [{ fixes: 5, unavailable: 2 }, '5 fixes'],
    [{ fixes: 0, unavailable: 1 }, 'could not run'],
    [{ fixes: 0, checked: 0 }, 'nothing to check'],
    [{ fixes: 0, checked: 'none' }, 'clean'],
    [{ fixes: 0 }, 'clean'],
  ])('%j reads %s', (record, summary) => {
    expect(checkSummary(readCheckResult(record))).toBe(summary);
  });

  it.each([
    [{ type: 'tovrin.check', id: 'check-1', state: 'running' }, true],
    [{ type: 'tovrin.check', id: 'check-1', state: 'done', fixes: 0 }, true],
    [{ type: 'tovrin.check', id: 1, state: 'done' }, false],
    [{ type: 'tovrin.check', id: 'c', state: 'queued' }, false],
    [null, false],
  ])('%j is a check line: %s', (rec, yes) => {
    expect(isCheckLine(rec)).toBe(yes);
  });
});
