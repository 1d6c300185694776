// The markdown agents write in transcripts, read by hand: fenced code, tables, nested lists,
// node links and bare links, with the fences agents use to talk to the interface hidden.

export type Inline =
  | { t: 'text'; text: string }
  | { t: 'bold'; inline: Inline[] }
  | { t: 'em'; inline: Inline[] }
  | { t: 'code'; text: string }
  | { t: 'link'; href: string; inline: Inline[] }
  | { t: 'node'; id: string; inline: Inline[] };

export type Align = 'l' | 'c' | 'r' | null;

export type MdBlock =
  | { type: 'paragraph'; inline: Inline[] }
  | { type: 'heading'; level: number; inline: Inline[] }
  | { type: 'rule' }
  | { type: 'quote'; blocks: MdBlock[] }
  | { type: 'list'; ordered: boolean; start: number; items: MdBlock[][] }
  | { type: 'table'; head: Inline[][]; headText: string[]; rows: Inline[][][]; rowText: string[][]; align: Align[] }
  | { type: 'code'; language: string; text: string; open: boolean };

const FENCE_OPEN = /^\s*(`{3,}|~{3,}) *([A-Za-z0-9_-]*) *$/;
const HEADING = /^(#{1,6}) (.*)$/;
const RULE = /^\s*([-*_])(?:\s*\1){2,}\s*$/;
const SEPARATOR = /^\s*\|?\s*:?-{2,}:?\s*(?:\|\s*:?-{2,}:?\s*)*\|?\s*$/;
const QUOTE = /^\s*>/;
const LIST_ITEM = /^(\s*)([-*+]|\d+[.)])(\s+|$)(.*)$/;
const HIDDEN_FENCES = new Set(['tovrin-questions', 'tovrin-report']);
const QUESTIONS_KEY = /"tovrin-questions"\s*:/;

const indentOf = (line: string) => (/^\s*/.exec(line)?.[0].length ?? 0);
const isBlank = (line: string) => line.trim() === '';

interface ListMarker {
  indent: number;
  kind: string;
  number: number;
  text: string;
}

function listMarker(line: string): ListMarker | null {
  const m = LIST_ITEM.exec(line);
  if (!m || (m[3] === '' && m[4] !== '')) return null;
  const marker = m[2]!;
  const ordered = /\d/.test(marker[0]!);
  // A line like "---" is a rule, not an empty item.
  if (!ordered && m[3] === '' && RULE.test(line)) return null;
  return {
    indent: m[1]!.length,
    kind: ordered ? marker.slice(-1) : marker,
    number: ordered ? Number.parseInt(marker, 10) : 1,
    text: m[4] ?? '',
  };
}

/** Splits a table line into cells at "|" not preceded by a backslash, without the outer pipes. */
export function splitCells(line: string): string[] {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|') && !s.endsWith('\\|')) s = s.slice(0, -1);
  const cells: string[] = [];
  let cur = '';
  for (let i = 0; i < s.length; i++) {
    const ch = s[i]!;
    if (ch === '|' && s[i - 1] !== '\\') {
      cells.push(cur);
      cur = '';
    } else cur += ch;
  }
  cells.push(cur);
  return cells.map((c) => c.trim().replace(/\\\|/g, '|'));
}

function alignOf(cell: string): Align {
  const c = cell.trim();
  const left = c.startsWith(':');
  const right = c.endsWith(':');
  return left && right ? 'c' : right ? 'r' : left ? 'l' : null;
}

function parseBlocks(lines: string[]): MdBlock[] {
  const out: MdBlock[] = [];
  let para: string[] = [];
  const flush = () => {
    if (para.length > 0) out.push({ type: 'paragraph', inline: parseInline(para.join('\n')) });
    para = [];
  };
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    const fence = FENCE_OPEN.exec(line);
    if (fence) {
      flush();
      const ch = fence[1]![0]!;
      const language = fence[2]!.toLowerCase();
      const body: string[] = [];
      let j = i + 1;
      let open = true;
      for (; j < lines.length; j++) {
        const t = lines[j]!.trim();
        if (t.startsWith(ch.repeat(3)) && /^[`~]+$/.test(t)) {
          open = false;
          break;
        }
        body.push(lines[j]!);
      }
      const text = body.join('\n');
      i = open ? j : j + 1;
      if (HIDDEN_FENCES.has(language)) continue;
      if (language === 'json' && !open && QUESTIONS_KEY.test(text)) continue;
      out.push({ type: 'code', language, text, open });
      continue;
    }
    if (isBlank(line)) {
      flush();
      i++;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      flush();
      out.push({ type: 'heading', level: heading[1]!.length, inline: parseInline(heading[2]!.trim()) });
      i++;
      continue;
    }
    if (RULE.test(line)) {
      flush();
      out.push({ type: 'rule' });
      i++;
      continue;
    }
    if (line.includes('|') && i + 1 < lines.length && SEPARATOR.test(lines[i + 1]!)) {
      flush();
      const headText = splitCells(line);
      const align = splitCells(lines[i + 1]!).map(alignOf);
      const rowText: string[][] = [];
      i += 2;
      while (i < lines.length && lines[i]!.includes('|') && !isBlank(lines[i]!)) rowText.push(splitCells(lines[i++]!));
      out.push({
        type: 'table',
        head: headText.map(parseInline),
        headText,
        rows: rowText.map((r) => r.map(parseInline)),
        rowText,
        align,
      });
      continue;
    }
    if (QUOTE.test(line)) {
      flush();
      const inner: string[] = [];
      while (i < lines.length && QUOTE.test(lines[i]!)) inner.push(lines[i++]!.replace(/^\s*> ?/, ''));
      out.push({ type: 'quote', blocks: parseBlocks(inner) });
      continue;
    }
    const marker = listMarker(line);
    if (marker) {
      flush();
      i = readList(lines, i, marker, out);
      continue;
    }
    para.push(line);
    i++;
  }
  flush();
  return out;
}

function readList(lines: string[], from: number, first: ListMarker, out: MdBlock[]): number {
  const items: MdBlock[][] = [];
  const strip = first.indent + 2;
  let i = from;
  for (;;) {
    const m = listMarker(lines[i]!)!;
    const own: string[] = [m.text];
    i++;
    while (i < lines.length) {
      const line = lines[i]!;
      if (isBlank(line)) {
        const next = lines[i + 1];
        if (next !== undefined && !isBlank(next) && indentOf(next) > first.indent) {
          own.push('');
          i++;
          continue;
        }
        break;
      }
      const lm = listMarker(line);
      if (lm && lm.indent <= first.indent) break;
      own.push(line.replace(new RegExp(`^\\s{0,${strip}}`), ''));
      i++;
    }
    items.push(parseBlocks(own));
    // Blank lines between two items of this list are skipped.
    let j = i;
    while (j < lines.length && isBlank(lines[j]!)) j++;
    const next = j < lines.length ? listMarker(lines[j]!) : null;
    if (!next || next.indent !== first.indent || next.kind !== first.kind) break;
    i = j;
  }
  const ordered = /[.)]/.test(first.kind);
  out.push({ type: 'list', ordered, start: ordered && Number.isFinite(first.number) ? first.number : 1, items });
  return i;
}

// ---- inline ----

const ESCAPABLE = new Set(['\\', '`', '*', '_', '[', ']', '(', ')', '|', '#', '>', '-']);
const isWord = (ch: string | undefined) => ch !== undefined && /[\p{L}\p{N}_]/u.test(ch);
const NODE_ID = /^node:([a-z0-9][\w-]*)/;
const BARE = /^https?:\/\/[^\s<>()]+/;

/** Where the emphasis opened at `from` with `ch` closes, skipping code spans; -1 when it does not. */
function emphasisClose(text: string, from: number, ch: string): number {
  for (let j = from + 1; j < text.length; j++) {
    const c = text[j]!;
    if (c === '\\') {
      j++;
      continue;
    }
    if (c === '`') {
      const end = text.indexOf('`', j + 1);
      if (end < 0) return -1;
      j = end;
      continue;
    }
    if (c !== ch) continue;
    if (text[j + 1] === ch) {
      j++;
      continue;
    }
    if (text[j - 1] === ch || text[j - 1] === ' ' || j === from + 1) continue;
    if (ch === '_' && isWord(text[j + 1])) continue;
    return j;
  }
  return -1;
}

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let buf = '';
  const push = (piece: Inline) => {
    if (buf !== '') out.push({ t: 'text', text: buf });
    buf = '';
    out.push(piece);
  };
  let i = 0;
  while (i < text.length) {
    const ch = text[i]!;
    const prev = text[i - 1];
    if (ch === '\\' && ESCAPABLE.has(text[i + 1] ?? '')) {
      buf += text[i + 1];
      i += 2;
      continue;
    }
    if (ch === '`') {
      const end = text.indexOf('`', i + 1);
      if (end > i) {
        push({ t: 'code', text: text.slice(i + 1, end) });
        i = end + 1;
        continue;
      }
    }
    if ((ch === '*' || ch === '_') && text[i + 1] === ch) {
      const pair = ch + ch;
      const end = text.indexOf(pair, i + 2);
      if (end > i + 2) {
        push({ t: 'bold', inline: parseInline(text.slice(i + 2, end)) });
        i = end + 2;
        continue;
      }
    }
    if ((ch === '*' || (ch === '_' && !isWord(prev))) && text[i + 1] !== undefined && text[i + 1] !== ' ' && text[i + 1] !== ch) {
      const end = emphasisClose(text, i, ch);
      if (end > i + 1) {
        push({ t: 'em', inline: parseInline(text.slice(i + 1, end)) });
        i = end + 1;
        continue;
      }
    }
    if (ch === '[') {
      const m = /^\[([^\]]*)\]\(((?:[^()\s]|\([^()\s]*\))*)\)/.exec(text.slice(i));
      if (m) {
        const target = m[2]!;
        const inner = parseInline(m[1]!);
        push(target.startsWith('node:') ? { t: 'node', id: target.slice(5), inline: inner } : { t: 'link', href: target, inline: inner });
        i += m[0].length;
        continue;
      }
    }
    if (ch === 'n' && !isWord(prev)) {
      const m = NODE_ID.exec(text.slice(i));
      if (m) {
        push({ t: 'node', id: m[1]!, inline: [{ t: 'text', text: m[1]! }] });
        i += m[0].length;
        continue;
      }
    }
    if (ch === 'h' && !isWord(prev)) {
      const m = BARE.exec(text.slice(i));
      if (m) {
        const href = m[0].replace(/[.,;:!?"'\])}]+$/, '');
        if (/^https?:\/\/./.test(href)) {
          push({ t: 'link', href, inline: [{ t: 'text', text: href.replace(/^https?:\/\//, '') }] });
          i += href.length;
          continue;
        }
      }
    }
    buf += ch;
    i++;
  }
  if (buf !== '') out.push({ t: 'text', text: buf });
  return out;
}

// ---- parse with a cache ----

const cache = new Map<string, MdBlock[]>();
const CACHE_LIMIT = 600;

/** The blocks of a markdown text; results are kept for the 600 most recent texts. */
export function parseMarkdown(text: string): MdBlock[] {
  const hit = cache.get(text);
  if (hit) return hit;
  const blocks = parseBlocks(text.replace(/\r\n?/g, '\n').split('\n'));
  cache.set(text, blocks);
  if (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value!);
  return blocks;
}

const NUMERIC = /^[£$€-]?[\d,.]+%?$/;

/** A column's alignment: the given one, else right when every body cell is a number, else left. */
export function columnAlign(block: Extract<MdBlock, { type: 'table' }>, col: number): 'l' | 'c' | 'r' {
  const given = block.align[col];
  if (given) return given;
  const cells = block.rowText.map((r) => r[col] ?? '');
  return cells.length > 0 && cells.every((c) => NUMERIC.test(c) && /\d/.test(c)) ? 'r' : 'l';
}

/** Only web and mail links may be opened from agent prose. */
export function safeHref(href: string): boolean {
  return /^(?:https?:|mailto:)/i.test(href.trim());
}
