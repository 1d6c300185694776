// One agent run as the interface sees it: a line channel from the backend, read record by record
// through the agent's stream parser, with the results still owed counted so that the end of the
// run can be told apart from a failure and from a stop.

import { CHECK_RUNNING_TITLE, CHECK_TOOL, checkSummary, isCheckLine, readCheckResult } from '../lib/check';
import type { Transport } from './transport';
import type { RunEvent, RunHandle, RunRequest, TurnInput } from './../model';

/** Turns one record of an agent's output into run events. */
export interface StreamParser {
  feed(record: Record<string, unknown>): RunEvent[];
}

export interface StreamParsers {
  claude(runId: string): StreamParser;
  codex(runId: string, options: { turn: number; cwd: string; model?: string | undefined }): StreamParser;
}

export type SignInAgent = 'claude' | 'codex';

/** Rewording of run failures for the person (sign-in and provider key errors). */
export interface RunRewrites {
  providerEvents(events: RunEvent[], provider: string): RunEvent[];
  signInEvents(events: RunEvent[], agent: SignInAgent): RunEvent[];
  providerText(text: string, provider: string): string;
  signInText(text: string, agent: SignInAgent): string;
}

export interface RunStreamDeps {
  transport: Transport;
  parsers: StreamParsers;
  rewrites: RunRewrites;
  /** A Claude Code rate-limit line, before it goes to the parser. */
  onRateLimit(record: Record<string, unknown>): void;
  /** Called once the run's exit record arrived. */
  onExit(): void;
  newRunId?: () => string;
  /** How long `stop` waits for the agent before ending the run itself. */
  stopGraceMs?: number;
}

export const KNOWN_PROVIDERS = ['anthropic', 'openrouter', 'vercel', 'gateway', 'bedrock', 'vertex', 'openai', 'local'];
export const RUN_NOT_ACTIVE = 'run is not active';
export const RUN_STOPPED = 'Run stopped';
export const RUN_NO_RESULT = 'the run ended without a result';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

function lastStderrLine(stderr: unknown): string {
  const text = Array.isArray(stderr) ? stderr.join('\n') : typeof stderr === 'string' ? stderr : '';
  const lines = text.trim().split('\n');
  return (lines[lines.length - 1] ?? '').trim();
}

function newUuid(): string {
  return crypto.randomUUID().toLowerCase();
}

export async function startRun(
  deps: RunStreamDeps,
  request: RunRequest,
  onEvent: (event: RunEvent) => void,
): Promise<RunHandle> {
  const { transport, parsers, rewrites } = deps;
  const runId = (deps.newRunId ?? newUuid)();
  const agent = request.agent;
  const isCodex = agent === 'codex';
  const signInAgent: SignInAgent | null = agent === 'claude' || agent === 'codex' ? agent : null;

  let stopRequested = false;
  let owed = 1;
  let ended = false;
  let turn = 1;
  let provider: string | null = null;
  const makeParser = (): StreamParser =>
    isCodex ? parsers.codex(runId, { turn, cwd: request.cwd, model: request.model }) : parsers.claude(runId);
  let parser = makeParser();

  const end = (message: string, reason: 'stopped' | 'failed') => {
    if (ended) return;
    ended = true;
    owed = 0;
    onEvent({ type: 'error', runId, message, reason });
  };

  const rewriteText = (text: string) =>
    provider !== null ? rewrites.providerText(text, provider) : rewrites.signInText(text, isCodex ? 'codex' : 'claude');

  const onExitRecord = (rec: Obj) => {
    const code = rec.code === null || rec.code === undefined ? 'none' : String(rec.code);
    const exitText = `${agent} exited with code ${code}: ${lastStderrLine(rec.stderr)}`;
    if (stopRequested) {
      if (owed > 0) end(RUN_STOPPED, 'stopped');
    } else if (rec.ok === true) {
      if (owed > 0) end(RUN_NO_RESULT, 'failed');
    } else if (!isCodex || owed > 0) {
      end(rewriteText(exitText), 'failed');
    }
    ended = true;
    channel.close();
    deps.onExit();
  };

  const onRecord = (rec: Obj) => {
    if (rec.type === 'tovrin.exit' && typeof rec.ok === 'boolean') {
      onExitRecord(rec);
      return;
    }
    if (isCheckLine(rec)) {
      if (ended) return;
      const summary = rec.state === 'running' ? CHECK_RUNNING_TITLE : checkSummary(readCheckResult(rec));
      onEvent({ type: 'tool', runId, id: rec.id, name: CHECK_TOOL, summary, state: rec.state });
      return;
    }
    if (ended) return;
    if (!isCodex && (rec.type === 'rate_limit_event' || (rec.type === 'assistant' && rec.error === 'rate_limit'))) {
      deps.onRateLimit(rec);
    }
    let events = parser.feed(rec);
    if (provider !== null) events = rewrites.providerEvents(events, provider);
    else if (signInAgent !== null) events = rewrites.signInEvents(events, signInAgent);
    for (const ev of events) {
      if (ended) break;
      if (ev.type === 'error') {
        ended = true;
        owed = 0;
      } else if (ev.type === 'result') {
        owed = Math.max(0, owed - 1);
        if (isCodex) {
          turn += 1;
          parser = makeParser();
        }
      }
      onEvent(ev);
    }
  };

  const channel = transport.channel((line) => {
    let rec: unknown;
    try {
      rec = JSON.parse(line);
    } catch {
      return;
    }
    if (isObj(rec)) onRecord(rec);
  });

  try {
    const answer = await transport.invoke<unknown>('active_provider', { agent });
    if (typeof answer === 'string' && KNOWN_PROVIDERS.includes(answer)) provider = answer;
  } catch {
    provider = null;
  }

  try {
    await transport.invoke('run', { req: request, runId, onLine: channel.arg });
  } catch (e) {
    channel.close();
    throw e;
  }

  const graceMs = deps.stopGraceMs ?? 2500;
  return {
    runId,
    send(input: string | TurnInput): Promise<void> {
      if (ended) return Promise.reject(new Error(RUN_NOT_ACTIVE));
      owed += 1;
      const t = typeof input === 'string' ? { text: input } : input;
      return transport.invoke('send_run', { runId, turn: t }).then(
        () => undefined,
        (e) => {
          // The turn never reached the agent, so no result is owed for it.
          owed = Math.max(0, owed - 1);
          throw e;
        },
      );
    },
    stop(): Promise<void> {
      stopRequested = true;
      const p = transport.invoke('stop_run', { runId }).then(() => undefined);
      setTimeout(() => {
        if (owed > 0 && !ended) end(RUN_STOPPED, 'stopped');
      }, graceMs);
      return p;
    },
  };
}
