// Filter and backdrop-filter values: the eight functions the inspector edits.

import { round2 } from './colour';

export type FilterFn = 'blur' | 'brightness' | 'contrast' | 'grayscale' | 'hue-rotate' | 'invert' | 'saturate' | 'sepia';

export interface Filter {
  fn: FilterFn;
  amount: number;
  backdrop: boolean;
}

export const FILTERS: ReadonlyArray<{ fn: FilterFn; unit: string; amount: number; label: string }> = [
  { fn: 'blur', unit: 'px', amount: 4, label: 'Blur' },
  { fn: 'brightness', unit: '%', amount: 100, label: 'Brightness' },
  { fn: 'contrast', unit: '%', amount: 100, label: 'Contrast' },
  { fn: 'grayscale', unit: '%', amount: 100, label: 'Greyscale' },
  { fn: 'hue-rotate', unit: 'deg', amount: 90, label: 'Hue' },
  { fn: 'invert', unit: '%', amount: 100, label: 'Invert' },
  { fn: 'saturate', unit: '%', amount: 100, label: 'Saturation' },
  { fn: 'sepia', unit: '%', amount: 100, label: 'Sepia' },
];

const byName = new Map(FILTERS.map((f) => [f.fn as string, f]));

/** The function calls of a value in order, with nested parentheses kept inside their argument. */
function calls(text: string): Array<{ name: string; arg: string }> {
  const out: Array<{ name: string; arg: string }> = [];
  const re = /([a-zA-Z-]+)\(/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(text))) {
    let depth = 1;
    let i = re.lastIndex;
    for (; i < text.length && depth > 0; i++) {
      if (text[i] === '(') depth++;
      else if (text[i] === ')') depth--;
    }
    out.push({ name: m[1]!.toLowerCase(), arg: text.slice(re.lastIndex, depth === 0 ? i - 1 : i) });
    re.lastIndex = i;
  }
  return out;
}

export function parseFilters(text: string, backdrop = false): Filter[] {
  const t = text.trim();
  if (t === '' || t.toLowerCase() === 'none') return [];
  const out: Filter[] = [];
  for (const { name, arg } of calls(t)) {
    const def = byName.get(name);
    if (!def) continue;
    const m = /^\s*([-+]?(?:\d+\.?\d*|\.\d+))/.exec(arg);
    let amount = def.amount;
    if (m) {
      amount = Number(m[1]);
      if (def.unit === '%' && !arg.includes('%')) amount *= 100;
    }
    out.push({ fn: def.fn, amount: round2(amount), backdrop });
  }
  return out;
}

export function formatFilters(list: Filter[]): string {
  return list.map((f) => `${f.fn}(${f.amount}${byName.get(f.fn)?.unit ?? ''})`).join(' ');
}
