// The person's layout: theme and sidebar, kept in local storage under "tovrin-ui" and always
// normalised, so any stored value reads as a whole, valid record.

import { readKey, writeKey, type KeyValueStore } from '../lib/storage';

export const LAYOUT_KEY = 'tovrin-ui';
export const LAYOUT_EVENT = 'tovrin-layout';

export type ThemeChoice = 'dark' | 'light' | 'system';
export type SectionId = 'repositories' | 'design-system' | 'settings';
export const SECTION_IDS: readonly SectionId[] = ['repositories', 'design-system', 'settings'];

export interface LayoutPrefs {
  version: 1;
  theme: ThemeChoice;
  themeChosen?: true;
  sidebar: {
    visible: boolean;
    side: 'left' | 'right';
    width: number;
    sections: Array<{ id: SectionId; visible: boolean }>;
  };
}

export const SIDEBAR_MIN = 200;
export const SIDEBAR_MAX = 360;
export const SIDEBAR_WIDTH = 264;

export function defaultSidebar(): LayoutPrefs['sidebar'] {
  return { visible: true, side: 'left', width: SIDEBAR_WIDTH, sections: SECTION_IDS.map((id) => ({ id, visible: true })) };
}

export function defaultLayout(): LayoutPrefs {
  return { version: 1, theme: 'dark', sidebar: defaultSidebar() };
}

function obj(v: unknown): Record<string, unknown> | null {
  return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

export function normalizeLayout(input: unknown): LayoutPrefs {
  const o = obj(input);
  const out = defaultLayout();
  if (!o) return out;
  const chosen = o.themeChosen === true;
  if (o.theme === 'light' || o.theme === 'dark') out.theme = o.theme;
  else if (o.theme === 'system' && chosen) out.theme = 'system';
  if (chosen) out.themeChosen = true;
  const sb = obj(o.sidebar);
  if (sb) {
    out.sidebar.visible = sb.visible !== false;
    out.sidebar.side = sb.side === 'right' ? 'right' : 'left';
    const w = sb.width;
    out.sidebar.width = typeof w === 'number' && Number.isFinite(w) ? Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, Math.round(w))) : SIDEBAR_WIDTH;
    if (Array.isArray(sb.sections)) {
      const sections: LayoutPrefs['sidebar']['sections'] = [];
      for (const s of sb.sections) {
        const e = obj(s);
        const id = typeof s === 'string' ? s : e && typeof e.id === 'string' ? e.id : null;
        if (!id || !(SECTION_IDS as readonly string[]).includes(id) || sections.some((x) => x.id === id)) continue;
        sections.push({ id: id as SectionId, visible: e ? e.visible !== false : true });
      }
      for (const id of SECTION_IDS) if (!sections.some((x) => x.id === id)) sections.push({ id, visible: true });
      out.sidebar.sections = sections;
    }
  }
  return out;
}

export function parseLayout(text: string | null): LayoutPrefs {
  if (text === null) return defaultLayout();
  try {
    return normalizeLayout(JSON.parse(text));
  } catch {
    return defaultLayout();
  }
}

export function readLayout(store?: KeyValueStore | null): LayoutPrefs {
  return parseLayout(readKey(LAYOUT_KEY, store));
}

/** Stores the normalised record and tells every reader through the window's "tovrin-layout" event. */
export function writeLayout(prefs: LayoutPrefs, store?: KeyValueStore | null, target: EventTarget | null = globalThis.window ?? null): LayoutPrefs {
  const n = normalizeLayout(prefs);
  writeKey(LAYOUT_KEY, JSON.stringify(n), store);
  target?.dispatchEvent(new CustomEvent(LAYOUT_EVENT, { detail: n }));
  return n;
}

export function sidebarIsDefault(prefs: LayoutPrefs): boolean {
  return JSON.stringify(prefs.sidebar) === JSON.stringify(defaultSidebar());
}

/** The default sidebar; the theme choice stays. */
export function resetLayout(prefs: LayoutPrefs): LayoutPrefs {
  const out: LayoutPrefs = { version: 1, theme: prefs.theme, sidebar: defaultSidebar() };
  if (prefs.themeChosen) out.themeChosen = true;
  return out;
}

export function chooseTheme(prefs: LayoutPrefs, theme: ThemeChoice): LayoutPrefs {
  return { ...prefs, theme, themeChosen: true };
}

/** "dark" or "light": "system" follows the platform's dark-mode preference. */
export function resolveTheme(prefs: LayoutPrefs, systemDark: boolean): 'dark' | 'light' {
  if (prefs.theme === 'system') return systemDark ? 'dark' : 'light';
  return prefs.theme;
}
