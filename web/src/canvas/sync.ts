// Document sync: after every change of the canvas view's document, write exactly the files whose
// text differs from what the canvas last knew was in the folder (the file image).

import type { CanvasLayout } from '../model';
import type { CanvasDoc, CanvasFolder } from './folder';
import { canonicalJson, nodeJsonText } from './json';

export type FileImage = Map<string, string>;

export function fileImage(doc: CanvasDoc, layoutAsRead?: CanvasLayout): FileImage {
  const image: FileImage = new Map();
  image.set('canvas.json', canonicalJson(layoutAsRead ?? doc.layout));
  for (const n of doc.nodes) {
    const id = n.meta.id;
    image.set(`${id}/node.json`, nodeJsonText(n));
    image.set(`${id}/comments.json`, canonicalJson(n.comments));
    image.set(`${id}/annotations.svg`, n.annotations ?? '');
    image.set(`${id}/html`, n.srcdoc ?? '');
  }
  return image;
}

export interface SyncHooks {
  /** A page about to be written by the interface itself (agent activity tells it apart). */
  notePageWrite?(nodeId: string, page: string): void;
}

/**
 * Holds the last known file image. `sync` writes what changed; `reset` takes a document that
 * arrived from the folder (after automatic placement) with the layout as it was read.
 */
export class DocumentSync {
  private image: FileImage;

  constructor(
    private readonly folder: Pick<CanvasFolder, 'saveLayout' | 'writeNodeFile' | 'writeComments' | 'writeAnnotations' | 'removeNode'>,
    initial: CanvasDoc,
    layoutAsRead: CanvasLayout,
    private readonly hooks: SyncHooks = {},
  ) {
    this.image = fileImage(initial, layoutAsRead);
  }

  reset(doc: CanvasDoc, layoutAsRead: CanvasLayout): void {
    this.image = fileImage(doc, layoutAsRead);
  }

  sync(doc: CanvasDoc): void {
    const next = fileImage(doc);
    const last = this.image;
    if (next.get('canvas.json') !== last.get('canvas.json')) this.folder.saveLayout(doc.layout);
    for (const n of doc.nodes) {
      const id = n.meta.id;
      const k = (f: string) => `${id}/${f}`;
      if (next.get(k('node.json')) !== last.get(k('node.json'))) {
        this.folder.writeNodeFile(id, 'node.json', next.get(k('node.json'))!);
      }
      if (next.get(k('comments.json')) !== last.get(k('comments.json'))) this.folder.writeComments(id, n.comments);
      if (next.get(k('annotations.svg')) !== last.get(k('annotations.svg'))) {
        this.folder.writeAnnotations(id, n.annotations ?? null);
      }
      if (next.get(k('html')) !== last.get(k('html')) && n.srcdoc !== undefined) {
        this.hooks.notePageWrite?.(id, n.srcdoc);
        this.folder.writeNodeFile(id, n.meta.entry || 'index.html', n.srcdoc);
      }
    }
    for (const key of last.keys()) {
      if (key.endsWith('/node.json') && !next.has(key)) this.folder.removeNode(key.slice(0, -'/node.json'.length));
    }
    this.image = next;
  }
}
