// What the interface adds to a node's HTML before a frame shows it: the node's own address as
// the base for its relative files, the editor's page script while editing, and the play and
// present scripts. Also the editor token and the checks every message from a frame passes.

import { pageProgram } from './program';

let editors = 0;

/** A token made once per editor: "tz-", the time in base 36, "-", a counter of editors. */
export function editorToken(now = Date.now()): string {
  editors += 1;
  return `tz-${now.toString(36)}-${editors}`;
}

const HAS_BASE = /<base[\s>/]/i;

/** The page with a `base` element for its served address, unless it has one. */
export function withBase(html: string, address: string | null | undefined): string {
  if (!address || HAS_BASE.test(html)) return html;
  const base = `<base href="${address.replace(/"/g, '&quot;')}">`;
  const head = /<head(\s[^>]*)?>/i.exec(html);
  if (!head) return base + html;
  const at = head.index + head[0].length;
  return html.slice(0, at) + base + html.slice(at);
}

/** Inserts before the last closing body tag, or appends. */
function beforeLastBodyEnd(html: string, insert: string): string {
  const re = /<\/body\s*>/gi;
  let last = -1;
  for (let m = re.exec(html); m; m = re.exec(html)) last = m.index;
  return last < 0 ? html + insert : html.slice(0, last) + insert + html.slice(last);
}

/** Inserts before the first closing body tag, or appends. */
function beforeFirstBodyEnd(html: string, insert: string): string {
  const m = /<\/body\s*>/i.exec(html);
  return m ? html.slice(0, m.index) + insert + html.slice(m.index) : html + insert;
}

// A script's text may not hold "</script": inside the program's strings and patterns "<\/" means
// the same.
const scriptText = (fn: (...a: never[]) => void, arg: string) =>
  `(${fn.toString()})(${JSON.stringify(arg)});`.replace(/<\/(script)/gi, '<\\/$1');

/** The document an editing frame loads: ids are already given; the base and the page script added. */
export function editorDocument(html: string, token: string, address?: string | null): string {
  return beforeLastBodyEnd(withBase(html, address), `<script data-tz-editor>${scriptText(pageProgram, token)}</script>`);
}

/** Clicks on elements that link to another frame post a "goto" to the parent. */
function playProgram(): void {
  document.addEventListener(
    'click',
    (e) => {
      const el = (e.target as Element | null)?.closest?.('[data-link-to]');
      if (!el) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      parent.postMessage({ tz: 'goto', to: el.getAttribute('data-link-to') }, '*');
    },
    true,
  );
}

/** Keys and pointer movement while presenting, and in-page anchor links. */
function presentProgram(): void {
  let last = 0;
  document.addEventListener(
    'keydown',
    (e) => {
      if (e.metaKey || e.ctrlKey || e.altKey) return;
      if (e.key !== 'Escape' && e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
      const t = e.target as HTMLElement | null;
      if (e.key !== 'Escape' && t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) return;
      e.preventDefault();
      parent.postMessage({ tz: 'present-key', key: e.key, shift: e.shiftKey }, '*');
    },
    true,
  );
  document.addEventListener(
    'pointermove',
    () => {
      const now = Date.now();
      if (now - last < 120) return;
      last = now;
      parent.postMessage({ tz: 'present-move' }, '*');
    },
    true,
  );
  document.addEventListener(
    'click',
    (e) => {
      const a = (e.target as Element | null)?.closest?.('a[href^="#"]');
      if (!a || a.closest('[data-link-to]')) return;
      e.preventDefault();
      const id = decodeURIComponent(a.getAttribute('href')!.slice(1));
      const target = (id && document.getElementById(id)) || document.documentElement;
      target.scrollIntoView();
    },
    true,
  );
}

const bare = (fn: () => void) => `(${fn.toString()})();`.replace(/<\/(script)/gi, '<\\/$1');

/** The play script, for pages that link to other frames. */
export function withPlay(html: string): string {
  if (!html.includes('data-link-to')) return html;
  return beforeFirstBodyEnd(html, `<script data-tz-play>${bare(playProgram)}</script>`);
}

/** The play script and the present script, for a page being presented. */
export function withPresent(html: string): string {
  const played = withPlay(html);
  if (html.includes('data-tz-present')) return played;
  return beforeFirstBodyEnd(played, `<script data-tz-present>${bare(presentProgram)}</script>`);
}

/** The link target an element's `data-link-to` names, or null. */
export function linkTarget(attrs: Record<string, string>): string | null {
  return attrs['data-link-to'] || null;
}

/** Limits on the fields of page messages: text fields above these sizes drop the message. */
const MAX_TEXT = 2_000_000;
const MAX_ID = 200;
const MAX_IDS = 5000;
/** The largest picture the backend stores (8 MB), as Base64: larger pastes are dropped undecoded. */
export const MAX_PICTURE_B64 = Math.ceil((8 << 20) / 3) * 4;

const isId = (v: unknown) => typeof v === 'string' && v.length <= MAX_ID;
const isIdOrNull = (v: unknown) => v === null || isId(v);
const isNum = (v: unknown) => typeof v === 'number' && Number.isFinite(v);
const isRect = (v: unknown) => {
  const r = v as Record<string, unknown> | null;
  return !!r && typeof r === 'object' && isNum(r.x) && isNum(r.y) && isNum(r.w) && isNum(r.h);
};
const isText = (v: unknown) => typeof v === 'string' && v.length <= MAX_TEXT;
const isIds = (v: unknown) => Array.isArray(v) && v.length <= MAX_IDS && v.every(isId);
const isBool = (v: unknown) => typeof v === 'boolean';
const optional = (ok: (v: unknown) => boolean) => (v: unknown) => v === undefined || ok(v);

/** For each message a page may send, the fields that must hold. */
const PAGE_MESSAGES: Record<string, Record<string, (v: unknown) => boolean>> = {
  ready: {},
  info: { frame: (v) => !!v && typeof v === 'object' },
  hover: { id: isIdOrNull, rect: (v) => v === null || isRect(v), alt: isBool, pointer: optional(isBool) },
  select: { ids: isIds },
  'commit-select': { ids: isIds },
  down: {},
  up: {},
  move: {
    phase: (v) => v === 'start' || v === 'move' || v === 'end' || v === 'cancel',
    dx: optional(isNum),
    dy: optional(isNum),
    skip: optional(isBool),
    infos: optional(Array.isArray),
    siblings: optional((v) => Array.isArray(v) && v.length <= 80),
    container: optional(isRect),
  },
  'move-refused': { why: (v) => v === 'flow' || v === 'locked' },
  marquee: { rect: (v) => v === null || isRect(v) },
  ctx: { x: isNum, y: isNum },
  key: { key: (v) => typeof v === 'string' && v.length <= 40, code: (v) => typeof v === 'string' && v.length <= 40, meta: isBool, ctrl: isBool, shift: isBool, alt: isBool },
  alt: { down: isBool, right: isBool, mod: isBool },
  travel: { dx: isNum, dy: isNum },
  texting: { on: isBool },
  'text-sel': { id: isId, start: isNum, end: isNum, html: isText, seq: isNum },
  text: { id: isId, html: isText, seq: isNum },
  'text-key': { key: (v) => typeof v === 'string' && v.length <= 2, shift: isBool, id: isId, html: isText, start: isNum, end: isNum, seq: isNum },
  'text-paste': { id: isId, html: isText, rich: isText, plain: isText, start: isNum, end: isNum, seq: isNum },
  'paste-picture': { b64: (v) => typeof v === 'string' && v.length <= MAX_PICTURE_B64, type: (v) => typeof v === 'string' && /^image\/[\w.+-]{1,60}$/.test(v) },
  hits: { req: isNum, els: (v) => Array.isArray(v) && v.length <= 100_000, n: isNum },
};

export type PageMessage = { t: string; tz: string } & Record<string, unknown>;

/**
 * A message from an editing frame, or null: taken only from the frame's own window, with this
 * editor's token, a known type and fields of the right kinds and sizes.
 */
export function acceptPageMessage(e: Pick<MessageEvent, 'data' | 'source'>, token: string, frame: Window | null | undefined): PageMessage | null {
  if (!frame || e.source !== frame) return null;
  const m = e.data as Record<string, unknown> | null;
  if (!m || typeof m !== 'object' || m.tz !== token || typeof m.t !== 'string') return null;
  const fields = PAGE_MESSAGES[m.t];
  if (!fields) return null;
  for (const [name, ok] of Object.entries(fields)) if (!ok(m[name])) return null;
  return m as PageMessage;
}

/** A "goto" from a played frame: a target of 1 to 120 characters. */
export function acceptGoto(data: unknown): string | null {
  const m = data as Record<string, unknown> | null;
  if (!m || typeof m !== 'object' || m.tz !== 'goto' || typeof m.to !== 'string') return null;
  return m.to.length >= 1 && m.to.length <= 120 ? m.to : null;
}

export type PresentMessage = { kind: 'goto'; to: string } | { kind: 'move' } | { kind: 'key'; key: string; shift: boolean };

/** What a presenter takes from a presented frame. */
export function acceptPresent(data: unknown): PresentMessage | null {
  const to = acceptGoto(data);
  if (to) return { kind: 'goto', to };
  const m = data as Record<string, unknown> | null;
  if (!m || typeof m !== 'object') return null;
  if (m.tz === 'present-move') return { kind: 'move' };
  if (m.tz === 'present-key' && typeof m.key === 'string' && m.key.length >= 1 && m.key.length <= 20) {
    return { kind: 'key', key: m.key, shift: m.shift === true };
  }
  return null;
}
