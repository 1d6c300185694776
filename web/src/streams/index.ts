// The agents' stream parsers, in the shape a run stream makes them.

import { claudeParser } from './claude';
import { codexParser } from './codex';
import type { LineParser } from './events';

export interface AgentParsers {
  claude(runId: string): LineParser;
  codex(runId: string, options: { turn: number; cwd: string; model?: string | undefined }): LineParser;
}

export const agentParsers: AgentParsers = {
  claude: (runId) => claudeParser(runId),
  codex: (runId, o) => codexParser(runId, { turn: o.turn, cwd: o.cwd, ...(o.model !== undefined ? { model: o.model } : {}) }),
};

export { claudeParser } from './claude';
export { codexParser, unwrapShell, changedFiles, CODEX_NO_REASON } from './codex';
export { readQuestions } from './questions';
export type * from './events';
