// The shared canvas mirror: keeps one project's canvas folder and its copy at the sharing service
// in step. Local changes are found by comparing the folder with the last state both sides agreed
// on (the base) and queued as small changes (the outbox); remote changes arrive as data events or
// snapshots. Peer events are only a signal: what lands in the folder is read back from the
// service over HTTP, and every name from the service passes the id and path checks first.
// Every public operation runs on one serial chain.

import type { CanvasLayout, NodeComment, NodeMeta } from '../../model';
import { applyLayoutOp, diffLayouts, type LayoutOp } from '../../canvas/layout';
import type { LockManager } from '../locks';
import type { Answer, ShareClient } from '../shareApi';
import { SHARE_PATH } from '../shareApi';
import {
  assetPath,
  conflictStamp,
  isPage,
  NEVER_SENT,
  opNodes,
  safeEntryPath,
  same,
  sameMeta,
  signature,
  uploadOrder,
  validNodeId,
  type NodeFile,
} from './rules';

export interface MirrorNode {
  id: string;
  meta: NodeMeta;
  comments: NodeComment[];
  annotations: string | null;
}

export interface FolderRead {
  layout: CanvasLayout;
  nodes: MirrorNode[];
}

export type OutboxEntry =
  | { kind: 'op'; op: LayoutOp }
  | { kind: 'comment'; node: string; comment: NodeComment }
  | { kind: 'state'; node: string; id: string; state: string }
  | { kind: 'meta'; node: string; meta: NodeMeta }
  | { kind: 'remove'; node: string };

export interface MirrorState {
  projectId: string;
  apiBase: string;
  seq: number;
  outbox: OutboxEntry[];
  nodes: string[];
}

/** What the mirror needs of the project folder. */
export interface MirrorFolder {
  read(): Promise<FolderRead>;
  files(node: string): Promise<NodeFile[]>;
  ensureNode?(meta: NodeMeta): Promise<boolean>;
  writeMeta(node: string, meta: NodeMeta): Promise<void>;
  writeAsset?(node: string, path: string, bytes: Uint8Array): Promise<void>;
  /** Removes a node so that it can be brought back (a copy kept aside); absent when the host cannot. */
  trashNode?(node: string): Promise<void>;
  saveLayout(layout: CanvasLayout): Promise<void>;
  writeComments(node: string, list: NodeComment[]): Promise<void>;
  writeNodeFile(node: string, file: string, text: string): Promise<void>;
  /** Writes only while the file still holds `expected` (null: while absent); false when it changed. */
  writeNodeFileIf?(node: string, file: string, text: string, expected: string | null): Promise<boolean>;
  saveConflict(node: string, stamp: string, text: string): Promise<void>;
}

export interface StateStore {
  load(): MirrorState | null;
  save(state: MirrorState): void;
}

export interface Downloads {
  text(url: string): Promise<string | null>;
  bytes(url: string): Promise<Uint8Array | null>;
}

export interface MirrorDeps {
  client: ShareClient;
  folder: MirrorFolder;
  locks: LockManager;
  store: StateStore;
  downloads: Downloads;
  sid: () => string | null;
  /** Announces a node file the mirror is about to write, so the canvas does not take it for an agent's. */
  ownWrite?: (node: string) => void;
  /** Called when the held-back nodes or a held snapshot change. */
  onChange?: () => void;
  sleep?: (ms: number) => Promise<void>;
  now?: () => Date;
  /** Schedules a retry of the outbox after a busy answer. */
  later?: (fn: () => void, ms: number) => void;
}

export const VANISH_CHECK_MS = 400;
/** Answers that mean "try again later": the entry stays. */
const RETRY_LATER = new Set([401, 403, 408, 409, 429]);

const obj = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

function readLayout(v: unknown): CanvasLayout | null {
  const l = obj(v);
  if (!Array.isArray(l.pages) || !l.place || typeof l.place !== 'object' || Array.isArray(l.place) || !Array.isArray(l.links)) return null;
  return { version: typeof l.version === 'number' ? l.version : 1, ...l } as CanvasLayout;
}

interface SnapNode {
  id: string;
  meta: NodeMeta;
  comments: NodeComment[];
  contentRev: number;
  key: string;
}

function readSnapNode(v: unknown): SnapNode | null {
  const n = obj(v);
  const meta = obj(n.meta);
  if (!validNodeId(n.id) || meta.id !== n.id) return null;
  return {
    id: n.id,
    meta: meta as unknown as NodeMeta,
    comments: Array.isArray(n.comments) ? (n.comments.filter((c) => obj(c).id && typeof obj(c).id === 'string') as NodeComment[]) : [],
    contentRev: typeof n.contentRev === 'number' && Number.isFinite(n.contentRev) ? n.contentRev : 0,
    key: typeof n.key === 'string' ? n.key : '',
  };
}

const CLEAR_GAP = 120;

/**
 * Moves `own` (nodes of this folder the shared canvas lacks) clear of the other placed nodes: on
 * each page where one of them overlaps a shared node, all of them on that page shift together,
 * as they were arranged, to the right of the shared nodes, tops aligned.
 */
export function clearOfShared(layout: CanvasLayout, own: string[], size: Map<string, { w: number; h: number }>): void {
  const mine = new Set(own);
  const rect = (id: string) => {
    const p = layout.place[id]!;
    const s = size.get(id);
    return { x: p.x, y: p.y, w: p.w ?? s?.w ?? 0, h: p.h ?? s?.h ?? 0 };
  };
  for (const page of new Set(own.map((id) => layout.place[id]?.page))) {
    const here = Object.keys(layout.place).filter((id) => layout.place[id]!.page === page);
    const shared = here.filter((id) => !mine.has(id)).map(rect);
    const ours = here.filter((id) => mine.has(id));
    if (!shared.length || !ours.length) continue;
    const hits = ours.some((id) => {
      const a = rect(id);
      return shared.some((b) => a.x < b.x + b.w + CLEAR_GAP && b.x < a.x + a.w + CLEAR_GAP && a.y < b.y + b.h + CLEAR_GAP && b.y < a.y + a.h + CLEAR_GAP);
    });
    if (!hits) continue;
    const right = Math.max(...shared.map((b) => b.x + b.w));
    const top = Math.min(...shared.map((b) => b.y));
    const left = Math.min(...ours.map((id) => layout.place[id]!.x));
    const ourTop = Math.min(...ours.map((id) => layout.place[id]!.y));
    for (const id of ours) {
      const p = layout.place[id]!;
      layout.place[id] = { ...p, x: Math.round(p.x - left + right + CLEAR_GAP), y: Math.round(p.y - ourTop + top) };
    }
  }
}

export class CanvasMirror {
  state: MirrorState | null = null;
  private base: { layout: CanvasLayout; nodes: Map<string, MirrorNode> } | null = null;
  private sigs = new Map<string, string>();
  private revs = new Map<string, number>();
  private held = new Map<string, string>();
  private unsent = new Set<string>();
  /** Nodes the service no longer lists that stay in the folder (no way to remove them recoverably). */
  private kept = new Set<string>();
  /** The last conflict copy per node, so an unchanged page is not copied again. */
  private lastConflict = new Map<string, string>();
  /** A snapshot that would empty the folder, waiting for the owner's word. */
  heldWipe: string[] | null = null;
  private chain: Promise<unknown> = Promise.resolve();
  private backoff = 0;
  private retryArmed = false;

  constructor(private deps: MirrorDeps) {}

  private run<T>(fn: () => Promise<T>): Promise<T> {
    const next = this.chain.then(fn, fn);
    this.chain = next.catch(() => undefined);
    return next;
  }

  private sleep(ms: number): Promise<void> {
    return this.deps.sleep ? this.deps.sleep(ms) : new Promise((r) => setTimeout(r, ms));
  }

  private store(): void {
    if (this.state) this.deps.store.save({ ...this.state, outbox: [...this.state.outbox] });
  }

  private changed(): void {
    this.deps.onChange?.();
  }

  heldBack(): Map<string, string> {
    return new Map(this.held);
  }

  load(): Promise<MirrorState | null> {
    return this.run(async () => {
      this.state = this.deps.store.load();
      return this.state;
    });
  }

  adopt(): Promise<void> {
    return this.run(() => this.adoptNow());
  }

  private async adoptNow(): Promise<void> {
    if (this.base) return;
    const read = await this.deps.folder.read();
    this.base = { layout: clone(read.layout), nodes: new Map(read.nodes.map((n) => [n.id, clone(n)])) };
    for (const id of this.base.nodes.keys()) {
      if (this.sigs.has(id) || this.unsent.has(id)) continue;
      this.sigs.set(id, signature(await this.deps.folder.files(id)));
    }
  }

  publish(name: string, apiBase: string, opts: { reconnect?: boolean } = {}) {
    return this.run(async (): Promise<{ ok: true; projectId: string; reconnected: boolean } | { ok: false; message: string; code?: string }> => {
      const read = await this.deps.folder.read();
      const json: Record<string, unknown> = {
        name,
        layout: read.layout,
        nodes: read.nodes.map((n) => ({ meta: n.meta, comments: n.comments, annotations: n.annotations })),
      };
      if (opts.reconnect) json.replace = true;
      const a = await this.deps.client.owner(['canvases'], { json });
      const projectId = a.body.projectId;
      if (a.status !== 201 || typeof projectId !== 'string' || !projectId) {
        const out: { ok: false; message: string; code?: string } = {
          ok: false,
          message: typeof a.body.message === 'string' && a.body.message ? a.body.message : 'Tovrin could not publish this canvas.',
        };
        if (typeof a.body.code === 'string') out.code = a.body.code;
        return out;
      }
      const adopted = a.body.adopted === true;
      this.state = { projectId, apiBase, seq: typeof a.body.seq === 'number' ? a.body.seq : 0, outbox: [], nodes: read.nodes.map((n) => n.id) };
      this.base = { layout: clone(read.layout), nodes: new Map(read.nodes.map((n) => [n.id, clone(n)])) };
      this.store();
      for (const n of read.nodes) {
        if (adopted) this.sigs.set(n.id, NEVER_SENT);
        else await this.upload(n.id, await this.deps.folder.files(n.id));
      }
      return { ok: true, projectId, reconnected: adopted };
    });
  }

  pushLocal(): Promise<void> {
    return this.run(() => this.pushNow());
  }

  private async pushNow(): Promise<void> {
    if (!(await this.capture())) return;
    await this.flush();
    const service = new Set(this.state!.nodes);
    const read = await this.deps.folder.read();
    for (const n of read.nodes) {
      if (!service.has(n.id)) continue;
      const files = await this.deps.folder.files(n.id);
      if (signature(files) !== this.sigs.get(n.id)) await this.upload(n.id, files);
    }
  }

  private queuedRemove(): Set<string> {
    return new Set(this.state!.outbox.filter((e) => e.kind === 'remove').map((e) => (e as { node: string }).node));
  }

  private dropEntriesAbout(node: string): void {
    this.state!.outbox = this.state!.outbox.filter((e) => (e.kind === 'op' ? !opNodes(e.op).includes(node) : e.node !== node));
  }

  private forget(node: string): void {
    this.base?.nodes.delete(node);
    this.sigs.delete(node);
    this.revs.delete(node);
    if (this.held.delete(node)) this.changed();
  }

  /**
   * Takes a node the service no longer lists out of the folder (set aside, so it can be brought
   * back) or, where the host cannot set nodes aside, keeps it here out of the shared canvas; either
   * way the mirror forgets it. Answers false when setting it aside failed and it is still here.
   */
  private async takeOut(node: string): Promise<boolean> {
    if (this.deps.folder.trashNode) {
      try {
        await this.deps.folder.trashNode(node);
      } catch {
        return false;
      }
    } else {
      this.kept.add(node);
    }
    this.forget(node);
    this.dropEntriesAbout(node);
    return true;
  }

  /** Finds local changes and queues them; answers false without a state or a base. */
  private async capture(): Promise<boolean> {
    const state = this.state;
    const base = this.base;
    if (!state || !base) return false;
    let read = await this.deps.folder.read();
    const service = new Set(state.nodes.length ? state.nodes : [...base.nodes.keys()]);
    const removing = this.queuedRemove();
    const local = new Map(read.nodes.map((n) => [n.id, n]));

    const fresh = read.nodes.filter((n) => !service.has(n.id) && !removing.has(n.id) && !this.kept.has(n.id));
    if (fresh.length) {
      const a = await this.deps.client.owner(['canvases'], {
        json: {
          projectId: state.projectId,
          name: 'shared',
          replace: true,
          layout: read.layout,
          nodes: fresh.map((n) => ({ meta: n.meta, comments: n.comments, annotations: n.annotations })),
        },
      });
      if (a.status === 201) {
        for (const n of fresh) {
          service.add(n.id);
          base.nodes.set(n.id, clone(n));
        }
        state.nodes = [...service];
      } else if (a.status === 403) {
        // Only the owner adds nodes: someone else's stay in their own folder, not asked again.
        for (const n of fresh) this.kept.add(n.id);
      }
    }

    let vanished = [...service].filter((id) => validNodeId(id) && !local.has(id) && !removing.has(id));
    if (vanished.length && (local.size > 0 || service.size <= 1)) {
      await this.sleep(VANISH_CHECK_MS);
      read = await this.deps.folder.read();
      const now = new Set(read.nodes.map((n) => n.id));
      vanished = vanished.filter((id) => !now.has(id));
      for (const id of vanished) {
        this.dropEntriesAbout(id);
        state.outbox.push({ kind: 'remove', node: id });
        this.forget(id);
      }
    }

    const both = (id: string) => base.nodes.has(id) && service.has(id);
    for (const op of diffLayouts(base.layout, read.layout)) {
      if (opNodes(op).every(both)) state.outbox.push({ kind: 'op', op });
    }
    base.layout = clone(read.layout);

    for (const n of read.nodes) {
      const was = base.nodes.get(n.id);
      if (!was || !service.has(n.id)) continue;
      const before = new Map(was.comments.map((c) => [c.id, c]));
      for (const c of n.comments) {
        const old = before.get(c.id);
        if (!old) state.outbox.push({ kind: 'comment', node: n.id, comment: clone(c) });
        else if (old.state !== c.state) state.outbox.push({ kind: 'state', node: n.id, id: c.id, state: c.state });
      }
      if (!sameMeta(was.meta, n.meta)) {
        state.outbox = state.outbox.filter((e) => !(e.kind === 'meta' && e.node === n.id));
        state.outbox.push({ kind: 'meta', node: n.id, meta: clone(n.meta) });
      }
      base.nodes.set(n.id, clone(n));
    }
    this.store();
    return true;
  }

  private send(e: OutboxEntry): Promise<Answer> {
    const c = this.deps.client;
    switch (e.kind) {
      case 'op':
        return c.share(['ops'], { json: { op: e.op } });
      case 'comment':
        return c.share(['comments'], { json: { node: e.node, id: e.comment.id, x: e.comment.x, y: e.comment.y, text: e.comment.text, author: e.comment.author } });
      case 'state':
        return c.share(['comments'], { json: { action: 'state', node: e.node, id: e.id, state: e.state } });
      case 'meta':
        return c.share(['nodes', e.node], { json: { meta: e.meta } });
      case 'remove':
        return c.share(['nodes', e.node], { method: 'DELETE' });
    }
  }

  private async flush(): Promise<void> {
    const state = this.state;
    if (!state) return;
    let blocked = false;
    while (state.outbox.length) {
      const e = state.outbox[0]!;
      const a = await this.send(e);
      if (a.status === 0 || a.status >= 500 || RETRY_LATER.has(a.status)) {
        blocked = true;
        break;
      }
      state.outbox.shift();
      if (e.kind === 'remove' && (a.status === 200 || a.status === 404)) state.nodes = state.nodes.filter((n) => n !== e.node);
    }
    this.store();
    if (!blocked) {
      this.backoff = 0;
      return;
    }
    // Busy or unreachable: try again later, waiting longer each time (1 s doubling to a minute).
    if (this.deps.later && !this.retryArmed) {
      this.backoff = Math.min(60_000, this.backoff ? this.backoff * 2 : 1_000);
      this.retryArmed = true;
      this.deps.later(() => {
        this.retryArmed = false;
        void this.run(() => this.flush());
      }, this.backoff);
    }
  }

  private async conflictCopy(node: string, text: string): Promise<void> {
    if (this.lastConflict.get(node) === text) return;
    this.deps.ownWrite?.(node);
    await this.deps.folder.saveConflict(node, conflictStamp(this.deps.now?.() ?? new Date()), text);
    this.lastConflict.set(node, text);
  }

  private async upload(node: string, files: NodeFile[]): Promise<void> {
    if (!files.length) {
      this.sigs.set(node, signature(files));
      return;
    }
    const lock = await this.deps.locks.take(node);
    if (!lock.ok && lock.label === null) {
      this.unsent.add(node);
      this.sigs.delete(node);
      return;
    }
    if (!lock.ok) {
      this.held.set(node, lock.label!);
      this.changed();
      const page = files.find((f) => isPage(f.path) && typeof f.text === 'string');
      if (page) await this.conflictCopy(node, page.text!);
      return;
    }
    if (this.held.delete(node)) this.changed();
    this.unsent.delete(node);
    const ordered = uploadOrder(files);
    for (let i = 0; i < ordered.length; i++) {
      const f = ordered[i]!;
      const query: Record<string, string> = { file: f.path, lock: lock.token };
      if (i < ordered.length - 1) query.more = '1';
      const a = await this.deps.client.share(['nodes', node, 'files'], { raw: f.bytes, query });
      if (a.status !== 200) return;
      if (typeof a.body.contentRev === 'number') this.revs.set(node, a.body.contentRev);
    }
    this.sigs.set(node, signature(files));
    this.deps.locks.touch(node);
  }

  /** A data event from the realtime channel: only a signal; what changed is read back over HTTP. */
  applyRemote(ev: { event: string; payload: unknown }): Promise<void> {
    return this.run(async () => {
      if (!this.state || !this.base) return;
      const p = obj(ev.payload);
      if (ev.event === 'lock') {
        this.deps.locks.apply(p);
        if (p.label == null && this.held.size) void this.pushLocal();
        return;
      }
      if (ev.event === 'node') return this.reconcileNow();
      if (ev.event !== 'op' && ev.event !== 'comment') return;
      const seq = p.seq;
      if (typeof seq !== 'number' || !Number.isInteger(seq)) return;
      if (seq <= this.state.seq) return;
      const own = ev.event === 'op' && typeof p.by === 'string' && p.by === this.deps.sid();
      if (own && seq === this.state.seq + 1 && obj(p.op).kind !== 'resync') {
        // Our own operation coming back: nothing to write.
        this.state.seq = seq;
        this.store();
        return;
      }
      await this.reconcileNow();
    });
  }

  reconcile(snapshot?: unknown): Promise<void> {
    return this.run(() => this.reconcileNow(snapshot));
  }

  private async reconcileNow(snapshot?: unknown): Promise<void> {
    if (!this.state || !this.base) return;
    let snap = snapshot;
    if (snap === undefined) {
      const a = await this.deps.client.share(['canvas']);
      if (a.status !== 200) return;
      snap = a.body;
    }
    const s = obj(snap);
    const layout = readLayout(s.layout);
    if (!Array.isArray(s.nodes)) return;
    const nodes = s.nodes.map(readSnapNode).filter((n): n is SnapNode => n !== null);
    await this.capture();
    const state = this.state;
    const base = this.base;
    let read = await this.deps.folder.read();
    const local = new Map(read.nodes.map((n) => [n.id, n]));
    const removing = this.queuedRemove();
    const snapIds = new Set(nodes.map((n) => n.id));

    let gone = state.nodes.filter((id) => !snapIds.has(id) && !removing.has(id) && local.has(id));
    if (gone.length > 0 && gone.length === local.size) {
      // A snapshot that would take every node out of the folder waits for the owner's word.
      this.heldWipe = gone;
      this.changed();
      return;
    }
    if (this.heldWipe) {
      this.heldWipe = null;
      this.changed();
    }
    const candidates = gone;
    if (gone.length) gone = await this.stillGone(gone);
    const removed = new Set<string>();
    for (const id of gone) if (await this.takeOut(id)) removed.add(id);
    // Nodes not taken out (the second look did not confirm it, or setting aside failed) are still
    // taken to be at the service.
    state.nodes = [...snapIds, ...candidates.filter((id) => !removed.has(id) && !this.kept.has(id))];

    if (layout) {
      let next = clone(layout);
      const ids = new Set([...snapIds, ...local.keys()]);
      for (const e of state.outbox) {
        if (e.kind !== 'op') continue;
        try {
          next = applyLayoutOp(next, e.op, ids);
        } catch {
          // an operation that no longer applies is skipped
        }
      }
      // Nodes that stay in the folder keep their places when the snapshot has none for them (their
      // pages too); those the shared canvas never had are moved clear of its nodes.
      const own: string[] = [];
      for (const id of local.keys()) {
        const at = read.layout.place[id];
        if (removed.has(id) || !at) continue;
        if (!snapIds.has(id) && !candidates.includes(id)) own.push(id);
        if (next.place[id]) continue;
        next.place[id] = clone(at);
        if (!next.pages.some((p) => p.id === at.page)) {
          const page = read.layout.pages.find((p) => p.id === at.page);
          if (page) next.pages.push(clone(page));
        }
      }
      const size = new Map<string, { w: number; h: number }>();
      for (const n of [...read.nodes, ...nodes]) size.set(n.id, { w: n.meta.w, h: n.meta.h });
      clearOfShared(next, own, size);
      if (!same(next, read.layout)) await this.deps.folder.saveLayout(next);
      base.layout = clone(layout);
    }

    const failed = new Set<string>();
    const queuedMeta = new Set(state.outbox.filter((e) => e.kind === 'meta').map((e) => (e as { node: string }).node));
    for (const n of nodes) {
      if (removing.has(n.id)) continue;
      // A node whose page would live outside its folder is neither made, nor written, nor pulled.
      if (!safeEntryPath(n.meta.entry)) {
        failed.add(n.id);
        continue;
      }
      let mine = local.get(n.id);
      if (!mine) {
        let made = false;
        if (this.deps.folder.ensureNode) {
          try {
            made = await this.deps.folder.ensureNode(n.meta);
          } catch {
            made = false;
          }
        }
        if (!made) {
          failed.add(n.id);
          continue;
        }
        mine = { id: n.id, meta: n.meta, comments: [], annotations: null };
      }
      const agreed = base.nodes.get(n.id);
      // A meta changed in the folder since the last look is a local change not yet sent: it is
      // left in place, and the next look queues it.
      const editedHere = !!agreed && !sameMeta(mine.meta, agreed.meta);
      if (!sameMeta(mine.meta, n.meta) && !queuedMeta.has(n.id) && !editedHere) {
        this.deps.ownWrite?.(n.id);
        await this.deps.folder.writeMeta(n.id, n.meta);
      }
      const queued = new Set(state.outbox.filter((e) => e.kind === 'comment' && e.node === n.id).map((e) => (e as { comment: NodeComment }).comment.id));
      const seen = new Set((agreed?.comments ?? []).map((c) => c.id));
      const snapC = new Set(n.comments.map((c) => c.id));
      // Local comments the service lacks stay when they are queued, or new since the last look.
      const merged = [...n.comments, ...mine.comments.filter((c) => !snapC.has(c.id) && (queued.has(c.id) || (!!agreed && !seen.has(c.id))))];
      if (!same(merged, mine.comments)) await this.deps.folder.writeComments(n.id, merged);
      const b = base.nodes.get(n.id);
      if (b) {
        b.comments = clone(n.comments);
        if (!queuedMeta.has(n.id)) b.meta = clone(n.meta);
      } else {
        base.nodes.set(n.id, { id: n.id, meta: clone(n.meta), comments: clone(n.comments), annotations: null });
      }
      if ((this.revs.get(n.id) ?? 0) < n.contentRev) {
        try {
          await this.pull(n);
        } catch {
          // the next reconcile tries again
        }
      }
    }
    state.nodes = state.nodes.filter((id) => !failed.has(id));
    const seq = obj(s.canvas).seq;
    if (typeof seq === 'number' && Number.isFinite(seq)) state.seq = seq;
    this.store();
    await this.flush();
  }

  /**
   * The nodes of `ids` the service still lacks a moment later: a node is taken out of the folder
   * only when a second snapshot, read 400 ms on, agrees. Without that answer none is.
   */
  private async stillGone(ids: string[]): Promise<string[]> {
    await this.sleep(VANISH_CHECK_MS);
    const a = await this.deps.client.share(['canvas']);
    if (a.status !== 200 || !Array.isArray(a.body.nodes)) return [];
    const there = new Set(a.body.nodes.map(readSnapNode).filter((n): n is SnapNode => n !== null).map((n) => n.id));
    const local = new Set((await this.deps.folder.read()).nodes.map((n) => n.id));
    return ids.filter((id) => !there.has(id) && local.has(id));
  }

  private downloadUrl(n: SnapNode, path: string): string {
    const segs = path.split('/').map(encodeURIComponent).join('/');
    return `${this.deps.client.base}${SHARE_PATH}n/${encodeURIComponent(n.id)}/@${n.contentRev}~${encodeURIComponent(n.key)}/${segs}`;
  }

  private async pull(n: SnapNode): Promise<void> {
    const entry = n.meta.entry;
    if (!safeEntryPath(entry)) return;
    const text = await this.deps.downloads.text(this.downloadUrl(n, entry));
    if (text === null) return;
    let localFiles = await this.deps.folder.files(n.id);
    // The page is replaced only while it still holds what was just looked at: a write landing in
    // between (an agent's, the person's) is copied aside like any other unsent change first.
    for (let tries = 0; ; tries++) {
      const localPage = localFiles.find((f) => f.path === entry);
      const recorded = this.sigs.get(n.id);
      // A node whose upload never got through counts as changed here, whatever it holds.
      const unsent = tries > 0 || this.unsent.has(n.id) || (recorded !== undefined && signature(localFiles) !== recorded);
      if (unsent && localPage?.text !== undefined && localPage.text !== text) {
        await this.conflictCopy(n.id, localPage.text);
      }
      this.deps.ownWrite?.(n.id);
      const expected = localPage?.text ?? null;
      if (this.deps.folder.writeNodeFileIf) {
        if (await this.deps.folder.writeNodeFileIf(n.id, entry, text, expected)) break;
      } else {
        const now = (await this.deps.folder.files(n.id)).find((f) => f.path === entry)?.text ?? null;
        if (now === expected) {
          await this.deps.folder.writeNodeFile(n.id, entry, text);
          break;
        }
      }
      // It changed meanwhile: look again. A page that keeps changing is left for the next reconcile.
      if (tries >= 4) return;
      localFiles = await this.deps.folder.files(n.id);
    }
    if (this.deps.folder.writeAsset) {
      const listed = await this.deps.client.share(['nodes', n.id, 'files']);
      const have = new Set(localFiles.map((f) => f.path));
      const files = Array.isArray(listed.body.files) ? listed.body.files : [];
      for (const p of files) {
        if (!assetPath(p) || have.has(p)) continue;
        const bytes = await this.deps.downloads.bytes(this.downloadUrl(n, p));
        if (bytes) await this.deps.folder.writeAsset(n.id, p, bytes);
      }
    }
    this.revs.set(n.id, n.contentRev);
    // What was not sent is in a conflict copy now; the folder holds the service's page.
    this.unsent.delete(n.id);
    // The signature is of the page as written here: a change made in the folder meanwhile (an
    // agent's, the person's) then still differs from it and is sent, or copied before the next
    // download replaces it, instead of passing for what the service holds.
    const now = await this.deps.folder.files(n.id);
    const written = new TextEncoder().encode(text);
    this.sigs.set(n.id, signature([...now.filter((f) => f.path !== entry), { path: entry, bytes: written, text }]));
  }

  /** The owner agreed to apply a snapshot that empties the folder: each node is set aside. */
  confirmWipe(): Promise<void> {
    return this.run(async () => {
      if (!this.heldWipe || !this.state) return;
      const ids = this.heldWipe;
      this.heldWipe = null;
      for (const id of ids) {
        // One that could not be set aside stays in the folder; the next snapshot asks again.
        if (await this.takeOut(id)) this.state.nodes = this.state.nodes.filter((n) => n !== id);
      }
      this.store();
      this.changed();
    });
  }

  /** The owner keeps the nodes such a snapshot would remove: they stay here, out of the shared canvas. */
  keepWipe(): Promise<void> {
    return this.run(async () => {
      if (!this.heldWipe || !this.state) return;
      const ids = this.heldWipe;
      this.heldWipe = null;
      for (const id of ids) {
        this.kept.add(id);
        this.forget(id);
        this.dropEntriesAbout(id);
      }
      this.state.nodes = this.state.nodes.filter((n) => !ids.includes(n));
      this.store();
      this.changed();
    });
  }
}
