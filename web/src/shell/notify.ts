// System notices for work that waits for the person: which inbox items are new, the notices they
// make, and the throttle that shows at most one notice per THROTTLE_MS and none while the window
// has focus.

export type InboxKind = 'question' | 'permission' | 'needs_you' | 'conflict' | 'failed' | 'stalled' | 'ready';

export interface InboxItem {
  project: { root: string; name: string };
  thread: { id: string; title: string };
  agent: { id: string; title: string } | null;
  kind: InboxKind;
  reason: string;
  since: string;
  detail?: unknown;
}

export interface Notice {
  key: string;
  title: string;
  body: string;
  count: number;
  onlyReady: boolean;
}

export const THROTTLE_MS = 30_000;
export const SENT_MAX = 400;
export const APP_TITLE = 'Tovrin';

const KINDS: readonly string[] = ['question', 'permission', 'needs_you', 'conflict', 'failed', 'stalled', 'ready'];

function str(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}

/** The inbox items of an orchestrator answer (a list, or an object with `items`); malformed items are left out. */
export function readInbox(answer: unknown): InboxItem[] {
  const list = Array.isArray(answer)
    ? answer
    : answer && typeof answer === 'object' && Array.isArray((answer as { items?: unknown }).items)
      ? ((answer as { items: unknown[] }).items)
      : [];
  const out: InboxItem[] = [];
  for (const raw of list) {
    if (!raw || typeof raw !== 'object') continue;
    const o = raw as Record<string, unknown>;
    const p = o.project as Record<string, unknown> | undefined;
    const t = o.thread as Record<string, unknown> | undefined;
    const a = o.agent as Record<string, unknown> | null | undefined;
    const root = str(p?.root);
    const threadId = str(t?.id);
    const kind = str(o.kind);
    if (!root || !threadId || !kind || !KINDS.includes(kind)) continue;
    const item: InboxItem = {
      project: { root, name: str(p?.name) ?? root },
      thread: { id: threadId, title: str(t?.title) ?? threadId },
      agent: a && typeof a === 'object' && str(a.id) ? { id: str(a.id)!, title: str(a.title) ?? str(a.id)! } : null,
      kind: kind as InboxKind,
      reason: str(o.reason) ?? '',
      since: str(o.since) ?? '',
    };
    if (o.detail !== undefined) item.detail = o.detail;
    out.push(item);
  }
  return out;
}

export function inboxKey(item: InboxItem): string {
  return [item.project.root, item.thread.id, item.agent ? item.agent.id : '-', item.kind].join('\n');
}

/** Tells which items of each answer are new; remembers up to SENT_MAX keys with their `since`. */
export class NewItems {
  private previous: Set<string> | null = null;
  private sent = new Map<string, string>();

  next(items: readonly InboxItem[], focused: boolean): InboxItem[] {
    const fresh: InboxItem[] = [];
    if (this.previous) {
      for (const item of items) {
        const key = inboxKey(item);
        if (this.previous.has(key) || this.sent.get(key) === item.since || focused) continue;
        fresh.push(item);
      }
    }
    for (const item of items) {
      const key = inboxKey(item);
      this.sent.delete(key);
      this.sent.set(key, item.since);
    }
    while (this.sent.size > SENT_MAX) this.sent.delete(this.sent.keys().next().value!);
    this.previous = new Set(items.map(inboxKey));
    return fresh;
  }
}

function noticeOf(item: InboxItem): Notice {
  const body =
    item.kind === 'ready' ? `${item.thread.title} is finished and ready to merge` : `${item.agent?.title ?? item.thread.title}: ${item.reason}`;
  return { key: inboxKey(item), title: item.project.name, body, count: 1, onlyReady: item.kind === 'ready' };
}

/** One notice per new item up to 3; more become one summary. */
export function noticesFor(items: readonly InboxItem[]): Notice[] {
  if (items.length === 0) return [];
  if (items.length <= 3) return items.map(noticeOf);
  const projects = new Set(items.map((i) => i.project.root)).size;
  return [
    {
      key: items.map(inboxKey).join('\n\n'),
      title: APP_TITLE,
      body: `${items.length} things are waiting for you across ${projects} ${projects === 1 ? 'project' : 'projects'}`,
      count: items.length,
      onlyReady: items.every((i) => i.kind === 'ready'),
    },
  ];
}

export function merge(notices: readonly Notice[]): Notice {
  if (notices.length === 1) return notices[0]!;
  const count = notices.reduce((n, x) => n + x.count, 0);
  const onlyReady = notices.every((x) => x.onlyReady);
  return {
    key: notices.map((x) => x.key).join('\n\n'),
    title: APP_TITLE,
    body: onlyReady ? `${count} threads are ready to merge` : `${count} agents need you`,
    count,
    onlyReady,
  };
}

/** At most one notice per THROTTLE_MS; while the window has focus everything held is dropped. */
export class Throttle {
  private lastShown = -Infinity;
  private held: Notice[] = [];

  /** What to show now (or null), and when to run again with nothing new (or null). */
  step(fresh: readonly Notice[], focused: boolean, now: number): { show: Notice | null; wakeAt: number | null } {
    if (focused) {
      this.held = [];
      return { show: null, wakeAt: null };
    }
    const queue = [...this.held, ...fresh];
    if (queue.length === 0) return { show: null, wakeAt: null };
    if (now - this.lastShown < THROTTLE_MS) {
      this.held = queue;
      return { show: null, wakeAt: this.lastShown + THROTTLE_MS };
    }
    this.held = [];
    this.lastShown = now;
    return { show: merge(queue), wakeAt: null };
  }
}
