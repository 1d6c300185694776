// What every facet of the desktop adapter shares: the command call over the transport and the
// subscriptions backed by a counted backend watch.

import type { UsageSnapshot } from '../../lib/usage';
import type { Transport } from '../transport';
import type { Unsubscribe } from '../types';

type OrchCallback = (data: Record<string, unknown>) => void;

/** Adapter state shared by every host made in one page. */
export interface PageState {
  orch: { subs: Map<string, Set<OrchCallback>>; installed: Promise<void> | null };
  usage: { started: boolean; lastAnswerAt: number; last: UsageSnapshot | null };
}

export function newPageState(): PageState {
  return {
    orch: { subs: new Map(), installed: null },
    usage: { started: false, lastAnswerAt: 0, last: null },
  };
}

export const none = () => undefined;
export const ignore = () => {};

/** One backend command call; the answer as the backend gave it. */
export type Invoke = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export interface Adapter {
  transport: Transport;
  page: PageState;
  /** Clock for the usage throttle. */
  now: () => number;
  inv: Invoke;
  /** A call whose answer is dropped: resolves without a value. */
  nothing(cmd: string, args?: Record<string, unknown>): Promise<void>;
}

export function adapter(transport: Transport, page: PageState, now: () => number): Adapter {
  const inv: Invoke = (cmd, args) => transport.invoke(cmd, args);
  return { transport, page, now, inv, nothing: (cmd, args) => inv(cmd, args).then(none) };
}

/** Params with `key` left out only when the argument is missing (null is sent as null). */
export function withOptional(params: Record<string, unknown>, key: string, value: unknown): Record<string, unknown> {
  return value === undefined ? params : { ...params, [key]: value };
}

/**
 * Listens for `event`, handing each payload on until ended. `started` runs once the listener is
 * in place (unless ended meanwhile).
 */
export function listenUntilEnded(
  a: Adapter,
  event: string,
  onPayload: (payload: unknown, live: () => boolean) => void,
  started?: (live: () => boolean) => Promise<void> | void,
): Unsubscribe {
  let ended = false;
  let unlisten: (() => void) | null = null;
  const live = () => !ended;
  a.transport
    .listen(event, (payload) => {
      if (!ended) onPayload(payload, live);
    })
    .then(async (un) => {
      if (ended) {
        un();
        return;
      }
      unlisten = un;
      await started?.(live);
    })
    .catch(ignore);
  return () => {
    if (ended) return;
    ended = true;
    unlisten?.();
    unlisten = null;
  };
}

/**
 * Listens for `event` and asks the backend to watch `root`. The matching unwatch is sent only
 * after a watch that succeeded, so a failed watch never takes away another subscriber's watch.
 */
export function countedWatch(
  a: Adapter,
  watchCmd: string,
  unwatchCmd: string,
  root: string,
  event: string,
  onPayload: (payload: unknown, live: () => boolean) => void,
): Unsubscribe {
  const watched = a.inv(watchCmd, { root }).then(
    () => true,
    () => false,
  );
  const end = listenUntilEnded(a, event, onPayload);
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    end();
    void watched.then((ok) => {
      if (ok) a.inv(unwatchCmd, { root }).catch(ignore);
    });
  };
}
