// The connectors (MCP servers) the person's agents have, as Settings lists them: one row per
// server name and agent, the worst status kept, failures first.

import { tidyServerName, type HealthReport, type McpStatus } from '../agents/health';

export interface ConnectorRow {
  /** The agent's display name, the group the row is shown under. */
  agent: string;
  name: string;
  status: McpStatus;
  /** What the row says; text between backquotes is shown as code. */
  line: string;
}

export interface ConnectorsView {
  notes: string[];
  /** Rows grouped under their agent, in the order the sorted rows first name each agent. */
  groups: Array<{ agent: string; rows: ConnectorRow[] }>;
  /** The line shown when there are neither rows nor notes, else null. */
  empty: string | null;
}

const WORST: Record<McpStatus, number> = { failed: 0, 'needs-auth': 1, connected: 2 };

/** A name as a shell word for the login command: in double quotes when it holds white space. */
function shellName(name: string): string {
  return /\s/.test(name) ? `"${name.replace(/(["\\$`])/g, '\\$1')}"` : name;
}

export function connectorLine(status: McpStatus, kind: string, name: string): string {
  if (status === 'connected') return 'Connected';
  if (status === 'failed') return 'Did not start.';
  return kind === 'claude' ? 'Needs sign-in. Run /mcp in Claude Code.' : `Needs sign-in. Run \`codex mcp login ${shellName(name)}\` in a terminal.`;
}

export function connectorsView(report: HealthReport): ConnectorsView {
  const notes: string[] = [];
  const ready = report.agents.filter((a) => a.state === 'ready');
  if (ready.length === 0) {
    const out = report.agents.find((a) => a.state === 'signed-out');
    notes.push(`Sign in to ${out?.name ?? 'Claude Code'} to see your connectors.`);
  }
  const rows: Array<ConnectorRow & { order: number }> = [];
  ready.forEach((a, order) => {
    if (!a.mcpServers) {
      notes.push(`Couldn't read your connectors from ${a.name}.`);
      return;
    }
    const byName = new Map<string, { name: string; raw: string; status: McpStatus }>();
    for (const s of a.mcpServers) {
      const name = tidyServerName(s.name);
      if (!name) continue;
      const key = name.toLowerCase();
      const had = byName.get(key);
      if (!had || WORST[s.status] < WORST[had.status]) byName.set(key, { name: had?.name ?? name, raw: s.name, status: s.status });
    }
    for (const r of byName.values()) {
      rows.push({ agent: a.name, name: r.name, status: r.status, line: connectorLine(r.status, a.kind, r.raw), order });
    }
  });
  rows.sort((x, y) => WORST[x.status] - WORST[y.status] || x.order - y.order || x.name.localeCompare(y.name));
  const groups: ConnectorsView['groups'] = [];
  for (const { order: _order, ...row } of rows) {
    let g = groups.find((x) => x.agent === row.agent);
    if (!g) groups.push((g = { agent: row.agent, rows: [] }));
    g.rows.push(row);
  }
  return { notes, groups, empty: rows.length === 0 && notes.length === 0 ? 'Your agent has no connectors yet.' : null };
}

/** Splits a line into plain text and the code between backquotes. */
export function codeSpans(line: string): Array<{ code: boolean; text: string }> {
  const parts = line.split('`');
  // An unmatched backquote stays as it is.
  if (parts.length % 2 === 0) return [{ code: false, text: line }];
  return parts.map((text, i) => ({ code: i % 2 === 1, text })).filter((p) => p.text !== '');
}
