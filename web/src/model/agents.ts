// Agents: connection state, model providers, plan usage and the health report.

import type { UsageSnapshot } from '../lib/usage';

export interface AgentState {
  agent: 'claude-code' | 'codex' | 'gemini' | 'cursor';
  installed: boolean;
  connected: boolean;
  [key: string]: unknown;
}

export interface ProviderStatus {
  active: Record<string, string>;
  providers: Array<{ id: string; saved: boolean; fields: Record<string, string> }>;
  storage: unknown;
  fromShell: unknown;
  [key: string]: unknown;
}

export interface UsageRecord {
  version: 1;
  updatedAt: string;
  claude: UsageSnapshot;
}

/** The health report of the agents (the interface's own record: ../agents/health). */
export type { HealthReport } from '../agents/health';

export interface ModelOption {
  id: string;
  label: string;
}

/** An agent program found on this machine. */
export interface AgentCli {
  kind: 'claude' | 'codex' | 'gemini';
  bin: string;
  version: string;
  models: ModelOption[];
  /** Set when runs start without the design harness: the warning to show. */
  harness?: string;
}
