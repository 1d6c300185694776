import { describe, expect, it } from 'vitest';
import type { TabState } from '../model';
import type { Host } from '../host/types';
import { emptyTabs } from '../host/tabs';
import { loadStoredTabs, warmTabs } from './useTabs';

const stored = (n: number): TabState => ({ ...emptyTabs(), at: `read ${n}` });

// A host whose n-th readTabs answers as `answers[n - 1]` says: a state, or a failure.
function tabsHost(answers: Array<'ok' | 'fail'>): { host: Host; reads: () => number } {
  let n = 0;
  const host = {
    kind: 'desktop',
    projects: {
      readTabs: () => {
        const i = ++n;
        return answers[i - 1] === 'fail' ? Promise.reject('not answering') : Promise.resolve(stored(i));
      },
      writeTabs: () => Promise.resolve(),
    },
  } as unknown as Host;
  return { host, reads: () => n };
}

describe('the first load of the stored tabs', () => {
  it.each([
    { what: 'takes the early read', warm: true, answers: ['ok'], want: 'read 1', reads: 1 },
    { what: 'reads again when the early read failed', warm: true, answers: ['fail', 'ok'], want: 'read 2', reads: 2 },
    { what: 'reads now without an early read', warm: false, answers: ['ok'], want: 'read 1', reads: 1 },
    { what: 'starts empty when no read succeeds', warm: true, answers: ['fail', 'fail'], want: emptyTabs().at, reads: 2 },
  ] as const)('$what', async ({ warm, answers, want, reads }) => {
    const { host, reads: count } = tabsHost([...answers]);
    if (warm) warmTabs(host);
    expect((await loadStoredTabs(host)).at).toBe(want);
    expect(count()).toBe(reads);
  });

  it('an early read serves one load only', async () => {
    const { host, reads } = tabsHost(['ok', 'ok']);
    warmTabs(host);
    warmTabs(host);
    await loadStoredTabs(host);
    expect((await loadStoredTabs(host)).at).toBe('read 2');
    expect(reads()).toBe(2);
  });
});
