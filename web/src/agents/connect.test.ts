import { describe, expect, it } from 'vitest';
import type { AgentState } from '../model';
import { COMMANDS, cursorConfig, firstExpanded, rowDot, rowStateText, setupPrompt, toolsLine, tryPrompts, type RowFacts } from './connect';
import type { HealthEntry, HealthReport, HealthState } from './health';

const state = (installed: boolean, connected: boolean): AgentState => ({ agent: 'claude-code', installed, connected });
const health = (s: HealthState): HealthEntry => ({ kind: 'claude', name: 'Claude Code', state: s });
const facts = (f: Partial<RowFacts>): RowFacts => ({ state: undefined, health: undefined, last: undefined, connecting: false, ...f });

describe('connect rows', () => {
  it.each<[string, Partial<RowFacts>, string, string]>([
    ['failed last time', { state: state(true, true), last: { agent: 'x', status: 'failed', message: '', warnings: [] }, connecting: true }, 'Did not connect', 'on'],
    ['connecting', { state: state(true, false), connecting: true }, 'Connecting', 'here'],
    ['no status yet', {}, 'Checking', 'none'],
    ['not installed', { state: state(false, false) }, 'Not found on this computer', 'none'],
    ['health says missing', { state: state(true, true), health: health('missing') }, 'Not found on this computer', 'here'],
    ['connected, signed out', { state: state(true, true), health: health('signed-out') }, 'Connected, not signed in', 'on'],
    ['connected, broken', { state: state(true, true), health: health('broken') }, 'Connected, did not answer', 'on'],
    ['connected and ready', { state: state(true, true), health: health('ready') }, 'Signed in, connected', 'on'],
    ['connected, no health', { state: state(true, true) }, 'Connected', 'on'],
    ['connected, key refused', { state: state(true, true), health: health('key-refused') }, 'Connected', 'on'],
    ['ready, not connected', { state: state(true, false), health: health('ready') }, 'Signed in, not connected yet', 'here'],
    ['signed out, not connected', { state: state(true, false), health: health('signed-out') }, 'Installed, not signed in', 'here'],
    ['installed only', { state: state(true, false) }, 'Installed, not connected', 'here'],
  ])('%s', (_name, f, text, dot) => {
    expect(rowStateText(facts(f))).toBe(text);
    expect(rowDot(facts(f))).toBe(dot);
  });

  it.each<[string | null, AgentState[], string]>([
    ['codex', [{ agent: 'cursor', installed: true, connected: true }], 'codex'],
    [null, [{ agent: 'gemini', installed: true, connected: false }, { agent: 'cursor', installed: true, connected: true }], 'cursor'],
    [null, [{ agent: 'codex', installed: false, connected: false }, { agent: 'gemini', installed: true, connected: false }], 'gemini'],
    [null, [], 'claude-code'],
  ])('expands %s first among %j', (kept, states, first) => {
    expect(firstExpanded(kept as never, states)).toBe(first);
  });

  it('offers prompts with the project name', () => {
    expect(tryPrompts('Harbor')[0]).toBe('Draw three directions for the Harbor hero on the Tovrin canvas, then ask me which one to build.');
    expect(tryPrompts(null)[0]).toBe('Draw three directions for our hero on the Tovrin canvas, then ask me which one to build.');
  });

  it.each([
    [[], null],
    [['a'], 'Tovrin’s own runs get the tools your agent already has, too: A.'],
    [['a', 'b', 'c'], 'Tovrin’s own runs get the tools your agent already has, too: A, B and C.'],
    [['a', 'b', 'c', 'd', 'e'], 'Tovrin’s own runs get the tools your agent already has, too: A, B, C and 2 more.'],
  ])('tools line for %j', (names, line) => {
    const report = {
      agents: [{ kind: 'claude', name: 'Claude Code', state: 'ready', mcpServers: names.map((name) => ({ name, status: 'connected' })) }],
    } as unknown as HealthReport;
    expect(toolsLine(report)).toBe(line);
  });
});

describe('setup commands and prompt', () => {
  it('spells the commands', () => {
    expect(COMMANDS.claude).toBe('claude mcp add --scope user tovrin-studio -- npx -y tovrincli@0.2.0 mcp --root .');
    expect(COMMANDS.codex).toBe('codex mcp add tovrin-studio -- npx -y tovrincli@0.2.0 mcp --root .');
    expect(cursorConfig(false)).toBe('{"mcpServers":{"tovrin-rudeze":{"command":"npx","args":["-y","tovrincli@0.2.0","mcp","--root","."]}}}');
    expect(cursorConfig(true)).toContain('\n  "mcpServers": {\n    "tovrin-rudeze"');
  });

  it('builds the prompt in order with the commands inside', () => {
    const lines = setupPrompt().split('\n');
    expect(lines[0]).toMatch(/^Connect Tovrin to this agent/);
    expect(lines[1]).toBe('');
    const at = (s: string) => lines.indexOf(s);
    expect(at(COMMANDS.claude)).toBeGreaterThan(at('Claude Code:'));
    expect(at(COMMANDS.codex)).toBeGreaterThan(at(COMMANDS.claude));
    expect(at(COMMANDS.claudeSkills[1]!)).toBe(at(COMMANDS.claudeSkills[0]!) + 1);
    expect(at(COMMANDS.codexSkills[1]!)).toBe(at(COMMANDS.codexSkills[0]!) + 1);
    expect(setupPrompt()).toContain(cursorConfig(true));
    expect(lines[lines.length - 1]).toMatch(/^Reply with one line and nothing else: "Tovrin is connected: <n> canvas tools\."/);
  });
});
