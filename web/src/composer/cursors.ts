// Cursors over the canvas, without the DOM: the generated avatar of a person, the agents' cursors
// (which entry each agent follows, its label, the points it hops between and its spring), and the
// store that smooths other people's cursors on a shared canvas.

import { fnv1a } from '../lib/avatar';

// ---- avatar ----

export interface AvatarDisc {
  cx: number;
  cy: number;
  r: number;
  fill: string;
}

export interface AvatarSpec {
  background: string;
  discs: AvatarDisc[];
  clipId: string;
}

/** The avatar of a seed: a background and three discs whose places and hues follow from the seed's hash. */
export function avatarSpec(seed: string): AvatarSpec {
  const hash = fnv1a(seed);
  let h = hash;
  const draw = (bound: number) => {
    h = Math.imul((h ^ (h >>> 15)) >>> 0, 2246822507) >>> 0;
    return h % bound;
  };
  const hue = draw(360);
  const colour = (offset: number, lightness: number) => `hsl(${(hue + offset) % 360}, 62%, ${lightness}%)`;
  const disc = (x0: number, xr: number, y0: number, yr: number, r0: number, rr: number, fill: string): AvatarDisc => {
    const cx = x0 + draw(xr);
    const cy = y0 + draw(yr);
    const r = r0 + draw(rr);
    return { cx, cy, r, fill };
  };
  return {
    background: colour(0, 90),
    discs: [disc(8, 8, 8, 8, 9, 4, colour(0, 58)), disc(16, 10, 12, 10, 7, 5, colour(150, 62)), disc(10, 14, 18, 8, 5, 5, colour(210, 52))],
    clipId: `mp-av-${hash >>> 0}`,
  };
}

// ---- agent cursors ----

export interface WorkingLike {
  node: string;
  by: string;
  who: string;
  doing: string;
  since: number;
}

export interface AgentCursorEntry {
  key: string;
  entry: WorkingLike;
}

/** One cursor per agent ("by:who"): its latest entry that is not waiting (equal times: the greater node id). */
export function agentCursors(working: Iterable<WorkingLike>): AgentCursorEntry[] {
  const best = new Map<string, WorkingLike>();
  for (const e of working) {
    if (e.doing === 'waiting') continue;
    const key = `${e.by}:${e.who}`;
    const b = best.get(key);
    if (!b || e.since > b.since || (e.since === b.since && e.node > b.node)) best.set(key, e);
  }
  return [...best].map(([key, entry]) => ({ key, entry }));
}

/** The cursor's label. */
export function cursorLabel(doing: string, title: string, isNew: boolean): string {
  if (doing === 'needs you') return `Needs you on ${title}`;
  return isNew ? `Adding ${title}` : `Editing ${title}`;
}

/** A seeded number in [0, 1) of a text and an index. */
export function seeded(text: string, k: number): number {
  let n = (2166136261 ^ k) >>> 0;
  for (let i = 0; i < text.length; i++) n = Math.imul((n ^ text.charCodeAt(i)) >>> 0, 16777619) >>> 0;
  n = Math.imul((n ^ (n >>> 13)) >>> 0, 1274126177) >>> 0;
  return ((n ^ (n >>> 16)) >>> 0) / 4294967296;
}

/** Where on a node (as fractions of its rectangle) the cursor stands at hop `p`. */
export function hopPoint(key: string, node: string, p: number): { fx: number; fy: number } {
  if (p <= 0) return { fx: 0.22, fy: 0.2 };
  const text = `${key}:${node}`;
  return { fx: 0.16 + 0.66 * seeded(text, 2 * p), fy: 0.14 + 0.5 * seeded(text, 2 * p + 1) };
}

/** How long the cursor stays at hop `p` before the next: 1.4 to 2.6 s. */
export function hopDelay(key: string, p: number): number {
  return 1400 + Math.round(1200 * seeded(key, 7 * p + 3));
}

export const SPRING_K = 13;

/** One frame of the critically damped spring per axis: the offset from the target and the velocity. */
export function springStep(d: number, v: number, dt: number): { d: number; v: number } {
  const t = Math.min(0.064, Math.max(0, dt));
  const a = Math.exp(-SPRING_K * t);
  const y = v + SPRING_K * d;
  return { d: (d + y * t) * a, v: (v - SPRING_K * y * t) * a };
}

/** The tilt in degrees for a horizontal speed (px/s): speed / 120, within ±10. */
export function tilt(vx: number): number {
  return Math.max(-10, Math.min(10, vx / 120));
}

/**
 * Whether the tag stands left of the arrow, given where its right edge would be on the right side:
 * it flips 24 px before it would come within 8 px of the window's edge, and flips back once there
 * are 40 px to spare.
 */
export function tagFlipped(right: number, windowWidth: number, flipped: boolean): boolean {
  const room = windowWidth - 8 - right;
  return flipped ? room < 40 : room < 24;
}

// ---- remote cursors ----

export interface CursorPos {
  x: number;
  y: number;
  page: string;
}

interface StoreEntry {
  x: number;
  y: number;
  tx: number;
  ty: number;
  page: string;
  seen: number;
}

/** Other people's cursors, smoothed towards their last reported place. */
export class CursorStore {
  private entries = new Map<string, StoreEntry>();
  private subs = new Map<string, Set<(p: CursorPos | null) => void>>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private last = 0;

  constructor(
    private readonly clock: () => number = () => performance.now(),
    private readonly schedule: (fn: () => void, ms: number) => ReturnType<typeof setTimeout> = (fn, ms) => setTimeout(fn, ms),
  ) {}

  set(sid: string, x: number, y: number, page: string, now: number): void {
    const e = this.entries.get(sid);
    if (e) Object.assign(e, { tx: x, ty: y, page, seen: now });
    else {
      this.entries.set(sid, { x, y, tx: x, ty: y, page, seen: now });
      this.tell(sid);
    }
    this.start();
  }

  remove(sid: string): void {
    if (!this.entries.delete(sid)) return;
    for (const fn of this.subs.get(sid) ?? []) fn(null);
  }

  target(sid: string): CursorPos | null {
    const e = this.entries.get(sid);
    return e ? { x: e.tx, y: e.ty, page: e.page } : null;
  }

  position(sid: string): CursorPos | null {
    const e = this.entries.get(sid);
    return e ? { x: e.x, y: e.y, page: e.page } : null;
  }

  subscribe(sid: string, fn: (p: CursorPos | null) => void): () => void {
    let set = this.subs.get(sid);
    if (!set) this.subs.set(sid, (set = new Set()));
    set.add(fn);
    const p = this.position(sid);
    if (p) fn(p);
    return () => set!.delete(fn);
  }

  /** Removes the peers not seen for longer than `maxAge` ms. */
  sweep(maxAge: number, now: number): void {
    for (const [sid, e] of [...this.entries]) if (now - e.seen > maxAge) this.remove(sid);
  }

  /** One step: every entry moves towards its target by 1 − e^(−dt/60); answers whether anything moved. */
  step(dt: number): boolean {
    const t = Math.min(64, Math.max(0, dt));
    const f = 1 - Math.exp(-t / 60);
    let moved = false;
    for (const [sid, e] of this.entries) {
      if (e.x === e.tx && e.y === e.ty) continue;
      e.x += (e.tx - e.x) * f;
      e.y += (e.ty - e.y) * f;
      if (Math.abs(e.tx - e.x) < 0.05 && Math.abs(e.ty - e.y) < 0.05) {
        e.x = e.tx;
        e.y = e.ty;
      }
      moved = true;
      this.tell(sid);
    }
    return moved;
  }

  private tell(sid: string): void {
    const p = this.position(sid);
    for (const fn of this.subs.get(sid) ?? []) fn(p);
  }

  private start(): void {
    if (this.timer) return;
    this.last = this.clock();
    const tick = () => {
      const now = this.clock();
      const moved = this.step(now - this.last);
      this.last = now;
      this.timer = moved ? this.schedule(tick, 16) : null;
    };
    this.timer = this.schedule(tick, 16);
  }

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.entries.clear();
    this.subs.clear();
  }
}
