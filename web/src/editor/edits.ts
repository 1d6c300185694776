// The edits the in-node editor makes to a node's HTML text, as plain functions of the text: style
// changes in `style` attributes, typed text, formatting of a text range, pasted text, and what the
// page needs to mirror a change without being rebuilt. Every edit keeps the bytes it does not
// touch.

import { Page, attributes, elementContent, inlineStyle, patchStyles, replaceContent, type StylePatch } from './html';
import {
  apply,
  clipboardImport,
  everyRun,
  parse,
  putBack,
  readClasses,
  replaceRange,
  sameContent,
  type TextRun,
  type TextSpec,
} from './richtext';

export type Patches = Record<string, StylePatch>;

/** The inline values the patches would replace (null where a property is not set). */
export function oldValues(text: string, patches: Patches): Patches {
  const out: Patches = {};
  for (const [id, patch] of Object.entries(patches)) {
    const style = inlineStyle(text, id);
    out[id] = Object.fromEntries(Object.keys(patch).map((p) => [p, style[p] ?? null]));
  }
  return out;
}

/** The text with the patches written into the elements' `style` attributes. */
export const withPatches = (text: string, patches: Patches): string => patchStyles(text, patches).text;

const REWRITE = /\sstyle\s*=|<(font|b|i)\b/i;

/**
 * The text with the element's content replaced by what the person typed, or null when the
 * element is missing or the typed content writes back the same. Typed HTML with inline styles,
 * `font`, `b` or `i` goes through the rich-text model (classes and standard tags).
 */
export function typedText(doc: string, id: string, typed: string): string | null {
  const current = elementContent(doc, id);
  if (current === null) return null;
  const rules = readClasses(doc);
  if (sameContent(current, typed, rules)) return null;
  const next = REWRITE.test(typed) ? putBack(doc, id, parse(typed, rules)) : replaceContent(doc, id, typed);
  return next === doc ? null : next;
}

/**
 * The text an undo or redo of a text change writes: the target when the current text is the one
 * it expects; otherwise only this element's content is taken from the target (through the
 * rich-text model with the target's classes), so other changes made meanwhile stay.
 */
export function reconcileText(current: string, expected: string, target: string, id: string): string {
  if (current === expected) return target;
  const content = elementContent(target, id);
  if (content === null || elementContent(current, id) === null) return current;
  return putBack(current, id, parse(content, readClasses(target)));
}

/** The element's content as runs, read with the page's text classes. */
export function runsOf(doc: string, id: string): TextRun[] | null {
  const content = elementContent(doc, id);
  return content === null ? null : parse(content, readClasses(doc));
}

/** The text with a spec applied to a character range of the element's content. */
export function styleRange(doc: string, id: string, start: number, end: number, spec: TextSpec): string {
  const runs = runsOf(doc, id);
  return runs ? putBack(doc, id, apply(runs, start, end, spec)) : doc;
}

/** The text with a character range of the element replaced by pasted rich text, or null when the clip holds none. */
export function pasteText(doc: string, id: string, start: number, end: number, rich: string): { text: string; length: number } | null {
  const pasted = clipboardImport(rich);
  const runs = runsOf(doc, id);
  if (!pasted.length || !runs) return null;
  const length = pasted.reduce((n, r) => n + r.text.length, 0);
  return { text: putBack(doc, id, replaceRange(runs, start, end, pasted)), length };
}

/** The element's own computed text style, for runs that have no value of their own. */
export interface TextComputed {
  'font-weight'?: string;
  'font-style'?: string;
  'text-decoration-line'?: string;
}

const weightOf = (v: string | undefined) => (v === 'bold' ? 700 : v === 'normal' ? 400 : Number(v) || 400);
const decorated = (v: string | undefined, d: string) => (v ?? '').split(/\s+/).includes(d);

export type FormatKey = 'b' | 'i' | 'u' | 'x' | 'e';

/** What a formatting key does to a range: a spec and its label, or null for an empty range. */
export function formatSpec(key: FormatKey, runs: TextRun[], start: number, end: number, own: TextComputed): { spec: TextSpec; label: string } | null {
  if (start === end) return null;
  const every = (test: (r: TextRun) => boolean) => everyRun(runs, start, end, test);
  switch (key) {
    case 'b': {
      const bold = every((r) => weightOf(r.style['font-weight'] ?? own['font-weight']) >= 600);
      const ownBold = weightOf(own['font-weight']) >= 600;
      return { spec: { style: { 'font-weight': bold ? (ownBold ? '400' : null) : '700' } }, label: 'Bold' };
    }
    case 'i': {
      const italic = every((r) => (r.style['font-style'] ?? own['font-style']) === 'italic');
      const ownItalic = own['font-style'] === 'italic';
      return { spec: { style: { 'font-style': italic ? (ownItalic ? 'normal' : null) : 'italic' } }, label: 'Italic' };
    }
    case 'u':
      return {
        spec: { underline: !every((r) => decorated(r.style['text-decoration-line'] ?? own['text-decoration-line'], 'underline')) },
        label: 'Underline',
      };
    case 'x':
      return {
        spec: { strike: !every((r) => decorated(r.style['text-decoration-line'] ?? own['text-decoration-line'], 'line-through')) },
        label: 'Strikethrough',
      };
    case 'e':
      return { spec: { code: !every((r) => !!r.code) }, label: 'Inline code' };
  }
}

/** The body of the motion block's keyframes rules, as the page's "motion" message takes them. */
export function motionCss(doc: string): string {
  const m = /<style\b[^>]*\bdata-tz-motion\b[^>]*>([\s\S]*?)<\/style\s*>/i.exec(doc);
  if (!m) return '';
  const css = m[1]!;
  const out: string[] = [];
  const re = /@keyframes\s+([^\s{]+)\s*\{/g;
  for (let k = re.exec(css); k; k = re.exec(css)) {
    let depth = 1;
    let i = re.lastIndex;
    for (; i < css.length && depth > 0; i++) {
      if (css[i] === '{') depth++;
      else if (css[i] === '}') depth--;
    }
    const body = css.slice(re.lastIndex, depth === 0 ? i - 1 : i).trim();
    out.push(`@keyframes ${k[1]} { ${body} }`);
    re.lastIndex = i;
  }
  return out.join('\n');
}

/** The addresses of the font style sheets the page links (`link` carrying `data-tz-font`). */
export function fontLinks(doc: string): string[] {
  const page = new Page(doc);
  const out: string[] = [];
  for (const t of page.tokens) {
    if (t.close || t.name !== 'link') continue;
    const a = attributes(page.tag(t));
    if (a['data-tz-font'] !== undefined && a.href) out.push(a.href);
  }
  return out;
}

/** Where a run of arrow-key nudges starts: the values of the last nudge when it was the same set less than 800 ms ago. */
export const NUDGE_MS = 800;

export interface NudgeBase {
  ids: string;
  at: number;
  pos: Record<string, { left: number; top: number }>;
}

/**
 * The patches of one nudge of the absolutely placed elements (computed left and top given per
 * id), continuing from the previous nudge of the same set when it was recent.
 */
export function nudge(
  placed: Record<string, { left: number; top: number }>,
  dx: number,
  dy: number,
  last: NudgeBase | null,
  now: number,
): { patches: Patches; base: NudgeBase } {
  const ids = Object.keys(placed);
  const key = ids.join('\n');
  const from = last && last.ids === key && now - last.at < NUDGE_MS ? last.pos : placed;
  const pos: NudgeBase['pos'] = {};
  const patches: Patches = {};
  for (const id of ids) {
    const p = from[id] ?? placed[id]!;
    pos[id] = { left: p.left + dx, top: p.top + dy };
    patches[id] = { left: `${Math.round(pos[id]!.left * 100) / 100}px`, top: `${Math.round(pos[id]!.top * 100) / 100}px` };
  }
  return { patches, base: { ids: key, at: now, pos } };
}
