// The agent stream parsers and the run-failure rewrites used by run streams. Their modules register
// themselves here; until they do, runs deliver only the events the run stream makes itself
// (design checks, stop, exit failures) and failure texts stay as the agent wrote them.

import type { RunRewrites, StreamParsers } from './runStream';

const silentParser = { feed: () => [] };

let parsers: StreamParsers = { claude: () => silentParser, codex: () => silentParser };

export const identityRewrites: RunRewrites = {
  providerEvents: (events) => events,
  signInEvents: (events) => events,
  providerText: (text) => text,
  signInText: (text) => text,
};

let rewrites: RunRewrites = identityRewrites;

export function registerStreamParsers(p: StreamParsers): void {
  parsers = p;
}

export function registerRunRewrites(r: RunRewrites): void {
  rewrites = r;
}

export function streamParsers(): StreamParsers {
  return parsers;
}

export function runRewrites(): RunRewrites {
  return rewrites;
}
