// Run failures in the person's words: a run refused for a provider key or for a missing sign-in
// ends with what to do instead of the agent's raw error.

import type { RunEvent } from '../model';
import type { RunRewrites, SignInAgent } from '../host/runStream';
import { PROVIDERS, shortLabel } from './providers';

/** The four texts of a run that cannot start or was refused for its sign-in; the backend says them too. */
export const RUN_FAILURE: Record<SignInAgent, { 'signed-out': string; missing: string }> = {
  claude: {
    'signed-out': 'Claude Code is not signed in. Open Terminal and run claude once.',
    missing: 'Claude Code is not installed. Install it, then open Terminal and run claude once to sign in.',
  },
  codex: {
    'signed-out': 'Codex is not signed in. Open Terminal and run codex login.',
    missing: 'Codex is not installed. Install it, then open Terminal and run codex login.',
  },
};

const PROVIDER_REFUSAL =
  /invalid x-api-key|invalid api key|incorrect api key|authentication[ _](?:error|failed)|\b40[13]\b|unauthori[sz]ed|forbidden|invalid bearer token|security token.*invalid|missing bearer/i;

const SIGN_IN_FAILURE =
  /not logged in|not signed in|please run \/login|invalid api key|authentication[ _]failed|oauth token.*expired|\b401\b|unauthori[sz]ed|missing bearer|codex login/i;

export function isProviderRefusal(text: string): boolean {
  return PROVIDER_REFUSAL.test(text);
}

export function isSignInFailure(text: string): boolean {
  return SIGN_IN_FAILURE.test(text);
}

/** What the person reads when a provider refused the run. */
export function refusalMessage(provider: string): string {
  if (provider === 'vertex') return 'Google Cloud refused the request. Run gcloud auth application-default login in Terminal, or check the project.';
  if (provider === 'local') return 'The local server refused the request. Check the URL and the key in Settings, Providers.';
  if (provider === 'bedrock') return 'Amazon Bedrock refused the key. Check it in Settings, Providers, or sign in with the AWS CLI and clear the key.';
  const p = PROVIDERS.find((x) => x.id === provider);
  return `${p ? shortLabel(p.label) : provider} refused the key. Check it in Settings, Providers.`;
}

/** Whether a message is one of the four run-failure texts. */
export function isRunFailureText(message: string): boolean {
  return Object.values(RUN_FAILURE).some((t) => t['signed-out'] === message || t.missing === message);
}

function rewriteEvents(events: RunEvent[], matches: (t: string) => boolean, message: string): RunEvent[] {
  return events.map((ev) => {
    if (ev.type === 'result' && ev.ok !== true && typeof ev.summary === 'string' && matches(ev.summary)) {
      return { type: 'error', runId: ev.runId, message, reason: 'failed' };
    }
    if (ev.type === 'error' && typeof ev.message === 'string' && matches(ev.message)) {
      return { ...ev, message };
    }
    return ev;
  });
}

export function providerEvents(events: RunEvent[], provider: string): RunEvent[] {
  return rewriteEvents(events, isProviderRefusal, refusalMessage(provider));
}

export function signInEvents(events: RunEvent[], agent: SignInAgent): RunEvent[] {
  return rewriteEvents(events, isSignInFailure, RUN_FAILURE[agent]['signed-out']);
}

export function providerText(text: string, provider: string): string {
  return isProviderRefusal(text) ? refusalMessage(provider) : text;
}

export function signInText(text: string, agent: SignInAgent): string {
  return isSignInFailure(text) ? RUN_FAILURE[agent]['signed-out'] : text;
}

export const runFailureRewrites: RunRewrites = { providerEvents, signInEvents, providerText, signInText };
