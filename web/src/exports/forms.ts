// What a node becomes when it leaves the application: a prompt for a coding agent, a component
// source file, an SVG image, and the file names they are saved under. PNG and PDF are made from
// the SVG form (render.ts, png.ts, pdf.ts).

import type { CanvasLayout, NodeComment, NodeMeta } from '../model';

export interface ExportInput {
  /** The node, with `w` and `h` taken from its place when set. */
  meta: NodeMeta;
  html: string;
  comments: NodeComment[];
  /** The node's drawing (SVG text). */
  annotations: string | null;
  layout: CanvasLayout;
  titles: Record<string, string>;
}

export type ExportKind = 'prompt' | 'react' | 'svg' | 'png';

/** A safe file name: forbidden and control characters as one space, at most 80 characters. */
export function fileName(base: string, ext: string): string {
  const clean = base
    // eslint-disable-next-line no-control-regex
    .replace(/[\\/:*?"<>|\u0000-\u001f\u007f]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, 80)
    .trim();
  return `${clean || 'export'}.${ext}`;
}

export const pngName = (title: string, scale: number) => fileName(scale > 1 ? `${title} @${scale}x` : title, 'png');
export const svgName = (title: string) => fileName(title, 'svg');
export const reactName = (title: string) => `${componentName(title)}.tsx`;
export function pdfName(titles: string[]): string {
  const [first = '', ...rest] = titles;
  return fileName(rest.length ? `${first} and ${rest.length} more` : first, 'pdf');
}

/** A component name from a title: "gig poster" → GigPoster, "3 cards" → Node3Cards. */
export function componentName(title: string): string {
  const joined = title.replace(/[^A-Za-z0-9]+([A-Za-z0-9]?)/g, (_, c: string) => c.toUpperCase());
  const name = joined.charAt(0).toUpperCase() + joined.slice(1);
  return /^[A-Z]/.test(name) ? name : `Node${name}`;
}

/** The page's body without scripts, and its styles. */
export function splitPage(html: string): { body: string; styles: string } {
  const m = /<body[^>]*>([\s\S]*?)<\/body\s*>/i.exec(html);
  const body = (m ? m[1]! : html).replace(/<script\b[\s\S]*?<\/script\s*>/gi, '').trim();
  const styles = [...html.matchAll(/<style\b[^>]*>([\s\S]*?)<\/style\s*>/gi)].map((s) => s[1]).join('\n').trim();
  return { body, styles };
}

const percent = (v: number) => `${Math.round(v * 100)}%`;

export function promptText(input: ExportInput): string {
  const { meta } = input;
  const lines = [`Implement "${meta.title}" (${meta.kind}, ${meta.w}x${meta.h}) in this codebase, from .tovrin/nodes/${meta.id}/index.html.`];
  if (meta.brief) lines.push(`What it is: ${meta.brief}`);
  const sources = input.layout.links.filter((l) => l.to === meta.id && l.from !== 'composer').map((l) => input.titles[l.from] || l.from);
  if (sources.length) lines.push(`Context nodes linked into it: ${sources.join(', ')}. Read their folders too.`);
  const open = input.comments.filter((c) => c.state !== 'resolved');
  if (open.length) {
    lines.push('Open comments, as instructions:');
    open.forEach((c, i) => lines.push(`${i + 1}. ${c.text} (at ${percent(c.x)} across, ${percent(c.y)} down)`));
  }
  if (input.annotations) {
    const notes = [...input.annotations.matchAll(/data-note\s*=\s*("([^"]*)"|'([^']*)')/g)]
      .map((m) => decodeEntities(m[2] ?? m[3] ?? ''))
      .filter(Boolean);
    lines.push(notes.length ? `Marked on the drawing: ${notes.join('; ')}. annotations.svg has where.` : 'annotations.svg marks areas to change.');
  }
  lines.push("Match it exactly with this codebase's own components and tokens. Keep the copy.");
  return lines.filter(Boolean).join('\n');
}

const decodeEntities = (s: string) =>
  s.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

export function reactSource(input: ExportInput): string {
  const { body, styles } = splitPage(input.html);
  return [
    `// ${input.meta.title}: exported from .tovrin/nodes/${input.meta.id}. Markup and styles as designed; swap in your components.`,
    `const css = ${JSON.stringify(styles)}`,
    '',
    `export function ${componentName(input.meta.title)}() {`,
    '  return (',
    '    <>',
    '      <style>{css}</style>',
    `      <div dangerouslySetInnerHTML={{ __html: ${JSON.stringify(body)} }} />`,
    '    </>',
    '  )',
    '}',
    '',
  ].join('\n');
}

const SVG_NS = 'http://www.w3.org/2000/svg';
const XHTML_NS = 'http://www.w3.org/1999/xhtml';

/**
 * The page as an SVG image: its styles and body in an XHTML box inside a foreignObject. The
 * markup is read by the browser's HTML parser and written out by its XML serialiser, so void
 * tags come out closed and entities, unquoted attributes and stray ampersands in a page always
 * give well-formed XML.
 */
export function svgForm(input: ExportInput): { svg: string; width: number; height: number } {
  const width = Math.round(input.meta.w);
  const height = Math.round(input.meta.h);
  const { body, styles } = splitPage(input.html);
  const doc = document.implementation.createDocument(SVG_NS, 'svg', null);
  const svg = doc.documentElement;
  svg.setAttribute('width', String(width));
  svg.setAttribute('height', String(height));
  const fo = doc.createElementNS(SVG_NS, 'foreignObject');
  fo.setAttribute('width', '100%');
  fo.setAttribute('height', '100%');
  const box = doc.createElementNS(XHTML_NS, 'div');
  box.setAttribute('style', `width:${width}px;height:${height}px;overflow:hidden`);
  const style = doc.createElementNS(XHTML_NS, 'style');
  style.textContent = styles;
  box.appendChild(style);
  const parsed = new DOMParser().parseFromString(`<!doctype html><html><head></head><body>${body}</body></html>`, 'text/html');
  for (const s of parsed.body.querySelectorAll('script')) s.remove();
  for (const n of [...parsed.body.childNodes]) box.appendChild(doc.importNode(n, true));
  fo.appendChild(box);
  svg.appendChild(fo);
  return { svg: new XMLSerializer().serializeToString(svg), width, height };
}

/** Base64 of bytes, converted in chunks so large pictures do not overflow argument limits. */
export function toBase64(bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 32768) bin += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(bin);
}

const ASSET = /(?<![A-Za-z0-9_./-])assets\/[^\s"'()<>]+/g;
const IMAGE_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
};

/** The page with its pictures under assets/ fetched and written in as data addresses. */
export async function inlineAssets(html: string, pageAddress: string, fetchBytes: (url: string) => Promise<Uint8Array | null>): Promise<string> {
  const refs = [...new Set(html.match(ASSET) ?? [])];
  const data = new Map<string, string>();
  await Promise.all(
    refs.map(async (ref) => {
      const type = IMAGE_TYPES[ref.slice(ref.lastIndexOf('.') + 1).toLowerCase()];
      if (!type) return;
      try {
        const bytes = await fetchBytes(new URL(ref, pageAddress).href);
        if (bytes) data.set(ref, `data:${type};base64,${toBase64(bytes)}`);
      } catch {
        /* a picture that does not load stays as it is */
      }
    }),
  );
  return data.size ? html.replace(ASSET, (ref) => data.get(ref) ?? ref) : html;
}
