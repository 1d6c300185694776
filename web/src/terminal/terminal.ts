// What the terminal views show, worked out from the records: the status label, the short
// working folder, the approval card's texts, the drawer's height and the emulator settings.

import { readKey, writeKey } from '../lib/storage';

export interface TerminalMetaView {
  status?: unknown;
  exitCode?: unknown;
  signal?: unknown;
  cwd?: unknown;
  command?: unknown;
}

export interface TerminalApproval {
  id: string;
  terminal: string;
  kind: 'open' | 'send';
  text: string;
  by: string;
  destructive: boolean;
  reasons: string[];
  at?: string;
  expiresAt?: string;
}

export type Tone = 'wait' | 'run' | 'ok' | 'bad';

export function statusLabel(meta: TerminalMetaView): { text: string; tone: Tone } {
  if (meta.status === 'pending') return { text: 'Waiting for you', tone: 'wait' };
  if (meta.status === 'running') return { text: 'Running', tone: 'run' };
  if (meta.exitCode === 0) return { text: 'Exited 0', tone: 'ok' };
  if (typeof meta.exitCode === 'number') return { text: `Exited ${meta.exitCode}`, tone: 'bad' };
  if (meta.signal === 'host-lost') return { text: 'Ended (host restarted)', tone: 'bad' };
  if (typeof meta.signal === 'string' && meta.signal) return { text: `Ended (${meta.signal})`, tone: 'bad' };
  return { text: 'Ended', tone: 'bad' };
}

export const TONE_COLOURS: Record<Tone, string> = {
  wait: '#e0c47a',
  run: '#8fd0a3',
  ok: 'var(--c-ink-3)',
  bad: '#f08a73',
};

/** The working folder as the bar shows it: relative to the project, else at most three segments. */
export function shortCwd(cwd: string, root: string): string {
  const r = root.replace(/\/+$/, '');
  if (cwd === r || cwd === r + '/') return './';
  if (r && cwd.startsWith(r + '/')) return './' + cwd.slice(r.length + 1).replace(/\/+$/, '');
  const parts = cwd.split('/').filter(Boolean);
  if (parts.length <= 3) return cwd;
  return '…/' + parts.slice(-3).join('/');
}

/** "Agent codex wants to run" */
export function approvalQuestion(a: Pick<TerminalApproval, 'by' | 'kind'>): string {
  const by = a.by.startsWith('agent ') ? 'Agent ' + a.by.slice(6) : a.by;
  return `${by} wants to ${a.kind === 'open' ? 'run' : 'type'}`;
}

/** The "Asks every time" line of a destructive request, else null. */
export function destructiveLine(a: Pick<TerminalApproval, 'destructive' | 'reasons'>): string | null {
  if (!a.destructive) return null;
  return `Asks every time: ${a.reasons.join('; ')}.`;
}

/** "Allow in this terminal" is offered only for typing that is not destructive. */
export function offersTerminalScope(a: Pick<TerminalApproval, 'kind' | 'destructive'>): boolean {
  return a.kind === 'send' && !a.destructive;
}

/** A terminal approval from an event or list entry; null when it is not one. */
export function asApproval(v: unknown): TerminalApproval | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (typeof o.id !== 'string' || typeof o.terminal !== 'string') return null;
  if (o.kind !== 'open' && o.kind !== 'send') return null;
  return {
    id: o.id,
    terminal: o.terminal,
    kind: o.kind,
    text: typeof o.text === 'string' ? o.text : '',
    by: typeof o.by === 'string' ? o.by : 'agent',
    destructive: o.destructive === true,
    reasons: Array.isArray(o.reasons) ? o.reasons.filter((x): x is string => typeof x === 'string') : [],
    ...(typeof o.at === 'string' ? { at: o.at } : {}),
    ...(typeof o.expiresAt === 'string' ? { expiresAt: o.expiresAt } : {}),
  };
}

/** The list after an "approval" for this terminal: the card with the same id replaced, last. */
export function withApproval(list: TerminalApproval[], a: TerminalApproval): TerminalApproval[] {
  return [...list.filter((x) => x.id !== a.id), a];
}

// ---- the drawer ----

export const DRAWER_KEY = 'tovrin.code.drawer.h';
export const DRAWER_MIN = 140;
export const DRAWER_DEFAULT = 260;

export function parseDrawerHeight(text: string | null): number {
  if (text === null) return DRAWER_DEFAULT;
  const n = Number(text.trim());
  return text.trim() !== '' && Number.isFinite(n) && n >= DRAWER_MIN ? n : DRAWER_DEFAULT;
}

export function readDrawerHeight(): number {
  return parseDrawerHeight(readKey(DRAWER_KEY));
}

export function storeDrawerHeight(h: number): void {
  writeKey(DRAWER_KEY, String(Math.round(h)));
}

/** The height while dragging the grip: the start height plus how far the pointer moved up. */
export function dragHeight(startHeight: number, startY: number, y: number, windowHeight: number): number {
  const want = startHeight + (startY - y);
  const max = Math.max(DRAWER_MIN, windowHeight * 0.75);
  return Math.min(max, Math.max(DRAWER_MIN, want));
}

/** "Terminal", then "Terminal N" with N the number of terminals plus one. */
export function drawerTitle(count: number): string {
  return count === 0 ? 'Terminal' : `Terminal ${count + 1}`;
}

// ---- emulator settings ----

export const NODE_THEME = {
  background: '#121212',
  foreground: '#d9d9d6',
  cursor: '#d9d9d6',
  cursorAccent: '#121212',
  selectionBackground: 'rgba(91, 157, 255, .35)',
  black: '#2b2b2b',
  brightBlack: '#6b6b6b',
  red: '#e2725b',
  brightRed: '#f08a73',
  green: '#8fd0a3',
  brightGreen: '#a6e3b8',
  yellow: '#e0c47a',
  brightYellow: '#f0d68e',
  blue: '#8fb4ff',
  brightBlue: '#a9c6ff',
  magenta: '#c9a1e8',
  brightMagenta: '#dbb8f2',
  cyan: '#8fd6d0',
  brightCyan: '#a6e8e2',
  white: '#d9d9d6',
  brightWhite: '#ffffff',
};

export function drawerTheme(dark: boolean) {
  return dark
    ? { background: '#1e1e1e', foreground: '#d9d9d6', cursor: '#d9d9d6', cursorAccent: '#1e1e1e', selectionBackground: 'rgba(91, 157, 255, .35)' }
    : { background: '#ffffff', foreground: '#1b1b1b', cursor: '#1b1b1b', cursorAccent: '#ffffff', selectionBackground: 'rgba(91, 157, 255, .28)' };
}

export const NODE_SETTINGS = {
  fontFamily: 'ui-monospace, SFMono-Regular, SF Mono, Menlo, Consolas, monospace',
  fontSize: 12,
  lineHeight: 1.25,
  cursorBlink: false,
  scrollback: 5000,
  allowProposedApi: false,
};

export const DRAWER_SETTINGS = {
  fontFamily: 'Geist Mono, ui-monospace, monospace',
  fontSize: 12.5,
  lineHeight: 1.25,
  cursorBlink: true,
  scrollback: 5000,
  allowProposedApi: true,
};
