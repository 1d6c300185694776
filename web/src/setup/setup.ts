// The first-run setup's logic: which screen shows for the inputs the home view gathers, which
// actions each screen offers, its timing, and the onboarding record kept in local storage.

import type { HealthReport } from '../agents/health';

export type HealthInput = HealthReport | 'error' | 'unsupported' | null;

export type SetupKind =
  | 'checking'
  | 'none-installed'
  | 'none-signed-in'
  | 'none-working'
  | 'key-refused'
  | 'error'
  | 'offline'
  | 'empty'
  | 'ready'
  | 'key';

export type SetupAction = 'check' | 'key' | 'skip' | 'primary' | 'subscription' | 'starter' | 'close' | 'back';

export const ACTIONS: Record<SetupKind, SetupAction[]> = {
  checking: ['skip'],
  'none-installed': ['check', 'key', 'skip'],
  'none-signed-in': ['check', 'key', 'skip'],
  'none-working': ['check', 'key', 'skip'],
  'key-refused': ['primary', 'subscription', 'skip'],
  error: ['primary', 'skip'],
  offline: ['skip'],
  empty: ['primary'],
  ready: ['primary', 'starter', 'close'],
  key: ['back', 'skip'],
};

export interface SetupInputs {
  health: HealthInput;
  online: boolean;
  providersActive: boolean;
  skipped: boolean;
  acknowledged: boolean;
  keyStep: boolean;
  forced: boolean;
  sawSetup: boolean;
  welcomeOpen: boolean;
  canCreateProject: boolean;
  web: boolean;
}

const isReport = (h: HealthInput): h is HealthReport => typeof h === 'object' && h !== null;
const isReady = (h: HealthInput) => isReport(h) && h.overall === 'ready';

export function setupDone(i: SetupInputs): boolean {
  if (i.web) return i.providersActive || i.skipped;
  if (i.health === 'unsupported' || i.providersActive || i.skipped) return true;
  return isReady(i.health) && (!i.sawSetup || i.acknowledged);
}

/** The screen for these inputs, or null for no setup. "checking" is held back by the caller. */
export function setupState(i: SetupInputs): SetupKind | null {
  const done = setupDone(i);
  if (!done && (i.keyStep || i.web)) return 'key';
  if (!done || i.forced) {
    if (i.health === 'unsupported') return null;
    if (!i.online && !isReady(i.health)) return 'offline';
    if (i.health === 'error') return 'error';
    if (i.health === null) return 'checking';
    if (isReady(i.health)) return 'ready';
    return i.health.overall;
  }
  if (!i.welcomeOpen && !i.canCreateProject) return 'empty';
  return null;
}

/** Screens that count as "seen" for the ready screen's acknowledgement. */
export function countsAsSeen(kind: SetupKind | null): boolean {
  return kind !== null && kind !== 'ready' && kind !== 'empty' && kind !== 'checking';
}

/** Kinds whose footer says "Still" after a manual check that changed nothing. */
export const STILL_KINDS: SetupKind[] = ['error', 'none-installed', 'none-signed-in', 'none-working'];

export const TIMING = {
  /** "checking" shows nothing this long after mount. */
  holdCheckingMs: 2000,
  /** The checking screen's slow note from then on. */
  slowMs: 10_000,
  /** Automatic checks while a screen other than ready or empty shows. */
  pollMs: 4000,
  /** A manual check shows "Checking" at least this long. */
  manualMinMs: 600,
  /** A setup request not handled by a mounted setup this long sends the shell home. */
  requestHomeMs: 300,
  /** Requests are marked handled this long after a screen shows. */
  handledMs: 200,
  /** The starter's `start` leaves the address after this long. */
  starterMs: 6000,
};

/** Whether an automatic check may run now. */
export function autoCheckAllowed(kind: SetupKind | null, visible: boolean, checking: boolean, hostBusy: boolean): boolean {
  return kind !== null && kind !== 'ready' && kind !== 'empty' && visible && !checking && !hostBusy;
}

// ---- the onboarding record ----

export const ONBOARDING_KEY = 'tovrin-onboarding';
export const WELCOMED_KEY = 'tovrin-welcomed';

export type Moment = 'startedAt' | 'signedInAt' | 'agentReadyAt' | 'welcomeAt' | 'firstPromptAt' | 'firstNodeAt';
const MOMENTS: Moment[] = ['startedAt', 'signedInAt', 'agentReadyAt', 'welcomeAt', 'firstPromptAt', 'firstNodeAt'];

export type Onboarding = { v: 1; skipped: boolean; blockedAtPrompt: boolean } & Record<Moment, number | null>;

export function emptyOnboarding(): Onboarding {
  return {
    v: 1,
    startedAt: null,
    signedInAt: null,
    agentReadyAt: null,
    welcomeAt: null,
    firstPromptAt: null,
    firstNodeAt: null,
    skipped: false,
    blockedAtPrompt: false,
  };
}

export function readOnboarding(text: string | null): Onboarding {
  const r = emptyOnboarding();
  if (text === null) return r;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return r;
  }
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return r;
  const o = v as Record<string, unknown>;
  for (const m of MOMENTS) {
    const t = o[m];
    r[m] = typeof t === 'number' && Number.isFinite(t) ? t : null;
  }
  r.skipped = o.skipped === true;
  r.blockedAtPrompt = o.blockedAtPrompt === true;
  return r;
}

/** Sets `startedAt` and the named time when still null; never overwrites. */
export function markMoment(r: Onboarding, moment: Moment, now: number): Onboarding {
  const next = { ...r };
  if (next.startedAt === null) next.startedAt = now;
  if (next[moment] === null) next[moment] = now;
  return next;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function loadOnboarding(): Onboarding {
  try {
    return readOnboarding(storage()?.getItem(ONBOARDING_KEY) ?? null);
  } catch {
    return emptyOnboarding();
  }
}

function saveOnboarding(r: Onboarding): void {
  try {
    storage()?.setItem(ONBOARDING_KEY, JSON.stringify(r));
  } catch {
    // ignored
  }
}

export function mark(moment: Moment, now = Date.now()): void {
  saveOnboarding(markMoment(loadOnboarding(), moment, now));
}

export function setFlag(flag: 'skipped' | 'blockedAtPrompt', value: boolean): void {
  saveOnboarding({ ...loadOnboarding(), [flag]: value });
}

export function setWelcomed(): void {
  try {
    storage()?.setItem(WELCOMED_KEY, '1');
  } catch {
    // ignored
  }
}

// ---- texts ----

export const SETUP_TEXT = {
  checking: 'Looking for Claude Code and Codex on this computer.',
  slow: 'This is taking longer than usual. You can skip for now.',
  installedTitle: 'Tovrin designs with the agent on your computer',
  installedLine: 'It runs Claude Code or Codex on the plan you already pay for. Neither is on this computer yet.',
  terminalHint: 'To open a terminal, press Ctrl, Alt and T. Paste a command there and press Enter.',
  afterClaude: 'Then run claude once in Terminal to sign in.',
  afterCodex: 'Codex needs Node.js from nodejs.org first. Then run codex login in Terminal to sign in.',
  signInLine: 'Open Terminal, paste this, and follow the browser. Tovrin notices when you are signed in.',
  workingTitle: 'Your agent did not answer',
  workingLine: 'Tovrin found an agent but could not get a reply from it.',
  refusedTitle: 'Your key was refused',
  refusedLine: 'Your agent is set to run on an API key, and the provider turned it down.',
  errorTitle: 'Tovrin could not check your agents',
  errorLine: 'This is on our side. Check again, or skip and try a prompt.',
  errorStill: 'Still no answer. This is on our side: skip for now and try a prompt.',
  offline: 'You are offline. Signing in and your agent both need the internet. Tovrin carries on when you are back.',
  emptyTitle: 'Pick a folder to design in',
  emptyLine: 'Tovrin keeps its canvas in a .tovrin folder inside it.',
  readyLine: 'Tovrin designs with it on this computer.',
  keyTitle: 'Run on an API key',
  keyLine: 'Optional. Your subscription stays the default; a key is billed to that account.',
  footer: 'Tovrin checks again every few seconds.',
  footerStill: 'Still not there. Tovrin checks again every few seconds.',
  starterTip: 'Draw three directions for a landing page hero.',
};

export function signInTitle(report: HealthReport): string {
  const out = report.agents.filter((a) => a.state === 'signed-out');
  return out.length > 0 && out.every((a) => a.kind === 'codex') ? 'One step left: sign in to Codex' : 'One step left: sign in to Claude Code';
}

export function readyTitle(report: HealthReport | null): string {
  const first = report?.agents.find((a) => a.state === 'ready');
  return `${first?.name ?? 'Your agent'} is ready.`;
}

export function readyLine(report: HealthReport | null): string {
  const first = report?.agents.find((a) => a.state === 'ready');
  return first?.signedInAs ? `Signed in as ${first.signedInAs}.` : SETUP_TEXT.readyLine;
}

/** The title the dialog is labelled by. */
export function dialogLabel(kind: SetupKind, report: HealthReport | null): string {
  switch (kind) {
    case 'checking':
    case 'offline':
      return 'Setting up';
    case 'none-installed':
      return SETUP_TEXT.installedTitle;
    case 'none-signed-in':
      return report ? signInTitle(report) : 'One step left: sign in to Claude Code';
    case 'none-working':
      return SETUP_TEXT.workingTitle;
    case 'key-refused':
      return SETUP_TEXT.refusedTitle;
    case 'error':
      return SETUP_TEXT.errorTitle;
    case 'empty':
      return SETUP_TEXT.emptyTitle;
    case 'ready':
      return readyTitle(report);
    case 'key':
      return SETUP_TEXT.keyTitle;
  }
}

// ---- the setup's timers ----

/** The timer functions the setup uses; the page's own by default, fake ones in tests. */
export interface SetupClock {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const pageClock: SetupClock = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

/**
 * From mount: the "checking" screen is held back until `holdOver`, the slow note comes with
 * `slow`, and `tick` asks for an automatic check every poll period. Answers the stop function.
 */
export function startSetupTimers(on: { holdOver(): void; slow(): void; tick(): void }, clock: SetupClock = pageClock): () => void {
  const hold = clock.setTimeout(on.holdOver, TIMING.holdCheckingMs);
  const slow = clock.setTimeout(on.slow, TIMING.slowMs);
  const poll = clock.setInterval(on.tick, TIMING.pollMs);
  return () => {
    clock.clearTimeout(hold);
    clock.clearTimeout(slow);
    clock.clearInterval(poll);
  };
}

/** A manual check: done when the check is, but never sooner than `TIMING.manualMinMs`. */
export function manualCheckRun<T>(check: () => Promise<T>, clock: SetupClock = pageClock): Promise<T> {
  const least = new Promise<void>((resolve) => clock.setTimeout(resolve, TIMING.manualMinMs));
  return Promise.all([check(), least]).then(([v]) => v);
}
