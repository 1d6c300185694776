// Who is signed in, as the screens read it: unknown until the first account call answers,
// then signed in or out. A failed load stays unknown and is tried again every minute; every
// sign-in, sign-out or refused token loads it again. Nothing waits for it.

import { accountCall, onSignIn, type AccountDeps, type AccountUser } from './account';

export type AccountState = { kind: 'unknown' } | { kind: 'signed-out' } | { kind: 'signed-in'; user: AccountUser };

export const RETRY_MS = 60_000;

export interface AccountStore {
  get(): AccountState;
  subscribe(fn: (s: AccountState) => void): () => void;
  /** Loads again now. */
  reload(): Promise<void>;
  stop(): void;
}

export function accountStore(deps: () => AccountDeps): AccountStore {
  let state: AccountState = { kind: 'unknown' };
  let retry: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;
  let generation = 0;
  const subs = new Set<(s: AccountState) => void>();
  const set = (s: AccountState) => {
    state = s;
    for (const fn of [...subs]) fn(s);
  };
  const load = async () => {
    if (stopped) return;
    const mine = ++generation;
    if (retry) clearTimeout(retry);
    retry = null;
    try {
      const user = await accountCall(deps());
      if (stopped || mine !== generation) return;
      set(user ? { kind: 'signed-in', user } : { kind: 'signed-out' });
    } catch {
      if (stopped || mine !== generation) return;
      retry = setTimeout(() => void load(), RETRY_MS);
    }
  };
  const off = onSignIn(() => void load());
  void load();
  return {
    get: () => state,
    subscribe(fn) {
      subs.add(fn);
      return () => subs.delete(fn);
    },
    reload: load,
    stop() {
      stopped = true;
      off();
      if (retry) clearTimeout(retry);
    },
  };
}
