// The new-workspace dialog's rules: the name it suggests, the folder the backend will make, the
// files it takes (each becomes a node with an id from its name and a small page showing it) and
// the first frame a starting prompt becomes.

import type { NodeMeta } from '../model';

export const MAX_FILE_BYTES = 26_214_400;
export const ACCEPT = '.png,.jpg,.jpeg,.gif,.webp,.avif,.mp4,.webm,.mov,.svg,.html,.htm,.pdf,.woff2,.woff,.ttf,.otf';

export type FileKind = 'image' | 'video' | 'svg' | 'html' | 'pdf' | 'font';

const KINDS: ReadonlyArray<{ ext: string[]; kind: FileKind; node: string; w: number; h: number }> = [
  { ext: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif'], kind: 'image', node: 'image', w: 800, h: 600 },
  { ext: ['mp4', 'webm', 'mov'], kind: 'video', node: 'image', w: 960, h: 540 },
  { ext: ['svg'], kind: 'svg', node: 'image', w: 800, h: 600 },
  { ext: ['html', 'htm'], kind: 'html', node: 'page', w: 1440, h: 900 },
  { ext: ['pdf'], kind: 'pdf', node: 'page', w: 900, h: 1160 },
  { ext: ['woff2', 'woff', 'ttf', 'otf'], kind: 'font', node: 'type', w: 1200, h: 760 },
];

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export function fileKind(name: string): { kind: FileKind; node: string; w: number; h: number } | null {
  const ext = extensionOf(name);
  const k = KINDS.find((x) => x.ext.includes(ext));
  return k ? { kind: k.kind, node: k.node, w: k.w, h: k.h } : null;
}

/** Why a file is refused, or null when it is taken. */
export function refusal(name: string, size: number): string | null {
  if (!fileKind(name)) return `${name}: not a file the canvas shows (images, video, svg, html, pdf and fonts)`;
  if (size > MAX_FILE_BYTES) return `${name}: over 25 MB`;
  return null;
}

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];

/** The name a prompt suggests: its first five words, letters, digits, blanks and hyphens only, lower case. */
export function promptName(prompt: string): string {
  const words = prompt.trim().split(/\s+/).slice(0, 5).join(' ');
  return words
    .replace(/[^\p{L}\p{N}\s-]/gu, '')
    .replace(/\s+/g, ' ')
    .trim()
    .toLowerCase();
}

export function namePlaceholder(prompt: string, now: Date = new Date()): string {
  const n = promptName(prompt);
  return n !== '' ? n : `workspace ${now.getDate()} ${MONTHS[now.getMonth()]}`;
}

/** The folder name the backend makes for a display name: ASCII letters and digits joined by "-", at most 48 characters. */
export function folderName(display: string): string {
  let out = '';
  const put = (c: string) => {
    if (/^[a-z0-9]$/.test(c)) out += c;
    else if (out === '' || !out.endsWith('-')) out += '-';
  };
  for (const ch of display) {
    const cp = ch.codePointAt(0)!;
    if (cp < 0x80) put(ch.toLowerCase());
    else if (cp === 0x130) {
      put('i');
      put('-');
    } else if (cp === 0x212a) put('k');
    else put('-');
  }
  out = out.replace(/^-+|-+$/g, '');
  if (out.length > 48) out = out.slice(0, 48);
  out = out.replace(/-+$/, '');
  return out === '' ? 'untitled' : out;
}

/** "~/Tovrin/<folder>", with the "-2", "-3" ... the backend adds for folders that are taken. */
export function livesIn(display: string, taken: ReadonlySet<string>): string {
  const base = folderName(display);
  let name = base;
  for (let n = 2; taken.has(name); n++) name = `${base}-${n}`;
  return `~/Tovrin/${name}`;
}

/** A node id from a file name, unique among `taken` (which it joins). */
export function fileNodeId(name: string, taken: Set<string>): string {
  const dot = name.lastIndexOf('.');
  const bare = (dot > 0 ? name.slice(0, dot) : name).toLowerCase();
  let base = bare.replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
  if (base === '') base = 'file';
  base = base.slice(0, 40);
  let id = base;
  for (let n = 2; taken.has(id); n++) id = `${base}-${n}`;
  taken.add(id);
  return id;
}

export function fileNode(id: string, fileName: string, now: Date = new Date()): NodeMeta {
  const k = fileKind(fileName)!;
  return { id, title: fileName, kind: k.node, w: k.w, h: k.h, entry: 'index.html', status: 'ready', by: 'you', updatedAt: now.toISOString() };
}

export function escapeHtml(s: string): string {
  return s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);
}

/** The page a non-HTML file's node shows; `dataUrl` is the file's contents as a data address. */
export function filePage(fileName: string, dataUrl: string): string {
  const kind = fileKind(fileName)!.kind;
  const title = escapeHtml(fileName);
  const src = escapeHtml(dataUrl);
  const head = (style: string) =>
    `<!doctype html>\n<html><head><meta charset="utf-8"><title>${title}</title><style>html,body{margin:0;height:100%}${style}</style></head>`;
  switch (kind) {
    case 'video':
      return `${head('body{background:#000;display:flex;align-items:center;justify-content:center}video{max-width:100%;max-height:100%}')}<body><video src="${src}" controls muted playsinline></video></body></html>\n`;
    case 'pdf':
      return `${head('body{background:#fff}embed{display:block;width:100%;height:100%;border:0}')}<body><embed src="${src}" type="application/pdf"></body></html>\n`;
    case 'font':
      return `${head(
        `@font-face{font-family:"Specimen";src:url("${src}")}body{background:#fff;color:#111;font-family:"Specimen",serif;padding:48px;box-sizing:border-box}p{margin:0 0 24px}.a{font-size:120px;line-height:1}.b{font-size:40px}.c{font-size:32px}.n{font:14px system-ui,sans-serif;color:#777}`,
      )}<body><p class="a">Aa Bb Cc</p><p class="b">The quick brown fox jumps over the lazy dog</p><p class="c">0123456789 &amp; ? ! @ ( )</p><p class="n">${title}</p></body></html>\n`;
    default:
      return `${head('body{background:#fff;display:flex;align-items:center;justify-content:center}img{max-width:100%;max-height:100%;object-fit:contain}')}<body><img src="${src}" alt="${title}"></body></html>\n`;
  }
}

/** The first frame a starting prompt writes, or null for a blank prompt. */
export function firstFrame(prompt: string, fileNames: readonly string[], now: Date = new Date()): NodeMeta | null {
  const brief = prompt.trim();
  if (brief === '') return null;
  const title = promptName(prompt) || 'first frame';
  const full = fileNames.length ? `${brief}\n\nThe canvas already holds: ${fileNames.join(', ')}. Use them.` : brief;
  return { id: 'frame-1', title, kind: 'frame', w: 1440, h: 900, entry: 'index.html', status: 'ready', by: 'you', updatedAt: now.toISOString(), brief: full };
}

export function nodeJson(meta: NodeMeta): string {
  return JSON.stringify(meta, null, 2) + '\n';
}
