// The share engine: one per open canvas of a project. It publishes the canvas, joins its share
// session, keeps the session renewed, connects the realtime channels, keeps presence, cursors and
// agent beacons, hands data events to the mirror and exposes one view state to the screens.

import type { FetchLike } from '../account/account';
import { CursorStore } from '../composer/cursors';
import { LockManager, type RemoteLock } from './locks';
import { CanvasMirror, type Downloads, type MirrorFolder, type StateStore } from './mirror/mirror';
import { agentLabel, ownPresence, throttle, type Peer, type PeerEvent } from './peers';
import {
  openSession,
  renewalDelay,
  renewSession,
  RETRY_MS,
  shareClient,
  type Role,
  type SessionResult,
  type ShareClient,
  type ShareSession,
} from './shareApi';
import { isWaiting, pendingTurns, TurnWorker, type PendingTurn, type TurnRunner } from './turns';

export type ShareStatus = 'off' | 'connecting' | 'live' | 'reconnecting' | 'revoked';

export interface AgentRecord {
  sid: string;
  agentId: string;
  label: string;
  by: string;
  node: string;
  state: string;
  since: number;
}

export interface ShareView {
  status: ShareStatus;
  notice: string | null;
  role: Role | null;
  me: { sid: string; userId: string | null; name: string } | null;
  projectId: string | null;
  peers: Peer[];
  viewers: number;
  locks: Map<string, RemoteLock>;
  agents: AgentRecord[];
  following: string | null;
  pendingTurns: PendingTurn[];
  heldBack: Map<string, string>;
  /** Nodes the shared canvas no longer lists, all of this folder's: kept until the owner says. */
  removals: string[] | null;
}

export const initialView = (): ShareView => ({
  status: 'off',
  notice: null,
  role: null,
  me: null,
  projectId: null,
  peers: [],
  viewers: 0,
  locks: new Map(),
  agents: [],
  following: null,
  pendingTurns: [],
  heldBack: new Map(),
  removals: null,
});

/** The realtime channels of one session (the data channel and the people channel). */
export interface ShareSync {
  onStatus(fn: (s: 'connecting' | 'live' | 'reconnecting' | 'closed') => void): () => void;
  onData(fn: (e: { event: string; payload: unknown }) => void): () => void;
  onPeerEvent(fn: (e: PeerEvent) => void): () => void;
  onPeers(fn: (p: { peers: Peer[]; viewers: number }) => void): () => void;
  connect(): void;
  setToken(token: string): void;
  track(record: Peer): void;
  send(event: string, payload: Record<string, unknown>): void;
  close(): void;
}

export interface LocalAgent {
  node: string;
  kind: string;
  needsYou: boolean;
}

export interface EngineDeps {
  fetch: FetchLike;
  base: string;
  getKey: () => Promise<string | null>;
  folder: MirrorFolder;
  store: StateStore;
  downloads: Downloads;
  ownerName: () => string;
  localAgents?: () => LocalAgent[];
  runner?: TurnRunner | null;
  ownWrite?: (node: string) => void;
  /** Makes the realtime channels for a session; without it the engine stays "connecting". */
  sync?: (session: ShareSession, ownSid: string) => ShareSync;
  /**
   * Whether the owner turned on, on this computer, that comment turns start without their Run.
   * The service's "auto" mode starts nothing unless this says yes too.
   */
  localAuto?: (projectId: string) => boolean;
  /** Cursor targets of other people. */
  onCursor?: (sid: string, target: { x: number; y: number; page: string } | null) => void;
}

/**
 * Where the followed person looks: the world point at the middle of their screen and their zoom
 * (null when only their pointer is known, then the camera keeps its zoom), and their page.
 */
export interface FollowedView {
  x: number;
  y: number;
  zoom: number | null;
  page: string | null;
}

export type PublishResult = { ok: true; projectId: string; reconnected: boolean } | { ok: false; message: string; code?: string };

export const BEACON_MS = 5_000;
export const SWEEP_MS = 3_000;
export const AGENT_STALE_MS = 15_000;
export const CURSOR_STALE_MS = 8_000;

export class ShareEngine {
  private view: ShareView = initialView();
  private subs = new Set<(v: ShareView) => void>();
  private session: ShareSession | null = null;
  private client: ShareClient;
  private locks: LockManager;
  private mirror: CanvasMirror;
  private worker: TurnWorker | null = null;
  private sync: ShareSync | null = null;
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private intervals = new Set<ReturnType<typeof setInterval>>();
  private epoch = 0;
  private autoTried = new Set<string>();
  /** Other people's cursors, smoothed towards where they last pointed. */
  readonly cursors = new CursorStore();
  private cursorOut = throttle((x: number, y: number, page: string) => this.sendCursor(x, y, page), 200);
  /** Whom each other client follows (their last "follow"), so views go out only while someone watches. */
  private watching = new Map<string, string | null>();
  /** The last view each other client sent. */
  private views = new Map<string, FollowedView>();
  private myView: { x: number; y: number; zoom: number; page: string } | null = null;
  private viewOut = throttle(() => this.sendView(), 200);
  private followSubs = new Set<(v: FollowedView) => void>();

  constructor(private deps: EngineDeps) {
    this.client = shareClient({ fetch: deps.fetch, base: deps.base, getKey: deps.getKey, sessionToken: () => this.session?.token ?? null });
    this.locks = new LockManager(this.client, () => this.copyLocks());
    this.mirror = this.makeMirror();
  }

  private makeMirror(): CanvasMirror {
    return new CanvasMirror({
      client: this.client,
      folder: this.deps.folder,
      locks: this.locks,
      store: this.deps.store,
      downloads: this.deps.downloads,
      sid: () => this.session?.sid ?? null,
      ownWrite: this.deps.ownWrite,
      onChange: () => this.copyLocks(),
      later: (fn, ms) => this.after(ms, fn),
    });
  }

  /** Where the local agents now work, for the agent beacons (the board's working map). */
  setLocalAgents(fn: () => LocalAgent[]): void {
    this.deps.localAgents = fn;
  }

  getView(): ShareView {
    return this.view;
  }

  subscribe(fn: (v: ShareView) => void): () => void {
    this.subs.add(fn);
    return () => this.subs.delete(fn);
  }

  ownerApi(): ShareClient {
    return this.client;
  }

  private set(patch: Partial<ShareView>): void {
    this.view = { ...this.view, ...patch };
    for (const fn of [...this.subs]) fn(this.view);
  }

  private copyLocks(): void {
    this.set({ locks: this.locks.active(), heldBack: this.mirror.heldBack(), removals: this.mirror.heldWipe });
  }

  private after(ms: number, fn: () => void): void {
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    this.timers.add(t);
  }

  private every(ms: number, fn: () => void): void {
    this.intervals.add(setInterval(fn, ms));
  }

  async start(): Promise<void> {
    const epoch = this.epoch;
    const state = await this.mirror.load();
    if (epoch !== this.epoch) return;
    if (!state) {
      this.set(initialView());
      return;
    }
    await this.join(state.projectId);
  }

  stop(): void {
    this.epoch++;
    this.teardown();
    this.view = initialView();
    for (const fn of [...this.subs]) fn(this.view);
  }

  private teardown(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    for (const i of this.intervals) clearInterval(i);
    this.intervals.clear();
    this.cursorOut.cancel();
    this.viewOut.cancel();
    this.watching.clear();
    this.views.clear();
    this.sync?.close();
    this.sync = null;
    void this.locks.releaseAll();
  }

  async publish(name: string, opts: { reconnect?: boolean } = {}): Promise<PublishResult> {
    if (!(await this.deps.getKey().catch(() => null))) return { ok: false, message: 'Sign in to Tovrin first.' };
    const r = await this.mirror.publish(name, this.deps.base, opts);
    if (!r.ok) return r;
    await this.join(r.projectId);
    return r;
  }

  async join(projectId: string): Promise<void> {
    const epoch = ++this.epoch;
    this.set({ status: 'connecting', notice: null, projectId });
    const key = await this.deps.getKey().catch(() => null);
    if (epoch !== this.epoch) return;
    if (!key) {
      this.set({ status: 'off', notice: 'Sign in to Tovrin to open this shared canvas.' });
      return;
    }
    const r = await openSession(this.deps.fetch, this.deps.base, key, projectId);
    if (epoch !== this.epoch) return;
    if (!r.ok) {
      if (r.reason === 'revoked' || r.reason === 'unavailable') this.set({ status: 'revoked', notice: r.message });
      else if (r.reason === 'not-ready') this.set({ status: 'off', notice: r.message });
      else {
        this.set({ status: 'reconnecting', notice: r.message });
        this.after(RETRY_MS, () => {
          if (epoch === this.epoch) void this.join(projectId);
        });
      }
      return;
    }
    this.session = r.session;
    this.arm(epoch);
    this.worker = new TurnWorker(this.client, this.deps.runner ?? null);
    this.set({ role: r.session.role, me: { sid: r.session.sid, userId: r.session.userId, name: r.session.name } });
    await this.mirror.adopt();
    await this.settle();
    await this.mirror.pushLocal();
    if (epoch !== this.epoch) return;
    this.connect(r.session, epoch);
  }

  private arm(epoch: number): void {
    if (!this.session) return;
    this.after(renewalDelay(this.session.expiresAt, Date.now()), () => {
      if (epoch === this.epoch) void this.renew(epoch);
    });
  }

  private async renew(epoch: number): Promise<void> {
    if (!this.session) return;
    let r: SessionResult = await renewSession(this.deps.fetch, this.deps.base, this.session.token);
    if (!r.ok && r.reason === 'signed-out') {
      const key = await this.deps.getKey().catch(() => null);
      r = key
        ? await openSession(this.deps.fetch, this.deps.base, key, this.session.projectId)
        : { ok: false, reason: 'signed-out', message: 'Sign in to Tovrin again to share.' };
    }
    if (epoch !== this.epoch) return;
    if (r.ok) {
      const old = this.session;
      this.session = r.session;
      this.sync?.setToken(r.session.token);
      if (old.role !== r.session.role || old.sid !== r.session.sid) {
        this.set({ role: r.session.role, me: { sid: r.session.sid, userId: r.session.userId, name: r.session.name } });
        this.sync?.track(ownPresence(r.session));
      }
      this.arm(epoch);
      return;
    }
    if (r.reason === 'offline' || r.reason === 'error') {
      this.set({ status: 'reconnecting', notice: r.message });
      this.after(RETRY_MS, () => {
        if (epoch === this.epoch) void this.renew(epoch);
      });
      return;
    }
    this.epoch++;
    this.teardown();
    this.set({ status: 'revoked', notice: r.message, peers: [], viewers: 0, agents: [] });
  }

  /** Reads the snapshot: locks, waiting turns, the mirror's reconcile and automatic turns. */
  async settle(): Promise<void> {
    const a = await this.client.share(['canvas']);
    if (a.status !== 200) return;
    this.locks.seed(a.body.locks);
    const turns = pendingTurns(a.body);
    this.set({ pendingTurns: turns });
    this.copyLocks();
    await this.mirror.reconcile(a.body);
    this.copyLocks();
    // Turns from other people start unattended only when the service says "auto" and the owner
    // turned that on here too; they still run capped by the runner. Otherwise they wait for Run.
    const mode = (a.body.canvas as { commentTurns?: unknown } | undefined)?.commentTurns;
    const projectId = this.session?.projectId;
    if (mode === 'auto' && projectId && this.worker && this.deps.runner && this.deps.localAuto?.(projectId)) {
      for (const t of turns) {
        // Each turn starts by itself once at most: one that failed, or that the service still
        // lists as waiting, waits for the owner's Run.
        const key = `${t.node}\n${t.commentId}`;
        if (!isWaiting(t) || this.autoTried.has(key)) continue;
        this.autoTried.add(key);
        void this.runTurn(t);
      }
    }
  }

  private connect(session: ShareSession, epoch: number): void {
    if (!this.deps.sync) return;
    const sync = this.deps.sync(session, session.sid);
    this.sync = sync;
    sync.onStatus((s) => {
      if (epoch !== this.epoch) return;
      if (s === 'live') {
        this.set({ status: 'live', notice: null });
        if (this.session) sync.track(ownPresence(this.session));
        void this.settle();
      } else if (s === 'reconnecting') this.set({ status: 'reconnecting' });
    });
    sync.onPeers(({ peers, viewers }) => {
      for (const p of this.view.peers) {
        if (peers.some((q) => q.sid === p.sid)) continue;
        this.cursors.remove(p.sid);
        this.watching.delete(p.sid);
        this.views.delete(p.sid);
      }
      // Following someone who left ends by itself.
      const following = this.view.following && peers.some((q) => q.sid === this.view.following) ? this.view.following : null;
      this.set({ peers, viewers, following });
    });
    sync.onPeerEvent((e) => {
      if (e.event === 'cur') {
        this.cursors.set(e.sid, e.x, e.y, e.page, performance.now());
        this.deps.onCursor?.(e.sid, { x: e.x, y: e.y, page: e.page });
        // Someone who sends no views (a browser) is followed by their pointer.
        if (e.sid === this.view.following && !this.views.has(e.sid)) this.tellFollow({ x: e.x, y: e.y, zoom: null, page: e.page });
      } else if (e.event === 'view') {
        const v: FollowedView = { x: e.x, y: e.y, zoom: e.zoom, page: e.page ?? null };
        this.views.set(e.sid, v);
        if (e.sid === this.view.following) this.tellFollow(v);
      } else if (e.event === 'follow') {
        const was = this.watchedBy();
        this.watching.set(e.sid, e.target);
        // A new follower gets this view at once rather than at the next move.
        if (e.target === this.session?.sid && this.myView) this.sendView();
        else if (was && !this.watchedBy()) this.viewOut.cancel();
      }
      else if (e.event === 'agent') {
        const rec: AgentRecord = { sid: e.sid, agentId: e.agentId, label: e.label, by: e.by, node: e.node, state: e.state, since: Date.now() };
        this.set({ agents: [...this.view.agents.filter((x) => !(x.sid === e.sid && x.agentId === e.agentId)), rec] });
      }
    });
    sync.onData((d) => {
      if (d.event === 'access') void this.renew(epoch);
      if (d.event === 'turn' || d.event === 'comment') void this.settle();
      void this.mirror.applyRemote(d);
    });
    sync.connect();
    const beacon = () => this.beacon();
    beacon();
    this.every(BEACON_MS, beacon);
    this.every(SWEEP_MS, () => {
      this.cursors.sweep(CURSOR_STALE_MS, performance.now());
      const cut = Date.now() - AGENT_STALE_MS;
      if (this.view.agents.some((a) => a.since < cut)) this.set({ agents: this.view.agents.filter((a) => a.since >= cut) });
    });
  }

  private beacon(): void {
    if (!this.sync || !this.session) return;
    const seen = new Set<string>();
    for (const a of this.deps.localAgents?.() ?? []) {
      if (seen.has(a.node)) continue;
      seen.add(a.node);
      this.sync.send('agent', {
        sid: this.session.sid,
        agentId: `${a.kind}:${a.node}`,
        label: agentLabel(a.kind, this.deps.ownerName()),
        by: a.kind,
        node: a.node,
        state: a.needsYou ? 'needs_you' : 'working',
      });
    }
  }

  folderChanged(): void {
    if (this.view.status === 'off' || this.view.status === 'revoked') return;
    void this.mirror.pushLocal();
  }

  cursor(x: number, y: number, page: string): void {
    this.cursorOut.call(x, y, page);
  }

  private sendCursor(x: number, y: number, page: string): void {
    const role = this.view.role;
    if (!this.session || !this.sync || (role !== 'comment' && role !== 'edit' && role !== 'owner')) return;
    this.sync.send('cur', { sid: this.session.sid, x: Math.round(x * 10) / 10, y: Math.round(y * 10) / 10, page });
  }

  follow(sid: string): void {
    this.set({ following: sid });
    if (this.session) this.sync?.send('follow', { sid: this.session.sid, target: sid });
    // Go where they are now: their last view, else where they last pointed.
    const v = this.views.get(sid);
    const at = this.cursors.target(sid);
    if (v) this.tellFollow(v);
    else if (at) this.tellFollow({ x: at.x, y: at.y, zoom: null, page: at.page });
  }

  /** Told the followed person's view whenever it changes (and at once on following). */
  onFollowView(fn: (v: FollowedView) => void): () => void {
    this.followSubs.add(fn);
    return () => this.followSubs.delete(fn);
  }

  private tellFollow(v: FollowedView): void {
    for (const fn of [...this.followSubs]) fn(v);
  }

  /** This client's view (the world point at the middle of the screen, the zoom and the page). */
  viewport(x: number, y: number, zoom: number, page: string): void {
    this.myView = { x, y, zoom, page };
    if (this.watchedBy()) this.viewOut.call();
  }

  private watchedBy(): boolean {
    const me = this.session?.sid;
    return !!me && [...this.watching.values()].includes(me);
  }

  private sendView(): void {
    const v = this.myView;
    if (!v || !this.session || !this.sync) return;
    this.sync.send('view', { sid: this.session.sid, x: Math.round(v.x * 10) / 10, y: Math.round(v.y * 10) / 10, zoom: Math.round(v.zoom * 1000) / 1000, page: v.page });
  }

  unfollow(): void {
    this.set({ following: null });
    if (this.session) this.sync?.send('follow', { sid: this.session.sid, target: null });
  }

  waiting(): PendingTurn[] {
    return this.view.pendingTurns.filter(isWaiting);
  }

  async approve(t: PendingTurn): Promise<boolean> {
    const a = await this.client.share(['turns', t.node, t.commentId], { json: { action: 'approve' } });
    await this.settle();
    return a.status === 200;
  }

  async decline(t: PendingTurn): Promise<{ ok: boolean; message?: string }> {
    if (!this.worker) return { ok: false, message: 'Not connected.' };
    const r = await this.worker.decline(t);
    await this.settle();
    return r.ok ? { ok: true } : { ok: false, message: r.message };
  }

  async runTurn(t: PendingTurn): Promise<{ ok: boolean; message?: string }> {
    if (!this.worker) return { ok: false, message: 'Not connected.' };
    const r = await this.worker.run(t);
    await this.settle();
    return r.ok ? { ok: true } : { ok: false, message: r.message };
  }

  remoteHolds(): Array<{ node: string; agent: string; who: string; by: string; state: string; since: number }> {
    return this.view.agents.map((a) => ({ node: a.node, agent: a.agentId, who: a.label, by: a.by, state: a.state, since: a.since }));
  }

  /** The owner agreed to take out of the folder every node the shared canvas no longer lists. */
  confirmWipe(): Promise<void> {
    return this.mirror.confirmWipe();
  }

  /** The owner keeps those nodes in the folder (they stay out of the shared canvas). */
  keepWipe(): Promise<void> {
    return this.mirror.keepWipe();
  }
}
