// The canvas's tracker of agent activity: the run state, the pages agents wrote recently (work
// for 8 s), the pages the interface wrote itself (so their echo is not taken for an agent's), and
// the reviews of agents' page changes that the person can keep, compare or undo.

import type { CanvasDoc } from '../folder';
import {
  idleRun,
  kindFromModel,
  nextExpiry,
  unfinished,
  workingMap,
  type LockEntry,
  type RecentWrite,
  type RemoteEntry,
  type ReviewRecord,
  type RunState,
  type WorkingMap,
} from './working';

export const OWN_PAGES = 8;
export const OWN_PAGE_MS = 5000;

export interface ActivitySnapshot {
  working: WorkingMap;
  unfinished: Set<string>;
  reviews: Map<string, ReviewRecord>;
  comparing: string | null;
}

export class ActivityTracker {
  private run: RunState = idleRun();
  private readonly writes = new Map<string, RecentWrite>();
  private readonly own = new Map<string, Array<{ text: string; at: number }>>();
  private readonly reviews = new Map<string, ReviewRecord>();
  private comparing: string | null = null;
  private readonly listeners = new Set<() => void>();
  private version = 0;

  constructor(private readonly now: () => number = Date.now) {}

  subscribe(l: () => void): () => void {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }

  /** Changes with every update, for renders that depend on the tracker. */
  stamp(): number {
    return this.version;
  }

  runStarted(model: string | null | undefined): void {
    this.run = { ...this.run, live: true, by: kindFromModel(model), startedAt: this.now(), touched: new Map() };
    this.tell();
  }

  runStopped(): void {
    this.run = idleRun();
    this.tell();
  }

  setTarget(node: string | null): void {
    this.run = { ...this.run, target: node };
    this.tell();
  }

  /** A page the interface is about to write itself. */
  notePageWrite(node: string, page: string): void {
    const now = this.now();
    const list = (this.own.get(node) ?? []).filter((p) => now - p.at < OWN_PAGE_MS);
    list.push({ text: page, at: now });
    while (list.length > OWN_PAGES) list.shift();
    this.own.set(node, list);
  }

  private isOwn(node: string, page: string): boolean {
    const now = this.now();
    return (this.own.get(node) ?? []).some((p) => p.text === page && now - p.at < OWN_PAGE_MS);
  }

  /** A document read from the folder, before the board takes it. */
  docChanged(prev: CanvasDoc, next: CanvasDoc, focused: string | null): void {
    const now = this.now();
    const before = new Map(prev.nodes.map((n) => [n.meta.id, n]));
    const ids = new Set(next.nodes.map((n) => n.meta.id));
    let changed = false;
    const touch = (id: string) => {
      if (this.run.live && !this.run.touched.has(id)) this.run.touched.set(id, now);
    };
    for (const n of next.nodes) {
      const id = n.meta.id;
      const old = before.get(id);
      const maker = typeof n.meta.by === 'string' ? n.meta.by : 'you';
      if (!old) {
        if (maker !== 'you') {
          this.writes.set(id, { at: now, by: maker });
          touch(id);
          changed = true;
        }
        continue;
      }
      if (old.srcdoc === n.srcdoc) continue;
      if (old.srcdoc === undefined || n.srcdoc === undefined) continue;
      if (focused === id || this.isOwn(id, n.srcdoc)) continue;
      const by = this.run.live ? this.run.by : maker;
      this.writes.set(id, { at: now, by });
      touch(id);
      const r = this.reviews.get(id);
      const review: ReviewRecord = { before: r?.before ?? old.srcdoc, after: n.srcdoc, by, at: now };
      if (review.after === review.before) this.reviews.delete(id);
      else this.reviews.set(id, review);
      changed = true;
    }
    for (const id of [...this.reviews.keys()]) {
      if (!ids.has(id)) {
        this.reviews.delete(id);
        changed = true;
      }
    }
    if (this.comparing && !this.reviews.has(this.comparing)) this.comparing = null;
    if (changed) this.tell();
  }

  keep(node: string): void {
    this.reviews.delete(node);
    if (this.comparing === node) this.comparing = null;
    this.tell();
  }

  /** Drops the review and answers the page to put back, or null. */
  undo(node: string): string | null {
    const r = this.reviews.get(node);
    if (!r) return null;
    this.reviews.delete(node);
    if (this.comparing === node) this.comparing = null;
    this.tell();
    return r.before;
  }

  compare(node: string | null): void {
    this.comparing = node && this.reviews.has(node) ? node : null;
    this.tell();
  }

  comparedPage(node: string): string | undefined {
    return this.comparing === node ? this.reviews.get(node)?.before : undefined;
  }

  snapshot(doc: CanvasDoc, locks: LockEntry[], remote: RemoteEntry[] = []): ActivitySnapshot {
    const now = this.now();
    for (const [id, w] of [...this.writes]) if (now - w.at >= 8000) this.writes.delete(id);
    const working = workingMap(
      doc.nodes.map((n) => n.meta.id),
      this.run,
      locks,
      this.writes,
      now,
      remote,
    );
    return { working, unfinished: unfinished(doc.nodes, working), reviews: new Map(this.reviews), comparing: this.comparing };
  }

  /** When the working set changes next by itself (30 ms after a write stops counting), or null. */
  nextWake(): number | null {
    const at = nextExpiry(this.writes, this.now());
    return at === null ? null : at + 30;
  }

  runState(): RunState {
    return this.run;
  }

  private tell(): void {
    this.version++;
    for (const l of [...this.listeners]) l();
  }
}
