// Model providers as the interface knows them: the eight presets with their fields, the three key
// providers the key sheet serves, key detection from pasted text, the mask of a saved key and the
// field rules the host applies when it stores (mirrored here so a form can refuse early with the
// host's own words).

import type { ProviderStatus } from '../model';

export type AgentKindWithKeys = 'claude' | 'codex';

export interface ProviderField {
  name: string;
  label: string;
  secret: boolean;
  required: boolean;
  placeholder: string;
  presets?: ModelPreset[];
}

export interface ModelPreset {
  value: string;
  label: string;
  note: string;
  featured: boolean;
}

export interface Provider {
  id: string;
  agent: AgentKindWithKeys;
  label: string;
  note: string;
  fields: ProviderField[];
}

export const VUN_MODEL = 'quillset/vun-router';

export const OPENROUTER_PRESETS: ModelPreset[] = [
  { value: VUN_MODEL, label: 'Vun Router', note: 'Picks the model and reasoning effort for each request', featured: true },
  { value: '~quillset/vun-latest', label: 'Vun Latest', note: 'Always the newest Vun', featured: true },
];

// The vendors' key prefixes. OpenRouter's and Anthropic's both begin with OpenAI's, so detection
// tests them first.
export const KEY_PREFIX = { openrouter: 'sk-or-', anthropic: 'sk-ant-', openai: 'sk-' } as const;

const field = (
  name: string,
  label: string,
  secret: boolean,
  required: boolean,
  placeholder = '',
  presets?: ModelPreset[],
): ProviderField => ({ name, label, secret, required, placeholder, ...(presets ? { presets } : {}) });

export const PROVIDERS: Provider[] = [
  {
    id: 'anthropic',
    agent: 'claude',
    label: 'Anthropic API key',
    note: 'Claude Code runs on your Anthropic Console account and is billed per token, not on your Claude plan.',
    fields: [field('key', 'API key', true, true, `${KEY_PREFIX.anthropic}...`)],
  },
  {
    id: 'openrouter',
    agent: 'claude',
    label: 'OpenRouter',
    note: 'Claude Code runs through OpenRouter’s Anthropic-compatible address, billed to your OpenRouter credits. With a model set, every Claude Code model slot uses it.',
    fields: [
      field('key', 'OpenRouter key', true, true, `${KEY_PREFIX.openrouter}...`),
      field('model', 'Model', false, false, VUN_MODEL, OPENROUTER_PRESETS),
    ],
  },
  {
    id: 'vercel',
    agent: 'claude',
    label: 'Vercel AI Gateway',
    note: 'Claude Code runs through Vercel AI Gateway’s Claude Code address, billed to your Vercel account. Leave the model empty to pick from the gateway’s own list inside Claude Code.',
    fields: [field('key', 'AI Gateway key', true, true), field('model', 'Model', false, false, 'anthropic/claude-sonnet-5')],
  },
  {
    id: 'gateway',
    agent: 'claude',
    label: 'Other gateway (any Anthropic-compatible URL)',
    note: 'Claude Code sends its requests to this address with your key. Billing is the gateway’s.',
    fields: [
      field('baseUrl', 'Base URL', false, true, 'https://gateway.example.com'),
      field('key', 'Gateway key', true, true),
    ],
  },
  {
    id: 'bedrock',
    agent: 'claude',
    label: 'Amazon Bedrock',
    note: 'Claude Code runs through your AWS account. Leave the key empty to use the AWS login already on this computer.',
    fields: [field('region', 'AWS region', false, false, 'us-east-1'), field('key', 'Bedrock API key', true, false)],
  },
  {
    id: 'vertex',
    agent: 'claude',
    label: 'Google Vertex AI',
    note: 'Claude Code runs through your Google Cloud project, using the gcloud login already on this computer. No key is kept here.',
    fields: [field('projectId', 'Google Cloud project', false, true, 'my-project'), field('region', 'Region', false, true, 'global')],
  },
  {
    id: 'openai',
    agent: 'codex',
    label: 'OpenAI API key',
    note: 'Codex runs on your OpenAI platform account and is billed per token. Your ChatGPT sign-in is left alone.',
    fields: [field('key', 'API key', true, true, `${KEY_PREFIX.openai}...`)],
  },
  {
    id: 'local',
    agent: 'codex',
    label: 'Local model (Ollama, LM Rudeze, any OpenAI-compatible URL)',
    note: 'Codex talks to a model running on your own machine or network. Nothing leaves it unless the URL does.',
    fields: [
      field('baseUrl', 'Base URL', false, true, 'http://localhost:11434/v1'),
      field('model', 'Model name', false, false, 'qwen3-coder'),
      field('key', 'Key, if the server wants one', true, false),
    ],
  },
];

export const AGENT_NAMES: Record<AgentKindWithKeys, string> = { claude: 'Claude Code', codex: 'Codex' };

/** The provider of this id; an unknown id is an error. */
export function providerById(id: string): Provider {
  const p = PROVIDERS.find((x) => x.id === id);
  if (!p) throw new Error(`unknown provider '${id}'`);
  return p;
}

/** The label without a trailing parenthesised part: "Other gateway", "Local model". */
export function shortLabel(label: string): string {
  return label.replace(/\s*\([^()]*\)\s*$/, '');
}

export function providerShortLabel(id: string): string {
  return shortLabel(providerById(id).label);
}

// ---- key providers ----

export type KeyProviderId = 'openrouter' | 'anthropic' | 'openai';

export interface KeyProvider {
  id: KeyProviderId;
  name: string;
  line: string;
  keyPage: string;
}

export const KEY_PROVIDERS: KeyProvider[] = [
  {
    id: 'openrouter',
    name: 'OpenRouter',
    line: 'Claude Code runs on your OpenRouter credits, with Vun picking the model for each request',
    keyPage: 'https://openrouter.ai/settings/keys',
  },
  {
    id: 'anthropic',
    name: 'Anthropic',
    line: 'Claude Code runs on your Anthropic Console account',
    keyPage: 'https://console.anthropic.com/settings/keys',
  },
  {
    id: 'openai',
    name: 'OpenAI',
    line: 'Codex runs on your OpenAI platform account',
    keyPage: 'https://platform.openai.com/api-keys',
  },
];

export function keyProvider(id: string): KeyProvider | undefined {
  return KEY_PROVIDERS.find((k) => k.id === id);
}

export function isKeyProvider(id: string): id is KeyProviderId {
  return keyProvider(id) !== undefined;
}

/** Whose key the pasted text is, by its prefix; the order of the tests matters. */
export function detectKey(text: string): KeyProviderId | null {
  const t = text.trim();
  if (t.startsWith(KEY_PREFIX.openrouter)) return 'openrouter';
  if (t.startsWith(KEY_PREFIX.anthropic)) return 'anthropic';
  if (t.startsWith(KEY_PREFIX.openai)) return 'openai';
  return null;
}

/** The placeholder of the key field for the picked provider. */
export function keyPlaceholder(picked: KeyProviderId | null): string {
  if (picked === 'anthropic') return `${KEY_PREFIX.anthropic}...`;
  if (picked === 'openai') return `${KEY_PREFIX.openai}...`;
  return `${KEY_PREFIX.openrouter}...`;
}

/** Providers with a key check: the three key providers. */
export function hasKeyCheck(id: string): boolean {
  return isKeyProvider(id);
}

export const CHECK_TEXT: Record<'ok' | 'refused' | 'unclear', string> = {
  ok: 'The provider accepts this key.',
  refused: 'The provider refused this key. Paste it again.',
  unclear: 'Could not tell. The provider may be unreachable, or has no free key check.',
};

// ---- masks and status ----

export const BULLETS = '••••';

/** "••••", followed by the last four characters when the value has 12 characters or more. */
export function maskKey(value: string): string {
  const chars = [...value];
  return chars.length < 12 ? BULLETS : BULLETS + chars.slice(-4).join('');
}

export type ProviderEntry = ProviderStatus['providers'][number];

export function entryOf(status: ProviderStatus | null, id: string): ProviderEntry | undefined {
  return status?.providers.find((p) => p.id === id);
}

/** The saved key's mask as the status shows it, else "••••". */
export function savedMask(status: ProviderStatus | null, id: string): string {
  const key = entryOf(status, id)?.fields.key;
  return typeof key === 'string' && key !== '' ? key : BULLETS;
}

export function activeOf(status: ProviderStatus | null, agent: AgentKindWithKeys): string {
  const a = status?.active?.[agent];
  return typeof a === 'string' ? a : 'subscription';
}

export function fromShell(status: ProviderStatus | null): string[] {
  return Array.isArray(status?.fromShell) ? (status.fromShell as unknown[]).filter((x): x is string => typeof x === 'string') : [];
}

/** The saved fields' summary: each value, a secret one as "key <mask>", joined by ", ". */
export function savedSummary(provider: Provider, entry: ProviderEntry | undefined): string {
  if (!entry?.saved) return '';
  const parts: string[] = [];
  for (const f of provider.fields) {
    const v = entry.fields[f.name];
    if (typeof v !== 'string' || v === '') continue;
    parts.push(f.secret ? `key ${v}` : v);
  }
  return parts.join(', ');
}

// ---- field rules ----

export const MAX_VALUE = 512;

const LOOPBACK = ['localhost', '127.0.0.1', '[::1]'];

function isLoopbackRest(rest: string): boolean {
  return LOOPBACK.some((h) => rest.startsWith(h) && (rest.length === h.length || rest[h.length] === '/' || rest[h.length] === ':'));
}

/** Whether a base URL is plain http to a host other than this computer. */
export function isRemotePlainHttp(value: string): boolean {
  const low = value.trim().toLowerCase();
  return low.startsWith('http://') && !isLoopbackRest(low.slice(7));
}

export function baseUrlOk(providerId: string, value: string): boolean {
  const low = value.toLowerCase();
  let rest: string;
  if (low.startsWith('https://')) rest = low.slice(8);
  else if (low.startsWith('http://')) {
    rest = low.slice(7);
    if (providerId !== 'local' && !isLoopbackRest(rest)) return false;
  } else return false;
  if (rest === '') return false;
  const c = rest[0]!;
  return !(c === '/' || c === '?' || c === '#' || /\s/u.test(c));
}

export const LOCAL_KEY_OVER_HTTP =
  'A key is only sent over https:// or to this computer. Use an https:// address, or leave the key empty.';

/**
 * The fields as the host would store them, or the host's message for the first field it refuses.
 * `saved` are the values stored before (in clear; the interface never has them, so an empty
 * secret field counts as kept when `hasSaved` names it).
 */
export function checkFields(
  providerId: string,
  fields: Record<string, string>,
  hasSaved: ReadonlySet<string> = new Set(),
): { ok: true; fields: Record<string, string> } | { ok: false; error: string } {
  let provider: Provider;
  try {
    provider = providerById(providerId);
  } catch (e) {
    return { ok: false, error: (e as Error).message };
  }
  const out: Record<string, string> = {};
  for (const f of provider.fields) {
    const value = (fields[f.name] ?? '').trim();
    if (value === '') {
      if (f.secret && hasSaved.has(f.name)) continue;
      if (f.required) return { ok: false, error: `${f.label} is needed.` };
      continue;
    }
    if (value.length > MAX_VALUE) return { ok: false, error: `${f.label} is too long.` };
    for (const ch of value) {
      const code = ch.codePointAt(0)!;
      if (code < 33 || code > 126) return { ok: false, error: `${f.label} has a space or an odd character in it. Paste it again.` };
    }
    if (f.name === 'baseUrl' && !baseUrlOk(provider.id, value)) {
      return {
        ok: false,
        error: provider.id === 'local' ? 'The base URL must start with http:// or https://.' : 'The base URL must start with https://.',
      };
    }
    out[f.name] = value;
  }
  for (const name of Object.keys(fields)) {
    if (!provider.fields.some((f) => f.name === name)) {
      return { ok: false, error: `${shortLabel(provider.label)} has no field called ${name}.` };
    }
  }
  if (provider.id === 'local' && out.baseUrl && isRemotePlainHttp(out.baseUrl) && (out.key || hasSaved.has('key'))) {
    return { ok: false, error: LOCAL_KEY_OVER_HTTP };
  }
  return { ok: true, fields: out };
}

// ---- the Vun card counter ----

export const VUN_NUDGE_KEY = 'tovrin-vun-nudge';

export interface VunCounter {
  count: number;
  next: number;
}

export const VUN_DEFAULT: VunCounter = { count: 0, next: 3 };

export function readVunCounter(text: string | null): VunCounter {
  if (text === null) return { ...VUN_DEFAULT };
  try {
    const v = JSON.parse(text) as unknown;
    if (typeof v === 'object' && v !== null) {
      const { count, next } = v as Record<string, unknown>;
      if (typeof count === 'number' && Number.isFinite(count) && typeof next === 'number' && Number.isFinite(next)) {
        return { count, next };
      }
    }
  } catch {
    // unreadable: the default
  }
  return { ...VUN_DEFAULT };
}

/** After a prompt: count grows by one; next grows in steps of 3 until it is at least count. */
export function vunPrompted(c: VunCounter): VunCounter {
  const count = c.count + 1;
  let next = c.next;
  while (next < count) next += 3;
  return { count, next };
}

export function vunDismissed(c: VunCounter): VunCounter {
  return { count: c.count, next: c.count + 10 };
}

/** Whether the card shows: OpenRouter known not saved, count above 0 and count equal to next. */
export function vunShows(c: VunCounter, openRouterSaved: boolean | null): boolean {
  return openRouterSaved === false && c.count > 0 && c.count === c.next;
}

// ---- what the provider panel says ----

/** The agent a key provider serves: Codex for OpenAI, Claude Code otherwise. */
export function agentOfProvider(id: string): AgentKindWithKeys {
  return providerById(id).agent;
}

/** The line of a key row. */
export function keyRowText(status: ProviderStatus | null, id: KeyProviderId): string {
  const entry = entryOf(status, id);
  if (entry?.saved) {
    const agent = agentOfProvider(id);
    const runs = activeOf(status, agent) === id ? `, ${AGENT_NAMES[agent]} runs on it` : '';
    return `Connected key ${savedMask(status, id)}${runs}`;
  }
  return `Not set. ${keyProvider(id)!.line}.`;
}

/** The description of "Your subscription" in an agent's group. */
export function subscriptionText(status: ProviderStatus | null, agent: AgentKindWithKeys): string {
  const onSub = activeOf(status, agent) === 'subscription';
  if (onSub && fromShell(status).includes(agent)) return 'Your shell sets an API key, so this agent already uses it. Unset it to use your plan.';
  if (onSub) return 'In use';
  return 'The plan you sign in to with the agent itself.';
}

/** The description of another way to run an agent: "In use" and the saved summary, else its note. */
export function otherWayText(status: ProviderStatus | null, id: string, formOpen: boolean): string {
  const p = providerById(id);
  const parts: string[] = [];
  if (activeOf(status, p.agent) === id) parts.push('In use');
  const summary = savedSummary(p, entryOf(status, id));
  if (summary) parts.push(summary);
  if (parts.length) return parts.join(', ');
  return formOpen ? '' : p.note;
}

/** The providers of an agent that are not key providers. */
export function otherWays(agent: AgentKindWithKeys): Provider[] {
  return PROVIDERS.filter((p) => p.agent === agent && !isKeyProvider(p.id));
}

export function storageWord(status: ProviderStatus | null): string {
  return status?.storage === 'dev-file' ? 'private dev file' : 'system keyring';
}

export const REMOVED_TEXT = 'Removed. The key is gone from this computer.';
