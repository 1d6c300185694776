// Agents join clauses with dashes; shown prose reads better with commas and colons. Only what is
// displayed changes: fenced blocks and inline code are left as written.

const FENCE_LINE = /^\s*(`{3,}|~{3,})/;
const INLINE_CODE = /(`+)[^`]*?\1/g;
const HOLE = '\uE000';
const LEAD = /^(\s*(?:(?:[-*+]|\d+[.)])[ \t]+|>[ \t]*)*)[—–][ \t]*/;
const DASH = /([ \t]*)(—|–|--)([ \t]*)/g;
const SENTENCE_END = /[.!?](?=\s|$|["')\]*_])/g;
const WORD = /[\p{L}\p{N}\uE000]+(?:['’][\p{L}\p{N}]+)*/gu;
const COLON_WORDS = new Set(
  'it i we you they he she this that these those there the a an my our your their its nobody nothing everything'.split(' '),
);

const HAS_DASH = /—|–|\s--\s|\s–\s/;

interface Dash {
  start: number;
  end: number;
  sentence: number;
}

function rewriteLine(line: string): string {
  // Inline code spans step aside while the rest is rewritten.
  const code: string[] = [];
  let text = line.replace(INLINE_CODE, (m) => {
    code.push(m);
    return HOLE;
  });
  text = text.replace(LEAD, '$1');

  const ends = [...text.matchAll(SENTENCE_END)].map((m) => m.index);
  const dashes: Dash[] = [];
  for (const m of text.matchAll(DASH)) {
    const [whole, before = '', mark, after = ''] = m;
    const start = m.index;
    const markAt = start + before.length;
    const prev = text[markAt - 1] ?? '';
    const next = text[markAt + mark!.length] ?? '';
    if (mark === '—') {
      if (/\d/.test(prev) && /\d/.test(next)) continue;
    } else if (before === '' || after === '' || (mark === '--' && (prev === '-' || next === '-'))) {
      continue;
    }
    const end = start + whole.length;
    const sentence = ends.findIndex((e) => e >= end);
    dashes.push({ start, end, sentence: sentence === -1 ? ends.length : sentence });
  }
  if (dashes.length === 0) return restore(text, code);

  let out = '';
  let at = 0;
  for (const d of dashes) {
    out += text.slice(at, d.start);
    at = d.end;
    const rest = text.slice(d.end);
    if (/^\s*$/.test(rest) || /^[,.;:!?)\]]/.test(rest)) continue;
    const trimmed = out.replace(/[ \t]+$/, '');
    if (/[,;:.!?([]$/.test(trimmed)) {
      out = trimmed === '' ? '' : trimmed + ' ';
      continue;
    }
    out += replacement(text, d, dashes, ends);
  }
  return restore(out + text.slice(at), code);
}

function replacement(text: string, d: Dash, dashes: Dash[], ends: number[]): string {
  if (dashes.filter((o) => o.sentence === d.sentence).length > 1) return ', ';
  const end = ends[d.sentence];
  if (end !== undefined) {
    const words = text.slice(d.end, end).match(WORD)?.length ?? 0;
    if (words >= 1 && words <= 4) return ': ';
  }
  const first = /^[^\p{L}\p{N}_]*([\p{L}\p{N}_]+)\s/u.exec(text.slice(d.end));
  if (first && COLON_WORDS.has(first[1]!.toLowerCase())) return ': ';
  return ', ';
}

function restore(text: string, code: string[]): string {
  let i = 0;
  return code.length === 0 ? text : text.replace(/\uE000/g, () => code[i++] ?? '');
}

/** `text` with its dashes rewritten as commas and colons; unchanged when it holds none. */
export function rewriteDashes(text: string): string {
  if (!HAS_DASH.test(text)) return text;
  const lines = text.split('\n');
  let fence: string | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    const m = FENCE_LINE.exec(line);
    if (fence !== null) {
      if (m && m[1]![0] === fence) fence = null;
      continue;
    }
    if (m) {
      fence = m[1]![0]!;
      continue;
    }
    lines[i] = rewriteLine(line);
  }
  return lines.join('\n');
}
