// The node page as text. Pages are written by agents and by people, and edits must keep every
// byte they do not touch, so nothing here builds a DOM: a small tolerant tokenizer finds the
// tags, a balancer adds the closing tags the HTML rules imply, and the text operations below
// find elements by their `data-tz` id and change them in place.

export interface TagToken {
  /** Lower case. */
  name: string;
  /** Offsets of the tag in the text, end exclusive. */
  start: number;
  end: number;
  selfClosing: boolean;
  /** A closing tag. */
  close: boolean;
  /** A closing token the balancer added; its start and end are equal. */
  implied: boolean;
}

/** Elements whose content is text, not tags. */
export const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'noscript', 'template']);

export const VOID = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source', 'track', 'wbr',
]);

/** Never given an id and never shown as a layer. */
export const NEVER_ID = new Set([
  'script', 'style', 'template', 'noscript', 'br', 'wbr', 'meta', 'link', 'base', 'title', 'head', 'html', 'body',
  'source', 'track', 'param',
]);

/** Inline elements: no id of their own when they sit inside running text. */
export const INLINE = new Set([
  'a', 'abbr', 'b', 'bdi', 'bdo', 'cite', 'code', 'data', 'del', 'dfn', 'em', 'font', 'i', 'ins', 'kbd', 'mark', 'q',
  's', 'samp', 'small', 'span', 'strike', 'strong', 'sub', 'sup', 'time', 'u', 'var',
]);

const ENDS_PARAGRAPH = new Set([
  'address', 'article', 'aside', 'blockquote', 'details', 'div', 'dl', 'fieldset', 'figcaption', 'figure', 'footer',
  'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'main', 'menu', 'nav', 'ol', 'p', 'pre',
  'section', 'table', 'ul',
]);

interface EndRule {
  ends: Set<string>;
  stops: Set<string>;
}

const PARAGRAPH_RULE: EndRule = {
  ends: new Set(['p']),
  stops: new Set(['button', 'caption', 'html', 'marquee', 'object', 'table', 'td', 'template', 'th']),
};

const rule = (ends: string[], stops: string[]): EndRule => ({ ends: new Set(ends), stops: new Set(stops) });

const END_RULES: Record<string, EndRule> = {
  li: rule(['li'], ['menu', 'ol', 'ul']),
  dt: rule(['dt', 'dd'], ['dl']),
  dd: rule(['dt', 'dd'], ['dl']),
  option: rule(['option'], ['datalist', 'optgroup', 'select']),
  optgroup: rule(['option', 'optgroup'], ['datalist', 'select']),
  tr: rule(['tr'], ['table', 'tbody', 'tfoot', 'thead']),
  td: rule(['td', 'th'], ['table', 'tr']),
  th: rule(['td', 'th'], ['table', 'tr']),
  thead: rule(['tbody', 'tfoot', 'thead'], ['table']),
  tbody: rule(['tbody', 'tfoot', 'thead'], ['table']),
  tfoot: rule(['tbody', 'tfoot', 'thead'], ['table']),
};

function endRule(name: string): EndRule | undefined {
  return END_RULES[name] ?? (ENDS_PARAGRAPH.has(name) ? PARAGRAPH_RULE : undefined);
}

const NAME = /[A-Za-z][A-Za-z0-9-]{0,39}/y;

/** The tags of the text in order. Comments, `<!…>` and `<?…>` are skipped; the content of a
 * raw-text element is not tokenized. */
export function tokenize(text: string): TagToken[] {
  const out: TagToken[] = [];
  const n = text.length;
  let i = 0;
  while (i < n) {
    const lt = text.indexOf('<', i);
    if (lt < 0) break;
    if (text.startsWith('<!--', lt)) {
      const e = text.indexOf('-->', lt + 4);
      i = e < 0 ? n : e + 3;
      continue;
    }
    const next = text[lt + 1];
    if (next === '!' || next === '?') {
      const e = text.indexOf('>', lt);
      i = e < 0 ? n : e + 1;
      continue;
    }
    const close = next === '/';
    NAME.lastIndex = lt + (close ? 2 : 1);
    const m = NAME.exec(text);
    if (!m) {
      i = lt + 1;
      continue;
    }
    const name = m[0].toLowerCase();
    let j = NAME.lastIndex;
    let quote = '';
    for (; j < n; j++) {
      const c = text[j];
      if (quote) {
        if (c === quote) quote = '';
      } else if (c === '"' || c === "'") quote = c;
      else if (c === '>') break;
    }
    const end = j < n ? j + 1 : n;
    const selfClosing = !close && ((j < n && text[j - 1] === '/') || VOID.has(name));
    out.push({ name, start: lt, end, selfClosing, close, implied: false });
    i = end;
    if (!close && !selfClosing && RAW_TEXT.has(name)) {
      const closing = new RegExp(`</${name}\\s*>`, 'ig');
      closing.lastIndex = end;
      const c = closing.exec(text);
      if (!c) break;
      out.push({ name, start: c.index, end: c.index + c[0].length, selfClosing: false, close: true, implied: false });
      i = c.index + c[0].length;
    }
  }
  return out;
}

const implied = (name: string, at: number): TagToken => ({
  name,
  start: at,
  end: at,
  selfClosing: false,
  close: true,
  implied: true,
});

/** The tags with the closing tokens the HTML rules imply added, so every opened element closes. */
export function balance(text: string, tokens: TagToken[] = tokenize(text)): TagToken[] {
  const out: TagToken[] = [];
  const open: string[] = [];
  const closeFrom = (index: number, at: number) => {
    while (open.length > index) out.push(implied(open.pop()!, at));
  };
  for (const t of tokens) {
    if (t.close) {
      const k = open.lastIndexOf(t.name);
      if (k >= 0) {
        closeFrom(k + 1, t.start);
        open.pop();
      }
      out.push(t);
      continue;
    }
    const r = endRule(t.name);
    if (r) {
      for (let k = open.length - 1; k >= 0; k--) {
        if (r.ends.has(open[k]!)) {
          closeFrom(k, t.start);
          break;
        }
        if (r.stops.has(open[k]!)) break;
      }
    }
    out.push(t);
    if (!t.selfClosing) open.push(t.name);
  }
  closeFrom(0, text.length);
  return out;
}

/** For each opening token of a balanced list, the index of its closing token (-1 for a
 * self-closing one); closing tags that closed nothing are left out. */
export function pairs(tokens: TagToken[]): Int32Array {
  const match = new Int32Array(tokens.length).fill(-1);
  const stack: number[] = [];
  tokens.forEach((t, i) => {
    if (!t.close) {
      if (!t.selfClosing) stack.push(i);
    } else if (stack.length && tokens[stack[stack.length - 1]!]!.name === t.name) {
      match[stack.pop()!] = i;
    }
  });
  return match;
}

const ATTR_NAME = /[^\s"'>/=]+/y;
const UNQUOTED = /[^\s"'=<>`]*/y;

export function decodeAttr(value: string): string {
  return value
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
}

export function escapeAttr(value: string): string {
  return value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

interface AttrSpan {
  name: string;
  value: string;
  /** The attribute's text in the tag, from its name to the end of its value. */
  start: number;
  end: number;
}

/** Where the attributes of a tag begin and end: after the name, before "/>" or ">". */
function attrArea(tag: string): [number, number] {
  NAME.lastIndex = tag.startsWith('</') ? 2 : 1;
  const from = NAME.exec(tag) ? NAME.lastIndex : 1;
  let to = tag.length;
  if (tag.endsWith('/>')) to -= 2;
  else if (tag.endsWith('>')) to -= 1;
  return [from, Math.max(from, to)];
}

function scanAttrs(tag: string): AttrSpan[] {
  const [from, to] = attrArea(tag);
  const out: AttrSpan[] = [];
  let i = from;
  while (i < to) {
    ATTR_NAME.lastIndex = i;
    const m = ATTR_NAME.exec(tag);
    if (!m || m.index >= to) {
      i++;
      continue;
    }
    const start = i;
    const name = m[0].slice(0, to - start).toLowerCase();
    let j = Math.min(ATTR_NAME.lastIndex, to);
    let value = '';
    let k = j;
    while (k < to && /\s/.test(tag[k]!)) k++;
    if (tag[k] === '=') {
      k++;
      while (k < to && /\s/.test(tag[k]!)) k++;
      const q = tag[k];
      if (q === '"' || q === "'") {
        const e = tag.indexOf(q, k + 1);
        const stop = e < 0 || e >= to ? to : e;
        value = tag.slice(k + 1, stop);
        j = stop < to ? stop + 1 : to;
      } else {
        UNQUOTED.lastIndex = k;
        UNQUOTED.exec(tag);
        const stop = Math.min(UNQUOTED.lastIndex, to);
        value = tag.slice(k, stop);
        j = stop;
      }
    }
    out.push({ name, value: decodeAttr(value), start, end: j });
    i = Math.max(j, start + 1);
  }
  return out;
}

/** Attribute name (lower case) to value of a tag's text; a later duplicate wins. */
export function attributes(tag: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const a of scanAttrs(tag)) out[a.name] = a.value;
  return out;
}

/** The tag with the attribute set in place (or appended), or removed for null. */
export function setTagAttribute(tag: string, name: string, value: string | null): string {
  const lower = name.toLowerCase();
  const found = scanAttrs(tag).find((a) => a.name === lower);
  if (value === null) {
    if (!found) return tag;
    let s = found.start;
    while (s > 0 && /\s/.test(tag[s - 1]!)) s--;
    return tag.slice(0, s) + tag.slice(found.end);
  }
  const written = `${name}="${escapeAttr(value)}"`;
  if (found) return tag.slice(0, found.start) + written + tag.slice(found.end);
  const ending = tag.endsWith('/>') ? '/>' : tag.endsWith('>') ? '>' : '';
  const body = tag.slice(0, tag.length - ending.length).replace(/\s+$/, '');
  return `${body} ${written}${ending}`;
}

export interface FoundElement {
  token: TagToken;
  attrs: Record<string, string>;
  /** Index of the opening token in the balanced token list. */
  index: number;
}

/** A parsed page: the text with its balanced tokens, made once for several lookups. */
export class Page {
  readonly tokens: TagToken[];
  private matches?: Int32Array;

  constructor(readonly text: string) {
    this.tokens = balance(text);
  }

  get match(): Int32Array {
    return (this.matches ??= pairs(this.tokens));
  }

  tag(t: TagToken): string {
    return this.text.slice(t.start, t.end);
  }

  /** The first opening tag whose `data-tz` is the id. */
  find(id: string): FoundElement | null {
    if (!id || !this.text.includes(id)) return null;
    for (let i = 0; i < this.tokens.length; i++) {
      const t = this.tokens[i]!;
      if (t.close) continue;
      const tag = this.tag(t);
      if (!tag.includes(id)) continue;
      const attrs = attributes(tag);
      if (attrs['data-tz'] === id) return { token: t, attrs, index: i };
    }
    return null;
  }

  /** The closing token of an opening token, or null for a self-closing one. */
  closing(index: number): TagToken | null {
    const k = this.match[index]!;
    return k < 0 ? null : this.tokens[k]!;
  }

  /** [start, end) of the element's outer HTML. */
  range(index: number): [number, number] {
    const open = this.tokens[index]!;
    const close = this.closing(index);
    return [open.start, close ? close.end : open.end];
  }
}

export function findElement(text: string, id: string): { token: TagToken; attrs: Record<string, string> } | null {
  const f = new Page(text).find(id);
  return f && { token: f.token, attrs: f.attrs };
}

/** The element's outer HTML, or null. */
export function elementText(text: string, id: string): string | null {
  const page = new Page(text);
  const f = page.find(id);
  if (!f) return null;
  const [s, e] = page.range(f.index);
  return text.slice(s, e);
}

/** The content between the element's tags; null for a missing or self-closing element. */
export function elementContent(text: string, id: string): string | null {
  const page = new Page(text);
  const f = page.find(id);
  const close = f && page.closing(f.index);
  return close ? text.slice(f!.token.end, close.start) : null;
}

/** The element's content replaced; unchanged when the element or its closing tag is missing. */
export function replaceContent(text: string, id: string, content: string): string {
  const page = new Page(text);
  const f = page.find(id);
  const close = f && page.closing(f.index);
  if (!close || close.implied) return text;
  return text.slice(0, f!.token.end) + content + text.slice(close.start);
}

/** Sets (or removes, for null) an attribute on the first element of each id. */
export function setAttribute(text: string, ids: string[], name: string, value: string | null): string {
  let out = text;
  for (const id of new Set(ids)) {
    const f = findElement(out, id);
    if (!f) continue;
    const tag = out.slice(f.token.start, f.token.end);
    out = out.slice(0, f.token.start) + setTagAttribute(tag, name, value) + out.slice(f.token.end);
  }
  return out;
}

/** A `style` value as property to value, in order. */
export function parseStyle(style: string): Record<string, string> {
  const out: Record<string, string> = {};
  let depth = 0;
  let quote = '';
  let from = 0;
  const take = (part: string) => {
    const c = part.indexOf(':');
    if (c < 0) return;
    let prop = part.slice(0, c).trim();
    const value = part.slice(c + 1).trim();
    if (!prop.startsWith('--')) prop = prop.toLowerCase();
    if (prop && value) out[prop] = value;
  };
  for (let i = 0; i < style.length; i++) {
    const c = style[i];
    if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '(' || c === '[') depth++;
    else if ((c === ')' || c === ']') && depth > 0) depth--;
    else if (c === ';' && depth === 0) {
      take(style.slice(from, i));
      from = i + 1;
    }
  }
  take(style.slice(from));
  return out;
}

export function writeStyle(style: Record<string, string>): string {
  return Object.entries(style)
    .map(([p, v]) => `${p}: ${v}`)
    .join('; ');
}

export function inlineStyle(text: string, id: string): Record<string, string> {
  const f = findElement(text, id);
  return f ? parseStyle(f.attrs.style ?? '') : {};
}

export type StylePatch = Record<string, string | null>;

/** Applies each element's property patches (null or "" deletes) to its first tag. */
export function patchStyles(text: string, patches: Record<string, StylePatch>): { text: string; missing: string[] } {
  let out = text;
  const missing: string[] = [];
  for (const [id, patch] of Object.entries(patches)) {
    const f = findElement(out, id);
    if (!f) {
      missing.push(id);
      continue;
    }
    const style = parseStyle(f.attrs.style ?? '');
    for (const [p, v] of Object.entries(patch)) {
      if (v === null || v === '') delete style[p];
      else style[p] = v;
    }
    const written = writeStyle(style);
    const tag = out.slice(f.token.start, f.token.end);
    out = out.slice(0, f.token.start) + setTagAttribute(tag, 'style', written || null) + out.slice(f.token.end);
  }
  return { text: out, missing };
}

/** [from, to) token indexes of the body: after the first opening body tag up to the next closing
 * body tag, or every token when there is no body. */
export function bodyRange(tokens: TagToken[]): [number, number] {
  const open = tokens.findIndex((t) => !t.close && t.name === 'body');
  if (open < 0) return [0, tokens.length];
  const close = tokens.findIndex((t, i) => i > open && t.close && t.name === 'body');
  return [open + 1, close < 0 ? tokens.length : close];
}

const TRAILING_NUMBER = /-(\d+)$/;

/** Gives a `data-tz` id to every element that can be selected and has none: the tag name, a
 * hyphen and a number above every number already used at the end of an id. `given` maps the
 * offset of each tag in the original text to the id it got. */
export function giveIds(text: string): { text: string; added: number; given: Map<number, string> } {
  const tokens = balance(text);
  const [from, to] = bodyRange(tokens);

  // Which elements hold running text, and each element's parent, by token index.
  const running = new Set<number>();
  const parent = new Int32Array(tokens.length).fill(-1);
  const stack: number[] = [];
  let prevEnd = 0;
  tokens.forEach((t, i) => {
    const top = stack.length ? stack[stack.length - 1]! : -1;
    if (top >= 0 && t.start > prevEnd && !RAW_TEXT.has(tokens[top]!.name)) {
      const between = text.slice(prevEnd, t.start).replace(/<!--[\s\S]*?(-->|$)/g, '');
      if (between.trim()) running.add(top);
    }
    prevEnd = Math.max(prevEnd, t.end);
    if (t.close) {
      let k = stack.length - 1;
      while (k >= 0 && tokens[stack[k]!]!.name !== t.name) k--;
      if (k >= 0) stack.length = k;
    } else {
      parent[i] = top;
      if (!t.selfClosing) stack.push(i);
    }
  });
  const quiet = new Map<number, boolean>();
  const inRunningText = (i: number): boolean => {
    if (!INLINE.has(tokens[i]!.name)) return false;
    const cached = quiet.get(i);
    if (cached !== undefined) return cached;
    const p = parent[i]!;
    const result = p >= 0 && (running.has(p) || inRunningText(p));
    quiet.set(i, result);
    return result;
  };

  const taken = new Set<string>();
  let counter = 0;
  for (const t of tokens) {
    if (t.close) continue;
    const tag = text.slice(t.start, t.end);
    if (!tag.includes('data-tz')) continue;
    const id = attributes(tag)['data-tz'];
    if (id === undefined) continue;
    taken.add(id);
    const m = TRAILING_NUMBER.exec(id);
    if (m) counter = Math.max(counter, Number(m[1]));
  }

  const parts: string[] = [];
  const given = new Map<number, string>();
  let at = 0;
  let added = 0;
  for (let i = from; i < to; i++) {
    const t = tokens[i]!;
    if (t.close || NEVER_ID.has(t.name) || inRunningText(i)) continue;
    const tag = text.slice(t.start, t.end);
    if (tag.includes('data-tz') && attributes(tag)['data-tz'] !== undefined) continue;
    let id: string;
    do id = `${t.name}-${++counter}`;
    while (taken.has(id));
    taken.add(id);
    given.set(t.start, id);
    parts.push(text.slice(at, t.start), setTagAttribute(tag, 'data-tz', id));
    at = t.end;
    added++;
  }
  if (!added) return { text, added: 0, given };
  parts.push(text.slice(at));
  return { text: parts.join(''), added, given };
}
