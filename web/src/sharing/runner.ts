// The comment-turn runner: a turn becomes a prompt in the owner's composer. Turns run one after
// another; a turn waits while the composer is busy with another run, and gives up after a limit.
// A turn from someone else runs at most at "acceptEdits", whatever the composer is set to.

import type { ComposerSeat } from '../composer/seat';
import type { TurnRunner } from './turns';

export const BUSY_POLL_MS = 500;
export const BUSY_TRIES = 600;
export const TURN_LIMIT_MS = 20 * 60_000;
export const TURN_CAP = 'acceptEdits' as const;

export function composerRunner(seat: () => ComposerSeat | null): TurnRunner {
  let chain: Promise<unknown> = Promise.resolve();
  return (req) => {
    const run = chain.then(() => runOne(seat, req.prompt));
    chain = run.catch(() => undefined);
    return run;
  };
}

function runOne(seatOf: () => ComposerSeat | null, prompt: string): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    let done = false;
    let stopEnds: (() => void) | null = null;
    const timers: Array<ReturnType<typeof setTimeout>> = [];
    const finish = (ok: boolean, text: string) => {
      if (done) return;
      done = true;
      for (const t of timers) clearTimeout(t);
      stopEnds?.();
      if (ok) resolve(text);
      else reject(new Error(text));
    };
    let tries = 0;
    const attempt = () => {
      if (done) return;
      const seat = seatOf();
      if (!seat) return finish(false, 'The composer is not ready to run this.');
      if (seat.busy()) {
        if (++tries > BUSY_TRIES) return finish(false, 'The composer is busy with another run.');
        timers.push(setTimeout(attempt, BUSY_POLL_MS));
        return;
      }
      timers.push(setTimeout(() => finish(false, 'The run took too long.'), TURN_LIMIT_MS));
      stopEnds = seat.onTurnEnd((end) => (end.ok ? finish(true, end.reply) : finish(false, end.reply || 'The run stopped.')));
      seat.push(prompt, { cap: TURN_CAP });
    };
    attempt();
  });
}
