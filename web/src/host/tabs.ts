// The tab record: normalisation of whatever the tabs file holds, and the operations the shell
// performs on it. Every change stamps `at` with the current ISO time.

import type { Tab, TabState, TabView } from './../model';

export function emptyTabs(): TabState {
  return { version: 1, tabs: [], active: null };
}

/** The root without trailing "/" ("/" when nothing is left). */
export function trimRoot(root: string): string {
  const t = root.replace(/\/+$/, '');
  return t === '' ? '/' : t;
}

/** The last non-empty path segment, or the root itself when it has none. */
export function lastSegment(root: string): string {
  const parts = root.split('/').filter((p) => p !== '');
  return parts.length ? (parts[parts.length - 1] as string) : root;
}

function readView(v: unknown): TabView {
  if (v === 'thread' || v === 'code') return 'code';
  return 'design';
}

/** Any input to a tab state; never fails. */
export function normalizeTabs(input: unknown): TabState {
  const state = emptyTabs();
  if (typeof input !== 'object' || input === null || Array.isArray(input)) return state;
  const o = input as Record<string, unknown>;
  const seen = new Set<string>();
  if (Array.isArray(o.tabs)) {
    for (const t of o.tabs) {
      if (typeof t !== 'object' || t === null || Array.isArray(t)) continue;
      const r = t as Record<string, unknown>;
      if (typeof r.root !== 'string' || !r.root.startsWith('/')) continue;
      const root = trimRoot(r.root);
      if (seen.has(root)) continue;
      seen.add(root);
      const name = typeof r.name === 'string' && r.name.trim() !== '' ? r.name.trim() : lastSegment(root);
      const tab: Tab = { root, name, view: readView(r.view) };
      if (typeof r.thread === 'string' && r.thread !== '') tab.thread = r.thread;
      state.tabs.push(tab);
    }
  }
  if (typeof o.active === 'string' && seen.has(trimRoot(o.active))) state.active = trimRoot(o.active);
  if (typeof o.at === 'string') state.at = o.at;
  return state;
}

/** The key that decides whether two states differ for the person: tabs and active only. */
export function tabsKey(s: TabState): string {
  return JSON.stringify({ tabs: s.tabs, active: s.active });
}

export function sameTabs(a: TabState, b: TabState): boolean {
  return tabsKey(a) === tabsKey(b);
}

const now = () => new Date().toISOString();

export function activeTab(s: TabState): Tab | undefined {
  return s.tabs.find((t) => t.root === s.active);
}

export function openTab(s: TabState, root: string, name?: string, view?: TabView, thread?: string): TabState {
  const tabs = s.tabs.map((t) => ({ ...t }));
  const existing = tabs.find((t) => t.root === root);
  if (existing) {
    if (view) existing.view = view;
    if (thread) existing.thread = thread;
  } else {
    const trimmed = name?.trim();
    const tab: Tab = { root, name: trimmed ? trimmed : lastSegment(root), view: view ?? 'design' };
    if (thread) tab.thread = thread;
    tabs.push(tab);
  }
  return { ...s, tabs, active: root, at: now() };
}

export function closeTab(s: TabState, root: string): TabState {
  const i = s.tabs.findIndex((t) => t.root === root);
  if (i < 0) return s;
  const tabs = s.tabs.filter((_, j) => j !== i);
  let active = s.active;
  if (s.active === root) active = (tabs[i] ?? tabs[i - 1])?.root ?? null;
  return { ...s, tabs, active, at: now() };
}

export function activateTab(s: TabState, root: string | null): TabState {
  if (root !== null && !s.tabs.some((t) => t.root === root)) return s;
  if (s.active === root) return s;
  return { ...s, active: root, at: now() };
}

export function setTabView(s: TabState, root: string, view: TabView): TabState {
  return { ...s, active: root, tabs: s.tabs.map((t) => (t.root === root ? { ...t, view } : t)), at: now() };
}

export function setTabThread(s: TabState, root: string, thread: string): TabState {
  return { ...s, tabs: s.tabs.map((t) => (t.root === root ? { ...t, thread } : t)), at: now() };
}

/** Home is null; no target at all is undefined. */
export function tabOfDigit(s: TabState, n: number): string | null | undefined {
  if (n === 1) return null;
  if (n === 9) return s.tabs.length ? s.tabs[s.tabs.length - 1]!.root : undefined;
  return s.tabs[n - 2]?.root;
}

/** Moves `step` places through Home and the tabs, wrapping; null is Home. */
export function cycleTab(s: TabState, step: number): string | null {
  const entries: Array<string | null> = [null, ...s.tabs.map((t) => t.root)];
  const at = Math.max(0, entries.indexOf(s.active));
  const n = entries.length;
  return entries[(((at + step) % n) + n) % n] ?? null;
}

export function tabsFromQuery(s: TabState, query: string): TabState {
  const q = new URLSearchParams(query);
  const cleared: TabState = { ...s, active: null };
  if (q.has('home')) return cleared;
  const folder = q.get('open') ?? q.get('root');
  if (!folder) return cleared;
  const v = q.get('view');
  return openTab(cleared, folder, undefined, v === null ? undefined : readView(v), q.get('thread') ?? undefined);
}
