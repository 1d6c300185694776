// Connecting agents to the application's tools: the rows of the connect panel and what they say,
// and the setup commands and prompt for agents the application cannot connect itself.

import type { AgentState } from '../model';
import { connectedServerNames, type HealthEntry, type HealthReport } from './health';

export type ConnectId = 'claude-code' | 'codex' | 'cursor' | 'gemini';

export interface ConnectRowSpec {
  id: ConnectId;
  name: string;
  gets: string;
  health: 'claude' | 'codex' | null;
}

export const CONNECT_ROWS: ConnectRowSpec[] = [
  { id: 'claude-code', name: 'Claude Code', gets: 'Canvas tools, the 13 design skills and 24 slash commands', health: 'claude' },
  { id: 'codex', name: 'Codex', gets: 'Canvas tools and the design skills, as a plugin', health: 'codex' },
  { id: 'cursor', name: 'Cursor', gets: 'Canvas tools in ~/.cursor/mcp.json', health: null },
  { id: 'gemini', name: 'Gemini CLI', gets: 'Canvas tools and the design skills', health: null },
];

export interface ConnectResult {
  agent: string;
  status: 'connected' | 'missing' | 'failed' | 'manual';
  message: string;
  warnings: string[];
}

export function readConnectResult(v: unknown, agent: string): ConnectResult {
  const o = typeof v === 'object' && v !== null ? (v as Record<string, unknown>) : {};
  const status = o.status === 'connected' || o.status === 'missing' || o.status === 'failed' || o.status === 'manual' ? o.status : 'failed';
  return {
    agent: typeof o.agent === 'string' ? o.agent : agent,
    status,
    message: typeof o.message === 'string' ? o.message : '',
    warnings: Array.isArray(o.warnings) ? o.warnings.filter((w): w is string => typeof w === 'string') : [],
  };
}

export function healthOf(report: HealthReport | null, row: ConnectRowSpec): HealthEntry | undefined {
  if (!report || !row.health) return undefined;
  return report.agents.find((e) => e.kind === row.health);
}

const HEALTH_WORD: Partial<Record<string, string>> = { 'signed-out': 'not signed in', ready: 'signed in', broken: 'did not answer' };

export interface RowFacts {
  state: AgentState | undefined;
  health: HealthEntry | undefined;
  last: ConnectResult | undefined;
  connecting: boolean;
}

/** Whether the agent is known not to be installed. */
export function knownMissing(f: RowFacts): boolean {
  return (f.state !== undefined && !f.state.installed) || f.health?.state === 'missing';
}

/** The row's state text, first match. */
export function rowStateText(f: RowFacts): string {
  if (f.last?.status === 'failed') return 'Did not connect';
  if (f.connecting) return 'Connecting';
  if (!f.state) return 'Checking';
  if (knownMissing(f)) return 'Not found on this computer';
  const word = f.health ? HEALTH_WORD[f.health.state] : undefined;
  if (f.state.connected) {
    if (word && word !== 'signed in') return `Connected, ${word}`;
    if (word === 'signed in') return 'Signed in, connected';
    return 'Connected';
  }
  if (word === 'signed in') return 'Signed in, not connected yet';
  if (word) return `Installed, ${word}`;
  return 'Installed, not connected';
}

export function rowDot(f: RowFacts): 'on' | 'here' | 'none' {
  if (f.state?.connected && !knownMissing(f)) return 'on';
  if (f.state?.installed) return 'here';
  return 'none';
}

/** Which row is expanded when the panel opens. */
export function firstExpanded(kept: ConnectId | null, states: AgentState[]): ConnectId {
  if (kept) return kept;
  return (states.find((s) => s.connected)?.agent ?? states.find((s) => s.installed)?.agent ?? 'claude-code') as ConnectId;
}

export function tryPrompts(project: string | null): string[] {
  return [
    project
      ? `Draw three directions for the ${project} hero on the Tovrin canvas, then ask me which one to build.`
      : 'Draw three directions for our hero on the Tovrin canvas, then ask me which one to build.',
    'Critique the newest frame on the Tovrin canvas blind. Give me the lowest score and the top three fixes.',
    'Build the frame I picked on the canvas as a real page in this repo, keeping its type and spacing.',
  ];
}

/** "Tovrin’s own runs get the tools your agent already has, too: A, B and C." or null. */
export function toolsLine(report: HealthReport | null): string | null {
  if (!report) return null;
  const names = connectedServerNames(report.agents);
  if (names.length === 0) return null;
  const list =
    names.length > 3
      ? `${names.slice(0, 3).join(', ')} and ${names.length - 3} more`
      : names.length === 1
        ? names[0]!
        : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
  return `Tovrin’s own runs get the tools your agent already has, too: ${list}.`;
}

// ---- setup commands and the setup prompt ----

export const SERVER_NAME = 'tovrin-studio';
export const LAUNCH = ['npx', '-y', 'tovrincli@0.2.0', 'mcp', '--root', '.'];
const LAUNCH_LINE = LAUNCH.join(' ');

export const COMMANDS = {
  claude: `claude mcp add --scope user ${SERVER_NAME} -- ${LAUNCH_LINE}`,
  codex: `codex mcp add ${SERVER_NAME} -- ${LAUNCH_LINE}`,
  claudeSkills: ['claude plugin marketplace add ~/.tovrin/agent-plugin --scope user', 'claude plugin install tovrin@tovrin-studio --scope user'],
  claudeRemoveCopy: `claude mcp remove ${SERVER_NAME} --scope user`,
  codexSkills: ['codex plugin marketplace add ~/.tovrin/agent-plugin', 'codex plugin add tovrin@tovrin-studio'],
};

export function cursorConfig(pretty: boolean): string {
  const value = { mcpServers: { 'tovrin-rudeze': { command: LAUNCH[0], args: LAUNCH.slice(1) } } };
  return pretty ? JSON.stringify(value, null, 2) : JSON.stringify(value);
}

export function setupPrompt(): string {
  return [
    "Connect Tovrin to this agent, so I can design on Tovrin's canvas with its design harness from here. Do the steps in order. If one fails, stop and tell me what it said.",
    '',
    '1. Register the Tovrin MCP server, named tovrin-studio. Run the line for the agent you are. If you already have a server named tovrin, leave it alone: that one is the hosted server at tovrin.app, not this app.',
    '',
    'Claude Code:',
    COMMANDS.claude,
    '',
    'Codex:',
    COMMANDS.codex,
    '',
    'Cursor, in ~/.cursor/mcp.json (keep everything already in it):',
    cursorConfig(true),
    '',
    'It needs Node.js (npx) on PATH; if it is missing, say so. On Windows, put cmd /c before npx. "--root ." serves the folder you were started in.',
    '',
    "2. Load the design harness skills (Claude Code and Codex). They ship in the Tovrin app's plugin folder, ~/.tovrin/agent-plugin. If that folder exists, run:",
    '',
    'Claude Code:',
    ...COMMANDS.claudeSkills,
    '',
    'Codex:',
    ...COMMANDS.codexSkills,
    '',
    'On Claude Code the plugin carries the same server, so once the install succeeds run claude mcp remove tovrin-studio --scope user to drop the copy from step 1. If the folder is not there, skip this step and tell me to open Tovrin, choose Connect your agent and press Connect for your agent: that writes the folder. Cursor has no skills to load.',
    '',
    '3. Verify. If this session already lists tools from the tovrin-studio server (canvas, get_selection, get_node), list them. A running session does not load new servers, so if it does not, run claude mcp list or codex mcp list and check tovrin-studio shows as connected or enabled.',
    '',
    'Reply with one line and nothing else: "Tovrin is connected: <n> canvas tools." or, if you could only check the registration, "Tovrin is registered: start a new session to use it." If a step failed, say which, in one line.',
  ].join('\n');
}

/** Copies text: the clipboard interface, else a hidden read-only field and the copy command. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall back below
  }
  try {
    const field = document.createElement('textarea');
    field.value = text;
    field.readOnly = true;
    field.style.position = 'fixed';
    field.style.opacity = '0';
    document.body.appendChild(field);
    field.select();
    const ok = document.execCommand('copy');
    field.remove();
    return ok;
  } catch {
    return false;
  }
}
