// Exporting a node from the canvas: the image forms rendered by the web view, copying to the
// clipboard, saving through the host or as a download, and the PDF of several nodes. Every
// outcome is one notice for the canvas.

import type { ProjectsFacet } from '../host/types';
import { type ExportInput, pdfName, pngName, promptText, reactName, reactSource, svgForm, svgName, toBase64 } from './forms';
import { writePdf } from './pdf';
import { readPng } from './png';

export interface ExportResult {
  mime: string;
  /** Text forms. */
  text?: string;
  /** PNG bytes. */
  bytes?: Uint8Array;
  width?: number;
  height?: number;
  scale?: number;
}

/** The page drawn by the web view's own renderer, as PNG bytes. */
export async function renderPng(svg: string, width: number, height: number, scale: number): Promise<Uint8Array> {
  const img = new Image();
  img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  await img.decode();
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  const g = canvas.getContext('2d');
  if (!g) throw new Error('no 2D canvas');
  g.drawImage(img, 0, 0, canvas.width, canvas.height);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('the picture could not be encoded');
  return new Uint8Array(await blob.arrayBuffer());
}

export async function exportNode(input: ExportInput, kind: 'prompt' | 'react' | 'svg' | 'png', scale = 1): Promise<ExportResult> {
  switch (kind) {
    case 'prompt':
      return { mime: 'text/plain', text: promptText(input) };
    case 'react':
      return { mime: 'text/plain', text: reactSource(input) };
    case 'svg': {
      const { svg, width, height } = svgForm(input);
      return { mime: 'image/svg+xml', text: svg, width, height };
    }
    case 'png': {
      const { svg, width, height } = svgForm(input);
      return { mime: 'image/png', bytes: await renderPng(svg, width, height, scale), width, height, scale };
    }
  }
}

const firstLine = (e: unknown) => ((e instanceof Error ? e.message : typeof e === 'string' ? e : '') || 'unknown error').split('\n')[0];
const utf8 = (text: string) => new TextEncoder().encode(text);

/** Saves through the host when it can, else as a browser download; answers the saved path or name. */
export async function saveBytes(projects: Pick<ProjectsFacet, 'saveFile'>, name: string, bytes: Uint8Array, mime: string): Promise<string | null> {
  if (projects.saveFile) {
    const answer = (await projects.saveFile(name, toBase64(bytes))) as unknown;
    return typeof answer === 'string' ? answer : null;
  }
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mime }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
  return name;
}

const lastPart = (path: string) => path.split(/[\\/]/).pop() ?? path;

export async function copyNode(input: ExportInput, kind: 'png' | 'react' | 'prompt', scale = 1): Promise<string> {
  const title = input.meta.title;
  try {
    const result = await exportNode(input, kind, scale);
    if (kind === 'png') {
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': new Blob([result.bytes! as BlobPart], { type: 'image/png' }) })]);
    } else await navigator.clipboard.writeText(result.text!);
  } catch {
    return kind === 'png'
      ? 'This browser would not copy the PNG. Agents get it from the bridge export.'
      : 'The browser blocked the clipboard. Click the page and try again.';
  }
  const what = kind === 'png' ? (scale > 1 ? `PNG at ${scale}x` : 'PNG') : kind === 'react' ? 'React' : 'a prompt';
  return `Copied ${title} as ${what}.`;
}

/** Saves one node; answers the notice, or null when the host saved without naming a path. */
export async function saveNode(projects: Pick<ProjectsFacet, 'saveFile'>, input: ExportInput, kind: 'png' | 'svg' | 'react', scale = 1): Promise<string | null> {
  try {
    const result = await exportNode(input, kind, scale);
    const name = kind === 'png' ? pngName(input.meta.title, scale) : kind === 'svg' ? svgName(input.meta.title) : reactName(input.meta.title);
    const saved = await saveBytes(projects, name, result.bytes ?? utf8(result.text!), result.mime);
    return saved ? `Saved ${lastPart(saved)}.` : null;
  } catch (e) {
    return `Could not save it: ${firstLine(e)}.`;
  }
}

/** One PDF of the nodes that have a page, each page rendered at twice its size. */
export async function savePdf(
  projects: Pick<ProjectsFacet, 'saveFile'>,
  inputs: ExportInput[],
  inline: (input: ExportInput) => Promise<ExportInput> = async (i) => i,
): Promise<string | null> {
  try {
    const pages = inputs.filter((i) => i.html.trim());
    if (!pages.length) throw new Error('None of these nodes has a page to export');
    const images = [];
    for (const p of pages) {
      const { svg, width, height } = svgForm(await inline(p));
      images.push(readPng(await renderPng(svg, width, height, 2)));
    }
    const saved = await saveBytes(projects, pdfName(pages.map((p) => p.meta.title)), writePdf(images, 2), 'application/pdf');
    return saved ? `Saved ${lastPart(saved)}.` : null;
  } catch (e) {
    return `Could not save the PDF: ${firstLine(e)}.`;
  }
}

