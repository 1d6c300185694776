// Rules of the small controls without the DOM: section actions, select entries, the colour row's
// hex and opacity fields, and where the colour picker opens.

import { formatColour, hexInput, parseColour, type Colour } from '../../lib/style/colour';
import type { DesignToken } from './tokens';

export function sectionActions(s: {
  title: string;
  on: boolean;
  canAdd: boolean;
  canRemove: boolean;
  several?: boolean | undefined;
}): { add: string | null; remove: string | null } {
  const name = s.title.toLowerCase();
  return {
    add: s.canAdd && (!s.on || s.several) ? `Add ${name}` : null,
    remove: s.canRemove && s.on ? `Remove ${name}` : null,
  };
}

export interface SelectOption {
  value: string;
  label: string;
  group?: string | undefined;
}

export type SelectEntry = { kind: 'option'; value: string; label: string } | { kind: 'group'; label: string; options: SelectOption[] };

/** The entries of a select: "Mixed" first for an empty value; groups when there is more than one. */
export function selectEntries(value: string, options: SelectOption[]): SelectEntry[] {
  const out: SelectEntry[] = [];
  if (value === '') out.push({ kind: 'option', value: '', label: 'Mixed' });
  const groups = [...new Set(options.map((o) => o.group ?? ''))];
  if (groups.length <= 1) {
    for (const o of options) out.push({ kind: 'option', value: o.value, label: o.label });
    return out;
  }
  for (const g of groups) out.push({ kind: 'group', label: g, options: options.filter((o) => (o.group ?? '') === g) });
  return out;
}

/** The colour a colour row shows: its resolved text, or opaque black. */
export function shownColour(resolved: string): Colour {
  return parseColour(resolved) ?? { r: 0, g: 0, b: 0, a: 1 };
}

/** What leaving the hex field commits: valid, different input with the current alpha, else null. */
export function hexCommit(typed: string, current: Colour): string | null {
  const c = hexInput(typed, current.a);
  if (!c || (c.r === Math.round(current.r) && c.g === Math.round(current.g) && c.b === Math.round(current.b))) return null;
  return formatColour(c);
}

/** The colour with the opacity field's percentage as alpha. */
export function withOpacity(current: Colour, percent: number): string {
  return formatColour({ ...current, a: Math.min(100, Math.max(0, percent)) / 100 });
}

export function useCountTip(n: number): string {
  return `Used ${n} ${n === 1 ? 'time' : 'times'}`;
}

/** Where the picker opens beside its anchor, kept inside the window. */
export function pickerPosition(anchor: { left: number; top: number }, windowHeight: number): { left: number; top: number } {
  return {
    left: Math.max(8, anchor.left - 248),
    top: Math.min(windowHeight - 330, Math.max(8, anchor.top - 12)),
  };
}

/** The design's tokens whose values are colours, for the picker's first row. */
export function colourTokens(tokens: DesignToken[]): DesignToken[] {
  return tokens.filter((t) => t.name.startsWith('--') && parseColour(t.value) !== null);
}

/** The opacity field's start text: the alpha as a whole percentage. */
export function alphaText(c: Colour): string {
  return `${Math.round(c.a * 100)}%`;
}

/** Reads the picker's opacity field: a number clamped to 0..100, else null. */
export function opacityInput(text: string): number | null {
  const m = /^\s*([-+]?(?:\d+\.?\d*|\.\d+))\s*%?\s*$/.exec(text);
  return m ? Math.min(100, Math.max(0, Number(m[1]))) : null;
}
