// Nodes entering the board other than by drawing: copy, paste and duplicate of nodes, pasted or
// dropped SVG and HTML, formatted fragments from other programs, and pictures (as nodes of their
// own, or into the selected frame's page). Each insertion is one history entry.

import { useEffect, useRef, useState } from 'react';
import type { CanvasDoc } from '../folder';
import type { BoardApi, BoardExtension } from '../view/seams';
import { registerBoardExtension } from '../view/seams';
import { imageElement, imagePlacement, insertMarkup, newImageNode, shapeId } from '../shapes/templates';
import { clipBounds, clipText, duplicateTarget, insertInto, makeClipRecord, makeCopies, pasteTarget, readClipRecord, type ClipRecord, type Insertion } from './clipboard';
import { cleanMarkup } from './cleaning';
import { placeRect, type Point } from './frames';
import { PICTURE_LIMIT, PICTURE_TOO_BIG, PICTURE_TYPES, assetName, fragmentItem, importNodes, markupItem, pictureTitle, type ImportItem } from './importing';
import { patches } from './patch';
import './operations.css';
import { contains, safeInsets, safeRect } from '../view/camera';
import { panelInsets } from '../../inspectors/insets';

const COMMANDS = new Set(['copy', 'paste', 'duplicate', 'import', 'addImage']);
const NOTHING_TO_PASTE = 'Nothing to paste. Copy a node first.';
const nodeOf = (doc: CanvasDoc, id: string) => doc.nodes.find((n) => n.meta.id === id);

/** The last copied record, for this page's lifetime. */
let copied: ClipRecord | null = null;

const inField = (el: Element | null) =>
  !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || (el as HTMLElement).isContentEditable);

function safeCentre(api: BoardApi): Point {
  const r = api.stage()?.getBoundingClientRect();
  return api.toWorld({ x: (r?.width ?? 0) / 2, y: (r?.height ?? 0) / 2 });
}

function stagePoint(api: BoardApi, e: { clientX: number; clientY: number }): Point {
  const r = api.stage()?.getBoundingClientRect();
  return api.toWorld({ x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) });
}

/** Adds the nodes as one history entry; they become the selection. */
export function insertNodes(api: BoardApi, ins: Insertion, label: string): void {
  if (!ins.ids.length) return;
  const before = api.doc();
  const after = insertInto(before, ins);
  const { undo, redo } = patches(before, after);
  api.change(redo);
  api.history.record({ label, undo: () => api.change(undo), redo: () => api.change(redo) });
  api.select(ins.ids);
  void copyAssets(api, ins);
}

function toBase64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

/** The folder address of a node's files (its URL without the entry page), ending in "/". */
function nodeBase(url: string | undefined, entry: string): string | null {
  if (!url) return null;
  const at = url.lastIndexOf('/' + entry.split('/')[0]);
  return at >= 0 ? url.slice(0, at + 1) : null;
}

async function readBase64(url: string): Promise<string | null> {
  try {
    const res = await fetch(url, { cache: 'no-store' });
    return res.ok ? toBase64(new Uint8Array(await res.arrayBuffer())) : null;
  } catch {
    return null;
  }
}

/** Writes a picture into a node's assets, waiting for the node's folder to exist (it is written just before). */
async function writeAsset(api: BoardApi, id: string, name: string, b64: string): Promise<string> {
  const host = api.host();
  if (!host?.canvas.writeNodeAsset) throw new Error('no asset storage');
  let last: unknown;
  for (let i = 0; i < 10; i++) {
    try {
      return await host.canvas.writeNodeAsset(api.root(), id, name, b64);
    } catch (e) {
      last = e;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  throw last;
}

/**
 * Pictures used by elements pasted from node `from` into node `to`: each is read from the source,
 * an equal file already in the target is used again, else it is written there. Answers old names
 * to new ones and the names that could not be read.
 */
export async function carryPictures(api: BoardApi, from: string, to: string, names: string[]): Promise<{ names: Record<string, string>; missing: string[] }> {
  const host = api.host();
  const out: { names: Record<string, string>; missing: string[] } = { names: {}, missing: [] };
  if (!host?.canvas.writeNodeAsset) return { names: {}, missing: [...names] };
  const doc = api.doc();
  const src = nodeOf(doc, from);
  const dst = nodeOf(doc, to);
  const srcBase = src ? nodeBase(src.src || src.url, src.meta.entry) : null;
  const dstBase = dst ? nodeBase(dst.src || dst.url, dst.meta.entry) : null;
  for (const name of names) {
    const b64 = srcBase ? await readBase64(srcBase + 'assets/' + encodeURIComponent(name)) : null;
    if (b64 === null) {
      out.missing.push(name);
      continue;
    }
    const found = dstBase ? await assetName(name, (n) => readBase64(dstBase + 'assets/' + encodeURIComponent(n)), b64) : { free: name };
    if ('reuse' in found) {
      out.names[name] = found.reuse;
      continue;
    }
    try {
      out.names[name] = (await host.canvas.writeNodeAsset(api.root(), to, found.free, b64)).replace(/^assets\//, '');
    } catch (e) {
      throw new Error(e instanceof Error && e.message ? e.message : 'The picture could not be saved.');
    }
  }
  return out;
}

/** Pictures of copied nodes travel with the copies (equal files are written once). */
async function copyAssets(api: BoardApi, ins: Insertion): Promise<void> {
  const host = api.host();
  if (!host?.canvas.listNodeAssets || !host.canvas.writeNodeAsset) return;
  for (const [id, source] of Object.entries(ins.sources)) {
    const src = nodeOf(api.doc(), source);
    const base = src ? nodeBase(src.src || src.url, src.meta.entry) : null;
    if (!base) continue;
    const names = await host.canvas.listNodeAssets(api.root(), source).catch(() => [] as string[]);
    for (const path of names) {
      const b64 = await readBase64(base + path.split('/').map(encodeURIComponent).join('/'));
      if (b64 !== null) await writeAsset(api, id, path.replace(/^assets\//, ''), b64).catch(() => {});
    }
  }
}

function copy(api: BoardApi): void {
  const record = makeClipRecord(api.doc(), api.selection());
  if (!record) return;
  copied = record;
  void navigator.clipboard?.writeText(clipText(record)).catch(() => {});
  api.toast(record.nodes.length === 1 ? `Copied ${record.nodes[0]!.meta.title}.` : `Copied ${record.nodes.length} nodes.`);
}

/** Pastes the record in memory, else the one in `text` (the clipboard). */
function pasteNodes(api: BoardApi, text: string | null, at: Point | null): void {
  const record = copied ?? (text ? readClipRecord(text) : null);
  if (!record) {
    api.toast(NOTHING_TO_PASTE);
    return;
  }
  const doc = api.doc();
  const page = api.page();
  const b = clipBounds(record);
  const centre = safeCentre(api);
  const target = pasteTarget(doc, page, at ?? { x: centre.x - b.w / 2, y: centre.y - b.h / 2 });
  const ins = makeCopies(doc, record, { at: target, page, now: Date.now() });
  insertNodes(api, ins, ins.ids.length === 1 ? 'Paste' : `Paste ${ins.ids.length} nodes`);
}

function duplicate(api: BoardApi): void {
  const doc = api.doc();
  const record = makeClipRecord(doc, api.selection());
  if (!record) return;
  const page = api.page();
  const sources = record.nodes.filter((e) => e.place.page === page);
  if (!sources.length) return;
  const rec = { ...record, nodes: sources };
  const ins = makeCopies(doc, rec, { at: duplicateTarget(doc, page, clipBounds(rec)), page, now: Date.now(), duplicate: true });
  insertNodes(api, ins, ins.ids.length === 1 ? 'Duplicate' : `Duplicate ${ins.ids.length} nodes`);
  api.toast('Duplicated. The copy says which node it came from.');
  // Once the copies are drawn: when any of them or their sources lies off the free part of the
  // screen, the camera takes them all in, never zooming in further than it is.
  const all = [...sources.map((e) => e.id), ...ins.ids];
  setTimeout(() => {
    if (anyOutsideSafeArea(api, all)) api.fit(all, api.camera().zoom);
  }, 60);
}

/** Whether any of the nodes' boxes leaves the part of the stage the panels leave free. */
function anyOutsideSafeArea(api: BoardApi, ids: string[]): boolean {
  const r = api.stage()?.getBoundingClientRect();
  if (!r) return false;
  const stage = { w: r.width, h: r.height };
  const panels = panelInsets();
  const area = safeRect(
    stage,
    safeInsets({ stage, windowWidth: window.innerWidth, ...(panels.left ? { side: panels.left } : {}), ...(panels.right ? { inspector: panels.right } : {}) }),
  );
  const cam = api.camera();
  const boxes = api.boxes();
  return ids.some((id) => {
    const b = boxes.get(id);
    if (!b) return false;
    return !contains(area, { x: b.x * cam.zoom + cam.x, y: b.y * cam.zoom + cam.y, w: b.w * cam.zoom, h: b.h * cam.zoom });
  });
}

/** Imports items with the first at `at` (else centred in the safe area). */
function importItems(api: BoardApi, items: ImportItem[], at: Point | null): void {
  if (!items.length) return;
  let point = at;
  if (!point) {
    const c = safeCentre(api);
    point = { x: c.x - items[0]!.w / 2, y: c.y - items[0]!.h / 2 };
  }
  const ins = importNodes(api.doc(), items, { at: point, page: api.page(), now: Date.now() });
  const n = ins.ids.length;
  insertNodes(api, ins, n === 1 ? 'Import' : `Import ${n} nodes`);
  api.toast(n === 1 ? 'Imported as a node. Cmd-Z takes it back.' : `Imported ${n} nodes. Cmd-Z takes them back.`);
}

const readDataUrl = (file: Blob) =>
  new Promise<string>((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(file);
  });

async function naturalSize(url: string): Promise<{ w: number; h: number }> {
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    if (img.naturalWidth > 0 && img.naturalHeight > 0) return { w: img.naturalWidth, h: img.naturalHeight };
  } catch {
    // not decodable here: the stand-in size
  }
  return { w: 240, h: 160 };
}

/** A picture as a node of its own, centred on `at`. */
async function pictureNode(api: BoardApi, file: File, at: Point | null): Promise<void> {
  if (file.size > PICTURE_LIMIT) {
    api.toast(PICTURE_TOO_BIG);
    return;
  }
  let url: string;
  try {
    url = await readDataUrl(file);
  } catch {
    api.toast('That picture could not be read.');
    return;
  }
  const natural = await naturalSize(url);
  const title = pictureTitle(file.name);
  const made = newImageNode(url, natural, title, Date.now());
  const c = at ?? safeCentre(api);
  const item: ImportItem = { kind: 'html', title: made.title, w: made.w, h: made.h, nodeKind: 'component', page: made.html };
  importItems(api, [item], { x: c.x - made.w / 2, y: c.y - made.h / 2 });
}

const EXT: Record<string, string> = { 'image/png': '.png', 'image/jpeg': '.jpg', 'image/webp': '.webp', 'image/gif': '.gif', 'image/avif': '.avif' };

/** A picture into a frame's page at `at` (world units), stored in the node's assets. */
async function pictureIntoNode(api: BoardApi, id: string, file: File, at: Point): Promise<void> {
  const host = api.host();
  const node = nodeOf(api.doc(), id);
  const place = api.doc().layout.place[id];
  if (!node || !place) return;
  if (!host?.canvas.writeNodeAsset) {
    api.toast('Pictures need the desktop app or the bridge to save into the page.');
    return;
  }
  if (node.srcdoc === undefined) {
    api.toast('That page is not loaded yet.');
    return;
  }
  let name = (file.name || 'picture').replace(/[\\/]/g, '-');
  if (!/\.[a-z0-9]+$/i.test(name)) name += EXT[file.type] ?? '';
  let stored: string;
  let url: string;
  try {
    url = await readDataUrl(file);
    const b64 = url.slice(url.indexOf(',') + 1);
    const base = nodeBase(node.src || node.url, node.meta.entry);
    // An equal picture already in the node is used again rather than written twice.
    const found = base
      ? await assetName(name, (n) => readBase64(base + 'assets/' + encodeURIComponent(n)), b64)
      : { free: name };
    stored = 'reuse' in found ? found.reuse : (await writeAsset(api, id, found.free, b64)).replace(/^assets\//, '');
  } catch {
    api.toast('That picture could not be saved.');
    return;
  }
  const natural = await naturalSize(url);
  const r = placeRect(node, place);
  const box = imagePlacement({ x: Math.round(at.x - r.x), y: Math.round(at.y - r.y) }, natural);
  const el = imageElement('assets/' + stored, { ...box, w: Math.round(box.w), h: Math.round(box.h) }, shapeId('image', Date.now()));
  const before = api.doc();
  const fresh = nodeOf(before, id);
  if (fresh?.srcdoc === undefined) return;
  const after: CanvasDoc = { ...before, nodes: before.nodes.map((n) => (n.meta.id === id ? { ...n, srcdoc: insertMarkup(fresh.srcdoc!, el.html) } : n)) };
  const { undo, redo } = patches(before, after);
  api.change(redo);
  api.history.record({ label: 'Add image', undo: () => api.change(undo), redo: () => api.change(redo) });
}

/** The frame a picture goes into: the focused node, else a single selected frame. */
function frameTarget(api: BoardApi): string | null {
  const f = api.focused();
  if (f) return f;
  const sel = api.selection();
  if (sel.length !== 1) return null;
  return nodeOf(api.doc(), sel[0]!)?.meta.kind === 'frame' ? sel[0]! : null;
}

let pictureStep = 0;

function handlePaste(api: BoardApi, e: ClipboardEvent): void {
  if (inField(document.activeElement) || inField(e.target as Element | null)) return;
  if (document.body.hasAttribute('data-pen-drawing')) return;
  const data = e.clipboardData;
  const file = data ? [...data.files].find((f) => PICTURE_TYPES.includes(f.type)) : undefined;
  if (file) {
    e.preventDefault();
    const target = frameTarget(api);
    if (target) {
      const r = placeRect(nodeOf(api.doc(), target), api.doc().layout.place[target]!);
      const k = pictureStep++ % 10;
      void pictureIntoNode(api, target, file, { x: r.x + 24 + 24 * k, y: r.y + 24 + 24 * k });
    } else void pictureNode(api, file, null);
    return;
  }
  if (api.focused()) return;
  e.preventDefault();
  const text = data?.getData('text/plain') ?? '';
  const markup = markupItem(text, undefined, cleanMarkup);
  if (markup) {
    importItems(api, [markup], null);
    return;
  }
  if (!readClipRecord(text.trim())) {
    const html = data?.getData('text/html') ?? '';
    const fragment = html ? fragmentItem(html, cleanMarkup) : null;
    if (fragment) {
      importItems(api, [fragment], null);
      return;
    }
  }
  pasteNodes(api, text.trim(), null);
}

const isPicture = (f: File) => PICTURE_TYPES.includes(f.type);
const isMarkupFile = (f: File) => /\.(svg|html?)$/i.test(f.name) || f.type === 'image/svg+xml' || f.type === 'text/html';

async function importFiles(api: BoardApi, files: File[], at: Point | null): Promise<void> {
  const items: ImportItem[] = [];
  for (const f of files.slice(0, 12)) {
    const text = await f.text().catch(() => '');
    const item = markupItem(text, f.name, cleanMarkup);
    if (item) items.push(item);
  }
  if (!items.length) {
    api.toast('That file is not SVG or HTML markup.');
    return;
  }
  const c = at ?? safeCentre(api);
  importItems(api, items, { x: c.x - items[0]!.w / 2, y: c.y - items[0]!.h / 2 });
}

/** The composer (its dock or its card), where dropped files are the composer's. */
const COMPOSER_AREA = '[data-testid="composer-dock"], .cc-composer, [data-node="composer"]';

function overComposer(e: { clientX: number; clientY: number }): boolean {
  for (const el of document.querySelectorAll(COMPOSER_AREA)) {
    const r = el.getBoundingClientRect();
    if (e.clientX >= r.left && e.clientX < r.right && e.clientY >= r.top && e.clientY < r.bottom) return true;
  }
  return false;
}

/** The node card under a window point, looking through the catching layer (and into page frames). */
function nodeAt(x: number, y: number): string | null {
  for (const el of document.elementsFromPoint(x, y)) {
    if (el.closest('[data-drop-catcher]')) continue;
    const id = el.closest('[data-node]')?.getAttribute('data-node');
    if (id) return id;
    if (el.closest('[data-testid="canvas-stage"]') === el) return null;
  }
  return null;
}

async function handleDrop(api: BoardApi, e: DragEvent): Promise<void> {
  const files = [...(e.dataTransfer?.files ?? [])];
  const pictures = files.filter(isPicture).slice(0, 12);
  const markup = files.filter((f) => !isPicture(f) && isMarkupFile(f));
  if (!pictures.length && !markup.length) return;
  e.preventDefault();
  const at = stagePoint(api, e);
  const onNode = nodeAt(e.clientX, e.clientY);
  const dropFrame = onNode && nodeOf(api.doc(), onNode)?.meta.kind === 'frame' ? onNode : onNode ? null : frameTarget(api);
  for (const [i, f] of pictures.entries()) {
    const p = { x: at.x + 24 * i, y: at.y + 24 * i };
    if (dropFrame) await pictureIntoNode(api, dropFrame, f, p);
    else await pictureNode(api, f, p);
  }
  if (markup.length) await importFiles(api, markup, at);
}

const carriesFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files');

/**
 * The layer that catches files dragged over the board: it lies over the cards (whose pages would
 * otherwise take the drop) and says what a drop does; over the composer it steps aside so that
 * files dropped there are the composer's.
 */
function DropCatcher({ api }: { api: BoardApi }) {
  const [on, setOn] = useState(false);
  const layer = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const stage = api.stage();
    if (!stage) return;
    const enter = (e: DragEvent) => {
      if (carriesFiles(e) && !overComposer(e)) setOn(true);
    };
    const off = () => setOn(false);
    stage.addEventListener('dragenter', enter);
    stage.addEventListener('dragover', enter);
    window.addEventListener('dragend', off);
    window.addEventListener('drop', off);
    return () => {
      stage.removeEventListener('dragenter', enter);
      stage.removeEventListener('dragover', enter);
      window.removeEventListener('dragend', off);
      window.removeEventListener('drop', off);
    };
  }, [api]);
  if (!on) return null;
  return (
    <div
      ref={layer}
      className="cv-drop-catcher"
      data-ui
      data-drop-catcher
      data-testid="drop-catcher"
      onDragOver={(e) => {
        if (overComposer(e)) {
          setOn(false);
          return;
        }
        e.preventDefault();
        e.dataTransfer.dropEffect = 'copy';
      }}
      onDragLeave={(e) => {
        if (!layer.current?.contains(e.relatedTarget as Node | null)) setOn(false);
      }}
    >
      <div className="cv-drop-note">
        <strong>Drop to add to the board</strong>
        <span>Pictures become nodes, or go into the frame under them. SVG and HTML files become nodes.</span>
      </div>
    </div>
  );
}

/** Listens for pastes and dropped files while the board is shown; holds the file chooser. */
function ClipListeners({ api, chooser }: { api: BoardApi; chooser: { open?: (kind: 'markup' | 'image') => void } }) {
  const input = useRef<HTMLInputElement>(null);
  const want = useRef<'markup' | 'image'>('markup');
  const at = useRef<Point | null>(null);
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => handlePaste(api, e);
    document.addEventListener('paste', onPaste);
    const stage = api.stage();
    const over = (e: DragEvent) => {
      if (overComposer(e)) return;
      if (carriesFiles(e)) e.preventDefault();
    };
    const drop = (e: DragEvent) => {
      if (overComposer(e)) return;
      void handleDrop(api, e);
    };
    stage?.addEventListener('dragover', over);
    stage?.addEventListener('drop', drop);
    chooser.open = (kind) => {
      want.current = kind;
      at.current = api.menuPoint();
      const el = input.current;
      if (!el) return;
      el.accept = kind === 'markup' ? '.svg,.html,.htm' : PICTURE_TYPES.join(',');
      el.multiple = kind === 'markup';
      el.value = '';
      el.click();
    };
    return () => {
      document.removeEventListener('paste', onPaste);
      stage?.removeEventListener('dragover', over);
      stage?.removeEventListener('drop', drop);
      chooser.open = undefined;
    };
  }, [api, chooser]);
  return (
    <input
      ref={input}
      type="file"
      hidden
      data-ui
      data-testid="import-file"
      onChange={(e) => {
        const files = [...(e.currentTarget.files ?? [])];
        if (!files.length) return;
        if (want.current === 'markup') void importFiles(api, files, at.current);
        else void pictureNode(api, files[0]!, at.current ?? null);
      }}
    />
  );
}

export function createClipExtension(): BoardExtension {
  const chooser: { open?: (kind: 'markup' | 'image') => void } = {};
  return {
    offers: (command) => COMMANDS.has(command),
    run(api, command) {
      if (!COMMANDS.has(command)) return false;
      switch (command) {
        case 'copy':
          copy(api);
          return true;
        case 'duplicate':
          duplicate(api);
          return true;
        case 'paste':
          void (async () => {
            const text = copied ? null : await navigator.clipboard?.readText().catch(() => null);
            pasteNodes(api, text ?? null, api.menuPoint());
          })();
          return true;
        case 'import':
          chooser.open?.('markup');
          return true;
        case 'addImage':
          chooser.open?.('image');
          return true;
      }
      return false;
    },
    overlay(api) {
      return (
        <>
          <ClipListeners api={api} chooser={chooser} />
          <DropCatcher api={api} />
        </>
      );
    },
  };
}

/** Registers copy, paste, import and pictures with every board shown from now on. */
export function installClipboard(): () => void {
  return registerBoardExtension(createClipExtension());
}
