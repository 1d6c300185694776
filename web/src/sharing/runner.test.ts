// The comment-turn runner with fake timers: turns wait for a busy composer and give up after 600
// looks, run one after another, end with the composer's turn, run at most at "acceptEdits", and
// stop after 20 minutes.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ComposerSeat } from '../composer/seat';
import { BUSY_POLL_MS, BUSY_TRIES, composerRunner, TURN_LIMIT_MS } from './runner';

class FakeSeat implements ComposerSeat {
  running = false;
  pushed: Array<{ text: string; cap: string | undefined }> = [];
  ends = new Set<(e: { ok: boolean; reply: string }) => void>();
  busy = () => this.running;
  push = (text: string, opts?: { cap?: 'plan' | 'acceptEdits' | 'bypassPermissions' }) => {
    this.pushed.push({ text, cap: opts?.cap });
    this.running = true;
  };
  onTurnEnd = (fn: (e: { ok: boolean; reply: string }) => void) => {
    this.ends.add(fn);
    return () => this.ends.delete(fn);
  };
  end(ok: boolean, reply: string) {
    this.running = false;
    for (const fn of [...this.ends]) fn({ ok, reply });
  }
}

const req = (prompt: string) => ({ node: 'a', comment: 'c', by: 'Bo', commentId: 'k', prompt });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('comment-turn runner', () => {
  it('pushes the prompt capped at acceptEdits and answers with the reply of that turn', async () => {
    const seat = new FakeSeat();
    const run = composerRunner(() => seat);
    const p = run(req('fix it'));
    await vi.advanceTimersByTimeAsync(0);
    expect(seat.pushed).toEqual([{ text: 'fix it', cap: 'acceptEdits' }]);
    seat.end(true, 'Changed the title.');
    await expect(p).resolves.toBe('Changed the title.');
    expect(seat.ends.size).toBe(0);
  });

  it.each([
    [false, 'It broke.', 'It broke.'],
    [false, '', 'The run stopped.'],
  ])('a turn that ends ok=%s with %j fails with %j', async (ok, reply, message) => {
    const seat = new FakeSeat();
    const p = composerRunner(() => seat)(req('x'));
    await vi.advanceTimersByTimeAsync(0);
    seat.end(ok, reply);
    await expect(p).rejects.toThrow(message);
  });

  it('waits for a busy composer and gives up after the last look', async () => {
    const seat = new FakeSeat();
    seat.running = true;
    const p = composerRunner(() => seat)(req('x'));
    const caught = p.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(BUSY_POLL_MS * (BUSY_TRIES - 1));
    expect(seat.pushed).toEqual([]);
    await vi.advanceTimersByTimeAsync(BUSY_POLL_MS * 2);
    await expect(caught).resolves.toBe('The composer is busy with another run.');
  });

  it('starts when the composer frees up within the wait', async () => {
    const seat = new FakeSeat();
    seat.running = true;
    const p = composerRunner(() => seat)(req('x'));
    await vi.advanceTimersByTimeAsync(BUSY_POLL_MS * 10);
    seat.running = false;
    await vi.advanceTimersByTimeAsync(BUSY_POLL_MS);
    expect(seat.pushed).toHaveLength(1);
    seat.end(true, 'ok');
    await expect(p).resolves.toBe('ok');
  });

  it('runs turns one after another', async () => {
    const seat = new FakeSeat();
    const run = composerRunner(() => seat);
    const a = run(req('first'));
    const b = run(req('second'));
    await vi.advanceTimersByTimeAsync(BUSY_POLL_MS * 3);
    expect(seat.pushed.map((x) => x.text)).toEqual(['first']);
    seat.end(false, 'no');
    await expect(a).rejects.toThrow('no');
    await vi.advanceTimersByTimeAsync(0);
    expect(seat.pushed.map((x) => x.text)).toEqual(['first', 'second']);
    seat.end(true, 'yes');
    await expect(b).resolves.toBe('yes');
  });

  it('stops a turn that runs past 20 minutes', async () => {
    const seat = new FakeSeat();
    const p = composerRunner(() => seat)(req('x'));
    const caught = p.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(TURN_LIMIT_MS - 1);
    expect(seat.ends.size).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(caught).resolves.toBe('The run took too long.');
    expect(seat.ends.size).toBe(0);
  });

  it('without a composer fails at once', async () => {
    await expect(composerRunner(() => null)(req('x'))).rejects.toThrow('The composer is not ready to run this.');
  });
});
