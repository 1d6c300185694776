// Motion: the easing and animation presets, the transition and animation values written on
// elements, and the page's motion block (a style element carrying data-tz-motion that holds the
// keyframes rules the inspector adds).

export interface Easing {
  value: string;
  label: string;
  fn: string;
  ms: number;
}

export const EASINGS: readonly Easing[] = [
  { value: 'press', label: 'Press', fn: 'cubic-bezier(.23, 1, .32, 1)', ms: 140 },
  { value: 'hover', label: 'Hover', fn: 'ease', ms: 180 },
  { value: 'menu', label: 'Menu, popover', fn: 'cubic-bezier(.2, 0, 0, 1)', ms: 200 },
  { value: 'drawer', label: 'Drawer, dialog', fn: 'cubic-bezier(.32, .72, 0, 1)', ms: 320 },
  { value: 'reveal', label: 'Reveal', fn: 'cubic-bezier(.16, 1, .3, 1)', ms: 700 },
  { value: 'wipe', label: 'Wipe, travel', fn: 'cubic-bezier(.76, 0, .24, 1)', ms: 1100 },
  { value: 'linear', label: 'Linear', fn: 'linear', ms: 1000 },
];

export interface AnimationPreset {
  name: string;
  label: string;
  body: string;
}

export const ANIMATIONS: readonly AnimationPreset[] = [
  { name: 'tz-fade', label: 'Fade in', body: 'from { opacity: 0 } to { opacity: 1 }' },
  { name: 'tz-rise', label: 'Rise', body: 'from { opacity: 0; translate: 0 24px } to { opacity: 1; translate: 0 0 }' },
  { name: 'tz-scale', label: 'Scale in', body: 'from { opacity: 0; scale: .94 } to { opacity: 1; scale: 1 }' },
  { name: 'tz-slide', label: 'Slide in', body: 'from { opacity: 0; translate: -32px 0 } to { opacity: 1; translate: 0 0 }' },
  { name: 'tz-pulse', label: 'Pulse', body: '50% { scale: 1.04 }' },
  { name: 'tz-float', label: 'Float', body: '50% { translate: 0 -8px }' },
  { name: 'tz-spin', label: 'Spin', body: 'to { rotate: 360deg }' },
];

const squash = (fn: string) => fn.replace(/\s+/g, '').replace(/(^|[^\d])0\./g, '$1.').toLowerCase();

/** The preset whose timing function matches a computed one ("ease" counts as hover); null for none. */
export function easingOf(fn: string): Easing | null {
  const first = fn.split(/,(?![^(]*\))/)[0]!.trim();
  const s = squash(first);
  return EASINGS.find((e) => squash(e.fn) === s) ?? null;
}

export const easingByValue = (v: string) => EASINGS.find((e) => e.value === v) ?? null;
export const REVEAL = EASINGS[4]!;

/** Milliseconds of a computed time ("0.18s", "180ms"); unreadable text counts as 0. */
export function msOf(text: string): number {
  const first = (text.split(',')[0] ?? '').trim();
  const m = /^([-+]?(?:\d+\.?\d*|\.\d+))(ms|s)?$/i.exec(first);
  if (!m) return 0;
  const n = Number(m[1]);
  return Math.round(m[2]?.toLowerCase() === 'ms' ? n : n * 1000);
}

export function transitionValue(time: number, easing: Easing | null, delay: number): string {
  const fn = (easing ?? REVEAL).fn;
  return `all ${time}ms ${fn}${delay ? ` ${delay}ms` : ''}`;
}

export function animationValue(name: string, time: number, easing: Easing | null, delay: number, forever: boolean): string {
  return `${name} ${time}ms ${(easing ?? REVEAL).fn} ${delay}ms ${forever ? 'infinite none' : '1 both'}`;
}

const BLOCK = /<style\b[^>]*\bdata-tz-motion\b[^>]*>([\s\S]*?)<\/style\s*>/i;

/** The keyframes rules of a motion block's content, in order. */
export function parseKeyframes(content: string): Array<{ name: string; body: string }> {
  const out: Array<{ name: string; body: string }> = [];
  const re = /@keyframes\s+([^\s{]+)\s*\{/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(content))) {
    let depth = 1;
    let i = re.lastIndex;
    for (; i < content.length && depth > 0; i++) {
      if (content[i] === '{') depth++;
      else if (content[i] === '}') depth--;
    }
    out.push({ name: m[1]!, body: content.slice(re.lastIndex, i - 1).trim() });
    re.lastIndex = i;
  }
  return out;
}

/** The page with the named keyframes rule set (or deleted for a null body) in its motion block. */
export function setKeyframes(html: string, name: string, body: string | null): string {
  const m = BLOCK.exec(html);
  const rules = m ? parseKeyframes(m[1]!) : [];
  const at = rules.findIndex((r) => r.name === name);
  if (body === null) {
    if (at >= 0) rules.splice(at, 1);
  } else if (at >= 0) rules[at] = { name, body };
  else rules.push({ name, body });
  const content = rules.map((r) => `@keyframes ${r.name} { ${r.body} }`).join('\n');
  if (m) {
    const start = m.index;
    const end = m.index + m[0].length;
    if (!rules.length) {
      const after = html.slice(end).replace(/^\r?\n/, '');
      return html.slice(0, start) + after;
    }
    const open = /^<style\b[^>]*>/i.exec(m[0])![0];
    return html.slice(0, start) + `${open}\n${content}\n</style>` + html.slice(end);
  }
  if (!rules.length) return html;
  const block = `<style data-tz-motion>\n${content}\n</style>\n`;
  const head = /<\/head\s*>/i.exec(html);
  return head ? html.slice(0, head.index) + block + html.slice(head.index) : block + html;
}
