// The account state shared by every screen that shows the person, and the dependencies of the
// account calls for this page's host.

import { useEffect, useState } from 'react';
import type { Host } from '../host/types';
import { accountBase, type AccountDeps } from './account';
import { accountStore, type AccountState, type AccountStore } from './accountState';

export function accountDeps(host: Host): AccountDeps {
  return {
    fetch: (input, init) => fetch(input, init),
    base: accountBase(),
    secrets: { getSecret: (k) => host.agents.getSecret(k), setSecret: (k, v) => host.agents.setSecret(k, v) },
  };
}

const stores = new WeakMap<Host, AccountStore>();

/** The one account store of a host, made on first use. */
export function accountFor(host: Host): AccountStore {
  let s = stores.get(host);
  if (!s) {
    s = accountStore(() => accountDeps(host));
    stores.set(host, s);
  }
  return s;
}

export function useAccount(host: Host): AccountState {
  const store = accountFor(host);
  const [state, setState] = useState<AccountState>(store.get());
  useEffect(() => {
    setState(store.get());
    return store.subscribe(setState);
  }, [store]);
  return state;
}
