// The inbox poller: one per host, shared by the system notices and Home's "Needs you" list.
// It polls while it has listeners: every 4 s while the window is in front and an inbox surface
// shows, not at all in front without one, every 30 s in the background; focus and visibility
// changes poll at once. A poll never overlaps another, and an answer equal to the last one is
// not passed on.

import type { Host } from '../host/types';
import type { InboxProject } from '../model';
import { readKey } from '../lib/storage';
import { SCRATCHPAD, SCRATCHPAD_KEY } from '../home/projects';

export const FRONT_MS = 4000;
export const BACK_MS = 30_000;

export interface PollerEnv {
  /** Focused and not hidden. */
  front(): boolean;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(id: unknown): void;
}

export class InboxPoller {
  private listeners = new Set<(answer: unknown) => void>();
  private last: { json: string; value: unknown } | null = null;
  private busy = false;
  private timer: unknown = null;
  private surface = false;
  private stopped = true;

  constructor(
    private readonly ask: () => Promise<unknown>,
    private readonly env: PollerEnv,
  ) {}

  subscribe(fn: (answer: unknown) => void): () => void {
    this.listeners.add(fn);
    if (this.last) fn(this.last.value);
    if (this.stopped) {
      this.stopped = false;
      this.poll();
    }
    return () => {
      this.listeners.delete(fn);
      if (this.listeners.size === 0) this.stop();
    };
  }

  get running(): boolean {
    return !this.stopped;
  }

  setSurface(showing: boolean): void {
    if (showing === this.surface) return;
    this.surface = showing;
    this.poll();
  }

  /** Gaining focus or a change of visibility. */
  wake(): void {
    this.poll();
  }

  /** Losing focus: the background schedule starts. */
  blurred(): void {
    this.schedule();
  }

  poll(): void {
    if (this.stopped || this.busy) return;
    this.busy = true;
    this.clear();
    this.ask()
      .then(
        (answer) => {
          if (this.stopped) return;
          const json = JSON.stringify(answer);
          if (this.last && this.last.json === json) return;
          this.last = { json, value: answer };
          for (const fn of [...this.listeners]) fn(answer);
        },
        () => {},
      )
      .finally(() => {
        this.busy = false;
        this.schedule();
      });
  }

  private schedule(): void {
    this.clear();
    if (this.stopped || this.busy) return;
    const ms = this.env.front() ? (this.surface ? FRONT_MS : null) : BACK_MS;
    if (ms !== null) this.timer = this.env.setTimer(() => this.poll(), ms);
  }

  private clear(): void {
    if (this.timer !== null) this.env.clearTimer(this.timer);
    this.timer = null;
  }

  private stop(): void {
    this.stopped = true;
    this.clear();
  }
}

/** The projects the inbox is asked about on a host without its own project list. */
export async function inboxProjects(host: Host): Promise<InboxProject[]> {
  const recent = await host.projects.recentProjects();
  const list: InboxProject[] = recent.map((p) => ({ root: p.root, name: p.name }));
  const pad = readKey(SCRATCHPAD_KEY);
  if (pad && !list.some((p) => p.root === pad)) list.push({ root: pad, name: SCRATCHPAD });
  return list;
}

const pollers = new WeakMap<Host, InboxPoller>();

function pageFront(): boolean {
  return document.hasFocus() && document.visibilityState !== 'hidden';
}

/** The host's poller, or null when the host has no inbox. */
export function inboxPoller(host: Host): InboxPoller | null {
  const orchInbox = host.runs.orchInbox?.bind(host.runs);
  if (!orchInbox) return null;
  let p = pollers.get(host);
  if (!p) {
    const poller = new InboxPoller(async () => orchInbox(await inboxProjects(host)), {
      front: pageFront,
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
    });
    window.addEventListener('focus', () => poller.wake());
    window.addEventListener('blur', () => poller.blurred());
    document.addEventListener('visibilitychange', () => poller.wake());
    pollers.set(host, poller);
    p = poller;
  }
  return p;
}
