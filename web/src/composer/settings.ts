// The composer's choices: the effort ladder, the permission modes and their ceiling, the settings
// kept in session.json under `composer`, references and their MediaRef form, model labels.

import { canonicalJson } from '../canvas/json';
import { limitPermission } from '../canvas/session';
import type { AgentCli, MediaRef, ModelOption } from '../model';

export const EFFORTS = ['low', 'medium', 'high', 'xhigh', 'max', 'ultracode'] as const;
export type Effort = (typeof EFFORTS)[number];

export const EFFORT_INFO: Record<Effort, { label: string; colour: string }> = {
  low: { label: 'Low', colour: '#5b9df5' },
  medium: { label: 'Medium', colour: '#2fb5c4' },
  high: { label: 'High', colour: '#4cc27a' },
  xhigh: { label: 'Extra high', colour: '#e8b62e' },
  max: { label: 'Max', colour: '#f0742a' },
  ultracode: { label: 'Ultracode', colour: '#e5365b' },
};
export const ULTRACODE_TEXT = 'Max effort, plus parallel subagents. Costs more.';

export function effortShort(e: Effort): string {
  return e === 'ultracode' ? `Ultracode. ${ULTRACODE_TEXT}` : `Effort: ${EFFORT_INFO[e].label}`;
}

export function readEffort(e: unknown): Effort {
  return typeof e === 'string' && (EFFORTS as readonly string[]).includes(e) ? (e as Effort) : 'medium';
}

export const PERMISSIONS = ['plan', 'acceptEdits', 'bypassPermissions'] as const;
export type PermissionMode = (typeof PERMISSIONS)[number];

export const PERMISSION_INFO: Record<PermissionMode, { label: string; description: string }> = {
  plan: { label: 'Plan only', description: 'Plan only: the agent reads and proposes, and changes nothing' },
  acceptEdits: { label: 'Accept edits', description: 'Accept edits: the agent edits files in this project without asking' },
  bypassPermissions: { label: 'Full auto', description: 'Full auto: the agent edits and runs commands without asking' },
};

export type AgentKind = 'claude' | 'codex' | 'gemini';
export type StateWord = 'idle' | 'thinking' | 'writing' | 'needs-you';
export const STATE_LABELS: Record<StateWord, string> = {
  idle: 'Idle',
  thinking: 'Thinking',
  writing: 'Writing',
  'needs-you': 'Needs you',
};

/** The `composer` value of session.json; every field optional when read. */
export interface ComposerSettings {
  folders?: string[];
  skills?: string[];
  refs?: MediaRef[];
  flow?: 'directions' | 'direct';
  model?: string;
  effort?: Effort;
  subagents?: number;
  agent?: AgentKind;
  permission?: PermissionMode;
  state?: StateWord;
  attachments?: string[];
}

export interface ComposerReference {
  id: string;
  kind: 'image' | 'video' | 'link';
  thumb?: string;
  name?: string;
  path?: string;
  url?: string;
  host?: string;
  title?: string;
  duration?: string;
  state: 'studying' | 'ready';
}

/** The composer's own values, every field present. */
export interface ComposerValues {
  folders: string[];
  skills: string[];
  refs: ComposerReference[];
  flow: 'directions' | 'direct';
  model: string;
  effort: Effort;
  agent: AgentKind;
  permission: PermissionMode;
  attachments: string[];
}

export const MAX_ATTACHMENTS = 6;

let refCounter = 0;
export function newRefId(): string {
  refCounter += 1;
  return `ref${refCounter}${Math.random().toString(36).slice(2, 6).padEnd(4, '0')}`;
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const agentOf = (v: unknown): AgentKind => (v === 'codex' || v === 'gemini' || v === 'claude' ? v : 'claude');

export function hostOf(url: string): string | undefined {
  try {
    return new URL(url).hostname.replace(/^www\./, '');
  } catch {
    return undefined;
  }
}

/** A stored reference as the composer holds it (a new id, ready). */
export function fromMediaRef(m: MediaRef): ComposerReference {
  const kind = m.kind === 'image' || m.kind === 'video' ? m.kind : 'link';
  const host = m.url ? hostOf(m.url) : undefined;
  return {
    id: newRefId(),
    kind,
    state: 'ready',
    ...(m.url ? { url: m.url } : {}),
    ...(m.path ? { path: m.path } : {}),
    ...(m.note ? { title: m.note } : {}),
    ...(host ? { host } : {}),
    ...(kind === 'image' && m.url ? { thumb: m.url } : {}),
  };
}

/** A reference as it is sent and stored. */
export function toMediaRef(r: ComposerReference): MediaRef {
  if (r.kind === 'link') return { kind: 'link', ...(r.url ? { url: r.url } : {}) };
  const note = r.name && !r.path ? `dropped file ${r.name}` : undefined;
  return {
    kind: r.kind,
    ...(r.path ? { path: r.path } : {}),
    ...(r.url ? { url: r.url } : {}),
    ...(note ? { note } : {}),
  };
}

function readRefs(v: unknown): ComposerReference[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((m): m is MediaRef => !!m && typeof m === 'object' && typeof (m as MediaRef).kind === 'string')
    .map(fromMediaRef);
}

const readFlow = (v: unknown): 'directions' | 'direct' => (v === 'direct' ? 'direct' : 'directions');
const readModel = (v: unknown) => (typeof v === 'string' && v !== '' ? v : 'opus');
const attachmentsOf = (v: unknown) => strings(v).slice(-MAX_ATTACHMENTS);

/**
 * The values at start. The permission mode is the stored one only when it ranks at or below
 * "acceptEdits": full auto is never restored from a file.
 */
export function initialValues(s: ComposerSettings | null | undefined): ComposerValues {
  return readValues((s ?? {}) as Record<string, unknown>, 'acceptEdits');
}

/**
 * Settings that arrived from the session file over the current values: everything is taken but
 * the permission mode, which may only go down (an agent can lower it, never raise it).
 */
export function receiveSettings(current: ComposerValues, s: ComposerSettings): ComposerValues {
  return readValues(s as Record<string, unknown>, current.permission);
}

/** Stored settings read as values, the permission mode kept at or below `ceiling`. */
function readValues(v: Record<string, unknown>, ceiling: string): ComposerValues {
  return {
    folders: strings(v.folders),
    skills: strings(v.skills),
    refs: readRefs(v.refs),
    flow: readFlow(v.flow),
    model: readModel(v.model),
    effort: readEffort(v.effort ?? 'medium'),
    agent: agentOf(v.agent),
    permission: limitPermission(v.permission, ceiling) as PermissionMode,
    attachments: attachmentsOf(v.attachments),
  };
}

/** The record reported to the owner (and written into session.json). */
export function settingsRecord(values: ComposerValues, extra: { subagents: number; state: StateWord }): ComposerSettings {
  return {
    folders: values.folders,
    skills: values.skills,
    refs: values.refs.map(toMediaRef),
    flow: values.flow,
    model: values.model,
    effort: values.effort,
    subagents: extra.subagents,
    agent: values.agent,
    permission: values.permission,
    state: extra.state,
    attachments: values.attachments,
  };
}

export const sameSettings = (a: unknown, b: unknown) => canonicalJson(a) === canonicalJson(b);

/** Toggles a node among the attachments (`add` never removes), keeping the last six. */
export function toggleAttachment(list: readonly string[], id: string, add = false): string[] {
  if (list.includes(id)) return add ? list.slice() : list.filter((x) => x !== id);
  return [...list, id].slice(-MAX_ATTACHMENTS);
}

/** The agents of the model menu: Claude and Codex with models, or Claude alone with a fallback. */
export function menuAgents(agents: readonly AgentCli[], current: AgentKind): Array<{ kind: AgentKind; models: Array<ModelOption & { efforts?: string[] }> }> {
  const listed = agents.filter((a) => (a.kind === 'claude' || a.kind === 'codex') && a.models.length > 0);
  if (listed.length > 0) return listed.map((a) => ({ kind: a.kind, models: a.models }));
  const mine = agents.find((a) => a.kind === current)?.models ?? [];
  return [{ kind: 'claude', models: mine.length > 0 ? mine : [{ id: 'opus', label: 'Opus 5.5' }] }];
}

export function modelsOf(agents: readonly AgentCli[], agent: AgentKind): Array<ModelOption & { efforts?: string[] }> {
  return agents.find((a) => a.kind === agent)?.models ?? [];
}

export function modelLabel(models: readonly ModelOption[], id: string): string {
  return models.find((m) => m.id === id)?.label ?? models[0]?.label ?? 'Opus 5.5';
}

/** The highest effort a model allows: the last rung whose name ("ultracode" read as "max") it lists. */
export function topEffort(model: { efforts?: string[] } | undefined): Effort {
  if (!model?.efforts || model.efforts.length === 0) return 'ultracode';
  let top: Effort | null = null;
  for (const e of EFFORTS) if (model.efforts.includes(e === 'ultracode' ? 'max' : e)) top = e;
  return top ?? 'ultracode';
}

/** "flow-directions" shows "Flow directions skill". */
export function skillLabel(id: string): string {
  const s = `${id.replace(/-/g, ' ')} skill`;
  return s.charAt(0).toUpperCase() + s.slice(1);
}

const IMAGE_URL = /\.(png|jpe?g|gif|webp|avif)(\?|$)/i;
const VIDEO_NAME = /\.(mp4|mov|webm|m4v)$/i;

/** A link's title as the composer shows it. */
export function linkTitle(text: string): { host: string; title: string } {
  let u: URL;
  try {
    u = new URL(text);
  } catch {
    return { host: text, title: text };
  }
  const host = u.hostname.replace(/^www\./, '');
  const segs = u.pathname.split('/').filter(Boolean);
  if (host === 'youtube.com' || host === 'm.youtube.com' || host === 'youtu.be') return { host, title: 'YouTube video' };
  if (host === 'x.com' || host === 'twitter.com' || host === 'mobile.twitter.com')
    return { host, title: segs[0] ? `Post by @${segs[0]}` : 'Post on X' };
  if (host === 'vimeo.com' || host === 'player.vimeo.com') return { host, title: 'Vimeo video' };
  const last = segs[segs.length - 1];
  if (!last) return { host, title: host };
  let decoded = last;
  try {
    decoded = decodeURIComponent(last);
  } catch {
    // keep it as written
  }
  return { host, title: decoded.replace(/[-_]+/g, ' ').replace(/\.[A-Za-z0-9]+$/, '') || host };
}

/** The references a text of links makes: every whole http(s) URL among its words. */
export function linkReferences(text: string): ComposerReference[] {
  const out: ComposerReference[] = [];
  for (const piece of text.split(/\s+/)) {
    const t = piece.trim();
    if (!/^https?:\/\/\S+$/i.test(t)) continue;
    try {
      new URL(t);
    } catch {
      continue;
    }
    const { host, title } = linkTitle(t);
    if (IMAGE_URL.test(new URL(t).pathname + (new URL(t).search ? '?' : ''))) {
      out.push({ id: newRefId(), kind: 'image', url: t, thumb: t, host, title, state: 'ready' });
    } else {
      out.push({ id: newRefId(), kind: 'link', url: t, host, title, state: 'studying' });
    }
  }
  return out;
}

/** True when a pasted text is one URL alone. */
export function isSingleUrl(text: string): boolean {
  const t = text.trim();
  return /^https?:\/\/\S+$/i.test(t) && linkReferences(t).length === 1;
}

/** The kind of reference a file makes, or null for other files. */
export function fileKind(file: { type: string; name: string }): 'image' | 'video' | null {
  if (file.type.startsWith('image/')) return 'image';
  if (file.type.startsWith('video/') || VIDEO_NAME.test(file.name)) return 'video';
  return null;
}

/** "m:ss" for a positive finite length in seconds. */
export function videoDuration(seconds: number): string | undefined {
  if (!Number.isFinite(seconds) || seconds <= 0) return undefined;
  const s = Math.round(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** Skill names typed as "/name " in the text. */
export function typedSkills(text: string): string[] {
  const out: string[] = [];
  for (const m of text.matchAll(/(^|\s)\/([A-Za-z0-9][A-Za-z0-9-]*)(?=\s)/g)) {
    const name = m[2]!.toLowerCase();
    if (!out.includes(name)) out.push(name);
  }
  return out;
}

/** The text without a skill's "/name" token and one whitespace after it. */
export function removeSkillToken(text: string, id: string): string {
  const esc = id.replace(/[.*+?^${}()|[\]\\-]/g, '\\$&');
  return text.replace(new RegExp(`(^|\\s)\\/${esc}(\\s|$)`, 'i'), (_m, before: string) => before);
}
