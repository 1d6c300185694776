// The interface's model of one project's canvas folder: the current document, pending writes that
// mask older reads, one write queue per node (and one for the layout), the re-read after writes,
// and the host watch while anyone listens.

import type { Host } from '../host/types';
import type { CanvasLayout, CanvasNode, HostCanvasDoc, NodeComment, NodeMeta, Session } from '../model';
import { failureText } from '../host/types';
import { canonicalJson } from './json';

export interface DocNode extends CanvasNode {
  /** The node's meta without its brief. */
  meta: NodeMeta;
  brief?: string;
  /** The text of the node's entry page, when it was fetched. */
  srcdoc?: string;
  src: string;
  /** The text of hand.json, for HTML nodes when it could be fetched. */
  hand?: string;
}

export interface CanvasDoc {
  layout: CanvasLayout;
  nodes: DocNode[];
  session: Session | null;
}

export type ChangeBy = 'disk' | 'you';
export type DocListener = (doc: CanvasDoc, by: ChangeBy) => void;

export interface CanvasFolder {
  canvas(): CanvasDoc;
  watchCanvas(listener: DocListener): () => void;
  saveLayout(layout: CanvasLayout): void;
  writeComments(nodeId: string, comments: NodeComment[]): void;
  writeAnnotations(nodeId: string, svg: string | null): void;
  /** Throws when "node.json" is given text that is not JSON: nothing is written then. */
  writeNodeFile(nodeId: string, file: string, contents: string): void;
  removeNode(nodeId: string): void;
  trashNode(nodeId: string): Promise<string>;
  restoreNode(token: string): Promise<void>;
  writeSession(session: Session): void;
}

export const PENDING_MS = 1200;
export const REREAD_MS = PENDING_MS + 100;
export const NO_TRASH = 'This host cannot keep deleted nodes yet.';
export const NO_RESTORE = 'This host cannot restore deleted nodes yet.';

type Pending =
  | { change: 'layout'; value: CanvasLayout; at: number }
  | { change: 'meta'; value: NodeMeta; at: number }
  | { change: 'comments'; value: NodeComment[]; at: number }
  | { change: 'annotations'; value: string | null; at: number }
  | { change: 'html'; value: string; at: number; landed?: boolean }
  | { change: 'removed'; at: number };

export interface FolderOptions {
  fetch?: typeof fetch;
  /** Monotonic clock in milliseconds. */
  now?: () => number;
  /** Where write failures are announced; the window by default. */
  events?: EventTarget | null;
}

const defaultNow = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

function takeBrief(meta: NodeMeta): { meta: NodeMeta; brief?: string } {
  const { brief, ...rest } = meta;
  return typeof brief === 'string' ? { meta: rest as NodeMeta, brief } : { meta: rest as NodeMeta };
}

/** The URL of a node's hand.json: the node URL with its entry path replaced, or null. */
export function handUrl(url: string, entry: string): string | null {
  const encoded = entry.split('/').map(encodeURIComponent).join('/');
  for (const form of [entry, encoded]) {
    if (form && url.endsWith('/' + form)) return url.slice(0, url.length - form.length) + 'hand.json';
  }
  return null;
}

export function hasHandRecord(meta: NodeMeta): boolean {
  const entry = meta.entry ?? '';
  return meta.kind !== 'image' && meta.kind !== 'video' && /\.html?$/.test(entry);
}

async function fetchText(f: typeof fetch, url: string): Promise<string | undefined> {
  if (!url) return undefined;
  try {
    const res = await f(url, { cache: 'no-store' });
    return res.ok ? await res.text() : undefined;
  } catch {
    return undefined;
  }
}

/** Reads every node's page and hand record (all at once) into the interface's document. */
export async function loadDocument(doc: HostCanvasDoc, f: typeof fetch): Promise<CanvasDoc> {
  const nodes = await Promise.all(
    doc.nodes.map(async (n): Promise<DocNode> => {
      const hand = hasHandRecord(n.meta) ? handUrl(n.url, n.meta.entry) : null;
      const [srcdoc, handText] = await Promise.all([
        fetchText(f, n.url),
        hand ? fetchText(f, hand) : Promise.resolve(undefined),
      ]);
      const { meta, brief } = takeBrief(n.meta);
      const node: DocNode = { ...n, meta, src: n.url };
      if (brief !== undefined) node.brief = brief;
      if (srcdoc !== undefined) node.srcdoc = srcdoc;
      if (handText !== undefined) node.hand = handText;
      return node;
    }),
  );
  return { layout: doc.layout, nodes, session: doc.session ?? null };
}

/** Lays the pending writes (those not older than PENDING_MS) over a freshly read document. */
export function mergePending(doc: CanvasDoc, pending: Map<string, Pending>, now: number): CanvasDoc {
  for (const [key, p] of [...pending]) if (now - p.at > PENDING_MS) pending.delete(key);
  let layout = doc.layout;
  const nodes = new Map<string, DocNode>(doc.nodes.map((n) => [n.meta.id, { ...n }]));
  const idOf = (key: string) => key.slice(0, key.indexOf('/'));
  const metaIds = new Set<string>();

  // Layout, removals and metas first, so a node's other files find it whatever their order.
  for (const [key, p] of pending) {
    if (p.change === 'layout') layout = p.value;
    else if (p.change === 'removed') nodes.delete(idOf(key));
    else if (p.change === 'meta') {
      const id = idOf(key);
      metaIds.add(id);
      const { meta, brief } = takeBrief({ ...p.value, id });
      const node: DocNode = nodes.get(id) ?? { meta, comments: [], annotations: null, url: '', src: '' };
      node.meta = meta;
      if (brief !== undefined) node.brief = brief;
      else delete node.brief;
      nodes.set(id, node);
    }
  }
  for (const [key, p] of pending) {
    const node = nodes.get(idOf(key));
    if (!node) continue;
    if (p.change === 'comments') node.comments = p.value;
    else if (p.change === 'annotations') node.annotations = p.value;
    else if (p.change === 'html') {
      node.srcdoc = p.value;
      // Until the write has landed the file still holds the old page: the card shows this one from memory.
      if (!p.landed) node.src = '';
    }
  }
  const list = [...nodes.values()].filter((n) => typeof n.meta.title === 'string' && n.meta.title !== '');
  return { layout, nodes: list, session: doc.session };
}

export async function openCanvasFolder(host: Host, root: string, options: FolderOptions = {}): Promise<CanvasFolder> {
  const f = options.fetch ?? ((...a: Parameters<typeof fetch>) => fetch(...a));
  const now = options.now ?? defaultNow;
  const events = options.events === undefined ? (typeof window !== 'undefined' ? window : null) : options.events;

  let current = await loadDocument(await host.canvas.read(root), f);
  const pending = new Map<string, Pending>();
  let sessionChain: Promise<unknown> = Promise.resolve();
  let nextSession: Session | null = null;
  const queues = new Map<string, Promise<void>>();
  const listeners = new Set<DocListener>();
  let unwatchHost: (() => void) | null = null;
  let rereadTimer: ReturnType<typeof setTimeout> | null = null;
  // Reads finish out of order (each fetches every page); an older one never replaces a newer one.
  let readsStarted = 0;
  let readApplied = 0;

  const notify = (doc: CanvasDoc, by: ChangeBy, force = false) => {
    if (!force && canonicalJson(doc) === canonicalJson(current)) return;
    current = doc;
    for (const l of [...listeners]) l(doc, by);
  };

  const absorb = async (hostDoc: Promise<HostCanvasDoc> | HostCanvasDoc) => {
    const seq = ++readsStarted;
    const loaded = await loadDocument(await hostDoc, f);
    if (seq < readApplied) return;
    readApplied = seq;
    notify(mergePending(loaded, pending, now()), 'disk');
  };

  const restartReread = () => {
    if (rereadTimer !== null) clearTimeout(rereadTimer);
    rereadTimer = setTimeout(() => {
      rereadTimer = null;
      absorb(host.canvas.read(root)).catch(() => {});
    }, REREAD_MS);
  };

  const setPending = (key: string, p: Pending) => pending.set(key, p);
  const dropNodePending = (id: string) => {
    for (const key of [...pending.keys()]) if (key.startsWith(id + '/')) pending.delete(key);
  };

  const enqueue = (key: string, write: () => Promise<void>) => {
    const queue = key === 'canvas.json' ? key : key.slice(0, key.indexOf('/'));
    const prev = queues.get(queue) ?? Promise.resolve();
    const next = prev.then(write).catch((e: unknown) => {
      const message = failureText(e);
      console.warn(`[canvas] ${key} not saved: ${message}`);
      if (events && typeof CustomEvent !== 'undefined') {
        events.dispatchEvent(new CustomEvent('tovrin-write-failed', { detail: message }));
      }
    });
    queues.set(queue, next);
    void next.then(() => {
      if (queues.get(queue) === next) queues.delete(queue);
    });
  };

  const rereadNow = async (): Promise<void> => {
    const doc = mergePending(await loadDocument(await host.canvas.read(root), f), pending, now());
    readApplied = ++readsStarted;
    notify(doc, 'you', true);
  };

  const folder: CanvasFolder = {
    canvas: () => current,

    watchCanvas(listener) {
      listeners.add(listener);
      if (!unwatchHost) {
        unwatchHost = host.canvas.watchCanvas(root, (doc) => {
          absorb(doc).catch(() => {});
        });
      }
      let done = false;
      return () => {
        if (done) return;
        done = true;
        listeners.delete(listener);
        if (listeners.size === 0 && unwatchHost) {
          unwatchHost();
          unwatchHost = null;
        }
      };
    },

    saveLayout(layout) {
      current = { ...current, layout };
      setPending('canvas.json', { change: 'layout', value: layout, at: now() });
      restartReread();
      enqueue('canvas.json', () => host.canvas.saveLayout(root, layout));
    },

    writeComments(nodeId, comments) {
      const key = `${nodeId}/comments.json`;
      setPending(key, { change: 'comments', value: comments, at: now() });
      restartReread();
      enqueue(key, () => host.canvas.writeComments(root, nodeId, comments));
    },

    writeAnnotations(nodeId, svg) {
      const key = `${nodeId}/annotations.svg`;
      setPending(key, { change: 'annotations', value: svg, at: now() });
      restartReread();
      enqueue(key, () => host.canvas.writeAnnotations(root, nodeId, svg ?? ''));
    },

    writeNodeFile(nodeId, file, contents) {
      if (file === 'hand.json') {
        enqueue(`${nodeId}/hand.json`, () => host.canvas.writeNodeFile(root, nodeId, file, contents));
        return;
      }
      if (file === 'node.json') {
        let parsed: unknown;
        try {
          parsed = JSON.parse(contents);
        } catch (e) {
          throw new Error(`${nodeId}/node.json is not JSON, so it was not saved: ${failureText(e)}`);
        }
        if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
          throw new Error(`${nodeId}/node.json must hold a JSON object, so it was not saved.`);
        }
        const meta = { ...(parsed as NodeMeta) };
        if (meta.entry === undefined) meta.entry = 'index.html';
        pending.delete(`${nodeId}/removed`);
        setPending(`${nodeId}/node.json`, { change: 'meta', value: meta, at: now() });
        restartReread();
        enqueue(`${nodeId}/node.json`, () => host.canvas.writeNodeFile(root, nodeId, file, contents));
        return;
      }
      const entry: Pending = { change: 'html', value: contents, at: now(), landed: false };
      setPending(`${nodeId}/html`, entry);
      restartReread();
      enqueue(`${nodeId}/${file}`, async () => {
        await host.canvas.writeNodeFile(root, nodeId, file, contents);
        entry.landed = true;
      });
    },

    removeNode(nodeId) {
      dropNodePending(nodeId);
      setPending(`${nodeId}/removed`, { change: 'removed', at: now() });
      restartReread();
      enqueue(`${nodeId}/removed`, () => host.canvas.removeNode(root, nodeId));
    },

    async trashNode(nodeId) {
      if (!host.canvas.trashNode) throw new Error(NO_TRASH);
      dropNodePending(nodeId);
      const token = await host.canvas.trashNode(root, nodeId);
      pending.delete('canvas.json');
      await rereadNow();
      return token;
    },

    async restoreNode(token) {
      if (!host.canvas.restoreNode) throw new Error(NO_RESTORE);
      const nodeId = token.replace(/-\d+$/, '');
      pending.delete(`${nodeId}/removed`);
      await host.canvas.restoreNode(root, token);
      pending.delete('canvas.json');
      await rereadNow();
    },

    writeSession(session) {
      // One write at a time: two writes in flight may finish in either order, and the file must
      // end with the last record. A record that comes while one is in flight replaces any other
      // that waits.
      const waiting = nextSession !== null;
      nextSession = session;
      if (waiting) return;
      sessionChain = sessionChain.then(() => {
        const record = nextSession!;
        nextSession = null;
        return host.canvas.writeSession(root, record).catch(() => {});
      });
    },
  };
  return folder;
}
