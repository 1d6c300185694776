// The mirror's view of a project folder, over the host's canvas commands, and the stored share
// state in local storage.

import type { Host } from '../host/types';
import { handUrl } from '../canvas/folder';
import { readKey, writeKey } from '../lib/storage';
import type { Downloads, MirrorFolder, MirrorState, StateStore } from './mirror/mirror';
import type { NodeFile } from './mirror/rules';

function toBase64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

async function get(f: typeof fetch, url: string): Promise<Response | null> {
  try {
    const res = await f(url, { cache: 'no-store' });
    return res.ok ? res : null;
  } catch {
    return null;
  }
}

/** The folder a node URL's entry page lives in, ending in "/". */
function nodeBase(url: string, entry: string): string | null {
  const hand = handUrl(url, entry);
  return hand ? hand.slice(0, hand.length - 'hand.json'.length) : null;
}

export function hostFolder(host: Host, root: string, f: typeof fetch = (u, i) => fetch(u, i)): MirrorFolder {
  const c = host.canvas;
  const folder: MirrorFolder = {
    read: async () => {
      const doc = await c.read(root);
      return { layout: doc.layout, nodes: doc.nodes.map((n) => ({ id: n.meta.id, meta: n.meta, comments: n.comments, annotations: n.annotations })) };
    },
    files: async (id) => {
      const doc = await c.read(root);
      const node = doc.nodes.find((n) => n.meta.id === id);
      if (!node || !node.url) return [];
      const out: NodeFile[] = [];
      const page = await get(f, node.url);
      if (page) {
        const text = await page.text();
        out.push({ path: node.meta.entry, bytes: new TextEncoder().encode(text), text });
      }
      const base = nodeBase(node.url, node.meta.entry);
      if (base && c.listNodeAssets) {
        const names = await c.listNodeAssets(root, id).catch(() => [] as string[]);
        for (const name of names) {
          const res = await get(f, base + name.split('/').map(encodeURIComponent).join('/'));
          if (res) out.push({ path: name, bytes: new Uint8Array(await res.arrayBuffer()) });
        }
      }
      return out;
    },
    writeMeta: (id, meta) => c.writeNodeFile(root, id, 'node.json', JSON.stringify(meta, null, 2) + '\n'),
    saveLayout: (layout) => c.saveLayout(root, layout),
    writeComments: (id, list) => c.writeComments(root, id, list),
    writeNodeFile: (id, file, text) => c.writeNodeFile(root, id, file, text),
    saveConflict: (id, stamp, text) => c.writeNodeFile(root, id, `.conflicts/${stamp}.html`, text),
  };
  if (c.ensureNode) folder.ensureNode = (meta) => c.ensureNode!(root, meta);
  if (c.writeNodeAsset) folder.writeAsset = async (id, path, bytes) => void (await c.writeNodeAsset!(root, id, path.replace(/^assets\//, ''), toBase64(bytes)));
  // A node someone else removed is kept under `.tovrin/.conflicts/` where the host can, else in
  // the host's trash.
  if (c.setAsideNode) folder.trashNode = async (id) => void (await c.setAsideNode!(root, id));
  else if (c.trashNode) folder.trashNode = async (id) => void (await c.trashNode!(root, id));
  if (c.writeNodeFileIf) folder.writeNodeFileIf = (id, file, text, expected) => c.writeNodeFileIf!(root, id, file, text, expected);
  return folder;
}

export const shareKey = (root: string) => `tovrin.share:${root}`;

export function shareStore(root: string): StateStore {
  return {
    load() {
      const raw = readKey(shareKey(root));
      if (!raw) return null;
      try {
        const s = JSON.parse(raw) as MirrorState;
        return s && typeof s.projectId === 'string' && Array.isArray(s.outbox) && Array.isArray(s.nodes) ? s : null;
      } catch {
        return null;
      }
    },
    save: (s) => writeKey(shareKey(root), JSON.stringify(s)),
  };
}

export function downloads(f: typeof fetch = (u, i) => fetch(u, i)): Downloads {
  return {
    text: async (url) => {
      const r = await get(f, url);
      return r ? r.text().catch(() => null) : null;
    },
    bytes: async (url) => {
      const r = await get(f, url);
      return r ? new Uint8Array(await r.arrayBuffer()) : null;
    },
  };
}
