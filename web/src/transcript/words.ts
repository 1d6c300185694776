// How tool activity is told in words: each tool row's kind, target and verb, the sentence that
// sums up a folded run of rows, and the number, time, cost, model and role formats.

export type ToolKind =
  | 'check'
  | 'node'
  | 'element'
  | 'shot'
  | 'read'
  | 'edit'
  | 'tells'
  | 'library'
  | 'test'
  | 'run'
  | 'search'
  | 'web'
  | 'plan'
  | 'other';

export interface ToolRow {
  id: string;
  name: string;
  summary: string;
  state: 'running' | 'done' | 'error';
  at: number;
  endAt?: number;
  output?: string;
  exit?: number;
  input?: Record<string, unknown>;
}

export interface Target {
  label: string;
  /** The node the chip selects. */
  nodeId?: string;
  /** Shown in double quotes. */
  quoted?: boolean;
  /** Shown as code (a command word). */
  code?: boolean;
}

export interface Phrase {
  text: string;
  bad?: string;
}

const inputStr = (row: ToolRow, key: string): string | undefined => {
  const v = row.input?.[key];
  return typeof v === 'string' && v !== '' ? v : undefined;
};

const NODE_PATH = /\.tovrin\/nodes\/([^/\s]+)\//;
const NODE_TOOLS = new Set(['create_node', 'update_node', 'move_node', 'delete_node', 'restore_version']);
const ELEMENT_TOOLS = new Set(['update_styles', 'link_element', 'select_element']);
const TEST_COMMANDS = [
  'npm test',
  'npm run test',
  'npx vitest',
  'npx jest',
  'npx playwright test',
  'vitest',
  'jest',
  'pytest',
  'go test',
  'cargo test',
  'node --test',
  'yarn test',
  'pnpm test',
  'pnpm run test',
  'bun test',
];
const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const TELLS = /(?:^|[\s;&|/])tells(?:\s|$)/;
const LIBRARY = /(?:^|[\s;&|/])(?:library|kit|icon|font) (?:search|get|find)\b/;
const SHOT = /(?:^|[\s;&|/])shot\s/;
const TEST = new RegExp(`(?:^|[\\s;&|])(?:${TEST_COMMANDS.map(escapeRe).join('|')})\\b`);

/** The part of a tool name after the last "__" of an "mcp__" name; other names whole. */
export function baseName(name: string): string {
  return name.startsWith('mcp__') ? name.slice(name.lastIndexOf('__') + 2) : name;
}

const filePath = (row: ToolRow) => inputStr(row, 'file_path') ?? row.summary;
const command = (row: ToolRow) => inputStr(row, 'command') ?? row.summary;

export function toolKind(row: ToolRow): ToolKind {
  const { name } = row;
  if (name === 'tovrin_check') return 'check';
  const base = baseName(name);
  if (NODE_TOOLS.has(base)) return 'node';
  if (ELEMENT_TOOLS.has(base)) return 'element';
  if (base === 'screenshot_node') return 'shot';
  if ((name === 'Write' || name === 'Edit' || name === 'MultiEdit') && NODE_PATH.test(filePath(row))) return 'node';
  if (name === 'Read' || name === 'NotebookRead') return 'read';
  if (name === 'Edit' || name === 'Write' || name === 'MultiEdit' || name === 'NotebookEdit') return 'edit';
  if (name === 'Bash' || name === 'BashOutput') {
    const cmd = command(row);
    if (TELLS.test(cmd)) return 'tells';
    if (LIBRARY.test(cmd)) return 'library';
    if (SHOT.test(cmd)) return 'shot';
    if (TEST.test(cmd)) return 'test';
    return 'run';
  }
  if (name === 'Grep' || name === 'Glob' || name === 'LS') return 'search';
  if (name === 'WebSearch' || name === 'WebFetch') return 'web';
  if (name === 'TodoWrite') return 'plan';
  return 'other';
}

const lastSegment = (path: string) => path.replace(/\/+$/, '').split('/').pop() ?? path;

/** Cut to `keep` characters and "…" when longer than `limit`. */
export function cut(text: string, keep: number, limit: number): string {
  return text.length > limit ? text.slice(0, keep) + '…' : text;
}

/** The program (and for common tools its sub-command) of a command line. */
export function commandWord(line: string): string {
  const rest = line.trim().replace(/^(?:sudo|time)\s+/, '');
  const words = rest.split(/\s+/).filter((w) => w !== '' && !/^[A-Za-z_][A-Za-z0-9_]*=/.test(w));
  const first = words[0];
  if (first === undefined) return 'a command';
  const program = lastSegment(first) || 'a command';
  const second = words[1];
  if (PROGRAMS.has(program) && second !== undefined && !second.startsWith('-')) {
    if (program === 'npm' && second === 'run' && words[2] !== undefined) return `npm run ${words[2]}`;
    return `${program} ${lastSegment(second)}`;
  }
  return program;
}
const PROGRAMS = new Set(['git', 'npm', 'npx', 'pnpm', 'yarn', 'bun', 'node', 'cargo', 'go', 'docker', 'gh', 'vercel', 'python', 'python3', 'make']);

function nodeOf(row: ToolRow, kind: ToolKind): string | undefined {
  const direct = inputStr(row, 'node') ?? inputStr(row, 'id') ?? NODE_PATH.exec(filePath(row))?.[1];
  if (direct !== undefined) return direct;
  if (kind === 'shot') return /nodes\/([^/\s'"]+)/.exec(command(row))?.[1];
  return undefined;
}

export function toolTarget(row: ToolRow, kind: ToolKind = toolKind(row)): Target | null {
  switch (kind) {
    case 'node':
    case 'shot': {
      const id = nodeOf(row, kind);
      const label = inputStr(row, 'title') ?? id ?? row.summary;
      if (!label) return null;
      return id !== undefined ? { label, nodeId: id } : { label };
    }
    case 'element': {
      const node = inputStr(row, 'node');
      if (node !== undefined) return { label: node, nodeId: node };
      return row.summary ? { label: row.summary } : null;
    }
    case 'read':
    case 'edit': {
      const file = lastSegment(filePath(row));
      return file ? { label: file } : null;
    }
    case 'search':
    case 'web': {
      const text = inputStr(row, 'pattern') ?? inputStr(row, 'query') ?? inputStr(row, 'url') ?? row.summary;
      return text ? { label: cut(text, 34, 36), quoted: true } : null;
    }
    case 'library': {
      const first = command(row).split('\n')[0] ?? '';
      const m = /\b(?:search|get|find)\b\s*(.*)$/.exec(first);
      const words = (m?.[1] ?? '').trim().replace(/^(["'])(.*)\1$/, '$2');
      return words ? { label: cut(words, 34, 36), quoted: true } : null;
    }
    case 'tells': {
      const id = /nodes\/([^/\s'"]+)/.exec(command(row))?.[1];
      return id !== undefined ? { label: id, nodeId: id } : null;
    }
    case 'run':
    case 'test':
      return { label: commandWord(command(row).split('\n')[0] ?? ''), code: true };
    default:
      return null;
  }
}

function elementCount(row: ToolRow): number {
  const ids = row.input?.ids;
  return Array.isArray(ids) ? Math.max(1, ids.length) : 1;
}

/** The words before a row's target chip, running or finished. */
export function toolVerb(row: ToolRow, kind: ToolKind = toolKind(row), target: Target | null = toolTarget(row, kind)): string {
  const running = row.state === 'running';
  const pick = (a: string, b: string) => (running ? a : b);
  switch (kind) {
    case 'node':
      return baseName(row.name) === 'create_node' ? pick('Adding', 'Added') : pick('Writing', 'Wrote');
    case 'element': {
      const n = elementCount(row);
      return `${pick('Editing', 'Edited')} ${n === 1 ? 'an element' : `${n} elements`}${target ? ' in' : ''}`;
    }
    case 'read':
      return pick('Reading', 'Read');
    case 'edit':
      return pick('Editing', 'Edited');
    case 'search':
      return pick('Searching for', 'Searched for');
    case 'web':
      return pick('Looking up', 'Looked up');
    case 'library':
      return pick('Searching the library', 'Searched the library') + (target ? ' for' : '');
    case 'tells':
      return pick('Running the tells gate', 'Ran the tells gate') + (target ? ' on' : '');
    case 'shot':
      return pick('Taking a still', 'Took a still') + (target ? ' of' : '');
    case 'test':
      return pick('Running tests', 'Ran tests');
    case 'run':
      return pick('Running', 'Ran');
    case 'plan':
      return pick('Updating the plan', 'Updated the plan');
    case 'check':
      return pick('Checking the design', 'Checked the design');
    default: {
      const shown = row.name.startsWith('mcp__') ? baseName(row.name).replace(/_/g, ' ') : row.name;
      return `${pick('Using', 'Used')} ${shown}`;
    }
  }
}

const NUMBER_WORDS = ['no', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine'];

export function numberWord(n: number): string {
  return Number.isInteger(n) && n >= 0 && n <= 9 ? NUMBER_WORDS[n]! : String(n);
}

export function timesWord(n: number): string {
  return n === 1 ? 'once' : n === 2 ? 'twice' : `${numberWord(n)} times`;
}

export interface TestCounts {
  passed?: number;
  failed?: number;
}

const lastNumber = (text: string, re: RegExp): number | undefined => {
  let found: number | undefined;
  for (const m of text.matchAll(re)) found = Number(m[1]);
  return found;
};

/** The pass and fail counts an output tells, or null when it tells neither. */
export function testCounts(output: string | undefined): TestCounts | null {
  if (!output) return null;
  const passed = lastNumber(output, /# pass (\d+)/g) ?? lastNumber(output, /(\d+) passed/g);
  const failed = lastNumber(output, /# fail (\d+)/g) ?? lastNumber(output, /(\d+) failed/g);
  if (passed === undefined && failed === undefined) return null;
  const out: TestCounts = {};
  if (passed !== undefined) out.passed = passed;
  if (failed !== undefined) out.failed = failed;
  return out;
}

const lowerFirst = (s: string) => (/^[A-Z][a-z]/.test(s) ? s[0]!.toLowerCase() + s.slice(1) : s);

function groupPhrase(kind: ToolKind, rows: ToolRow[]): Phrase {
  const last = rows[rows.length - 1]!;
  const n = rows.length;
  const distinct = (f: (r: ToolRow) => string | undefined) => [...new Set(rows.map(f).filter((x): x is string => x !== undefined))];
  const reps = n > 1 ? ` ${timesWord(n)}` : '';
  switch (kind) {
    case 'read':
    case 'edit': {
      const paths = distinct(filePath);
      const verb = kind === 'read' ? 'Read' : 'Edited';
      return { text: paths.length === 1 ? `${verb} ${lastSegment(paths[0]!)}` : `${verb} ${numberWord(paths.length)} files` };
    }
    case 'test': {
      if (last.state === 'running') return { text: 'Running tests' };
      const counts = testCounts(last.output);
      let text = `Ran tests${reps}`;
      if (counts?.passed !== undefined) text += `: ${counts.passed} passed`;
      const phrase: Phrase = { text };
      if (counts?.failed) phrase.bad = `${counts.failed} failed`;
      else if (!counts && last.state === 'error') phrase.bad = 'failed';
      return phrase;
    }
    case 'run':
      return { text: n === 1 ? `Ran ${commandWord(command(last).split('\n')[0] ?? '')}` : `Ran ${numberWord(n)} commands` };
    case 'search': {
      if (n > 1) return { text: `Searched the code${reps}` };
      const t = inputStr(last, 'pattern') ?? inputStr(last, 'query') ?? last.summary;
      return { text: `Searched for "${cut(t, 30, 32)}"` };
    }
    case 'web':
      return { text: n === 1 ? `Looked up ${last.summary || 'a page'}` : `Looked up ${numberWord(n)} pages` };
    case 'plan':
      return { text: 'Updated the plan' };
    case 'node': {
      const verb = rows.every((r) => baseName(r.name) === 'create_node') ? 'Added' : 'Wrote';
      const labels = distinct((r) => toolTarget(r, 'node')?.label);
      return { text: labels.length <= 1 ? `${verb} ${labels[0] ?? 'a node'}` : `${verb} ${numberWord(labels.length)} nodes` };
    }
    case 'element': {
      const count = rows.reduce((s, r) => s + elementCount(r), 0);
      const labels = rows.map((r) => toolTarget(r, 'element')?.label);
      const shared = labels.every((l) => l !== undefined && l === labels[0]) ? labels[0] : undefined;
      return { text: `Edited ${count === 1 ? 'an element' : `${numberWord(count)} elements`}${shared ? ` in ${shared}` : ''}` };
    }
    case 'tells': {
      if (last.state === 'running') return { text: 'Running the tells gate' };
      const phrase: Phrase = { text: `Ran the tells gate${reps}` };
      if (last.state === 'error') phrase.bad = 'tells found';
      return phrase;
    }
    case 'library': {
      if (n > 1) return { text: `Searched the library${reps}` };
      const t = toolTarget(last, 'library');
      return { text: t ? `Searched the library for "${t.label}"` : 'Searched the library' };
    }
    case 'shot': {
      if (n > 1) return { text: `Took ${numberWord(n)} stills` };
      return { text: `Took a still of ${toolTarget(last, 'shot')?.label ?? 'a node'}` };
    }
    case 'check': {
      const done = last.state !== 'running' && last.summary !== '' && last.summary !== 'Checking the design';
      return { text: `Checking the design…${done ? ` ${last.summary}` : ''}` };
    }
    default: {
      const names = distinct((r) => r.name);
      if (names.length === 1) {
        const shown = names[0]!.startsWith('mcp__') ? baseName(names[0]!).replace(/_/g, ' ') : names[0]!;
        return { text: `Used ${shown}${reps}` };
      }
      return { text: `Used ${numberWord(n)} tools` };
    }
  }
}

/** The phrases that sum up a run of rows, one per kind in order of first appearance. */
export function groupPhrases(rows: ToolRow[]): Phrase[] {
  const groups = new Map<ToolKind, ToolRow[]>();
  for (const r of rows) {
    const k = toolKind(r);
    const g = groups.get(k);
    if (g) g.push(r);
    else groups.set(k, [r]);
  }
  return [...groups].map(([k, g], i) => {
    const p = groupPhrase(k, g);
    return i === 0 ? p : { ...p, text: lowerFirst(p.text) };
  });
}

/** The group sentence as one text: phrases joined by ", " and " and ", bad marks after theirs. */
export function groupSentence(rows: ToolRow[]): string {
  const parts = groupPhrases(rows).map((p) => (p.bad ? `${p.text}, ${p.bad}` : p.text));
  if (parts.length <= 1) return parts[0] ?? '';
  return `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}`;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "{s}s", "{m}m {ss}s" or "{h}h {mm}m". */
export function duration(ms: number): string {
  const s = Math.round(Math.max(0, ms) / 1000);
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${pad(s % 60)}s`;
  return `${Math.floor(s / 3600)}h ${pad(Math.floor((s % 3600) / 60))}m`;
}

/** A tool's time: one decimal under ten seconds (at least 0.1s), else as `duration`. */
export function toolTime(ms: number): string {
  if (ms < 10_000) return `${Math.max(0.1, Math.round(ms / 100) / 10).toFixed(1)}s`;
  return duration(ms);
}

/** A live clock: "m:ss" or "h:mm:ss". */
export function liveClock(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  if (s < 3600) return `${Math.floor(s / 60)}:${pad(s % 60)}`;
  return `${Math.floor(s / 3600)}:${pad(Math.floor((s % 3600) / 60))}:${pad(s % 60)}`;
}

export function cost(usd: number): string {
  return usd >= 10 ? `$${Math.round(usd)}` : `$${usd.toFixed(2)}`;
}

export function modelName(model: string): string {
  const lower = model.toLowerCase();
  for (const m of ['opus', 'sonnet', 'haiku']) if (lower.includes(m)) return m[0]!.toUpperCase() + m.slice(1);
  return model;
}

export function roleName(role: string): string {
  const spaced = role.replace(/[-_]/g, ' ');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}
