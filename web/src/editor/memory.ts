// What an editor remembers of its own writes, so that the canvas echoing them back (the folder is
// re-read after every write) is not taken for a change from outside: the pending write of each
// node, the last 40 texts written, and when each text (base elements removed) was written or
// loaded.

export const ECHO_MS = 3000;
export const WRITTEN_KEEP = 40;

const BASE = /<base\b[^>]*>/gi;

/** The text with every `base` element removed (frames add one for the node's address). */
export const withoutBase = (html: string): string => html.replace(BASE, '');

export class RecentWrites {
  private readonly pending = new Map<string, { html: string; at: number }>();
  private readonly written: string[] = [];
  private readonly times = new Map<string, number>();

  constructor(private readonly now: () => number = Date.now) {}

  /** Notes a write: the node's pending write, one of the written texts, written now. */
  wrote(node: string, html: string): void {
    this.pending.set(node, { html, at: this.now() });
    this.remember(html);
    this.stamp(html);
  }

  /** Remembers a text as written by this editor (without making it pending). */
  remember(html: string): void {
    const i = this.written.indexOf(html);
    if (i >= 0) this.written.splice(i, 1);
    this.written.push(html);
    while (this.written.length > WRITTEN_KEEP) this.written.shift();
  }

  /** Marks a text as written or loaded now. */
  stamp(html: string): void {
    const now = this.now();
    for (const [k, at] of [...this.times]) if (now - at > ECHO_MS) this.times.delete(k);
    this.times.set(withoutBase(html), now);
  }

  /** One of the last texts this editor wrote, as is or with base elements removed. */
  isEcho(html: string): boolean {
    const bare = withoutBase(html);
    return this.written.some((w) => w === html || withoutBase(w) === bare);
  }

  /** Written or loaded less than ECHO_MS ago. */
  isRecent(html: string): boolean {
    const at = this.times.get(withoutBase(html));
    return at !== undefined && this.now() - at < ECHO_MS;
  }

  forget(node: string): void {
    this.pending.delete(node);
  }

  /**
   * The node's text: the pending write while it is young and the store does not hold it yet,
   * otherwise the store's text (and the pending write is forgotten).
   */
  read(node: string, stored: string | undefined): string | undefined {
    const p = this.pending.get(node);
    if (p && this.now() - p.at < ECHO_MS && stored !== undefined && withoutBase(stored) !== withoutBase(p.html)) return p.html;
    this.pending.delete(node);
    return stored;
  }
}
