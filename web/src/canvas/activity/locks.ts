// Polls the orchestrator's locks for the working map: at once, then every 4 s while the page is
// visible; an answer replaces the previous locks only when it differs, and failures are ignored.

import { lockEntries, type LockEntry } from './working';

export const LOCK_POLL_MS = 4000;

export interface LockPollerOptions {
  peek: () => Promise<unknown>;
  onLocks(locks: LockEntry[]): void;
  hidden?: () => boolean;
  interval?: number;
}

export function startLockPoller(o: LockPollerOptions): () => void {
  let stopped = false;
  let last = '[]';
  const ask = () => {
    if (stopped || o.hidden?.()) return;
    o.peek().then(
      (answer) => {
        if (stopped) return;
        const locks = lockEntries(answer);
        const text = JSON.stringify(locks);
        if (text === last) return;
        last = text;
        o.onLocks(locks);
      },
      () => {},
    );
  };
  ask();
  const timer = setInterval(ask, o.interval ?? LOCK_POLL_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
