import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HealthReport, OverallState } from '../agents/health';
import {
  ACTIONS,
  autoCheckAllowed,
  dialogLabel,
  markMoment,
  readOnboarding,
  readyLine,
  readyTitle,
  manualCheckRun,
  setupState,
  signInTitle,
  startSetupTimers,
  type SetupInputs,
} from './setup';

const report = (overall: OverallState, agents: HealthReport['agents'] = []): HealthReport => ({
  checkedAt: 't',
  overall,
  message: { line: '' },
  agents,
  usable: [],
});
const base: SetupInputs = {
  health: null,
  online: true,
  providersActive: false,
  skipped: false,
  acknowledged: false,
  keyStep: false,
  forced: false,
  sawSetup: false,
  welcomeOpen: true,
  canCreateProject: true,
  web: false,
};

describe('setup state', () => {
  it.each<[string, Partial<SetupInputs>, string | null]>([
    ['first check running', {}, 'checking'],
    ['no agentHealth', { health: 'unsupported' }, null],
    ['no agentHealth, no projects, cannot create', { health: 'unsupported', welcomeOpen: false, canCreateProject: false }, 'empty'],
    ['check failed', { health: 'error' }, 'error'],
    ['nothing installed', { health: report('none-installed') }, 'none-installed'],
    ['signed out', { health: report('none-signed-in') }, 'none-signed-in'],
    ['not working', { health: report('none-working') }, 'none-working'],
    ['key refused', { health: report('key-refused') }, 'key-refused'],
    ['ready on first launch', { health: report('ready') }, null],
    ['ready after another screen', { health: report('ready'), sawSetup: true }, 'ready'],
    ['ready and acknowledged', { health: report('ready'), sawSetup: true, acknowledged: true }, null],
    ['ready, forced', { health: report('ready'), forced: true }, 'ready'],
    ['offline while signed out', { health: report('none-signed-in'), online: false }, 'offline'],
    ['offline with a ready report', { health: report('ready'), online: false, sawSetup: true }, 'ready'],
    ['offline while checking', { online: false }, 'offline'],
    ['key step', { health: report('none-installed'), keyStep: true }, 'key'],
    ['skipped', { health: report('none-installed'), skipped: true }, null],
    ['skipped, then forced', { health: report('none-installed'), skipped: true, forced: true }, 'none-installed'],
    ['a provider is active', { health: report('none-signed-in'), providersActive: true }, null],
    ['web host', { web: true }, 'key'],
    ['web host with a provider', { web: true, providersActive: true }, null],
  ])('%s', (_name, inputs, kind) => {
    expect(setupState({ ...base, ...inputs })).toBe(kind);
  });

  it('offers each screen its actions', () => {
    expect(ACTIONS['none-signed-in']).toEqual(['check', 'key', 'skip']);
    expect(ACTIONS['key-refused']).toEqual(['primary', 'subscription', 'skip']);
    expect(ACTIONS.ready).toEqual(['primary', 'starter', 'close']);
    expect(ACTIONS.empty).toEqual(['primary']);
    expect(ACTIONS.key).toEqual(['back', 'skip']);
  });

  it.each<[string | null, boolean, boolean, boolean, boolean]>([
    ['none-signed-in', true, false, false, true],
    ['none-signed-in', false, false, false, false],
    ['none-signed-in', true, true, false, false],
    ['none-signed-in', true, false, true, false],
    ['ready', true, false, false, false],
    ['empty', true, false, false, false],
    [null, true, false, false, false],
    ['checking', true, false, false, true],
  ])('automatic check on %s (visible %s, checking %s, busy %s): %s', (kind, visible, checking, busy, allowed) => {
    expect(autoCheckAllowed(kind as never, visible, checking, busy)).toBe(allowed);
  });
});

describe('texts', () => {
  const claude = { kind: 'claude' as const, name: 'Claude Code', state: 'signed-out' as const };
  const codex = { kind: 'codex' as const, name: 'Codex', state: 'signed-out' as const };
  it('names the agent to sign in to', () => {
    expect(signInTitle(report('none-signed-in', [claude, codex]))).toBe('One step left: sign in to Claude Code');
    expect(signInTitle(report('none-signed-in', [{ ...claude, state: 'missing' }, codex]))).toBe('One step left: sign in to Codex');
  });

  it('says which agent is ready and as whom', () => {
    const r = report('ready', [{ ...claude, state: 'missing' }, { ...codex, state: 'ready', signedInAs: 'ChatGPT' }]);
    expect(readyTitle(r)).toBe('Codex is ready.');
    expect(readyLine(r)).toBe('Signed in as ChatGPT.');
    expect(readyTitle(null)).toBe('Your agent is ready.');
    expect(readyLine(report('ready', [{ ...claude, state: 'ready' }]))).toBe('Tovrin designs with it on this computer.');
    expect(dialogLabel('checking', null)).toBe('Setting up');
    expect(dialogLabel('offline', null)).toBe('Setting up');
  });
});

describe('onboarding record', () => {
  it.each([
    [null, {}],
    ['not json', {}],
    ['[1]', {}],
    ['{"startedAt":"yesterday","welcomeAt":5,"skipped":true,"blockedAtPrompt":"yes"}', { startedAt: null, welcomeAt: 5, skipped: true, blockedAtPrompt: false }],
    ['{"signedInAt":1e400}', { signedInAt: null }],
  ])('reads %j', (text, fields) => {
    expect(readOnboarding(text)).toMatchObject({ v: 1, startedAt: null, skipped: false, blockedAtPrompt: false, ...fields });
  });

  it('marks a moment once and starts the record', () => {
    const r = markMoment(readOnboarding(null), 'signedInAt', 100);
    expect(r).toMatchObject({ startedAt: 100, signedInAt: 100 });
    const again = markMoment(markMoment(r, 'signedInAt', 200), 'agentReadyAt', 300);
    expect(again).toMatchObject({ startedAt: 100, signedInAt: 100, agentReadyAt: 300 });
  });
});

describe('the setup timers', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('holds "checking" back 2000 ms, adds the slow note at 10 s and asks for a check every 4000 ms until stopped', () => {
    vi.useFakeTimers();
    const seen: string[] = [];
    const stop = startSetupTimers({
      holdOver: () => seen.push(`hold ${Date.now()}`),
      slow: () => seen.push(`slow ${Date.now()}`),
      tick: () => seen.push(`tick ${Date.now()}`),
    });
    const start = Date.now();
    const at = (s: string) => s.replace(/\d+$/, (n) => String(Number(n) - start));
    vi.advanceTimersByTime(1999);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen.map(at)).toEqual(['hold 2000']);
    vi.advanceTimersByTime(10_000);
    expect(seen.map(at)).toEqual(['hold 2000', 'tick 4000', 'tick 8000', 'slow 10000', 'tick 12000']);
    stop();
    vi.advanceTimersByTime(20_000);
    expect(seen).toHaveLength(5);
  });

  it.each([
    ['a quick check still shows "Checking" for 600 ms', 100, 600],
    ['a slow check takes as long as it takes', 900, 900],
    ['a check of exactly 600 ms', 600, 600],
  ])('%s', async (_what, checkMs, doneAt) => {
    vi.useFakeTimers();
    const start = Date.now();
    let done = -1;
    void manualCheckRun(() => new Promise<string>((r) => setTimeout(() => r('ok'), checkMs))).then((v) => {
      expect(v).toBe('ok');
      done = Date.now() - start;
    });
    await vi.advanceTimersByTimeAsync(doneAt - 1);
    expect(done).toBe(-1);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(doneAt);
  });
});
