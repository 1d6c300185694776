// Runs facet: agent runs through the run stream, and the orchestrator sidecar's threads.

import { mergeRunLine } from '../../lib/usage';
import { startRun, type RunRewrites, type StreamParsers } from '../runStream';
import type { RunsFacet, Unsubscribe } from '../types';
import type { Usage } from './agents';
import { ignore, none, withOptional, type Adapter } from './common';

type OrchCallback = (data: Record<string, unknown>) => void;

const orchKey = (root: string, thread: string) => `${root}\n${thread}`;

export function runsFacet(a: Adapter, usage: Usage, parsers: StreamParsers, rewrites: RunRewrites): RunsFacet {
  const { inv, transport, page } = a;

  const installOrchListeners = (): Promise<void> => {
    if (page.orch.installed) return page.orch.installed;
    const onEvent = transport.listen('orch-event', (payload) => {
      if (typeof payload !== 'object' || payload === null) return;
      const p = payload as Record<string, unknown>;
      if (p.event !== 'orch' || typeof p.root !== 'string' || typeof p.thread !== 'string') return;
      if (typeof p.data !== 'object' || p.data === null) return;
      const set = page.orch.subs.get(orchKey(p.root, p.thread));
      if (set) for (const cb of [...set]) cb(p.data as Record<string, unknown>);
    });
    const onReady = transport.listen('orch-ready', () => {
      for (const key of page.orch.subs.keys()) {
        const [root, thread] = key.split('\n') as [string, string];
        inv('orch_call', { method: 'watchOrch', params: { root, thread } }).catch((e) =>
          console.error('[orch] re-watch failed', e),
        );
      }
    });
    page.orch.installed = Promise.all([onEvent, onReady]).then(none);
    return page.orch.installed;
  };

  const watchOrch = (root: string, thread: string, onData: OrchCallback): Unsubscribe => {
    const key = orchKey(root, thread);
    let set = page.orch.subs.get(key);
    if (!set) {
      set = new Set();
      page.orch.subs.set(key, set);
      installOrchListeners().then(
        () =>
          inv('orch_call', { method: 'watchOrch', params: { root, thread } }).catch((e) =>
            console.error('[orch] watchOrch failed', e),
          ),
        (e) => console.error('[orch] watchOrch failed', e),
      );
    }
    // A fresh wrapper, so one callback watched twice is two subscriptions.
    const entry: OrchCallback = (d) => onData(d);
    set.add(entry);
    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      const s = page.orch.subs.get(key);
      if (!s) return;
      s.delete(entry);
      if (s.size === 0) {
        page.orch.subs.delete(key);
        inv('orch_call', { method: 'unwatchOrch', params: { root, thread } }).catch((e) =>
          console.error('[orch] unwatchOrch failed', e),
        );
      }
    };
  };

  return {
    start: (request, onEvent) =>
      startRun(
        {
          transport,
          parsers,
          rewrites,
          onRateLimit(record) {
            const next = mergeRunLine(page.usage.last, record, new Date().toISOString());
            if (next) usage.store(next).catch(ignore);
          },
          onExit: usage.throttled,
        },
        request,
        onEvent,
      ),
    orch: (root, thread) => inv('orch_call', { method: 'orch', params: withOptional({ root }, 'thread', thread) }),
    watchOrch,
    orchCommand: (root, cmd) => inv('orch_call', { method: 'orchCommand', params: { root, cmd: { ...cmd } } }),
    orchSay: (root, text, thread) =>
      inv('orch_call', { method: 'orchSay', params: withOptional({ root, text }, 'thread', thread) }),
    orchPeek: (root) => inv('orch_call', { method: 'orchPeek', params: { root } }),
    orchInbox: (projects) => inv('orch_call', { method: 'orchInbox', params: withOptional({}, 'projects', projects) }),
  };
}
