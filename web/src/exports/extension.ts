// Exports on the board: the node menu's "Export" entries and the selection's "Export as PDF".
// Each export builds its input from the canvas document, saves or copies it, shows the outcome
// as the board's notice and tells the lessons that something was exported.

import type { Host } from '../host/types';
import type { DocNode } from '../canvas/folder';
import type { BoardApi, BoardExtension } from '../canvas/view/seams';
import { registerBoardExtension } from '../canvas/view/seams';
import { copyNode, savePdf, saveNode } from './actions';
import { type ExportInput, inlineAssets } from './forms';

/** What an export entry does: "png1".."png3", "svg", "react", "copyPng" (optionally with a scale), "copyReact", "copyPrompt". */
export function exportEntry(arg: string): { act: 'save' | 'copy'; kind: 'png' | 'svg' | 'react' | 'prompt'; scale: number } | null {
  const png = /^(png|copyPng)([123])?$/.exec(arg);
  if (png) return { act: png[1] === 'png' ? 'save' : 'copy', kind: 'png', scale: Number(png[2] ?? 1) };
  switch (arg) {
    case 'svg':
      return { act: 'save', kind: 'svg', scale: 1 };
    case 'react':
      return { act: 'save', kind: 'react', scale: 1 };
    case 'copyReact':
      return { act: 'copy', kind: 'react', scale: 1 };
    case 'copyPrompt':
      return { act: 'copy', kind: 'prompt', scale: 1 };
    default:
      return null;
  }
}

/** The export input of one node of the board's document. */
export function exportInput(api: Pick<BoardApi, 'doc'>, node: DocNode): ExportInput {
  const doc = api.doc();
  const place = doc.layout.place[node.meta.id];
  const meta = { ...node.meta, w: place?.w ?? node.meta.w, h: place?.h ?? node.meta.h };
  if (node.brief !== undefined) meta.brief = node.brief;
  return {
    meta,
    html: node.srcdoc ?? '',
    comments: node.comments ?? [],
    annotations: node.annotations ?? null,
    layout: doc.layout,
    titles: Object.fromEntries(doc.nodes.map((n) => [n.meta.id, n.meta.title])),
  };
}

/**
 * Where saves go: the host's save dialog inside the application's window; elsewhere (the
 * development host in a browser has no window to show a dialog in) the browser's download.
 */
export function saver(host: Host | undefined): { saveFile?: (name: string, base64: string) => Promise<string | null> } {
  return host?.kind === 'desktop' && host.projects.saveFile ? { saveFile: (n, b) => host.projects.saveFile!(n, b) } : {};
}

/** Fetches a picture of a node page, or null when it does not load. */
async function fetchBytes(url: string): Promise<Uint8Array | null> {
  const res = await fetch(url);
  return res.ok ? new Uint8Array(await res.arrayBuffer()) : null;
}

/** Lesson events of an export; the lessons listen on the window. */
export function announceExport(ids: string[]): void {
  window.dispatchEvent(new CustomEvent('tovrin-lesson-events', { detail: ['export', ...ids.map((id) => `export:${id}`)] }));
}

/** Exports the selected node as the entry says; the outcome shows as the board's notice. */
export function runExport(api: BoardApi, arg: string): void {
  const entry = exportEntry(arg);
  const n = api.doc().nodes.find((x) => x.meta.id === api.selection()[0]);
  if (!entry || !n) return;
  const input = exportInput(api, n);
  const done =
    entry.act === 'copy'
      ? copyNode(input, entry.kind as 'png' | 'react' | 'prompt', entry.scale)
      : saveNode(saver(api.host()), input, entry.kind as 'png' | 'svg' | 'react', entry.scale);
  void done.then((notice) => {
    if (notice) api.toast(notice);
  });
  announceExport([n.meta.id]);
}

/** One PDF of the selected nodes that have a page. */
export function runPdfExport(api: BoardApi): void {
  const nodes = api.selection().flatMap((id) => api.doc().nodes.find((x) => x.meta.id === id) ?? []);
  const sources = new Map<ExportInput, string>();
  const inputs = nodes.map((n) => {
    const i = exportInput(api, n);
    sources.set(i, n.src);
    return i;
  });
  const inline = async (i: ExportInput) => {
    const src = sources.get(i);
    return src ? { ...i, html: await inlineAssets(i.html, new URL(src, location.href).href, fetchBytes) } : i;
  };
  void savePdf(saver(api.host()), inputs, inline).then((notice) => {
    if (notice) api.toast(notice);
  });
  announceExport(nodes.map((n) => n.meta.id));
}

export function createExportsExtension(): BoardExtension {
  return {
    offers: (command) => command === 'export' || command === 'exportPdf',
    run(api, command, arg) {
      if (command === 'export') runExport(api, String(arg));
      else if (command === 'exportPdf') runPdfExport(api);
      else return false;
      return true;
    },
  };
}

let installed = false;

/** Adds the exports to every board (once). */
export function installExports(): void {
  if (installed) return;
  installed = true;
  registerBoardExtension(createExportsExtension());
}
