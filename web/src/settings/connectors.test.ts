import { describe, expect, it } from 'vitest';
import type { HealthEntry, HealthReport } from '../agents/health';
import { codeSpans, connectorLine, connectorsView } from './connectors';

const claude = (state: HealthEntry['state'], mcpServers?: HealthEntry['mcpServers']): HealthEntry => ({
  kind: 'claude',
  name: 'Claude Code',
  state,
  ...(mcpServers ? { mcpServers } : {}),
});
const codex = (state: HealthEntry['state'], mcpServers?: HealthEntry['mcpServers']): HealthEntry => ({
  kind: 'codex',
  name: 'Codex',
  state,
  ...(mcpServers ? { mcpServers } : {}),
});
const report = (...agents: HealthEntry[]): HealthReport => ({
  checkedAt: '2026-01-01T00:00:00Z',
  overall: 'ready',
  message: { line: '' },
  agents,
  usable: [],
});

/** The view flattened to "agent/name=status: line" rows, in the order shown. */
function shown(r: HealthReport) {
  const v = connectorsView(r);
  return { notes: v.notes, empty: v.empty, rows: v.groups.flatMap((g) => g.rows.map((x) => `${g.agent}/${x.name}=${x.status}: ${x.line}`)) };
}

describe('the connectors of Settings', () => {
  it.each([
    {
      what: 'nobody ready: ask to sign in to the first signed-out agent',
      r: report(codex('missing'), codex('signed-out'), claude('signed-out')),
      notes: ['Sign in to Codex to see your connectors.'],
      rows: [],
    },
    {
      what: 'nobody ready and nobody signed out: Claude Code',
      r: report(claude('missing'), codex('broken')),
      notes: ['Sign in to Claude Code to see your connectors.'],
      rows: [],
    },
    {
      what: 'a ready agent without a listing',
      r: report(claude('ready'), codex('ready', [{ name: 'linear', status: 'connected' }])),
      notes: ["Couldn't read your connectors from Claude Code."],
      rows: ['Codex/Linear=connected: Connected'],
    },
    {
      what: 'the same server twice under names differing in case keeps the worst status',
      r: report(claude('ready', [
        { name: 'Figma', status: 'connected' },
        { name: 'figma', status: 'failed' },
      ])),
      notes: [],
      rows: ['Claude Code/Figma=failed: Did not start.'],
    },
    {
      what: 'display names: plugin and claude.ai prefixes are dropped before comparing',
      r: report(claude('ready', [
        { name: 'plugin:vercel:vercel', status: 'needs-auth' },
        { name: 'Vercel', status: 'connected' },
        { name: 'claude.ai Linear', status: 'connected' },
      ])),
      notes: [],
      rows: ['Claude Code/Vercel=needs-auth: Needs sign-in. Run /mcp in Claude Code.', 'Claude Code/Linear=connected: Connected'],
    },
    {
      what: 'rows sort by status, then agent order, then name; groups follow the first row of each agent',
      r: report(
        claude('ready', [
          { name: 'zeta', status: 'connected' },
          { name: 'alpha', status: 'connected' },
        ]),
        codex('ready', [
          { name: 'github', status: 'failed' },
          { name: 'beta', status: 'connected' },
          { name: 'sentry docs', status: 'needs-auth' },
        ]),
      ),
      notes: [],
      rows: [
        'Codex/Github=failed: Did not start.',
        'Codex/Sentry docs=needs-auth: Needs sign-in. Run `codex mcp login "sentry docs"` in a terminal.',
        'Codex/Beta=connected: Connected',
        'Claude Code/Alpha=connected: Connected',
        'Claude Code/Zeta=connected: Connected',
      ],
    },
  ])('$what', ({ r, notes, rows }) => {
    const v = shown(r);
    expect(v.notes).toEqual(notes);
    expect(v.rows).toEqual(rows);
    expect(v.empty).toBeNull();
  });

  it('says so when a ready agent has no connectors at all', () => {
    expect(shown(report(claude('ready', []), codex('missing')))).toEqual({ notes: [], rows: [], empty: 'Your agent has no connectors yet.' });
  });

  it.each([
    ['connected', 'claude', 'x', 'Connected'],
    ['failed', 'codex', 'x', 'Did not start.'],
    ['needs-auth', 'claude', 'my server', 'Needs sign-in. Run /mcp in Claude Code.'],
    ['needs-auth', 'codex', 'notion', 'Needs sign-in. Run `codex mcp login notion` in a terminal.'],
    ['needs-auth', 'codex', 'a "b"', 'Needs sign-in. Run `codex mcp login "a \\"b\\""` in a terminal.'],
  ] as const)('a %s server of %s named %j reads %j', (status, kind, name, line) => {
    expect(connectorLine(status, kind, name)).toBe(line);
  });

  it.each([
    ['Run `codex mcp login x` in a terminal.', [[false, 'Run '], [true, 'codex mcp login x'], [false, ' in a terminal.']]],
    ['No code here.', [[false, 'No code here.']]],
    ['An odd ` stays.', [[false, 'An odd ` stays.']]],
  ] as const)('code spans of %j', (line, parts) => {
    expect(codeSpans(line).map((p) => [p.code, p.text])).toEqual(parts);
  });
});
