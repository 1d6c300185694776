import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { ProviderStatus } from '../model';
import {
  buildReport,
  copyLoader,
  COPY_SHAPE_ERROR,
  foldProviders,
  healthCheck,
  isHealthCopy,
  overallOf,
  probeToEntry,
  readClaudeMcp,
  readCodexMcp,
  type AgentProbe,
  type HealthCopy,
  type HealthEntry,
  type HealthKind,
  type HealthState,
  type KeyVerdict,
} from './health';
import { isRunFailureText, providerEvents, providerText, RUN_FAILURE, signInEvents, signInText } from './runFailure';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const copy = JSON.parse(readFileSync(join(web, 'public', 'agent-health-copy.json'), 'utf8')) as HealthCopy;

const out = (code: number | null, text: string, notFound = false) => ({ code, out: text, notFound });
const probe = (p: Partial<AgentProbe>): AgentProbe => ({ bin: '/bin/x', version: null, signIn: null, mcp: null, ...p });
const entry = (kind: HealthKind, state: HealthState, more: Partial<HealthEntry> = {}): HealthEntry => ({
  kind,
  name: kind === 'claude' ? 'Claude Code' : 'Codex',
  state,
  ...more,
});
const status = (active: Record<string, string>, fromShell: string[] = []): ProviderStatus => ({
  active,
  providers: [],
  storage: 'keychain',
  fromShell,
});

describe('health copy', () => {
  it('the shipped copy passes the validator', () => {
    expect(isHealthCopy(copy)).toBe(true);
  });

  it.each([
    ['no runFailure', (c: Record<string, unknown>) => delete c.runFailure],
    ['version 2', (c: Record<string, unknown>) => (c.version = 2)],
    ['an overall state without a line', (c: Record<string, any>) => delete c.overall['none-working'].line],
    ['codex without a key-refused line', (c: Record<string, any>) => delete c.agents.codex['key-refused']],
    ['a runFailure without missing', (c: Record<string, any>) => delete c.runFailure.claude.missing],
    ['mcp.more not text', (c: Record<string, any>) => (c.mcp.more = 3)],
    ['byok without ready', (c: Record<string, any>) => (c.byok = {})],
  ])('fails with %s', (_name, spoil) => {
    const c = structuredClone(copy) as unknown as Record<string, unknown>;
    spoil(c);
    expect(isHealthCopy(c)).toBe(false);
  });

  it('keeps the first outcome of the load for the session', async () => {
    let loads = 0;
    const bad = copyLoader(async () => {
      loads++;
      return { version: 1 };
    });
    await expect(bad()).rejects.toThrow(COPY_SHAPE_ERROR);
    await expect(bad()).rejects.toThrow(COPY_SHAPE_ERROR);
    expect(loads).toBe(1);
  });

  it('says the four run-failure texts exactly as the backend does', () => {
    expect(copy.runFailure).toEqual(RUN_FAILURE);
    const repo = resolve(web, '..');
    const sources = ['src/agents/child.cpp', 'src/runs/runner.cpp', 'src/runs/codex.cpp']
      .map((f) => readFileSync(join(repo, f), 'utf8'))
      .join('\n');
    for (const kind of ['claude', 'codex'] as const) {
      for (const text of Object.values(RUN_FAILURE[kind])) expect(sources).toContain(`"${text}"`);
    }
  });
});

describe('probe to entry', () => {
  it.each<[string, HealthKind, Partial<AgentProbe>, Partial<HealthEntry>]>([
    ['no program', 'claude', { bin: null }, { state: 'missing' }],
    ['version not found', 'claude', { version: out(null, '', true) }, { state: 'missing' }],
    ['sign-in not found', 'codex', { signIn: out(null, '', true) }, { state: 'missing' }],
    ['version fails', 'claude', { version: out(1, 'boom') }, { state: 'broken', bin: '/bin/x' }],
    [
      'version and signed in with a plan',
      'claude',
      { version: out(0, '  2.1.3 (Claude Code)\nsecond'), signIn: out(0, '{"loggedIn":true,"subscriptionType":"max"}') },
      { state: 'ready', version: '2.1.3 (Claude Code)', signedInAs: 'Claude Max' },
    ],
    ['claude signed out', 'claude', { signIn: out(1, '{"loggedIn":false}') }, { state: 'signed-out' }],
    ['claude sign-in unreadable', 'claude', { signIn: out(0, 'garbage') }, { state: 'ready' }],
    ['codex not logged in', 'codex', { signIn: out(1, 'Not logged in') }, { state: 'signed-out' }],
    ['codex logged in', 'codex', { signIn: out(0, 'Logged in using ChatGPT\n') }, { state: 'ready', signedInAs: 'ChatGPT' }],
    ['codex logged in but failing', 'codex', { signIn: out(1, 'Logged in using ChatGPT') }, { state: 'ready' }],
  ])('%s', (_name, kind, p, want) => {
    const e = probeToEntry(kind, probe(p));
    expect(e).toMatchObject(want);
    if (!('signedInAs' in want)) expect(e.signedInAs).toBeUndefined();
  });

  it('reads Claude Code’s MCP listing', () => {
    const listing = [
      'Checking MCP server health...',
      '',
      'tovrin: /k/orch mcp - ✓ Connected',
      'plugin:vercel:vercel: https://mcp.vercel.com (HTTP) - ✓ Connected',
      'linear: https://mcp.linear.app - ⚠ Needs authentication',
      'broken: cmd - ✗ Failed to connect',
      'odd: cmd - whatever',
    ].join('\n');
    expect(readClaudeMcp(listing)).toEqual([
      { name: 'tovrin', status: 'connected' },
      { name: 'plugin:vercel:vercel', status: 'connected' },
      { name: 'linear', status: 'needs-auth' },
      { name: 'broken', status: 'failed' },
    ]);
  });

  it('reads Codex’s MCP listing', () => {
    expect(
      readCodexMcp(
        JSON.stringify([
          { name: 'a', enabled: true },
          { name: 'b', enabled: true, auth_status: 'Not Logged In' },
          { name: 'c', enabled: true, auth_status: 'notloggedin' },
          { name: 'd', enabled: false },
          { name: 5, enabled: true },
        ]),
      ),
    ).toEqual([
      { name: 'a', status: 'connected' },
      { name: 'b', status: 'needs-auth' },
      { name: 'c', status: 'needs-auth' },
    ]);
    expect(readCodexMcp('{"name":"a"}')).toBeNull();
    expect(probeToEntry('codex', probe({ mcp: out(0, 'not json') })).mcpServers).toBeUndefined();
    expect(probeToEntry('codex', probe({ mcp: out(1, '[]') })).mcpServers).toBeUndefined();
  });
});

describe('providers folded in and the overall state', () => {
  it('a signed-out Claude Code on an accepted key is ready and billed to the key', () => {
    const [claude] = foldProviders([entry('claude', 'signed-out', { signedInAs: 'x' })], status({ claude: 'anthropic' }), { anthropic: 'ok' });
    expect(claude).toMatchObject({ state: 'ready', mode: 'api-key', provider: { id: 'anthropic', label: 'Anthropic API key' } });
    expect(claude!.signedInAs).toBeUndefined();
    const report = buildReport([claude!], copy, 't');
    expect(report.agents[0]!.message!.line).toBe('Claude Code runs on Anthropic API key. It is billed to that account, not to your plan.');
  });

  it.each<[string, HealthEntry, ProviderStatus, Record<string, KeyVerdict>, Partial<HealthEntry>]>([
    ['refused key', entry('codex', 'ready'), status({ codex: 'openai' }), { openai: 'refused' }, { state: 'key-refused', mode: 'api-key' }],
    ['unclear key stays', entry('codex', 'signed-out'), status({ codex: 'openai' }), { openai: 'unclear' }, { state: 'ready' }],
    ['missing stays missing', entry('claude', 'missing'), status({ claude: 'anthropic' }), { anthropic: 'refused' }, { state: 'missing' }],
    [
      'shell variables',
      entry('claude', 'signed-out'),
      status({}, ['claude']),
      {},
      { state: 'signed-out', mode: 'api-key', provider: { id: 'environment', label: 'Variables from your shell' } },
    ],
    ['subscription', entry('claude', 'signed-out'), status({}), {}, { state: 'signed-out', mode: 'subscription' }],
    ['short label', entry('claude', 'ready'), status({ claude: 'gateway' }), {}, { provider: { id: 'gateway', label: 'Other gateway' } }],
  ])('%s', (_name, e, s, checks, want) => {
    expect(foldProviders([e], s, checks)[0]).toMatchObject(want);
  });

  it.each<[HealthState[], string]>([
    [[], 'none-installed'],
    [['missing', 'missing'], 'none-installed'],
    [['ready', 'key-refused'], 'ready'],
    [['signed-out', 'key-refused'], 'key-refused'],
    [['signed-out', 'missing'], 'none-signed-in'],
    [['broken', 'missing'], 'none-working'],
    [['broken', 'signed-out'], 'none-signed-in'],
  ])('%j is %s', (states, overall) => {
    expect(overallOf(states.map((s, i) => entry(i ? 'codex' : 'claude', s)))).toBe(overall);
  });

  it('nothing installed: no usable agent and no MCP line', () => {
    const r = buildReport([entry('claude', 'missing'), entry('codex', 'missing')], copy, 't');
    expect(r).toMatchObject({ overall: 'none-installed', usable: [], message: copy.overall['none-installed'] });
    expect(r.mcpLine).toBeUndefined();
    expect(r.agents[1]!.message).toEqual(copy.agents.codex.missing);
  });
});

describe('MCP line', () => {
  const servers = (names: string[], status: 'connected' | 'needs-auth' = 'connected') => names.map((name) => ({ name, status }));
  it.each<[string, HealthEntry[], string | undefined]>([
    ['seven', [entry('claude', 'ready', { mcpServers: servers(['a', 'b', 'c', 'd', 'e', 'f', 'g']) })], 'Your agent has A, B, C, D, E, F and 1 more.'],
    ['tidied', [entry('claude', 'ready', { mcpServers: servers(['plugin:vercel:vercel', 'Supabase']) })], 'Your agent has Vercel and Supabase.'],
    ['one', [entry('claude', 'ready', { mcpServers: servers(['claude.ai  linear']) })], 'Your agent has Linear.'],
    [
      'repeats across agents and auth-only left out',
      [
        entry('claude', 'ready', { mcpServers: [...servers(['stripe']), ...servers(['Linear'], 'needs-auth')] }),
        entry('codex', 'ready', { mcpServers: servers(['Stripe', 'figma']) }),
      ],
      'Your agent has Stripe and Figma.',
    ],
    ['none connected', [entry('claude', 'ready', { mcpServers: servers(['x'], 'needs-auth') })], copy.mcp.none],
    ['not ready', [entry('claude', 'broken', { mcpServers: servers(['x']) })], undefined],
  ])('%s', (_name, entries, line) => {
    expect(buildReport(entries, copy, 't').mcpLine).toBe(line);
  });
});

describe('the health check', () => {
  const calls = (over: Partial<Parameters<typeof healthCheck>[0]> = {}) => {
    const seen: string[] = [];
    return {
      seen,
      calls: {
        loadCopy: async () => copy,
        probe: async (kind: HealthKind, mcp: boolean) => {
          seen.push(`probe ${kind} ${mcp}`);
          return probe({ signIn: out(1, kind === 'claude' ? '{"loggedIn":false}' : 'Not logged in') });
        },
        providers: async () => status({ claude: 'anthropic', codex: 'openai' }),
        check: async (id: string): Promise<KeyVerdict> => {
          seen.push(`check ${id}`);
          if (id === 'openai') throw new Error('no curl');
          return 'refused';
        },
        now: () => '2026-01-01T00:00:00.000Z',
        ...over,
      },
    };
  };

  it('probes both agents, checks the keys in use and builds the report', async () => {
    const { calls: c, seen } = calls();
    const r = await healthCheck(c, { mcp: false });
    expect(seen.sort()).toEqual(['check anthropic', 'check openai', 'probe claude false', 'probe codex false']);
    // Claude's key refused; Codex's check failed, so it counts as unclear and Codex runs on the key.
    expect(r.agents.map((e) => e.state)).toEqual(['key-refused', 'ready']);
    expect(r.overall).toBe('ready');
    expect(r.usable).toEqual(['codex']);
    expect(r.checkedAt).toBe('2026-01-01T00:00:00.000Z');
  });

  it('builds the report from the probes alone when the provider status cannot be read', async () => {
    const { calls: c, seen } = calls({ providers: async () => Promise.reject(new Error('locked')) });
    const r = await healthCheck(c);
    expect(seen.filter((s) => s.startsWith('check'))).toEqual([]);
    expect(r.overall).toBe('none-signed-in');
    expect(r.agents[0]!.mode).toBeUndefined();
  });

  it('fails as a whole when a probe or the copy fails', async () => {
    await expect(healthCheck(calls({ probe: async () => Promise.reject(new Error('probe died')) }).calls)).rejects.toThrow('probe died');
    await expect(healthCheck(calls({ loadCopy: async () => Promise.reject(new Error(COPY_SHAPE_ERROR)) }).calls)).rejects.toThrow(
      COPY_SHAPE_ERROR,
    );
  });
});

describe('run-failure rewrites', () => {
  const result = (summary: string) => ({ type: 'result' as const, runId: 'r', ok: false, ms: 1, turns: 1, costUsd: 0, summary });
  const error = (message: string) => ({ type: 'error' as const, runId: 'r', message });

  it.each([
    ['local', 'API Error: 401 {"error":"nope"}', 'The local server refused the request. Check the URL and the key in Settings, Providers.'],
    ['vertex', 'PERMISSION_DENIED 403', 'Google Cloud refused the request. Run gcloud auth application-default login in Terminal, or check the project.'],
    ['bedrock', 'The security token included in the request is invalid.', 'Amazon Bedrock refused the key. Check it in Settings, Providers, or sign in with the AWS CLI and clear the key.'],
    ['openrouter', 'authentication_error: bad', 'OpenRouter refused the key. Check it in Settings, Providers.'],
    ['gateway', 'Unauthorised', 'Other gateway refused the key. Check it in Settings, Providers.'],
    ['anthropic', 'invalid x-api-key', 'Anthropic API key refused the key. Check it in Settings, Providers.'],
    ['openai', 'Incorrect API key provided', 'OpenAI API key refused the key. Check it in Settings, Providers.'],
    ['openai', 'Forbidden', 'OpenAI API key refused the key. Check it in Settings, Providers.'],
    ['openai', 'missing bearer token', 'OpenAI API key refused the key. Check it in Settings, Providers.'],
    ['openai', 'invalid bearer token', 'OpenAI API key refused the key. Check it in Settings, Providers.'],
    ['local', 'error 4010 in module', 'error 4010 in module'],
    ['local', 'security token\nwas invalid', 'security token\nwas invalid'],
    ['local', 'rate limited', 'rate limited'],
  ])('%s: %j', (provider, text, want) => {
    expect(providerText(text, provider)).toBe(want);
    const [ev] = providerEvents([result(text)], provider);
    if (want === text) expect(ev).toEqual(result(text));
    else expect(ev).toEqual({ type: 'error', runId: 'r', message: want, reason: 'failed' });
    expect(providerEvents([error(text)], provider)[0]).toEqual(error(want));
  });

  it.each([
    ['claude', 'API Error: 401 unauthorized', RUN_FAILURE.claude['signed-out']],
    ['claude', 'Invalid API key · Please run /login', RUN_FAILURE.claude['signed-out']],
    ['claude', 'OAuth token has expired', RUN_FAILURE.claude['signed-out']],
    ['claude', 'Authentication_Failed', RUN_FAILURE.claude['signed-out']],
    ['codex', 'You are not logged in; run codex login', RUN_FAILURE.codex['signed-out']],
    ['codex', 'not signed in', RUN_FAILURE.codex['signed-out']],
    ['claude', 'Forbidden 403', 'Forbidden 403'],
    ['claude', 'oauth token\nexpired', 'oauth token\nexpired'],
    ['claude', 'authentication error', 'authentication error'],
  ] as const)('%s: %j', (agent, text, want) => {
    expect(signInText(text, agent)).toBe(want);
    expect(signInEvents([error(text)], agent)[0]).toEqual(error(want));
  });

  it('passes other events and successful results', () => {
    const ok = { type: 'result' as const, runId: 'r', ok: true, ms: 1, turns: 1, costUsd: 0, summary: '401 fixed' };
    const text = { type: 'text' as const, runId: 'r', text: 'unauthorized' };
    expect(signInEvents([ok, text], 'claude')).toEqual([ok, text]);
    expect(providerEvents([ok, text], 'local')).toEqual([ok, text]);
  });

  it('tells the four run-failure texts', () => {
    for (const t of Object.values(RUN_FAILURE).flatMap((x) => Object.values(x))) expect(isRunFailureText(t)).toBe(true);
    expect(isRunFailureText(RUN_FAILURE.claude['signed-out'] + ' ')).toBe(false);
  });
});
