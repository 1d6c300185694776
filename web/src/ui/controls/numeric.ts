// The numeric field's rules without the DOM: the text it shows, what typed text commits, arrow
// steps that build on the last stepped value, and scrubbing on the label.

import { round2 } from '../../lib/style/colour';
import { evaluateArithmetic } from './arith';
import { isTokenValue, tokenShown, tokenWritten } from './tokens';

export type Phase = 'preview' | 'commit';

export interface NumericLimits {
  min?: number | undefined;
  max?: number | undefined;
  /** Default "px"; "" for a plain number. */
  unit?: string | undefined;
  /** Default 1. */
  step?: number | undefined;
}

export const MIXED = 'Mixed';
export const MIXED_TIP = 'Mixed: set a value to change all';
const KEYWORDS = new Set(['auto', 'none', 'normal', 'fit-content', 'max-content', 'min-content', 'inherit']);
const PLAIN = /^[-+]?(?:\d+\.?\d*|\.\d+)$/;
const PLAIN_WITH_UNIT = /^[-+]?(?:\d+\.?\d*|\.\d+)(?:px|%|deg|ms|em)?$/i;
const WITH_UNIT = /^[-+]?(?:\d+\.?\d*|\.\d+)(?:[a-z]+|%)$/i;

export function clampValue(n: number, lim: NumericLimits): number {
  let v = n;
  if (lim.min !== undefined) v = Math.max(lim.min, v);
  if (lim.max !== undefined) v = Math.min(lim.max, v);
  return round2(v);
}

const withUnit = (n: number, lim: NumericLimits) => `${clampValue(n, lim)}${lim.unit ?? 'px'}`;

/** The text a numeric field shows for its value and CSS text. */
export function shownText(value: number | null, css: string): string {
  if (isTokenValue(css)) return tokenShown(css);
  if (value === null) return MIXED;
  const t = css.trim();
  if (t !== '' && t.length < 14 && !PLAIN_WITH_UNIT.test(t) && !/^(?:calc|rgba?|var)\(/i.test(t)) return t;
  return String(round2(value));
}

/** The CSS text that typed text commits, or null when it commits nothing. */
export function committedText(typed: string, shown: string, lim: NumericLimits): string | null {
  const t = typed.trim();
  if (t === '' || t === shown) return null;
  if (PLAIN.test(t)) return withUnit(Number(t), lim);
  if (t.includes('--')) return tokenWritten(t);
  if (WITH_UNIT.test(t) || KEYWORDS.has(t.toLowerCase())) return t;
  const v = evaluateArithmetic(t);
  return v === null ? null : withUnit(v, lim);
}

let fieldCount = 0;

/**
 * Arrow steps of one field instance. Consecutive steps build on the last stepped value until the
 * caller shows a value this stepper did not produce (typing, undo, another selection).
 */
export class Stepper {
  readonly key = `num-${++fieldCount}`;
  private last: number | null = null;
  private readonly made = new Set<number>();

  /** Tells the stepper the value the caller now shows. */
  seen(value: number | null): void {
    if (value === null || !this.made.has(value)) this.reset();
  }

  reset(): void {
    this.last = null;
    this.made.clear();
  }

  /** The CSS text and number of one step up (+1) or down (-1); null while mixed. */
  step(value: number | null, dir: 1 | -1, shift: boolean, lim: NumericLimits): { css: string; value: number } | null {
    if (value === null) return null;
    const base = this.last ?? value;
    const next = clampValue(base + dir * (lim.step ?? 1) * (shift ? 10 : 1), lim);
    this.last = next;
    this.made.add(next);
    return { css: `${next}${lim.unit ?? 'px'}`, value: next };
  }
}

/** The value while scrubbing `dx` pixels from `start`; null until it has moved more than 1 pixel. */
export function scrubValue(start: number, dx: number, shift: boolean, lim: NumericLimits): number | null {
  if (Math.abs(dx) <= 1) return null;
  return clampValue(start + Math.round(dx / 2) * (lim.step ?? 1) * (shift ? 10 : 1), lim);
}
