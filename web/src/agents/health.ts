// Agent health: where Claude Code and Codex stand, in the person's words. The host's probes and
// the provider status become one health report whose texts come from the health copy.

import type { ProviderStatus } from '../model';
import { activeOf, fromShell, PROVIDERS, shortLabel } from './providers';

export type HealthKind = 'claude' | 'codex';
export type HealthState = 'ready' | 'signed-out' | 'missing' | 'broken' | 'key-refused';
export type OverallState = 'ready' | 'none-installed' | 'none-signed-in' | 'none-working' | 'key-refused';
export type McpStatus = 'connected' | 'needs-auth' | 'failed';

export const HEALTH_KINDS: HealthKind[] = ['claude', 'codex'];
export const HEALTH_STATES: HealthState[] = ['ready', 'signed-out', 'missing', 'broken', 'key-refused'];
export const OVERALL_STATES: OverallState[] = ['ready', 'none-installed', 'none-signed-in', 'none-working', 'key-refused'];

export interface ProbeOutput {
  code: number | null;
  out: string;
  notFound: boolean;
}

export interface AgentProbe {
  bin: string | null;
  version: ProbeOutput | null;
  signIn: ProbeOutput | null;
  mcp: ProbeOutput | null;
}

export interface CopyLine {
  title?: string;
  line: string;
  step?: string;
  command?: string;
  link?: string;
}

export interface HealthEntry {
  kind: HealthKind;
  name: string;
  state: HealthState;
  bin?: string;
  version?: string;
  signedInAs?: string;
  mcpServers?: Array<{ name: string; status: McpStatus }>;
  mode?: 'subscription' | 'api-key';
  provider?: { id: string; label: string };
  message?: CopyLine;
}

export interface HealthReport {
  checkedAt: string;
  overall: OverallState;
  message: CopyLine;
  agents: HealthEntry[];
  usable: HealthKind[];
  mcpLine?: string;
}

export interface HealthCopy {
  version: 1;
  overall: Record<OverallState, CopyLine>;
  agents: Record<HealthKind, { name: string } & Record<HealthState, CopyLine>>;
  runFailure: Record<HealthKind, { 'signed-out': string; missing: string }>;
  mcp: { some: string; none: string; more: string };
  byok: { ready: string };
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const hasText = (o: unknown, k: string) => isObj(o) && typeof o[k] === 'string';

/** Whether a value is a health copy. */
export function isHealthCopy(v: unknown): v is HealthCopy {
  if (!isObj(v) || v.version !== 1) return false;
  if (!hasText(v.byok, 'ready')) return false;
  if (!isObj(v.mcp) || !['some', 'none', 'more'].every((k) => hasText(v.mcp, k))) return false;
  if (!isObj(v.overall) || !OVERALL_STATES.every((s) => hasText((v.overall as Obj)[s], 'line'))) return false;
  if (!isObj(v.agents) || !isObj(v.runFailure)) return false;
  for (const kind of HEALTH_KINDS) {
    const a = v.agents[kind];
    if (!hasText(a, 'name') || !HEALTH_STATES.every((s) => hasText((a as Obj)[s], 'line'))) return false;
    const r = v.runFailure[kind];
    if (!hasText(r, 'signed-out') || !hasText(r, 'missing')) return false;
  }
  return true;
}

export const COPY_SHAPE_ERROR = './agent-health-copy.json is not in the expected shape';

// ---- probes to entries ----

const NAMES: Record<HealthKind, string> = { claude: 'Claude Code', codex: 'Codex' };

/** Claude Code's sign-in answer: JSON with a boolean `loggedIn`; null when it cannot be read. */
function claudeSignedIn(out: string): boolean | null {
  try {
    const v = JSON.parse(out) as unknown;
    if (isObj(v) && typeof v.loggedIn === 'boolean') return v.loggedIn;
  } catch {
    // unknown
  }
  return null;
}

function claudeAccount(out: string): string | undefined {
  const m = /"subscriptionType"\s*:\s*"((?:[^"\\]|\\.)*)"/.exec(out);
  if (!m || !m[1]) return undefined;
  const v = m[1];
  return `Claude ${v[0]!.toUpperCase()}${v.slice(1)}`;
}

function codexSignedIn(p: ProbeOutput): boolean | null {
  if (/not logged in/i.test(p.out)) return false;
  if (p.code === 0 && /logged in/i.test(p.out)) return true;
  return null;
}

function codexAccount(out: string): string | undefined {
  const m = /logged in using ([^\n]*)/i.exec(out);
  const v = m?.[1]?.trim();
  return v ? v : undefined;
}

/** Claude Code's text listing of MCP servers. */
export function readClaudeMcp(out: string): Array<{ name: string; status: McpStatus }> {
  const servers: Array<{ name: string; status: McpStatus }> = [];
  for (const raw of out.split('\n')) {
    const line = raw.trim();
    const m = /^(.+?): .* - (.+)$/.exec(line);
    if (!m) continue;
    const status = m[2]!;
    let s: McpStatus | null = null;
    if (/^\W*connected$/i.test(status)) s = 'connected';
    else if (/authentication/i.test(status)) s = 'needs-auth';
    else if (/fail/i.test(status)) s = 'failed';
    if (s) servers.push({ name: m[1]!, status: s });
  }
  return servers;
}

/** Codex's JSON listing of MCP servers; null when the output is not a JSON array. */
export function readCodexMcp(out: string): Array<{ name: string; status: McpStatus }> | null {
  let v: unknown;
  try {
    v = JSON.parse(out);
  } catch {
    return null;
  }
  if (!Array.isArray(v)) return null;
  const servers: Array<{ name: string; status: McpStatus }> = [];
  for (const e of v) {
    if (!isObj(e) || typeof e.name !== 'string' || e.enabled !== true) continue;
    const auth = typeof e.auth_status === 'string' ? e.auth_status : '';
    servers.push({ name: e.name, status: /not.?logged.?in/i.test(auth) ? 'needs-auth' : 'connected' });
  }
  return servers;
}

export function probeToEntry(kind: HealthKind, p: AgentProbe): HealthEntry {
  const entry: HealthEntry = { kind, name: NAMES[kind], state: 'missing' };
  if (p.bin === null || p.version?.notFound || p.signIn?.notFound) return entry;
  entry.state = 'ready';
  entry.bin = p.bin;
  if (p.version) {
    if (p.version.code !== 0) {
      entry.state = 'broken';
      return entry;
    }
    const first = (p.version.out.split('\n')[0] ?? '').trim();
    if (first) entry.version = first;
  }
  if (p.signIn) {
    const yes = kind === 'claude' ? claudeSignedIn(p.signIn.out) : codexSignedIn(p.signIn);
    if (yes === false) {
      entry.state = 'signed-out';
      return entry;
    }
    if (yes === true) {
      const as = kind === 'claude' ? claudeAccount(p.signIn.out) : codexAccount(p.signIn.out);
      if (as) entry.signedInAs = as;
    }
  }
  if (p.mcp && p.mcp.code === 0) {
    const servers = kind === 'claude' ? readClaudeMcp(p.mcp.out) : readCodexMcp(p.mcp.out);
    if (servers) entry.mcpServers = servers;
  }
  return entry;
}

// ---- providers folded in ----

export type KeyVerdict = 'ok' | 'refused' | 'unclear';

/** Folds the provider status and the key checks (by provider id) into the entries. */
export function foldProviders(entries: HealthEntry[], status: ProviderStatus, checks: Record<string, KeyVerdict>): HealthEntry[] {
  return entries.map((e) => {
    const out = { ...e };
    const active = activeOf(status, e.kind);
    if (active !== 'subscription') {
      const p = PROVIDERS.find((x) => x.id === active);
      out.mode = 'api-key';
      out.provider = { id: active, label: p ? shortLabel(p.label) : active };
    } else if (fromShell(status).includes(e.kind)) {
      out.mode = 'api-key';
      out.provider = { id: 'environment', label: 'Variables from your shell' };
    } else {
      out.mode = 'subscription';
    }
    if (out.mode === 'subscription' || out.state === 'missing') return out;
    if (out.provider && out.provider.id !== 'environment') {
      if (checks[out.provider.id] === 'refused') out.state = 'key-refused';
      else if (out.state === 'signed-out') {
        out.state = 'ready';
        delete out.signedInAs;
      }
    }
    return out;
  });
}

// ---- the report ----

export function overallOf(entries: HealthEntry[]): OverallState {
  if (entries.some((e) => e.state === 'ready')) return 'ready';
  if (entries.every((e) => e.state === 'missing')) return 'none-installed';
  if (entries.some((e) => e.state === 'key-refused')) return 'key-refused';
  if (entries.some((e) => e.state === 'signed-out')) return 'none-signed-in';
  return 'none-working';
}

/** A server name as the person knows it: "plugin:vercel:vercel" is "Vercel", "claude.ai Linear" is "Linear". */
export function tidyServerName(name: string): string {
  let n = name;
  if (n.startsWith('plugin:')) n = n.split(':').pop() ?? '';
  else n = n.replace(/^claude\.ai\s+/i, '');
  n = n.trim();
  return n ? n[0]!.toUpperCase() + n.slice(1) : n;
}

/** The connected servers of the ready entries, tidied, without repeats (ignoring case). */
export function connectedServerNames(entries: HealthEntry[]): string[] {
  const seen = new Set<string>();
  const names: string[] = [];
  for (const e of entries) {
    if (e.state !== 'ready') continue;
    for (const s of e.mcpServers ?? []) {
      if (s.status !== 'connected') continue;
      const n = tidyServerName(s.name);
      if (!n || seen.has(n.toLowerCase())) continue;
      seen.add(n.toLowerCase());
      names.push(n);
    }
  }
  return names;
}

/** "A", "A and B", "A, B and C". */
export function andList(names: string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

export function mcpLineOf(entries: HealthEntry[], copy: HealthCopy): string | undefined {
  if (!entries.some((e) => e.state === 'ready' && e.mcpServers)) return undefined;
  const names = connectedServerNames(entries);
  if (names.length === 0) return copy.mcp.none;
  const six = names.slice(0, 6);
  const list =
    names.length > 6 ? copy.mcp.more.replace('{names}', six.join(', ')).replace('{count}', String(names.length - 6)) : andList(six);
  return copy.mcp.some.replace('{names}', list);
}

export function buildReport(entries: HealthEntry[], copy: HealthCopy, checkedAt: string): HealthReport {
  const overall = overallOf(entries);
  const agents = entries.map((e) => {
    const out = { ...e };
    if (e.state === 'ready' && e.mode === 'api-key' && e.provider) {
      out.message = { line: copy.byok.ready.replace('{agent}', e.name).replace('{provider}', e.provider.label) };
    } else {
      out.message = copy.agents[e.kind][e.state];
    }
    return out;
  });
  const report: HealthReport = {
    checkedAt,
    overall,
    message: copy.overall[overall],
    agents,
    usable: agents.filter((e) => e.state === 'ready').map((e) => e.kind),
  };
  const mcpLine = mcpLineOf(entries, copy);
  if (mcpLine !== undefined) report.mcpLine = mcpLine;
  return report;
}

// ---- the check through a host ----

export interface HealthCalls {
  loadCopy(): Promise<HealthCopy>;
  probe(kind: HealthKind, mcp: boolean): Promise<AgentProbe>;
  providers(): Promise<ProviderStatus>;
  check(id: string): Promise<KeyVerdict>;
  now(): string;
}

/** The health check: both probes, the provider status and the copy together, then the key checks. */
export async function healthCheck(calls: HealthCalls, options: { mcp?: boolean } = {}): Promise<HealthReport> {
  const mcp = options.mcp !== false;
  const [copy, claude, codex, status] = await Promise.all([
    calls.loadCopy(),
    calls.probe('claude', mcp),
    calls.probe('codex', mcp),
    calls.providers().then(
      (s) => s,
      () => null,
    ),
  ]);
  let entries = [probeToEntry('claude', claude), probeToEntry('codex', codex)];
  if (status) {
    const ids = new Set<string>();
    for (const kind of HEALTH_KINDS) {
      const a = activeOf(status, kind);
      if (a !== 'subscription') ids.add(a);
    }
    const checks: Record<string, KeyVerdict> = {};
    await Promise.all(
      [...ids].map((id) =>
        calls.check(id).then(
          (v) => {
            checks[id] = v;
          },
          () => {
            checks[id] = 'unclear';
          },
        ),
      ),
    );
    entries = foldProviders(entries, status, checks);
  }
  return buildReport(entries, copy, calls.now());
}

/** Loads the copy once per session; the first outcome, success or failure, is kept. */
export function copyLoader(fetchCopy: () => Promise<unknown>): () => Promise<HealthCopy> {
  let kept: Promise<HealthCopy> | null = null;
  return () => {
    kept ??= fetchCopy().then((v) => {
      if (!isHealthCopy(v)) throw new Error(COPY_SHAPE_ERROR);
      return v;
    });
    return kept;
  };
}
