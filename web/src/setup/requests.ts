// Setup requests and the first-prompt wait: page-wide state shared by the setup, the home view
// and anything that asks for the setup ("tovrin-setup").

import { HOME_EVENT, on, send, SETUP_EVENT } from '../agents/events';
import { TIMING } from './setup';

let requests = 0;
let handled = 0;
let mounted: ((count: number) => void) | null = null;
let installed = false;

/** Counts "tovrin-setup" requests; sends "tovrin-home" when no mounted setup takes one in time. */
export function installSetupRequests(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  on(SETUP_EVENT, () => {
    requests += 1;
    if (!mounted) {
      send(HOME_EVENT);
      return;
    }
    mounted(requests);
    const at = requests;
    setTimeout(() => {
      if (handled < at) send(HOME_EVENT);
    }, TIMING.requestHomeMs);
  });
}

/** A mounted setup: told of each request; answers whether one was waiting when it mounted. */
export function mountSetup(onRequest: (count: number) => void): { pending: boolean; unmount(): void } {
  installSetupRequests();
  mounted = onRequest;
  return {
    pending: handled < requests,
    unmount() {
      if (mounted === onRequest) mounted = null;
    },
  };
}

/** Every request so far has been shown. */
export function markHandled(): void {
  handled = requests;
}

// ---- the first-prompt wait ----

let released = false;
let releaseWaiters: Array<() => void> = [];

export function releaseFirstPrompt(): void {
  if (released) return;
  released = true;
  for (const r of releaseWaiters) r();
  releaseWaiters = [];
}

export function firstPromptReleased(): boolean {
  return released;
}

/** Resolves once the setup released the first prompt. */
export function waitForRelease(): Promise<void> {
  if (released) return Promise.resolve();
  return new Promise((r) => releaseWaiters.push(r));
}

/** For tests: a fresh page. */
export function resetRequestsForTest(): void {
  requests = 0;
  handled = 0;
  mounted = null;
  released = false;
  releaseWaiters = [];
}
