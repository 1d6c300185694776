// The shell's tab state: loaded once (host tab storage, else local storage), the page query
// applied, every change written back, and other windows' changes taken through the watch.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { TabState } from '../model';
import type { Host } from '../host/types';
import { emptyTabs, normalizeTabs } from '../host/tabs';
import { readKey, writeKey } from '../lib/storage';
import { TabSync } from './tabSync';

export const TABS_KEY = 'tovrin-tabs';

function readStoredTabs(): TabState {
  const text = readKey(TABS_KEY);
  if (text === null) return emptyTabs();
  try {
    return normalizeTabs(JSON.parse(text));
  } catch {
    return emptyTabs();
  }
}

// First reads of the tab state started ahead of the shell, one per host, taken by its first load.
const early = new WeakMap<Host, Promise<TabState>>();

/** Starts reading the stored tab state before the shell asks for it (while the host is probed). */
export function warmTabs(host: Host): void {
  const p = host.projects;
  if (!(p.readTabs && p.writeTabs) || early.has(host)) return;
  const read = p.readTabs();
  read.catch(() => {});
  early.set(host, read);
}

/**
 * The stored tab state for the shell's first load: the early read when one was started (made
 * again if it failed, as the host may not have been answering yet), else a read now; an empty
 * state when the host cannot give one.
 */
export function loadStoredTabs(host: Host): Promise<TabState> {
  const ahead = early.get(host);
  early.delete(host);
  const read = () => host.projects.readTabs!().catch(() => emptyTabs());
  return ahead ? ahead.catch(read) : read();
}

export function useTabs(host: Host): [TabState | null, (change: (s: TabState) => TabState) => void] {
  const [tabs, setTabs] = useState<TabState | null>(null);
  const sync = useRef(new TabSync());
  const current = useRef<TabState | null>(null);
  current.current = tabs;
  const p = host.projects;
  const stored = !!(p.readTabs && p.writeTabs);

  useEffect(() => {
    let live = true;
    sync.current = new TabSync();
    const load = stored ? loadStoredTabs(host) : Promise.resolve(readStoredTabs());
    void load.then((loaded) => {
      if (live) setTabs(sync.current.start(loaded, location.search));
    });
    return () => {
      live = false;
    };
  }, [host]);

  const loaded = tabs !== null;
  useEffect(() => {
    if (!loaded || !p.watchTabs) return;
    return p.watchTabs((incoming) => {
      const cur = current.current;
      if (!cur) return;
      const take = sync.current.incoming(incoming, cur);
      if (take) setTabs(take);
    });
  }, [host, loaded]);

  useEffect(() => {
    if (!tabs || !sync.current.changed(tabs)) return;
    if (stored) p.writeTabs!(tabs).catch(() => {});
    else writeKey(TABS_KEY, JSON.stringify(tabs));
  }, [tabs]);

  const change = useCallback((fn: (s: TabState) => TabState) => {
    setTabs((s) => (s ? fn(s) : s));
  }, []);
  return [tabs, change];
}
