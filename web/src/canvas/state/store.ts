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
  /** Positions shown but not saved, with the place on disk they stand for. */
  private readonly unsaved = new Map<string, { disk: { x: number; y: number }; shown: { x: number; y: number } }>();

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

  /**
   * A change shown but not written: the folder is taken to hold it already, so it is saved only
   * with the next change that is (the narrow reflow on opening).
   */
  showUnsaved(fn: (doc: CanvasDoc) => CanvasDoc): void {
    const next = fn(this.doc);
    if (next === this.doc) return;
    for (const [id, p] of Object.entries(next.layout.place)) {
      const was = this.doc.layout.place[id];
      if (was && (was.x !== p.x || was.y !== p.y)) this.unsaved.set(id, { disk: { x: was.x, y: was.y }, shown: { x: p.x, y: p.y } });
    }
    this.doc = next;
    this.sync.reset(next, next.layout);
    this.tell();
  }

  /** A document read from the folder: placed (earlier places win), then shown and its places saved. */
  arrive(incoming: CanvasDoc): Arrival {
    const previous = this.doc;
    incoming = this.keepUnsaved(incoming);
    const placed = autoPlace(incoming, previous);
    this.sync.reset(placed, incoming.layout);
    const changed = canonicalJson(placed) !== canonicalJson(previous);
    this.doc = placed;
    this.sync.sync(placed);
    if (changed) this.tell();
    return { previous, incoming, placed, changed };
  }

  /** A document from the folder with the unsaved positions kept where the folder still has their old place. */
  private keepUnsaved(incoming: CanvasDoc): CanvasDoc {
    if (this.unsaved.size === 0) return incoming;
    let place: CanvasDoc['layout']['place'] | null = null;
    for (const [id, u] of this.unsaved) {
      const p = incoming.layout.place[id];
      if (!p || p.x !== u.disk.x || p.y !== u.disk.y) {
        // Saved since, or moved by someone else: the folder's place wins from now on.
        this.unsaved.delete(id);
        continue;
      }
      place ??= { ...incoming.layout.place };
      place[id] = { ...p, x: u.shown.x, y: u.shown.y };
    }
    return place ? { ...incoming, layout: { ...incoming.layout, place } } : incoming;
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
