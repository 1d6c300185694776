// The small markdown of chat replies: fences (Mermaid diagrams and code), rules, headings, quotes,
// lists, paragraphs with status words, and inline images, links, bold, code, muted text and
// picture mentions. Read line by line; nothing here touches the DOM.

export type StatusKind = 'ok' | 'fail' | 'warn' | 'note';

export type ReplyInline =
  | { t: 'text'; text: string }
  | { t: 'bold'; parts: ReplyInline[] }
  | { t: 'code'; text: string }
  | { t: 'muted'; text: string }
  | { t: 'link'; text: string; href: string }
  | { t: 'mention'; ref: string; name: string; alt?: string };

export interface Status {
  word: string;
  kind: StatusKind;
}

export type ReplyBlock =
  | { type: 'diagram'; source: string }
  | { type: 'code'; lang: string; code: string }
  | { type: 'rule' }
  | { type: 'heading'; text: string }
  | { type: 'quote'; text: string }
  | { type: 'list'; ordered: boolean; items: Array<{ depth: 0 | 1; text: string; status?: Status; rest: string }> }
  | { type: 'para'; text: string; status?: Status; rest: string };

const FENCE_OPEN = /^```\s*([A-Za-z0-9_-]+)[^`]*$/;
const FENCE_CLOSE = /^```\s*$/;
const RULE = /^\s*-{3,}\s*$|^\s*(?:-\s*){3,}$/;
const HEADING = /^ {0,3}#{1,6} (.*)$/;
const QUOTE = /^\s*>\s?(.*)$/;
const ITEM = /^(\s*)(?:([-*•])|(\d+)[.)])\s+(.*)$/;

const STATUS_WORDS: Record<string, StatusKind> = {
  Done: 'ok',
  Passed: 'ok',
  Fixed: 'ok',
  Failed: 'fail',
  Error: 'fail',
  Blocked: 'warn',
  Warning: 'warn',
  Waiting: 'warn',
  Note: 'note',
  Next: 'note',
};
const STATUS = /^(?:\*\*(Done|Passed|Fixed|Failed|Error|Blocked|Warning|Waiting|Note|Next)(?::\*\*|\*\*:)|(Done|Passed|Fixed|Failed|Error|Blocked|Warning|Waiting|Note|Next):)\s*/;

/** The status word a line begins with ("Done:", "**Done:**", "**Done**:"), and the rest of the line. */
export function statusOf(text: string): { status?: Status; rest: string } {
  const m = STATUS.exec(text);
  if (!m) return { rest: text };
  const word = (m[1] ?? m[2])!;
  return { status: { word, kind: STATUS_WORDS[word]! }, rest: text.slice(m[0].length) };
}

export function parseReply(text: string): ReplyBlock[] {
  const lines = text.split(/\r?\n/);
  const out: ReplyBlock[] = [];
  let lastWasQuote = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    const open = FENCE_OPEN.exec(line);
    if (open) {
      const lang = open[1]!;
      const code: string[] = [];
      let closed = false;
      for (i++; i < lines.length; i++) {
        if (FENCE_CLOSE.test(lines[i]!)) {
          closed = true;
          break;
        }
        code.push(lines[i]!);
      }
      if (closed && lang.toLowerCase() === 'mermaid') out.push({ type: 'diagram', source: code.join('\n') });
      else out.push({ type: 'code', lang: lang.toLowerCase(), code: code.join('\n') });
      lastWasQuote = false;
      continue;
    }
    if (line.trim() === '') {
      lastWasQuote = false;
      continue;
    }
    if (RULE.test(line)) {
      out.push({ type: 'rule' });
      lastWasQuote = false;
      continue;
    }
    const h = HEADING.exec(line);
    if (h) {
      out.push({ type: 'heading', text: h[1]!.trim() });
      lastWasQuote = false;
      continue;
    }
    const q = QUOTE.exec(line);
    if (q) {
      const prev = out[out.length - 1];
      if (lastWasQuote && prev?.type === 'quote') prev.text = `${prev.text} ${q[1]!.trim()}`.trim();
      else out.push({ type: 'quote', text: q[1]!.trim() });
      lastWasQuote = true;
      continue;
    }
    lastWasQuote = false;
    const it = ITEM.exec(line);
    if (it) {
      const ordered = it[3] !== undefined;
      const depth: 0 | 1 = it[1]!.length >= 2 ? 1 : 0;
      const body = it[4]!.trim();
      const item = { depth, text: body, ...statusOf(body) };
      const prev = out[out.length - 1];
      if (prev?.type === 'list' && prev.ordered === ordered) prev.items.push(item);
      else out.push({ type: 'list', ordered, items: [item] });
      continue;
    }
    const t = line.trim();
    out.push({ type: 'para', text: t, ...statusOf(t) });
  }
  return out;
}

// ---- inline ----

const IMAGE_EXT = '(?:png|jpe?g|webp|gif)';
const IMAGE_REF_SRC = `(?:https?:\\/\\/[^\\s()<>\`"']+?|[\\w@%+~./-]*[\\w-])\\.${IMAGE_EXT}(?:\\?[^\\s()<>\`"']*)?`;
const IMAGE_REF = new RegExp(`^${IMAGE_REF_SRC}$`, 'i');

/** True when the text is an image reference (an http(s) URL or a path ending in a picture extension). */
export function isImageRef(text: string): boolean {
  return IMAGE_REF.test(text);
}

/** A mention's name: the node id for a node snapshot, else the last path segment without its query. */
export function mentionName(ref: string): string {
  const path = ref.split('?')[0]!;
  const node = /(?:^|\/)nodes\/([^/]+)\/\.snapshot\.png$/i.exec(path);
  if (node) return node[1]!;
  const last = path.split('/').filter(Boolean).pop() ?? path;
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

/** The node id of a node snapshot reference, else null. */
export function snapshotNode(ref: string): string | null {
  const m = /(?:^|\/)nodes\/([^/]+)\/\.snapshot\.png$/i.exec(ref.split('?')[0]!);
  return m ? m[1]! : null;
}

const INLINE_SRC = new RegExp(
  [
    '!\\[([^\\]]*)\\]\\(([^)\\s]+)\\)', // 1 alt, 2 src
    '\\[([^\\]]+)\\]\\(([^)\\s]+)\\)', // 3 text, 4 href
    '\\*\\*(.+?)\\*\\*', // 5 bold
    '`([^`]+)`', // 6 code
    '(?<![\\w*])_(?!\\s)([^_]+?)(?<!\\s)_(?![\\w*])', // 7 muted
    '(?<![\\w*])\\*(?![\\s*])([^*]+?)(?<![\\s*])\\*(?![\\w*])', // 8 muted
    `(?<![\\w@%+~./:-])(${IMAGE_REF_SRC})(?![\\w/]|\\.\\w)`, // 9 bare image
  ].join('|'),
  'gi',
);

export function parseReplyInline(text: string): ReplyInline[] {
  const out: ReplyInline[] = [];
  let last = 0;
  const push = (t: string) => {
    if (!t) return;
    const prev = out[out.length - 1];
    if (prev?.t === 'text') prev.text += t;
    else out.push({ t: 'text', text: t });
  };
  // A regular expression of its own per call: bold text is read again inside the loop.
  const re = new RegExp(INLINE_SRC.source, INLINE_SRC.flags);
  for (let m = re.exec(text); m; m = re.exec(text)) {
    push(text.slice(last, m.index));
    last = m.index + m[0].length;
    if (m[2] !== undefined) out.push({ t: 'mention', ref: m[2], name: mentionName(m[2]), ...(m[1] ? { alt: m[1] } : {}) });
    else if (m[4] !== undefined) out.push({ t: 'link', text: m[3]!, href: m[4] });
    else if (m[5] !== undefined) out.push({ t: 'bold', parts: parseReplyInline(m[5]) });
    else if (m[6] !== undefined) out.push(isImageRef(m[6]) ? { t: 'mention', ref: m[6], name: mentionName(m[6]) } : { t: 'code', text: m[6] });
    else if (m[7] !== undefined || m[8] !== undefined) out.push({ t: 'muted', text: (m[7] ?? m[8])! });
    else if (m[9] !== undefined) out.push({ t: 'mention', ref: m[9], name: mentionName(m[9]) });
  }
  push(text.slice(last));
  return out;
}

/** The picture mentions of a line, once per reference, in order. */
export function lineMentions(parts: readonly ReplyInline[]): Array<Extract<ReplyInline, { t: 'mention' }>> {
  const seen = new Set<string>();
  const out: Array<Extract<ReplyInline, { t: 'mention' }>> = [];
  const walk = (ps: readonly ReplyInline[]) => {
    for (const p of ps) {
      if (p.t === 'mention' && !seen.has(p.ref)) {
        seen.add(p.ref);
        out.push(p);
      } else if (p.t === 'bold') walk(p.parts);
    }
  };
  walk(parts);
  return out;
}

/** Whether a line holds anything besides its picture mentions (then mentions show their names in place). */
export function hasOtherContent(parts: readonly ReplyInline[]): boolean {
  return parts.some((p) => (p.t === 'text' ? p.text.trim() !== '' : p.t !== 'mention'));
}

/** Text split into words, each with the spaces after it (one span each, for the reveal). */
export function words(text: string): string[] {
  return text.match(/\s+|\S+\s*/g) ?? [];
}

/** Seconds as the chat shows them: whole, never below 0, followed by "s". */
export function seconds(ms: number): string {
  return `${Math.max(0, Math.round(ms / 1000))}s`;
}
