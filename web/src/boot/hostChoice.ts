// Choosing the main page's host: the demo host when the query asks for it, else the page's host
// (../host/pageHost), which the main page probes before trusting it.

import { getHost } from '../host/pageHost';
import type { Host } from '../host/types';

export const PROBE_MS = 1500;
export const PROBE_TIMEOUT_TEXT = 'bridge timeout';
export const RETRY_MS = 2000;

/** Calls `recentProjects` and waits at most `ms`; the answer is not kept. */
export function probeHost(host: Host, ms = PROBE_MS): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(PROBE_TIMEOUT_TEXT), ms);
    host.projects.recentProjects().then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

export type MainHostChoice = { kind: 'host'; host: Host } | { kind: 'demo' };

export interface ChoiceOptions {
  query: URLSearchParams;
  getHost?: () => Host;
  /** Told each time a probe failed; the choice then tries again after RETRY_MS. */
  onNotAnswering?: (failure: unknown) => void;
  /** Given the page's host as soon as it is taken, before it is probed. */
  onHost?: (host: Host) => void;
  probeMs?: number;
  retryMs?: number;
}

/**
 * The main page's host. "mock" other than "0" asks for the demo host; "mock" equal to "0" takes
 * the real host without a probe. Otherwise the host must answer `recentProjects` within 1500 ms;
 * when it does not, the page is told that the backend is not answering and the probe is repeated
 * until it answers. A slow backend never turns the interface into a demo with sample data.
 */
export async function chooseMainHost(opts: ChoiceOptions): Promise<MainHostChoice> {
  const mock = opts.query.get('mock');
  if (mock !== null && mock !== '0') return { kind: 'demo' };
  const host = (opts.getHost ?? getHost)();
  opts.onHost?.(host);
  if (mock === '0') return { kind: 'host', host };
  for (;;) {
    try {
      await probeHost(host, opts.probeMs ?? PROBE_MS);
      return { kind: 'host', host };
    } catch (e) {
      opts.onNotAnswering?.(e);
      await new Promise((r) => setTimeout(r, opts.retryMs ?? RETRY_MS));
    }
  }
}
