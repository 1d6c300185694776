// The content of a text element as a flat list of runs, each with its own text style, link and
// code flag. Typed text and formatting are applied to character ranges of the runs, and the
// content is written back as standard tags (strong, em, u, s, code, a) plus generated "tz-s<n>"
// classes whose rules live in one `<style data-tz-text>` block of the page.

import { RAW_TEXT, attributes, parseStyle, replaceContent, setTagAttribute, tokenize } from './html';
import { stripIds } from './structure';

export interface TextRun {
  text: string;
  style: Record<string, string>;
  link?: string;
  code?: true;
  /** Opening tags of other wrapper elements, verbatim, ids removed. */
  keep?: string[];
  /** The HTML of an inline object; its text is U+FFFC. */
  inline?: string;
}

export interface TextSpec {
  style?: Record<string, string | null>;
  underline?: boolean;
  strike?: boolean;
  link?: string | null;
  code?: boolean;
}

export type ClassRules = Record<string, Record<string, string>>;

export const LINE_BREAK = '\u2028';
export const OBJECT = '\uFFFC';

const INLINE_OBJECTS = new Set([
  'img', 'svg', 'video', 'picture', 'canvas', 'iframe', 'input', 'select', 'textarea', 'object', 'audio', 'math',
]);
const DROPPED = new Set(['script', 'style', 'template']);
const TEXT_CLASS = /^tz-s(\d+)$/;
const DECORATION = 'text-decoration-line';

const NAMED: Record<string, string> = {
  amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', ensp: '\u2002', emsp: '\u2003',
  thinsp: '\u2009', zwj: '\u200d', zwnj: '\u200c', shy: '\u00ad', mdash: '\u2014', ndash: '\u2013',
  hellip: '\u2026', lsquo: '\u2018', rsquo: '\u2019', ldquo: '\u201c', rdquo: '\u201d', laquo: '\u00ab',
  raquo: '\u00bb', sbquo: '\u201a', bdquo: '\u201e', middot: '\u00b7', bull: '\u2022', times: '\u00d7',
  divide: '\u00f7', copy: '\u00a9', reg: '\u00ae', trade: '\u2122', deg: '\u00b0', plusmn: '\u00b1',
  euro: '\u20ac', pound: '\u00a3', yen: '\u00a5', cent: '\u00a2', rarr: '\u2192', larr: '\u2190',
  uarr: '\u2191', darr: '\u2193', harr: '\u2194', check: '\u2713', star: '\u2606', hearts: '\u2665',
  sect: '\u00a7', para: '\u00b6', prime: '\u2032', Prime: '\u2033', minus: '\u2212',
};

/** Character references of text decoded: numeric ones of valid code points and the listed names. */
export function decodeText(text: string): string {
  return text.replace(/&(#[xX][0-9a-fA-F]+|#\d+|[A-Za-z]+);/g, (all, ref: string) => {
    if (ref.startsWith('#')) {
      const cp = ref[1] === 'x' || ref[1] === 'X' ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10);
      return cp > 0 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff) ? String.fromCodePoint(cp) : all;
    }
    return NAMED[ref] ?? all;
  });
}

/** Decorations as a set written in reverse alphabetical order. */
function decorations(value: string | undefined): string[] {
  if (!value) return [];
  return [...new Set(value.split(/\s+/).filter((w) => ['underline', 'line-through', 'overline', 'none'].includes(w)))]
    .sort()
    .reverse();
}

function writeDecorations(set: string[]): string | undefined {
  const real = set.filter((d) => d !== 'none');
  const words = real.length ? real : set;
  return words.length ? [...new Set(words)].sort().reverse().join(' ') : undefined;
}

/** Style values in their stored form: numeric weights, decorations as `text-decoration-line`. */
export function normaliseStyle(style: Record<string, string>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [p, v] of Object.entries(style)) {
    if (p === 'text-decoration' || p === DECORATION) {
      const d = writeDecorations(decorations(v));
      if (d) out[DECORATION] = writeDecorations([...decorations(out[DECORATION]), ...decorations(d)])!;
    } else if (p === 'font-weight') out[p] = v === 'bold' ? '700' : v === 'normal' ? '400' : v;
    else out[p] = v;
  }
  return out;
}

interface Context {
  style: Record<string, string>;
  link?: string;
  code?: true;
  keep: string[];
}

function merge(ctx: Context, add: Record<string, string>): Context {
  const style = { ...ctx.style };
  for (const [p, v] of Object.entries(normaliseStyle(add))) {
    if (p === DECORATION) {
      const d = writeDecorations([...decorations(style[DECORATION]), ...decorations(v)]);
      if (d) style[DECORATION] = d;
    } else style[p] = v;
  }
  return { ...ctx, style };
}

const sameRecord = (a: Record<string, string>, b: Record<string, string>) => {
  const ka = Object.keys(a);
  return ka.length === Object.keys(b).length && ka.every((k) => a[k] === b[k]);
};

const sameFormat = (a: TextRun, b: TextRun) =>
  !a.inline &&
  !b.inline &&
  a.link === b.link &&
  a.code === b.code &&
  (a.keep ?? []).join('\n') === (b.keep ?? []).join('\n') &&
  sameRecord(a.style, b.style);

function run(text: string, ctx: Context): TextRun {
  const r: TextRun = { text, style: { ...ctx.style } };
  if (ctx.link !== undefined) r.link = ctx.link;
  if (ctx.code) r.code = true;
  if (ctx.keep.length) r.keep = [...ctx.keep];
  return r;
}

function pushText(runs: TextRun[], text: string, ctx: Context) {
  if (!text) return;
  const next = run(text, ctx);
  const last = runs[runs.length - 1];
  if (last && sameFormat(last, next)) last.text += text;
  else runs.push(next);
}

const TRANSPARENT_ATTRS = new Set(['class', 'style', 'data-tz', 'color', 'face', 'size']);

/** The runs of an element's content. */
export function parse(content: string, rules: ClassRules = {}): TextRun[] {
  const tokens = tokenize(content);
  const runs: TextRun[] = [];
  const stack: { name: string; ctx: Context }[] = [];
  let ctx: Context = { style: {}, keep: [] };
  let at = 0;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i]!;
    pushText(runs, decodeText(content.slice(at, t.start)), ctx);
    at = t.end;
    const tag = content.slice(t.start, t.end);
    if (t.close) {
      let k = stack.length - 1;
      while (k >= 0 && stack[k]!.name !== t.name) k--;
      if (k >= 0) {
        ctx = stack[k]!.ctx;
        stack.length = k;
      }
      continue;
    }
    const a = attributes(tag);
    if (INLINE_OBJECTS.has(t.name) || a['data-tz-inline'] !== undefined) {
      let end = t.end;
      if (!t.selfClosing) {
        let depth = 0;
        for (let k = i + 1; k < tokens.length; k++) {
          const u = tokens[k]!;
          if (u.name !== t.name || u.selfClosing) continue;
          if (!u.close) depth++;
          else if (depth-- === 0) {
            end = u.end;
            i = k;
            break;
          }
        }
        if (end === t.end) {
          end = content.length;
          i = tokens.length;
        }
      }
      runs.push({ ...run(OBJECT, ctx), inline: stripIds(content.slice(t.start, end)) });
      at = end;
      continue;
    }
    if (DROPPED.has(t.name)) {
      const close = RAW_TEXT.has(t.name) ? tokens[i + 1] : undefined;
      if (close?.close && close.name === t.name) {
        i++;
        at = close.end;
      } else if (!t.selfClosing) {
        at = content.length;
        i = tokens.length;
      }
      continue;
    }
    if (t.name === 'br') {
      pushText(runs, LINE_BREAK, ctx);
      continue;
    }
    if (t.selfClosing) continue;
    const parent = ctx;
    let next: Context = { ...ctx, style: { ...ctx.style }, keep: [...ctx.keep] };
    let styled = true;
    switch (t.name) {
      case 'strong':
      case 'b':
        next.style['font-weight'] = '700';
        break;
      case 'em':
      case 'i':
        next.style['font-style'] = 'italic';
        break;
      case 'u':
      case 'ins':
        next = merge(next, { [DECORATION]: 'underline' });
        break;
      case 's':
      case 'del':
      case 'strike':
        next = merge(next, { [DECORATION]: 'line-through' });
        break;
      case 'code':
      case 'kbd':
      case 'samp':
        next.code = true;
        break;
      case 'a':
        next.link = a.href ?? '';
        break;
      case 'span':
      case 'font': {
        const classes = (a.class ?? '').split(/\s+/).filter(Boolean);
        const transparent =
          Object.keys(a).every((k) => TRANSPARENT_ATTRS.has(k)) && classes.every((c) => TEXT_CLASS.test(c));
        if (!transparent) styled = false;
        else if (t.name === 'font') {
          const add: Record<string, string> = {};
          if (a.color) add.color = a.color;
          if (a.face) add['font-family'] = a.face;
          next = merge(next, add);
        }
        break;
      }
      default:
        styled = false;
    }
    if (styled) {
      for (const c of (a.class ?? '').split(/\s+/)) if (rules[c]) next = merge(next, rules[c]!);
      if (a.style) next = merge(next, parseStyle(a.style));
    } else {
      next.keep.push(setTagAttribute(tag, 'data-tz', null));
    }
    stack.push({ name: t.name, ctx: parent });
    ctx = next;
  }
  pushText(runs, decodeText(content.slice(at)), ctx);
  return runs;
}

/** Runs without empty ones, neighbours of the same format merged. */
export function normalise(runs: TextRun[]): TextRun[] {
  const out: TextRun[] = [];
  for (const r of runs) {
    if (!r.text) continue;
    const last = out[out.length - 1];
    if (last && sameFormat(last, r)) out[out.length - 1] = { ...last, text: last.text + r.text };
    else out.push({ ...r, style: { ...r.style } });
  }
  return out;
}

const length = (runs: TextRun[]) => runs.reduce((n, r) => n + r.text.length, 0);

/** The runs split so that `at` falls on a run boundary; inline objects are never split. */
function splitAt(runs: TextRun[], at: number): TextRun[] {
  const out: TextRun[] = [];
  let pos = 0;
  for (const r of runs) {
    const end = pos + r.text.length;
    if (at > pos && at < end && !r.inline) {
      out.push({ ...r, text: r.text.slice(0, at - pos) }, { ...r, text: r.text.slice(at - pos) });
    } else out.push(r);
    pos = end;
  }
  return out;
}

function within(runs: TextRun[], start: number, end: number): [TextRun[], TextRun[], TextRun[]] {
  const split = splitAt(splitAt(runs, start), end);
  const before: TextRun[] = [];
  const inside: TextRun[] = [];
  const after: TextRun[] = [];
  let pos = 0;
  for (const r of split) {
    (pos + r.text.length <= start ? before : pos >= end ? after : inside).push(r);
    pos += r.text.length;
  }
  return [before, inside, after];
}

const clamp = (runs: TextRun[], start: number, end: number): [number, number] => {
  const n = length(runs);
  const s = Math.max(0, Math.min(start, n));
  return [s, Math.max(s, Math.min(end, n))];
};

function applyOne(r: TextRun, spec: TextSpec): TextRun {
  const out: TextRun = { ...r, style: { ...r.style } };
  for (const [p, v] of Object.entries(spec.style ?? {})) {
    if (v === null || v === '') delete out.style[p];
    else Object.assign(out.style, normaliseStyle({ [p]: v }));
  }
  if (spec.underline !== undefined || spec.strike !== undefined) {
    let set = decorations(out.style[DECORATION]);
    const toggle = (word: string, on: boolean | undefined) => {
      if (on === undefined) return;
      set = set.filter((d) => d !== word && d !== 'none');
      if (on) set.push(word);
    };
    toggle('underline', spec.underline);
    toggle('line-through', spec.strike);
    const d = writeDecorations(set);
    if (d) out.style[DECORATION] = d;
    else delete out.style[DECORATION];
  }
  if (spec.link !== undefined) {
    if (spec.link === null || spec.link === '') delete out.link;
    else out.link = spec.link;
  }
  if (spec.code !== undefined) {
    if (spec.code) out.code = true;
    else delete out.code;
  }
  return out;
}

export function apply(runs: TextRun[], start: number, end: number, spec: TextSpec): TextRun[] {
  const [s, e] = clamp(runs, start, end);
  const [before, inside, after] = within(runs, s, e);
  return normalise([...before, ...inside.map((r) => applyOne(r, spec)), ...after]);
}

/** The runs a query or test looks at: an empty range looks at the character before the caret. */
function looked(runs: TextRun[], start: number, end: number): TextRun[] {
  let [s, e] = clamp(runs, start, end);
  if (s === e) [s, e] = s > 0 ? [s - 1, s] : [0, 1];
  const [, inside] = within(runs, s, e);
  return inside.filter((r) => r.text !== LINE_BREAK.repeat(r.text.length));
}

export const MIXED = 'mixed';

export interface RangeQuery {
  style: Record<string, string | null>;
  link: string | null;
  code: boolean | typeof MIXED;
}

export function query(runs: TextRun[], start: number, end: number, properties: string[]): RangeQuery {
  let seen = looked(runs, start, end);
  if (!seen.length && runs[0]) seen = [runs[0]];
  const common = <T>(values: T[]): T | typeof MIXED => (values.every((v) => v === values[0]) ? values[0]! : MIXED);
  const style: Record<string, string | null> = {};
  for (const p of properties) style[p] = seen.length ? common(seen.map((r) => r.style[p] ?? null)) : null;
  return {
    style,
    link: seen.length ? common(seen.map((r) => r.link ?? null)) : null,
    code: seen.length ? common(seen.map((r) => !!r.code)) : false,
  };
}

export function everyRun(runs: TextRun[], start: number, end: number, test: (r: TextRun) => boolean): boolean {
  const seen = looked(runs, start, end);
  return seen.length > 0 && seen.every(test);
}

export function replaceRange(runs: TextRun[], start: number, end: number, inserted: TextRun[]): TextRun[] {
  const [s, e] = clamp(runs, start, end);
  const [before, , after] = within(runs, s, e);
  return normalise([...before, ...inserted, ...after]);
}

const escapeText = (t: string) =>
  t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\u00a0/g, '&nbsp;').replace(/\u2028/g, '<br>');

const tagName = (open: string) => /^<([A-Za-z][A-Za-z0-9-]*)/.exec(open)?.[1]?.toLowerCase() ?? 'span';

function classFor(style: Record<string, string>, rules: ClassRules): string {
  for (const [name, props] of Object.entries(rules)) if (sameRecord(props, style)) return name;
  const top = Math.max(0, ...Object.keys(rules).map((k) => Number(TEXT_CLASS.exec(k)?.[1] ?? 0)));
  const name = `tz-s${top + 1}`;
  rules[name] = { ...style };
  return name;
}

function wrappers(r: TextRun, rules: ClassRules): string[] {
  const out = [...(r.keep ?? [])];
  if (r.link !== undefined) out.push(`<a href="${r.link.replace(/&/g, '&amp;').replace(/"/g, '&quot;')}">`);
  if (r.code) out.push('<code>');
  const style = { ...r.style };
  if (style['font-weight'] === '700') {
    out.push('<strong>');
    delete style['font-weight'];
  }
  if (style['font-style'] === 'italic') {
    out.push('<em>');
    delete style['font-style'];
  }
  const decs = decorations(style[DECORATION]);
  if (decs.length && decs.every((d) => d === 'underline' || d === 'line-through')) {
    if (decs.includes('underline')) out.push('<u>');
    if (decs.includes('line-through')) out.push('<s>');
    delete style[DECORATION];
  }
  if (Object.keys(style).length) out.push(`<span class="${classFor(style, rules)}">`);
  return out;
}

/** The runs as HTML, and the class rules (old and new) their styles use. */
export function writeBack(runs: TextRun[], rules: ClassRules = {}): { html: string; rules: ClassRules } {
  const all: ClassRules = Object.fromEntries(Object.entries(rules).map(([k, v]) => [k, { ...v }]));
  let html = '';
  let open: string[] = [];
  for (const r of runs) {
    const want = wrappers(r, all);
    let keep = 0;
    while (keep < open.length && keep < want.length && open[keep] === want[keep]) keep++;
    for (let k = open.length - 1; k >= keep; k--) html += `</${tagName(open[k]!)}>`;
    for (let k = keep; k < want.length; k++) html += want[k];
    open = want;
    html += r.inline ?? escapeText(r.text);
  }
  for (let k = open.length - 1; k >= 0; k--) html += `</${tagName(open[k]!)}>`;
  return { html, rules: all };
}

const BLOCK = /<style\b[^>]*\bdata-tz-text\b[^>]*>([\s\S]*?)<\/style\s*>/i;

/** The trimmed text of the page's text style block, or "". */
export function blockContent(doc: string): string {
  return BLOCK.exec(doc)?.[1]?.trim() ?? '';
}

export function readClasses(doc: string): ClassRules {
  const out: ClassRules = {};
  for (const line of blockContent(doc).split('\n')) {
    const m = /^\s*\.([A-Za-z0-9_-]+)\s*\{([^}]*)\}/.exec(line);
    if (m) out[m[1]!] = normaliseStyle(parseStyle(m[2]!));
  }
  return out;
}

const ruleLine = (name: string, props: Record<string, string>) =>
  `.${name} { ${Object.entries(props)
    .map(([p, v]) => `${p}: ${v}`)
    .join('; ')} }`;

/** The classes used in any class attribute of the page. */
function usedClasses(doc: string): Set<string> {
  const used = new Set<string>();
  for (const t of tokenize(doc)) {
    if (t.close) continue;
    const cls = attributes(doc.slice(t.start, t.end)).class;
    if (cls) for (const c of cls.split(/\s+/)) if (TEXT_CLASS.test(c)) used.add(c);
  }
  return used;
}

/** The page with its text style block holding exactly the rules of the classes in use. */
export function rebuildBlock(doc: string, rules: ClassRules): string {
  const used = usedClasses(doc);
  const lines = Object.keys(rules)
    .filter((k) => used.has(k))
    .sort((a, b) => Number(TEXT_CLASS.exec(a)![1]) - Number(TEXT_CLASS.exec(b)![1]))
    .map((k) => ruleLine(k, rules[k]!));
  const m = BLOCK.exec(doc);
  if (!lines.length) {
    if (!m) return doc;
    const end = m.index + m[0].length;
    return doc.slice(0, m.index) + doc.slice(doc[end] === '\n' ? end + 1 : end);
  }
  const block = `\n${lines.join('\n')}\n`;
  if (m) {
    const open = m[0].slice(0, m[0].indexOf('>') + 1);
    return `${doc.slice(0, m.index)}${open}${block}</style>${doc.slice(m.index + m[0].length)}`;
  }
  const style = `<style data-tz-text>${block}</style>`;
  const head = doc.search(/<\/head\s*>/i);
  return head >= 0 ? doc.slice(0, head) + style + doc.slice(head) : style + doc;
}

/** The page with the element's content written from the runs and the style block rebuilt. */
export function putBack(doc: string, id: string, runs: TextRun[]): string {
  const { html, rules } = writeBack(runs, readClasses(doc));
  return rebuildBlock(replaceContent(doc, id, html), rules);
}

export function sameContent(a: string, b: string, rules: ClassRules = {}): boolean {
  return writeBack(normalise(parse(a, rules)), rules).html === writeBack(normalise(parse(b, rules)), rules).html;
}

const BLOCKS = 'p|div|h[1-6]|li|tr|blockquote|pre|section|article|header|footer';
const PASTE_KEPT = ['color', 'background-color', 'font-weight', 'font-style', DECORATION, 'font-family', 'font-size', 'letter-spacing'];

/** Runs of rich text from the clipboard: paragraphs become line breaks, only text styles stay. */
/** Whether a pasted link may stay: http, https, mailto, or an address without a scheme. */
export function safeLink(href: string): boolean {
  const t = href.trim().replace(/[\u0000-\u001f\s]+/g, '');
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(t)?.[1]?.toLowerCase();
  return scheme === undefined || scheme === 'http' || scheme === 'https' || scheme === 'mailto';
}

export function clipboardImport(clip: string): TextRun[] {
  const frag = /<!--StartFragment-->([\s\S]*?)<!--EndFragment-->/.exec(clip)?.[1] ?? /<body[^>]*>([\s\S]*?)(<\/body|$)/i.exec(clip)?.[1] ?? clip;
  const html = frag
    .replace(/<(script|style|head|title|template)\b[\s\S]*?<\/\1\s*>/gi, '')
    .replace(new RegExp(`</(${BLOCKS})\\s*>`, 'gi'), '<br>')
    .replace(new RegExp(`<(${BLOCKS}|ul|ol|td|th|table|tbody|thead|meta|link)\\b[^>]*>`, 'gi'), '')
    .replace(/<\/(ul|ol|td|th|table|tbody|thead)\s*>/gi, '');
  const runs = parse(html).flatMap((r): TextRun[] => {
    if (r.inline) return [];
    const style: Record<string, string> = {};
    for (const p of PASTE_KEPT) {
      const v = r.style[p];
      if (v === undefined || v === 'normal' || v === 'none') continue;
      if (p === 'font-weight' && Number(v) <= 400) continue;
      if (p === 'background-color' && /^(transparent|rgba\([^)]*,\s*0\))$/i.test(v)) continue;
      style[p] = v;
    }
    const out: TextRun = { text: r.text.replace(/[ \t\r\n]+/g, ' '), style };
    if (r.link !== undefined && safeLink(r.link)) out.link = r.link;
    if (r.code) out.code = true;
    return [out];
  });
  const merged = normalise(runs);
  const blank = (r: TextRun) => /^[\u2028 ]*$/.test(r.text);
  while (merged.length && blank(merged[0]!)) merged.shift();
  while (merged.length && blank(merged[merged.length - 1]!)) merged.pop();
  return merged;
}
