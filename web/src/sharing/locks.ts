// Node locks at the sharing service: the ones this client holds (renewed every 20 s, released
// 10 s after their last use unless pinned) and the ones others hold, as the service reports them.
// Every failure is an answer, never an exception.

import type { ShareClient } from './shareApi';

export const RENEW_MS = 20_000;
export const IDLE_MS = 10_000;

export interface RemoteLock {
  node: string;
  holderKind: string;
  label: string;
  until: string;
  mine: boolean;
}

export type TakeResult = { ok: true; token: string; label: string } | { ok: false; label: string | null; error?: string };

interface Held {
  token: string;
  label: string;
  renew: ReturnType<typeof setInterval>;
  idle: ReturnType<typeof setTimeout> | null;
  pinned: boolean;
}

export class LockManager {
  private held = new Map<string, Held>();
  private remote = new Map<string, RemoteLock>();
  private stopped = false;

  constructor(
    private client: ShareClient,
    private onChange: () => void = () => {},
    private now: () => number = Date.now,
  ) {}

  holds(node: string): boolean {
    return this.held.has(node);
  }

  async take(node: string, opts: { pinned?: boolean; agent?: { label: string } } = {}): Promise<TakeResult> {
    const have = this.held.get(node);
    if (have) {
      if (opts.pinned) have.pinned = true;
      this.touch(node);
      return { ok: true, token: have.token, label: have.label };
    }
    const json: Record<string, unknown> = { action: 'take', node };
    if (opts.agent) Object.assign(json, { kind: 'agent', agentId: 'app', label: opts.agent.label });
    const a = await this.client.share(['locks'], { json });
    if (a.status === 0) return { ok: false, label: null, error: 'No connection to Tovrin.' };
    if (a.status === 409) return { ok: false, label: typeof a.body.holder === 'string' && a.body.holder ? a.body.holder : 'Someone' };
    const token = a.body.token;
    const label = a.body.label;
    if (a.status !== 200 || typeof token !== 'string' || !token || typeof label !== 'string' || !label) {
      const message = typeof a.body.message === 'string' && a.body.message ? a.body.message : 'Tovrin could not give this node just now.';
      return { ok: false, label: null, error: message };
    }
    if (this.stopped) return { ok: false, label: null, error: 'Not connected.' };
    const entry: Held = {
      token,
      label,
      pinned: !!opts.pinned,
      idle: null,
      renew: setInterval(() => void this.renew(node), RENEW_MS),
    };
    this.held.set(node, entry);
    this.touch(node);
    this.changed();
    return { ok: true, token, label };
  }

  /** Marks a use: the idle release starts again (pinned locks have none). */
  touch(node: string): void {
    const h = this.held.get(node);
    if (!h) return;
    if (h.idle) clearTimeout(h.idle);
    h.idle = h.pinned ? null : setTimeout(() => void this.release(node), IDLE_MS);
  }

  unpin(node: string): void {
    const h = this.held.get(node);
    if (!h) return;
    h.pinned = false;
    this.touch(node);
  }

  async renew(node: string): Promise<void> {
    const h = this.held.get(node);
    if (!h) return;
    const a = await this.client.share(['locks'], { json: { action: 'renew', node, token: h.token } });
    if (a.status === 409 && this.held.get(node) === h) {
      this.drop(node);
      this.changed();
    }
  }

  async release(node: string): Promise<void> {
    const h = this.held.get(node);
    if (!h) return;
    this.drop(node);
    this.changed();
    await this.client.share(['locks'], { json: { action: 'release', node, token: h.token } });
  }

  async releaseAll(): Promise<void> {
    await Promise.all([...this.held.keys()].map((n) => this.release(n)));
  }

  /** A "lock" data event: a full record replaces the node's remote lock, anything else clears it. */
  apply(ev: { node?: unknown; holderKind?: unknown; label?: unknown; until?: unknown }): void {
    if (typeof ev.node !== 'string') return;
    if (typeof ev.label === 'string' && typeof ev.holderKind === 'string' && typeof ev.until === 'string') {
      this.remote.set(ev.node, { node: ev.node, holderKind: ev.holderKind, label: ev.label, until: ev.until, mine: this.held.has(ev.node) });
    } else {
      this.remote.delete(ev.node);
    }
    this.changed();
  }

  seed(list: unknown): void {
    this.remote.clear();
    if (Array.isArray(list)) {
      for (const l of list) {
        const r = l as Record<string, unknown>;
        if (typeof r?.node === 'string' && typeof r.label === 'string' && typeof r.holderKind === 'string' && typeof r.until === 'string') {
          this.remote.set(r.node, { node: r.node, holderKind: r.holderKind, label: r.label, until: r.until, mine: this.held.has(r.node) });
        }
      }
    }
    this.changed();
  }

  /** Whether this client may change the node: refused with the holder's label while someone else holds it. */
  guard(node: string): { ok: true } | { ok: false; label: string } {
    if (this.held.has(node)) return { ok: true };
    const r = this.remote.get(node);
    if (r && !r.mine && Date.parse(r.until) > this.now()) return { ok: false, label: r.label };
    return { ok: true };
  }

  /** Remote locks that have not expired. */
  active(): Map<string, RemoteLock> {
    const out = new Map<string, RemoteLock>();
    for (const [k, r] of this.remote) if (Date.parse(r.until) > this.now()) out.set(k, r);
    return out;
  }

  stop(): void {
    this.stopped = true;
    for (const n of [...this.held.keys()]) this.drop(n);
  }

  private drop(node: string): void {
    const h = this.held.get(node);
    if (!h) return;
    clearInterval(h.renew);
    if (h.idle) clearTimeout(h.idle);
    this.held.delete(node);
  }

  private changed(): void {
    try {
      this.onChange();
    } catch {
      // a listener's failure is its own
    }
  }
}
