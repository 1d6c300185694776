// Menus as data: items and separators, the clean-up of separators, and the keyboard rules of an
// open menu (arrows wrap over enabled items, Home and End, and type-ahead by label).

export interface MenuItem {
  label: string;
  icon?: string;
  /** A key combination or a short note. */
  hint?: string;
  testid?: string;
  disabled?: boolean;
  danger?: boolean;
  agent?: boolean;
  checked?: boolean;
  items?: MenuEntry[];
  run?: () => void;
}

export type MenuEntry = MenuItem | 'sep';

/** Drops separators at the start, at the end and twice in a row. */
export function cleanMenu(entries: MenuEntry[]): MenuEntry[] {
  const out: MenuEntry[] = [];
  for (const e of entries) {
    if (e === 'sep' && (out.length === 0 || out[out.length - 1] === 'sep')) continue;
    out.push(e);
  }
  while (out[out.length - 1] === 'sep') out.pop();
  return out;
}

const enabled = (entries: MenuEntry[], i: number) => {
  const e = entries[i];
  return e !== undefined && e !== 'sep' && !e.disabled;
};

/** The next enabled index from `from` in a direction, wrapping; -1 when none is enabled. */
export function step(entries: MenuEntry[], from: number, dir: 1 | -1): number {
  const n = entries.length;
  for (let k = 1; k <= n; k++) {
    const i = (((from + dir * k) % n) + n) % n;
    if (enabled(entries, i)) return i;
  }
  return -1;
}

export function firstEnabled(entries: MenuEntry[]): number {
  return step(entries, -1, 1);
}

export function lastEnabled(entries: MenuEntry[]): number {
  return step(entries, 0, -1) === -1 ? -1 : step(entries, entries.length, -1);
}

export const TYPEAHEAD_MS = 700;

export interface Typeahead {
  text: string;
  at: number;
}

/**
 * Type-ahead: letters collect (forgotten after 700 ms) and move to the next enabled item whose
 * label starts with them, from the item after the current one for a single letter and from the
 * current one otherwise.
 */
export function typeahead(entries: MenuEntry[], current: number, state: Typeahead | null, letter: string, now: number): { index: number; state: Typeahead } {
  const text = (state && now - state.at < TYPEAHEAD_MS ? state.text : '') + letter.toLowerCase();
  const n = entries.length;
  const start = text.length === 1 ? current + 1 : Math.max(0, current);
  for (let k = 0; k < n; k++) {
    const i = (((start + k) % n) + n) % n;
    const e = entries[i];
    if (e && e !== 'sep' && !e.disabled && e.label.toLowerCase().startsWith(text)) return { index: i, state: { text, at: now } };
  }
  return { index: current, state: { text, at: now } };
}
