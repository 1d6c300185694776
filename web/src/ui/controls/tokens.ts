// Values that refer to design tokens (CSS custom properties): how they are shown in a field and
// how typed text that names tokens is written back.

export interface DesignToken {
  name: string;
  value: string;
}

/** "var(--x)" shows as "--x"; a calc() that uses tokens shows its inside in the short form. */
export function tokenShown(value: string): string {
  const t = value.trim();
  const lone = /^var\(\s*(--[\w-]+)\s*\)$/.exec(t);
  if (lone) return lone[1]!;
  const calc = /^calc\((.*)\)$/s.exec(t);
  if (calc && t.includes('var(--')) {
    return calc[1]!
      .replace(/var\(\s*(--[\w-]+)\s*\)/g, '$1')
      .replace(/\s*([*/+])\s*/g, '$1')
      .trim();
  }
  return t;
}

/** Whether a value is a reference to tokens (shown by its token form). */
export function isTokenValue(value: string): boolean {
  return value.includes('var(--');
}

/**
 * Typed text naming tokens, back to CSS: every "--name" becomes "var(--name)"; a lone reference
 * stays as it is, anything else goes inside calc() with one blank around each operator.
 * Text that already holds var( is taken as typed.
 */
export function tokenWritten(typed: string): string {
  const t = typed.trim();
  if (t.includes('var(') || !/--[\w-]/.test(t)) return t;
  const refs = t.replace(/(^|[^\w-])(--[\w-]+)/g, '$1var($2)');
  if (/^var\(--[\w-]+\)$/.test(refs)) return refs;
  const spaced = refs
    .replace(/\s*([*/+])\s*/g, ' $1 ')
    .replace(/([\d)])\s*-\s*/g, '$1 - ')
    .replace(/\s+/g, ' ')
    .trim();
  return `calc(${spaced})`;
}
