// The thread source: lists a project's threads through the orchestrator, watches them (every
// 3 s, and 200 ms after each watch event), follows one thread's events, and sends the person's
// messages and commands.

import { EFFORT_INFO, type Effort } from '../composer/settings';
import type { Host } from '../host/types';
import { signature, threadList, type SentMessage, type ThreadDoc, type WatchState } from './threads';

/** Messages sent from this window, by thread, until the orchestrator's conversation holds them. */
const sentByThread: Record<string, SentMessage[]> = {};
/** What each followed thread's watch events collected. */
const watchStates: Record<string, WatchState> = {};

export async function listThreads(host: Host, root: string): Promise<ThreadDoc[]> {
  const peek = host.runs.orchPeek;
  if (!peek) return [];
  try {
    return threadList(await peek.call(host.runs, root), sentByThread, watchStates);
  } catch {
    return [];
  }
}

/** Applies one watch event to a thread's collected state; true when it changed something. */
export function applyWatchEvent(w: WatchState, data: Record<string, unknown>): boolean {
  if (data.live && typeof data.live === 'object') {
    const l = data.live as { agent?: unknown; activity?: unknown };
    if (typeof l.agent === 'string' && typeof l.activity === 'string') {
      w.live = { ...w.live, [l.agent]: l.activity };
      return true;
    }
  }
  const main = data.main && typeof data.main === 'object' ? (data.main as Record<string, unknown>) : null;
  if (!main) return false;
  if (main.turn && typeof main.turn === 'object') {
    const t = main.turn as { text?: unknown; at?: unknown };
    const text = typeof t.text === 'string' ? t.text : '';
    if (text.startsWith('[tovrin')) return false;
    w.turns.push({ id: `u${w.turns.length + 1}`, role: 'you', text, at: typeof t.at === 'string' ? t.at : new Date().toISOString() });
    return true;
  }
  const ev = main.event && typeof main.event === 'object' ? (main.event as Record<string, unknown>) : null;
  if (!ev) return false;
  if (ev.type === 'text' && typeof ev.delta === 'string') {
    const last = w.turns[w.turns.length - 1];
    if (last && last.role === 'orchestrator') last.text += ev.delta;
    else w.turns.push({ id: `o${w.turns.length + 1}`, role: 'orchestrator', text: ev.delta, at: new Date().toISOString() });
    w.draft = (w.draft ?? '') + ev.delta;
    return true;
  }
  if (ev.type === 'result' || ev.type === 'error') {
    w.draft = null;
    return true;
  }
  return false;
}

export function watchThreads(host: Host, root: string, listener: (list: ThreadDoc[]) => void, thread?: string | null): () => void {
  let ended = false;
  let last: string | null = null;
  let soon: ReturnType<typeof setTimeout> | null = null;
  const refresh = () => {
    void listThreads(host, root).then((list) => {
      if (ended) return;
      const sig = signature(list);
      if (sig === last) return;
      last = sig;
      listener(list);
    });
  };
  refresh();
  const every = setInterval(refresh, 3000);
  let unwatch: (() => void) | null = null;
  if (thread) {
    const w = (watchStates[thread] ??= { turns: [], draft: null, live: {} });
    unwatch = host.runs.watchOrch(root, thread, (data) => {
      if (ended) return;
      applyWatchEvent(w, data);
      if (!soon)
        soon = setTimeout(() => {
          soon = null;
          refresh();
        }, 200);
    });
  }
  return () => {
    ended = true;
    clearInterval(every);
    if (soon) clearTimeout(soon);
    unwatch?.();
  };
}

const base36 = (n: number) => n.toString(36);

export function commandId(now = Date.now()): string {
  let r = '';
  for (let i = 0; i < 6; i++) r += Math.floor(Math.random() * 36).toString(36);
  return `ui-${base36(now)}-${r}`;
}

export function sendCommand(host: Host, root: string, thread: string, cmd: Record<string, unknown>): Promise<unknown> {
  return host.runs.orchCommand(root, { ...cmd, cmdId: commandId(), by: 'person', thread });
}


/** The person's message, with the effort line when one is chosen. */
export function sayText(text: string, effort?: string | null): string {
  if (!effort) return text;
  return `${text}\n\n(Run the agents you start for this at ${(EFFORT_INFO[effort as Effort]?.label ?? effort).toLowerCase()} effort.)`;
}

export function say(host: Host, root: string, text: string, thread?: string | null, effort?: string | null): Promise<unknown> {
  if (thread) {
    const now = Date.now();
    (sentByThread[thread] ??= []).push({ id: `u${now}`, text, at: now });
  }
  return host.runs.orchSay(root, sayText(text, effort), thread ?? null);
}
