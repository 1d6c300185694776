// The stream parsers and run-failure rewrites a host uses until it is given the agents' own:
// parsers that deliver nothing (runs then deliver only the events the run stream makes itself:
// design checks, stop, exit failures) and rewrites that leave failure texts as the agent wrote them.

import type { RunRewrites, StreamParsers } from './runStream';

const silentParser = { feed: () => [] };

export const silentParsers: StreamParsers = { claude: () => silentParser, codex: () => silentParser };

export const identityRewrites: RunRewrites = {
  providerEvents: (events) => events,
  signInEvents: (events) => events,
  providerText: (text) => text,
  signInText: (text) => text,
};
