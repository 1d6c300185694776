import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Host } from '../host/types';
import { chooseMainHost } from './hostChoice';

function hostAnswering(after: (call: number) => number | 'never' | 'fail'): { host: Host; calls: () => number } {
  let n = 0;
  const host = {
    kind: 'desktop',
    projects: {
      recentProjects: () => {
        const how = after(++n);
        if (how === 'never') return new Promise(() => {});
        if (how === 'fail') return Promise.reject('could not read');
        return new Promise((r) => setTimeout(() => r([]), how));
      },
    },
  } as unknown as Host;
  return { host, calls: () => n };
}

describe('main page host choice', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('mock other than 0 asks for the demo host without touching the real one', async () => {
    const getHost = vi.fn();
    await expect(chooseMainHost({ query: new URLSearchParams('mock=1'), getHost })).resolves.toEqual({ kind: 'demo' });
    expect(getHost).not.toHaveBeenCalled();
  });

  it('mock=0 takes the real host without a probe, even one that never answers', async () => {
    const { host, calls } = hostAnswering(() => 'never');
    const choice = await chooseMainHost({ query: new URLSearchParams('mock=0'), getHost: () => host });
    expect(choice).toEqual({ kind: 'host', host });
    expect(calls()).toBe(0);
  });

  it('hands over the host before its probe answers', async () => {
    const { host } = hostAnswering(() => 'never');
    const given: Host[] = [];
    void chooseMainHost({ query: new URLSearchParams(''), getHost: () => host, onHost: (h) => given.push(h) });
    await vi.advanceTimersByTimeAsync(10);
    expect(given).toEqual([host]);
  });

  it('a host that answers within 1500 ms is taken', async () => {
    const { host } = hostAnswering(() => 1400);
    const p = chooseMainHost({ query: new URLSearchParams(''), getHost: () => host });
    await vi.advanceTimersByTimeAsync(1400);
    await expect(p).resolves.toEqual({ kind: 'host', host });
  });

  it('a slow or failing backend is reported and probed again, never replaced by a demo', async () => {
    const { host, calls } = hostAnswering((n) => (n === 1 ? 'never' : n === 2 ? 'fail' : 10));
    const failures: unknown[] = [];
    const p = chooseMainHost({ query: new URLSearchParams(''), getHost: () => host, onNotAnswering: (e) => failures.push(e) });
    await vi.advanceTimersByTimeAsync(1500);
    expect(failures).toEqual(['bridge timeout']);
    await vi.advanceTimersByTimeAsync(2000);
    expect(failures).toEqual(['bridge timeout', 'could not read']);
    await vi.advanceTimersByTimeAsync(2010);
    await expect(p).resolves.toEqual({ kind: 'host', host });
    expect(calls()).toBe(3);
  });
});
