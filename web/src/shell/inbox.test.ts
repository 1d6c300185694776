import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BACK_MS, FRONT_MS, InboxPoller } from './inbox';

function setup(answers: Array<unknown | Error>) {
  let front = true;
  const asked: number[] = [];
  let n = 0;
  const poller = new InboxPoller(
    () => {
      asked.push(Date.now());
      const a = answers[Math.min(n++, answers.length - 1)];
      return a instanceof Error ? Promise.reject(a) : Promise.resolve(a);
    },
    { front: () => front, setTimer: (fn, ms) => setTimeout(fn, ms), clearTimer: (id) => clearTimeout(id as number) },
  );
  return { poller, asked, setFront: (f: boolean) => (front = f) };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

describe('inbox poller', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
  });
  afterEach(() => vi.useRealTimers());

  it('polls at once for the first listener, every 4 s with a surface in front, and not at all without one', async () => {
    const { poller, asked } = setup([[1]]);
    const got: unknown[] = [];
    const off = poller.subscribe((a) => got.push(a));
    await flush();
    expect(asked).toEqual([0]);
    expect(got).toEqual([[1]]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(asked).toHaveLength(1);
    poller.setSurface(true);
    await flush();
    expect(asked).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(FRONT_MS);
    expect(asked).toHaveLength(3);
    // An equal answer is not passed on.
    expect(got).toEqual([[1]]);
    off();
    await vi.advanceTimersByTimeAsync(FRONT_MS * 3);
    expect(asked).toHaveLength(3);
    expect(poller.running).toBe(false);
  });

  it('polls every 30 s in the background and at once on waking', async () => {
    const { poller, asked, setFront } = setup([[1], [2], [3], [4]]);
    setFront(false);
    poller.subscribe(() => {});
    await flush();
    await vi.advanceTimersByTimeAsync(BACK_MS - 1);
    expect(asked).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked).toHaveLength(2);
    setFront(true);
    poller.wake();
    await flush();
    expect(asked).toHaveLength(3);
  });

  it('gives a new listener the last answer at once, never overlaps polls, and keeps the last answer on failure', async () => {
    let release: (v: unknown) => void = () => {};
    let calls = 0;
    const poller = new InboxPoller(
      () => {
        calls++;
        return calls === 2 ? Promise.reject(new Error('down')) : calls === 3 ? new Promise((r) => (release = r)) : Promise.resolve(['a']);
      },
      { front: () => true, setTimer: (fn, ms) => setTimeout(fn, ms), clearTimer: (id) => clearTimeout(id as number) },
    );
    const first: unknown[] = [];
    poller.subscribe((a) => first.push(a));
    await flush();
    poller.wake(); // fails
    await flush();
    poller.wake(); // hangs
    poller.wake();
    poller.wake();
    await flush();
    expect(calls).toBe(3);
    const late: unknown[] = [];
    poller.subscribe((a) => late.push(a));
    expect(late).toEqual([['a']]);
    release(['b']);
    await flush();
    expect(first).toEqual([['a'], ['b']]);
    expect(late).toEqual([['a'], ['b']]);
  });
});
