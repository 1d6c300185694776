// The first-run setup: a full-window dialog over Home that walks the person from "no agent
// found" to "ready", checking again by itself, then opens the welcome project.

import { useCallback, useEffect, useRef, useState } from 'react';
import { CopyButton } from '../agents/ConnectPanel';
import { ProviderPanel } from '../agents/ProviderPanel';
import { SetupPromptDialog } from '../agents/SetupPromptDialog';
import type { HealthEntry, HealthReport } from '../agents/health';
import { activeOf } from '../agents/providers';
import { AgentMark } from '../ui/marks';
import type { Host } from '../host/types';
import { openOrCreateWelcome } from '../lessons/template';
import { markHandled, mountSetup, releaseFirstPrompt, waitForRelease } from './requests';
import {
  ACTIONS,
  autoCheckAllowed,
  countsAsSeen,
  dialogLabel,
  loadOnboarding,
  mark,
  readyLine,
  readyTitle,
  setFlag,
  setupState,
  startSetupTimers,
  manualCheckRun,
  setWelcomed,
  SETUP_TEXT,
  signInTitle,
  STILL_KINDS,
  TIMING,
  type HealthInput,
  type SetupAction,
  type SetupKind,
} from './setup';
import './Setup.css';

export const WELCOME_NAME = 'Welcome to Tovrin';

// ---- the health loader of the home view ----

export interface HealthLoad {
  health: HealthInput;
  recheck(): Promise<void>;
  busy: boolean;
}

/** Runs the health check (without MCP listings) at mount and on every recheck. */
export function useHealthLoader(host: Host): HealthLoad {
  const [health, setHealth] = useState<HealthInput>(host.agents.agentHealth ? null : 'unsupported');
  const [busy, setBusy] = useState(false);
  const live = useRef(true);
  const recheck = useCallback(async () => {
    if (!host.agents.agentHealth) return;
    setBusy(true);
    try {
      const r = await host.agents.agentHealth({ mcp: false });
      if (live.current) setHealth(r);
    } catch {
      if (live.current) setHealth('error');
    } finally {
      if (live.current) setBusy(false);
    }
  }, [host]);
  useEffect(() => {
    live.current = true;
    void recheck();
    return () => {
      live.current = false;
    };
  }, [recheck]);
  return { health, recheck, busy };
}

/**
 * The wait the home view runs before it creates the welcome project on a first run: done at once
 * when released, without agentHealth, after a skip, with a provider active, or when the agent is
 * ready; otherwise until the setup releases it.
 */
export async function firstPromptWait(host: Host): Promise<void> {
  if (!host.agents.agentHealth || loadOnboarding().skipped) return;
  const status = await host.agents.providers?.().catch(() => null);
  if (status && (activeOf(status, 'claude') !== 'subscription' || activeOf(status, 'codex') !== 'subscription')) return;
  const ready = await host.agents.agentHealth({ mcp: false }).then(
    (r) => r.overall === 'ready',
    () => false,
  );
  if (ready) return;
  await waitForRelease();
}

// ---- the setup ----

export interface SetupProps {
  host: Host;
  load: HealthLoad;
  /** Shows a project (after the host opened it). */
  onOpen(root: string, name: string): void;
  /** Finds or creates the welcome project; by default the lessons' open-or-create. */
  welcome?: () => Promise<{ root: string; name: string } | null>;
}

const ROW_STATUS: Partial<Record<SetupKind, string>> = { 'none-installed': 'Not installed', 'none-signed-in': 'Not signed in' };

export function Setup({ host, load, onOpen, welcome }: SetupProps) {
  const { health } = load;
  const [online, setOnline] = useState(() => (typeof navigator === 'undefined' ? true : navigator.onLine));
  const [providersActive, setProvidersActive] = useState(false);
  const [skipped, setSkipped] = useState(() => loadOnboarding().skipped);
  const [acknowledged, setAcknowledged] = useState(false);
  const [keyStep, setKeyStep] = useState(false);
  const [forced, setForced] = useState(false);
  const [sawSetup, setSawSetup] = useState(false);
  const [welcomeOpen, setWelcomeOpen] = useState(true);
  const [hold, setHold] = useState(true);
  const [slow, setSlow] = useState(false);
  const [manual, setManual] = useState(false);
  const [still, setStill] = useState(false);
  const [promptOpen, setPromptOpen] = useState(false);
  const checking = useRef(false);
  const opening = useRef(false);
  const dialog = useRef<HTMLDivElement>(null);
  const live = useRef(true);

  const report = typeof health === 'object' && health !== null ? (health as HealthReport) : null;
  const kind = setupState({
    health,
    online,
    providersActive: providersActive && report?.overall !== 'key-refused',
    skipped,
    acknowledged,
    keyStep,
    forced,
    sawSetup,
    welcomeOpen,
    canCreateProject: !!host.projects.createProject,
    web: host.kind === 'cloud',
  });
  const shown: SetupKind | null = kind === 'checking' && hold ? null : kind;

  const readSide = useCallback(() => {
    host.agents.providers?.().then(
      (s) => live.current && setProvidersActive(activeOf(s, 'claude') !== 'subscription' || activeOf(s, 'codex') !== 'subscription'),
      () => live.current && setProvidersActive(false),
    );
    host.projects.recentProjects().then(
      (list) => live.current && setWelcomeOpen(list.length > 0),
      () => live.current && setWelcomeOpen(true),
    );
  }, [host]);

  const check = useCallback(async () => {
    checking.current = true;
    readSide();
    try {
      await load.recheck();
    } finally {
      checking.current = false;
    }
  }, [load, readSide]);

  const kindRef = useRef(shown);
  kindRef.current = shown;

  const manualCheck = useCallback(async () => {
    const before = kindRef.current;
    setManual(true);
    setStill(false);
    await manualCheckRun(check);
    if (!live.current) return;
    setManual(false);
    setStill(true);
    stillFrom.current = before;
  }, [check]);
  const stillFrom = useRef<SetupKind | null>(null);

  // Mount: the onboarding record, the timers and the setup requests.
  useEffect(() => {
    live.current = true;
    mark('signedInAt');
    readSide();
    const stopTimers = startSetupTimers({ holdOver: () => setHold(false), slow: () => setSlow(true), tick: () => autoRef.current() });
    const act = () => {
      setForced(true);
      setSkipped(false);
      setAcknowledged(false);
      setKeyStep(false);
      setFlag('skipped', false);
      void check();
    };
    const m = mountSetup(act);
    if (m.pending) act();
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener('online', up);
    window.addEventListener('offline', down);
    return () => {
      live.current = false;
      stopTimers();
      m.unmount();
      window.removeEventListener('online', up);
      window.removeEventListener('offline', down);
    };
    // Once per mount.
  }, []);

  // The still text holds while the state is what it was when the manual check started.
  useEffect(() => {
    if (still && shown !== stillFrom.current) setStill(false);
  }, [shown, still]);

  useEffect(() => {
    if (report?.overall === 'ready') mark('agentReadyAt');
  }, [report?.overall]);

  // Done (no setup left to show, not merely the held-back check): the first prompt may go.
  useEffect(() => {
    if (kind === null || kind === 'empty') releaseFirstPrompt();
  }, [kind]);

  // Each new screen: seen, focused, and the requests so far handled.
  useEffect(() => {
    if (countsAsSeen(shown)) setSawSetup(true);
    if (shown === null) return;
    dialog.current?.focus();
    const t = setTimeout(markHandled, TIMING.handledMs);
    return () => clearTimeout(t);
  }, [shown]);

  // Automatic checks: on every tick of the setup's timers, on focus and when back online.
  const autoRef = useRef<() => void>(() => {});
  autoRef.current = () => {
    const visible = typeof document === 'undefined' || document.visibilityState === 'visible';
    if (autoCheckAllowed(kindRef.current, visible, checking.current, load.busy)) void check();
  };
  useEffect(() => {
    const auto = () => autoRef.current();
    window.addEventListener('focus', auto);
    window.addEventListener('online', auto);
    return () => {
      window.removeEventListener('focus', auto);
      window.removeEventListener('online', auto);
    };
  }, []);

  const openWelcome = async (starter: boolean) => {
    if (opening.current) return;
    opening.current = true;
    try {
      const project = await (welcome ?? (() => openOrCreateWelcome(host)))();
      if (project) {
        setWelcomed();
        mark('welcomeAt');
        if (starter) {
          const url = new URL(location.href);
          url.searchParams.set('start', 'l2-frame');
          history.replaceState(history.state, '', url);
          setTimeout(() => {
            const now = new URL(location.href);
            if (now.searchParams.get('start') === 'l2-frame') {
              now.searchParams.delete('start');
              history.replaceState(history.state, '', now);
            }
          }, TIMING.starterMs);
        }
        await host.projects.openProject?.(project.root).catch(() => {});
        onOpen(project.root, project.name);
      }
    } catch {
      // a failed open leaves the setup as it was
    } finally {
      opening.current = false;
      if (live.current) {
        setForced(false);
        setAcknowledged(true);
      }
      releaseFirstPrompt();
    }
  };

  const run = (action: SetupAction) => {
    switch (action) {
      case 'check':
        void manualCheck();
        break;
      case 'key':
        setKeyStep(true);
        break;
      case 'back':
        setKeyStep(false);
        break;
      case 'skip':
        if (shown !== 'checking') setFlag('skipped', true);
        setSkipped(true);
        setForced(false);
        setKeyStep(false);
        releaseFirstPrompt();
        break;
      case 'close':
        setForced(false);
        setAcknowledged(true);
        releaseFirstPrompt();
        break;
      case 'subscription': {
        const refused = report?.agents.filter((a) => a.state === 'key-refused') ?? [];
        void Promise.all(refused.map((a) => host.agents.useProvider?.(a.kind, 'subscription').catch(() => {}))).then(() => check());
        break;
      }
      case 'starter':
        void openWelcome(true);
        break;
      case 'primary':
        if (shown === 'key-refused') setKeyStep(true);
        else if (shown === 'error') void manualCheck();
        else if (shown === 'ready') void openWelcome(false);
        else if (shown === 'empty') {
          void host.projects.pickProject().then(
            async (p) => {
              if (!p) return;
              await host.projects.openProject?.(p.root).catch(() => {});
              onOpen(p.root, p.name);
            },
            () => {},
          );
        }
        break;
    }
  };

  if (shown === null) return null;
  const allowed = ACTIONS[shown];
  const can = (a: SetupAction) => allowed.includes(a);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (promptOpen) return;
    if (e.key === 'Escape') {
      if (shown === 'key') run('back');
      else if (shown === 'ready' && forced) run('close');
      return;
    }
    if (e.key !== 'Tab' || !dialog.current) return;
    const items = Array.from(dialog.current.querySelectorAll<HTMLElement>('button:not(:disabled), input:not(:disabled), summary, a[href]')).filter(
      (el) => el.offsetParent !== null,
    );
    e.preventDefault();
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at + 1 >= items.length ? 0 : at + 1;
    items[next]!.focus();
  };

  const agentRows = (agents: HealthEntry[], status: (a: HealthEntry) => string) => (
    <ul className="su-agents">
      {agents.map((a) => (
        <li key={a.kind} className="su-agent" data-testid="setup-agent" data-agent={a.kind}>
          <AgentMark by={a.kind} size={20} />
          <div className="su-agent-main">
            <span className="su-agent-name">{a.name}</span>
            <span className="su-agent-status">{status(a)}</span>
            {a.message?.command ? <CopyButton text={a.message.command} label={a.message.command} testId="setup-copy" /> : null}
            {shown === 'none-installed' ? <span className="su-after">{a.kind === 'claude' ? SETUP_TEXT.afterClaude : SETUP_TEXT.afterCodex}</span> : null}
          </div>
        </li>
      ))}
    </ul>
  );

  let body: React.ReactNode = null;
  const title = dialogLabel(shown, report);
  switch (shown) {
    case 'checking':
      body = (
        <>
          <p className="su-line">{SETUP_TEXT.checking}</p>
          <div className="su-sweep" aria-hidden="true" />
          {slow ? (
            <p className="su-note" data-testid="setup-slow">
              {SETUP_TEXT.slow}
            </p>
          ) : null}
        </>
      );
      break;
    case 'none-installed':
      body = (
        <>
          <h1 className="su-title">{title}</h1>
          <p className="su-line">{SETUP_TEXT.installedLine}</p>
          <p className="su-note">{SETUP_TEXT.terminalHint}</p>
          {agentRows(report?.agents ?? [], () => 'Not installed')}
        </>
      );
      break;
    case 'none-signed-in':
      body = (
        <>
          <h1 className="su-title">{report ? signInTitle(report) : title}</h1>
          <p className="su-line">{SETUP_TEXT.signInLine}</p>
          {agentRows(report?.agents.filter((a) => a.state === 'signed-out') ?? [], () => ROW_STATUS['none-signed-in']!)}
        </>
      );
      break;
    case 'none-working':
      body = (
        <>
          <h1 className="su-title">{title}</h1>
          <p className="su-line">{SETUP_TEXT.workingLine}</p>
          {agentRows(report?.agents.filter((a) => a.state === 'broken') ?? [], (a) => a.message?.line ?? '')}
        </>
      );
      break;
    case 'key-refused':
      body = (
        <>
          <h1 className="su-title">{title}</h1>
          <p className="su-line">{SETUP_TEXT.refusedLine}</p>
          <div className="su-actions">
            <button type="button" className="ag-btn ag-primary" data-testid="setup-paste-again" onClick={() => run('primary')}>
              Paste it again
            </button>
            <button type="button" className="ag-btn" data-testid="setup-subscription" onClick={() => run('subscription')}>
              Use my subscription
            </button>
          </div>
        </>
      );
      break;
    case 'error':
      body = (
        <>
          <h1 className="su-title">{title}</h1>
          <p className="su-line">{SETUP_TEXT.errorLine}</p>
          {still ? (
            <p className="su-note" data-testid="setup-still">
              {SETUP_TEXT.errorStill}
            </p>
          ) : null}
          <div className="su-actions">
            <button type="button" className="ag-btn ag-primary" data-testid="setup-again" disabled={manual} onClick={() => run('primary')}>
              {manual ? 'Checking' : 'Check again'}
            </button>
          </div>
        </>
      );
      break;
    case 'offline':
      body = (
        <p className="su-line" data-testid="setup-offline">
          {SETUP_TEXT.offline}
        </p>
      );
      break;
    case 'empty':
      body = (
        <>
          <h1 className="su-title">{title}</h1>
          <p className="su-line">{SETUP_TEXT.emptyLine}</p>
          <div className="su-actions">
            <button type="button" className="ag-btn ag-primary" data-testid="setup-pick" onClick={() => run('primary')}>
              Pick a folder
            </button>
          </div>
        </>
      );
      break;
    case 'ready': {
      const canWelcome = !!host.projects.createProject || welcomeOpen;
      body = (
        <div className="su-ready">
          <div className="su-column">
            <span className="su-mark" aria-hidden="true">
              ✓
            </span>
            <h1 className="su-title">{readyTitle(report)}</h1>
            <p className="su-line">{readyLine(report)}</p>
            <div className="su-actions">
              <button type="button" className="ag-btn ag-primary" data-testid="setup-open" onClick={() => run('primary')}>
                Open the welcome project
              </button>
              {canWelcome ? (
                <button type="button" className="ag-btn" data-testid="setup-starter" title={SETUP_TEXT.starterTip} onClick={() => run('starter')}>
                  Draw three hero directions
                </button>
              ) : null}
            </div>
            <button type="button" className="su-terminal" data-testid="connect-section" onClick={() => setPromptOpen(true)}>
              <span>Also design from your terminal</span>
              <span className="su-note" data-testid="connect-see">
                Claude Code, Codex or Cursor
              </span>
            </button>
          </div>
          <div className="su-visual" data-testid="setup-visual" aria-hidden="true">
            <div className="su-ink" data-testid="setup-shader" />
          </div>
        </div>
      );
      break;
    }
    case 'key':
      body = (
        <>
          <h1 className="su-title">{title}</h1>
          <p className="su-line">{SETUP_TEXT.keyLine}</p>
          <div data-testid="setup-key-body" className="su-key-body">
            <ProviderPanel host={host} />
          </div>
        </>
      );
      break;
  }

  const footerCheck = can('check');
  return (
    <div className="su-cover">
      <div className="su-drag" data-tauri-drag-region="" />
      <div
        ref={dialog}
        className="su-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        data-testid="setup"
        data-state={shown}
        onKeyDown={onKeyDown}
        onBlur={(e) => {
          const to = e.relatedTarget as Node | null;
          if (to && dialog.current && !dialog.current.contains(to) && !promptOpen) {
            const first = dialog.current.querySelector<HTMLElement>('button:not(:disabled), input:not(:disabled)');
            (first ?? dialog.current).focus();
          }
        }}
      >
        {shown === 'key' ? (
          <button type="button" className="ag-btn ag-quiet su-back" data-testid="setup-back" onClick={() => run('back')}>
            Back
          </button>
        ) : null}
        {body}
        {footerCheck ? (
          <div className="su-footer">
            <span className="su-note">{still && STILL_KINDS.includes(shown) ? SETUP_TEXT.footerStill : SETUP_TEXT.footer}</span>
            <button type="button" className="ag-btn" data-testid="setup-check" disabled={manual} onClick={() => run('check')}>
              {manual ? 'Checking' : 'Check now'}
            </button>
          </div>
        ) : null}
        {shown !== 'key' && (can('key') || can('skip') || forced) ? (
          <div className="su-exits">
            {can('key') ? (
              <button type="button" className="ag-link" data-testid="setup-key" onClick={() => run('key')}>
                Use an API key instead
              </button>
            ) : null}
            {can('skip') ? (
              <button type="button" className="ag-link" data-testid="setup-skip" onClick={() => run('skip')}>
                Skip for now
              </button>
            ) : null}
            {forced && can('close') ? (
              <button type="button" className="ag-link" data-testid="setup-close" onClick={() => run('close')}>
                Close
              </button>
            ) : null}
          </div>
        ) : shown === 'key' ? (
          <div className="su-exits">
            <button type="button" className="ag-link" data-testid="setup-skip" onClick={() => run('skip')}>
              Skip for now
            </button>
          </div>
        ) : null}
      </div>
      {promptOpen ? <SetupPromptDialog onClose={() => setPromptOpen(false)} /> : null}
    </div>
  );
}
