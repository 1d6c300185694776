// The canvas document as the board holds it: every change goes through the document sync (which
// writes exactly the files that changed), and documents from the folder are placed first.

import type { CanvasLayout, Place } from '../../model';
import type { CanvasDoc, CanvasFolder } from '../folder';
import { canonicalJson } from '../json';
import { DocumentSync, type SyncHooks } from '../sync';
import { autoPlace } from '../view/board';

export type SyncFolder = Pick<CanvasFolder, 'saveLayout' | 'writeNodeFile' | 'writeComments' | 'writeAnnotations' | 'removeNode'>;

export interface Arrival {
  /** The document before, the document as it came from the folder and after placement. */
  previous: CanvasDoc;
  incoming: CanvasDoc;
  placed: CanvasDoc;
  /** False when the placed document equals the current one. */
  changed: boolean;
}

export class DocStore {
  private doc: CanvasDoc;
  private readonly sync: DocumentSync;
  private readonly listeners = new Set<(doc: CanvasDoc) => void>();

  constructor(folder: SyncFolder, read: CanvasDoc, hooks: SyncHooks = {}) {
    this.doc = autoPlace(read);
    this.sync = new DocumentSync(folder, this.doc, read.layout, hooks);
    // Places made on opening are saved at once.
    this.sync.sync(this.doc);
  }

  get(): CanvasDoc {
    return this.doc;
  }

  subscribe(listener: (doc: CanvasDoc) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** A change made on the board: the new document is shown and its changed files written. */
  change(fn: (doc: CanvasDoc) => CanvasDoc): CanvasDoc {
    const next = fn(this.doc);
    if (next === this.doc) return next;
    this.doc = next;
    this.sync.sync(next);
    this.tell();
    return next;
  }

  /** A document read from the folder: placed (earlier places win), then shown and its places saved. */
  arrive(incoming: CanvasDoc): Arrival {
    const previous = this.doc;
    const placed = autoPlace(incoming, previous);
    this.sync.reset(placed, incoming.layout);
    const changed = canonicalJson(placed) !== canonicalJson(previous);
    this.doc = placed;
    this.sync.sync(placed);
    if (changed) this.tell();
    return { previous, incoming, placed, changed };
  }

  private tell(): void {
    for (const l of [...this.listeners]) l(this.doc);
  }
}

/** The layout with some places changed (fields merged into each node's place). */
export function withPlaces(layout: CanvasLayout, changes: Record<string, Partial<Place>>): CanvasLayout {
  const place = { ...layout.place };
  for (const [id, c] of Object.entries(changes)) {
    const old = place[id];
    if (!old) continue;
    place[id] = ordered({ ...old, ...c });
  }
  return { ...layout, place };
}

/** A place with its keys in the order canvas.json uses; unset optional fields left out. */
function ordered(p: Place): Place {
  const out: Record<string, unknown> = { page: p.page, x: p.x, y: p.y };
  for (const k of ['w', 'h', 'r', 'o', 'z', 'lock', 'hide'] as const) if (p[k] !== undefined) out[k] = p[k];
  for (const [k, v] of Object.entries(p)) if (!(k in out) && v !== undefined) out[k] = v;
  return out as unknown as Place;
}

export function docWithPlaces(doc: CanvasDoc, changes: Record<string, Partial<Place>>): CanvasDoc {
  return { ...doc, layout: withPlaces(doc.layout, changes) };
}
