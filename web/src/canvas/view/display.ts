// How a node shows on the board: its display kind (worked out from the page for components and
// pages), its size label and the hash that keys its page frame.

const cache = new WeakMap<object, string>();

function visibleText(html: string): string {
  return html
    .replace(/<(svg|script|style)\b[\s\S]*?<\/\1\s*>/gi, ' ')
    .replace(/<[^>]*>/g, ' ')
    .replace(/&nbsp;/g, ' ')
    .trim();
}

function bodyOf(html: string): string | null {
  const m = /<body\b[^>]*>([\s\S]*?)(?:<\/body\s*>|$)/i.exec(html);
  return m ? m[1]! : null;
}

/** The display kind of a node from its stored kind, size and page. */
export function displayKind(meta: { kind: string; w?: number; h?: number }, html: string | undefined, size?: { w: number; h: number }): string {
  const kind = typeof meta.kind === 'string' ? meta.kind : '';
  if (kind !== 'component' && kind !== 'page') return kind;
  const page = html ?? '';
  const body = bodyOf(page);
  const main = body ?? page.replace(/<head\b[\s\S]*?<\/head\s*>/i, '').replace(/<title\b[\s\S]*?<\/title\s*>/i, '');
  const text = visibleText(main);
  const words = text ? text.split(/\s+/).length : 0;
  if (/<video\b/i.test(page) && !/<h[123]\b/i.test(main) && words <= 12) return 'video';
  if (
    /\.(glb|gltf)\b/i.test(page) ||
    /<model-viewer\b/i.test(page) ||
    /three(\.module|\.min)?\.js/i.test(page) ||
    /from\s+['"]three['"]/.test(page)
  ) {
    return 'scene';
  }
  if (body !== null && body.trim() !== '') {
    const pics = body.match(/<(img|picture|svg)\b/gi) ?? [];
    if (pics.length === 1 && visibleText(body) === '') return 'image';
  }
  const w = size?.w ?? meta.w ?? 0;
  const h = size?.h ?? meta.h ?? 0;
  if (w > 0 && w <= 480 && h >= 1.6 * w) return 'screen';
  if (kind === 'page') return h > 1.25 * w ? 'page' : 'section';
  return 'component';
}

/** The display kind, remembered per node metadata record. */
export function displayKindOf(meta: { kind: string; w?: number; h?: number }, html: string | undefined): string {
  const hit = cache.get(meta);
  if (hit !== undefined) return hit;
  const k = displayKind(meta, html);
  cache.set(meta, k);
  return k;
}

export function sizeLabel(kind: string, w: number, h: number): string | null {
  if (kind === 'component' || kind === 'image' || kind === 'screen' || kind === 'page') return `${Math.round(w)} × ${Math.round(h)}`;
  if (kind === 'section') return `${Math.round(w)} wide`;
  if (kind === 'video') return 'Video';
  if (kind === 'scene') return '3D';
  return null;
}

/** 32-bit hash of a text: each character code added to 31 times the running value. */
export function textHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(31, h) + text.charCodeAt(i)) | 0;
  return h >>> 0;
}

/** The key of a page frame: it reloads only when the page text changes (or play starts again). */
export function frameKey(page: string | undefined, plays = 0): string {
  const text = page ?? '';
  return `${text.length}:${textHash(text)}:${plays}`;
}

/** Kinds that can be edited inside (with a page). */
export const EDITABLE_KINDS: ReadonlySet<string> = new Set(['page', 'scene', 'component', 'moodboard', 'frame']);
