// The desktop host: every host operation as a named backend command over a transport, backend
// events as subscriptions, runs through the run stream, and the tab record normalised. One
// module per facet of the host; this one puts them together.

import type { HealthCopy } from '../../agents/health';
import type { RunRewrites, StreamParsers } from '../runStream';
import { identityRewrites, silentParsers } from '../streamParts';
import type { Transport } from '../transport';
import type { Host, HostKind } from '../types';
import { agentsFacet, pageUsage } from './agents';
import { canvasFacet } from './canvas';
import { adapter, newPageState, type PageState } from './common';
import { projectsFacet } from './projects';
import { runsFacet } from './runs';
import { shellFacet } from './shell';
import { speechFacet } from './speech';
import { terminalsFacet } from './terminals';
import { vcsFacet } from './vcs';

export { newPageState, type PageState } from './common';
export { briefTitle, TABS_POLL_MS } from './projects';
export { USAGE_PERIOD_MS, USAGE_THROTTLE_MS } from './agents';

const thisPage = newPageState();

export interface DesktopOptions {
  kind?: HostKind;
  /** Shared by every host of one page; the page's own by default. */
  page?: PageState;
  /** The agents' stream parsers; without them runs deliver only the events the run stream makes. */
  parsers?: StreamParsers;
  /** The run-failure rewrites; without them failure texts stay as the agent wrote them. */
  rewrites?: RunRewrites;
  /** Clock for the usage throttle; Date.now by default. */
  now?: () => number;
  /** The health copy; by default fetched once per page from beside the interface's files. */
  healthCopy?: () => Promise<HealthCopy>;
}

export function desktopHost(transport: Transport, options: DesktopOptions = {}): Host {
  const a = adapter(transport, options.page ?? thisPage, options.now ?? Date.now);
  const usage = pageUsage(a);
  return {
    kind: options.kind ?? 'desktop',
    projects: projectsFacet(a),
    canvas: canvasFacet(a),
    terminals: terminalsFacet(a),
    runs: runsFacet(a, usage, options.parsers ?? silentParsers, options.rewrites ?? identityRewrites),
    agents: agentsFacet(a, usage, options.healthCopy),
    vcs: vcsFacet(a),
    speech: speechFacet(a),
    shell: shellFacet(a),
  };
}
