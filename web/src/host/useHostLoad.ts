// One value loaded from the host for a component: loaded again when `deps` change, and an answer
// that arrives after the component went (or after newer deps) is ignored.

import { useEffect, useState, type DependencyList } from 'react';

export type Loaded<T> = { status: 'loading' } | { status: 'ready'; value: T } | { status: 'failed'; error: unknown };

/**
 * Runs `load` after mount and whenever `deps` change. `live()` tells the load whether its answer
 * is still wanted, for callbacks it hands on. Until the first load settles the status is
 * "loading"; a later load keeps the last settled value until it settles itself.
 */
export function useHostLoad<T>(load: (live: () => boolean) => Promise<T>, deps: DependencyList): Loaded<T> {
  const [state, setState] = useState<Loaded<T>>({ status: 'loading' });
  useEffect(() => {
    let live = true;
    const isLive = () => live;
    load(isLive).then(
      (value) => {
        if (live) setState({ status: 'ready', value });
      },
      (error: unknown) => {
        if (live) setState({ status: 'failed', error });
      },
    );
    return () => {
      live = false;
    };
    // The caller's deps decide when to load again.
  }, deps);
  return state;
}
