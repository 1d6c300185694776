// Markup that becomes a node: SVG and HTML text (pasted or from files), formatted fragments from
// the clipboard's HTML, and pictures; with the ids, sizes and places of the imported nodes.
// Pure: the markup is cleaned before it gets here (cleaning.ts) and the board inserts the result.

import type { NodeMeta, Place } from '../../model';
import type { CanvasDoc, DocNode } from '../folder';
import type { Insertion } from './clipboard';
import type { Point } from './frames';

/** Cleans markup before it becomes a node: "svg" an SVG element, "document" a whole page, "fragment" body content. */
export type Cleaner = (markup: string, as: 'svg' | 'document' | 'fragment') => string;
const asIs: Cleaner = (m) => m;

export interface ImportItem {
  kind: 'svg' | 'html';
  title: string;
  w: number;
  h: number;
  /** The node's kind: "component" or "page". */
  nodeKind: 'component' | 'page';
  page: string;
}

const escapeText = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const clampSize = (v: number) => Math.round(Math.min(2400, Math.max(80, v)));

/** Text trimmed with a leading byte-order mark dropped; null outside 6 to 6,000,000 characters. */
function trimmed(input: string): string | null {
  const t = input.replace(/^\uFEFF/, '').trim();
  return t.length >= 6 && t.length <= 6_000_000 ? t : null;
}

const SVG_RE = /^(?:<\?xml[\s\S]*?\?>\s*)?(?:<!--[\s\S]*?-->\s*)*<svg[\s>][\s\S]*<\/svg>$/i;
const DOC_RE = /^(?:<!doctype\s|<html[\s>])/i;
const HEAD_BODY_RE = /^<(?:head|body)[\s>]/i;
const FRAGMENT_TAGS = 'div|section|main|header|footer|nav|article|aside|p|h[1-6]|ul|ol|table|form|button|a|span|img|figure|label|input';
const FRAGMENT_RE = new RegExp(`^<(?:${FRAGMENT_TAGS})[\\s>/]`, 'i');

/** Which markup a text is: "svg", "html" or null. */
export function markupKind(input: string): 'svg' | 'html' | null {
  const t = trimmed(input);
  if (!t) return null;
  if (SVG_RE.test(t)) return 'svg';
  if (DOC_RE.test(t) || HEAD_BODY_RE.test(t)) return 'html';
  if (FRAGMENT_RE.test(t) && t.endsWith('>') && /<\/[a-z][a-z0-9-]*\s*>/i.test(t)) return 'html';
  return null;
}

/** A file name as a title: without its extension, "-" and "_" as spaces; "" when nothing is left. */
export function fileTitle(name: string | undefined): string {
  if (!name) return '';
  return name.replace(/\.[^./\\]+$/, '').replace(/[-_]+/g, ' ').trim();
}

const numberAttr = (tag: string, name: string): number | null => {
  const m = new RegExp(`\\s${name}\\s*=\\s*["']?\\s*([0-9]*\\.?[0-9]+)\\s*(px)?\\s*["'\\s>/]`, 'i').exec(tag);
  return m ? Number(m[1]) : null;
};

/** The size an SVG shows at: its width and height, one completed from the viewBox ratio, the viewBox, else 480 by 360; each 80..2400. */
export function svgSize(svg: string): { w: number; h: number } {
  const open = /<svg[\s\S]*?>/i.exec(svg)?.[0] ?? '';
  let w = numberAttr(open, 'width');
  let h = numberAttr(open, 'height');
  const vb = /\sviewBox\s*=\s*["']\s*([-\d.e]+)[\s,]+([-\d.e]+)[\s,]+([\d.e]+)[\s,]+([\d.e]+)\s*["']/i.exec(open);
  const vw = vb ? Number(vb[3]) : NaN;
  const vh = vb ? Number(vb[4]) : NaN;
  const ratio = vw > 0 && vh > 0 ? vw / vh : null;
  if (w && !h && ratio) h = w / ratio;
  if (h && !w && ratio) w = h * ratio;
  if (!w || !h) {
    if (ratio) {
      w = vw;
      h = vh;
    } else {
      w = 480;
      h = 360;
    }
  }
  return { w: clampSize(w), h: clampSize(h) };
}

const titleTag = (text: string, tag: 'title') => {
  const m = new RegExp(`<${tag}[^>]*>([\\s\\S]*?)</${tag}>`, 'i').exec(text);
  return m ? m[1]!.replace(/<[^>]*>/g, '').replace(/\s+/g, ' ').trim() : '';
};

/** A minimal HTML document around `body`, titled, transparent and without margins. */
function wrapDocument(title: string, style: string, body: string): string {
  return (
    `<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>${escapeText(title)}</title>\n` +
    `<style>html,body{margin:0;background:transparent}${style}</style>\n</head>\n<body>\n${body}\n</body>\n</html>\n`
  );
}

/** Markup as an import item (the file name gives a title when the markup has none); null when it is not markup. */
export function markupItem(input: string, fileName?: string, clean: Cleaner = asIs): ImportItem | null {
  const kind = markupKind(input);
  if (!kind) return null;
  const t = trimmed(input)!;
  if (kind === 'svg') {
    const svg = t
      .replace(/^<\?xml[\s\S]*?\?>\s*/i, '')
      .replace(/<script[\s\S]*?<\/script\s*>/gi, '')
      .replace(/<script[^>]*\/>/gi, '');
    const { w, h } = svgSize(svg);
    const title = (titleTag(svg, 'title') || fileTitle(fileName) || 'Imported SVG').slice(0, 80);
    const shown = clean(svg, 'svg').replace(/^\s*<svg/i, '<svg class="tz-import"');
    const page = wrapDocument(title, `svg.tz-import{display:block;width:${w}px;height:${h}px}`, shown);
    return { kind, title, w, h, nodeKind: 'component', page };
  }
  if (DOC_RE.test(t)) {
    const title = (titleTag(t, 'title') || fileTitle(fileName) || 'Imported page').slice(0, 80);
    return { kind, title, w: 1440, h: 900, nodeKind: 'page', page: clean(t, 'document') };
  }
  if (HEAD_BODY_RE.test(t)) {
    const title = (titleTag(t, 'title') || fileTitle(fileName) || 'Imported page').slice(0, 80);
    return { kind, title, w: 1440, h: 900, nodeKind: 'page', page: clean(`<!doctype html>\n<html>\n${t}\n</html>\n`, 'document') };
  }
  const title = (fileTitle(fileName) || 'Imported markup').slice(0, 80);
  return { kind, title, w: 800, h: 600, nodeKind: 'component', page: wrapDocument(title, '', clean(t, 'fragment')) };
}

const INLINE_MARKS = /<(?:strong|b|em|i|u|s|a|code|mark|h[1-6]|ul|ol|table|img)[\s>/]|\sstyle\s*=/i;

/** The visible text of markup: tags and non-breaking spaces as spaces, white space runs as one. */
export function plainText(html: string): string {
  return html
    .replace(/<[^>]*>/g, ' ')
    .replace(/&nbsp;|\u00a0/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

/**
 * The clipboard's HTML as a fragment node: the part between the fragment markers, else the body,
 * else all; scripts, frames, objects, embeds and styles gone with their content, meta, link and
 * base tags and every on… attribute gone. Null for plain text without formatting.
 */
export function fragmentItem(html: string, clean: Cleaner = asIs): ImportItem | null {
  let part = /<!--StartFragment-->([\s\S]*?)<!--EndFragment-->/i.exec(html)?.[1] ?? /<body[^>]*>([\s\S]*?)<\/body>/i.exec(html)?.[1] ?? html;
  part = part
    .replace(/<(script|iframe|object|embed|style)\b[\s\S]*?<\/\1\s*>/gi, '')
    .replace(/<(?:script|iframe|object|embed|style)\b[^>]*>/gi, '')
    .replace(/<(?:meta|link|base)\b[^>]*>/gi, '')
    .replace(/\s+on[a-z-]+\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi, '');
  const words = plainText(part);
  if (!words || !INLINE_MARKS.test(part)) return null;
  const title = words.length > 40 ? words.slice(0, 39) + '…' : words || 'Pasted text';
  return { kind: 'html', title, w: 640, h: 360, nodeKind: 'component', page: wrapDocument(title, 'body{padding:32px}', clean(part.trim(), 'fragment')) };
}

/** An imported node's id from its title; "-2", "-3", ... (replacing a numeric suffix) when taken. */
export function importId(title: string, taken: (id: string) => boolean): string {
  const base =
    title
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, '-')
      .replace(/^-+|-+$/g, '')
      .slice(0, 40)
      .replace(/-+$/, '') || 'import';
  if (!taken(base)) return base;
  const stem = base.replace(/-\d+$/, '') || base;
  for (let n = 2; ; n++) if (!taken(`${stem}-${n}`)) return `${stem}-${n}`;
}

/** Items as nodes: the first with its top-left at `at`, each next one 80 right of the previous. */
export function importNodes(doc: CanvasDoc, items: ImportItem[], o: { at: Point; page: string; now: number }): Insertion {
  const given = new Set<string>();
  const taken = (id: string) => given.has(id) || doc.nodes.some((n) => n.meta.id === id) || !!doc.layout.place[id];
  const out: Insertion = { nodes: [], places: {}, links: [], ids: [], sources: {} };
  let x = o.at.x;
  for (const item of items) {
    const id = importId(item.title, taken);
    given.add(id);
    const meta: NodeMeta = { id, title: item.title, kind: item.nodeKind, w: item.w, h: item.h, entry: 'index.html', status: 'ready', by: 'you', updatedAt: new Date(o.now).toISOString() };
    const url = `/.tovrin/nodes/${id}/index.html`;
    const node: DocNode = { meta, comments: [], annotations: null, url, src: '', srcdoc: item.page };
    const place: Place = { page: o.page, x: Math.round(x), y: Math.round(o.at.y), w: item.w, h: item.h };
    out.nodes.push(node);
    out.places[id] = place;
    out.ids.push(id);
    x += item.w + 80;
  }
  return out;
}

export const PICTURE_LIMIT = 3_000_000;
export const PICTURE_TOO_BIG = 'Pictures added here stay under 3 MB. Put a larger one inside a page with the Image tool.';
export const PICTURE_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif', 'image/avif'];

/** A picture's title: the file name as a title, "Image" when empty, at most 80 characters. */
export function pictureTitle(fileName: string): string {
  return (fileTitle(fileName) || 'Image').slice(0, 80);
}

/**
 * The name a picture takes in a node's assets: the same name, or that name with "-2" ... "-50"
 * before its extension, reusing the first that holds equal content and stopping at the first
 * that does not exist. `reuse` names an existing file to use; `free` a name to write to.
 */
export async function assetName(
  name: string,
  read: (name: string) => Promise<string | null>,
  content: string,
): Promise<{ reuse: string } | { free: string }> {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : '';
  for (let n = 1; n <= 50; n++) {
    const candidate = n === 1 ? name : `${stem}-${n}${ext}`;
    const there = await read(candidate);
    if (there === null) return { free: candidate };
    if (there === content) return { reuse: candidate };
  }
  return { free: `${stem}-51${ext}` };
}

/** An element of a page taken out into a node of its own: its stand-alone page, tag and box. */
export interface BranchElement {
  html: string;
  tag: string;
  box: { w: number; h: number } | null;
}

const clampTo = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Math.round(v)));

/**
 * Elements of node `from` as component nodes linked from it: sized from each element's box
 * (width 160..1600, 480 without a box; height 120..1200, 320 without one), ids "{node}-{tag}"
 * with "-2", "-3", ... when taken, titled "{title}, {tag}", the node's meta without its group and
 * deploys; the first at `at`, each next one 60 below the previous.
 */
export function branchNodes(doc: CanvasDoc, from: string, elements: BranchElement[], o: { at: Point; page: string; now: number }): Insertion {
  const out: Insertion = { nodes: [], places: {}, links: [], ids: [], sources: {} };
  const source = doc.nodes.find((n) => n.meta.id === from);
  if (!source) return out;
  const given = new Set<string>();
  const taken = (id: string) => given.has(id) || doc.nodes.some((n) => n.meta.id === id) || !!doc.layout.place[id];
  let y = o.at.y;
  for (const el of elements) {
    const base = `${from}-${el.tag}`;
    let id = base;
    for (let n = 2; taken(id); n++) id = `${base}-${n}`;
    given.add(id);
    const w = el.box ? clampTo(el.box.w, 160, 1600) : 480;
    const h = el.box ? clampTo(el.box.h, 120, 1200) : 320;
    const { group: _group, deploys: _deploys, ...rest } = source.meta as NodeMeta & { group?: unknown; deploys?: unknown };
    const meta: NodeMeta = {
      ...rest,
      id,
      title: `${source.meta.title}, ${el.tag}`,
      kind: 'component',
      w,
      h,
      entry: 'index.html',
      status: 'ready',
      by: 'you',
      from,
      updatedAt: new Date(o.now).toISOString(),
    };
    out.nodes.push({ meta, comments: [], annotations: null, url: `/.tovrin/nodes/${id}/index.html`, src: '', srcdoc: el.html });
    out.places[id] = { page: o.page, x: Math.round(o.at.x), y: Math.round(y), w, h };
    out.links.push({ from, to: id });
    out.ids.push(id);
    out.sources[id] = from;
    y += h + 60;
  }
  return out;
}
