// The one undo history of a canvas, shared by the board and the editing inside a node. Entries
// are recorded after they were done; undo and redo run one at a time in a queue; entries with the
// same key recorded less than 900 ms apart merge into one; groups collect several into one entry.

export interface HistoryWhere {
  node: string;
  elements?: string[];
}

export interface HistoryEntry {
  label: string;
  /** Entries with the same key recorded within the merge window become one. */
  key?: string;
  where?: HistoryWhere;
  /** Hand-edit notes for the node's hand record. */
  hand?: unknown[];
  undo(): void | Promise<void>;
  redo(): void | Promise<void>;
  /** When it was recorded (ms); 0 for an entry that came back from undo or redo. */
  at?: number;
}

export type HistoryDirection = 'undo' | 'redo';
export interface HistoryChange {
  entry: HistoryEntry | null;
  direction?: HistoryDirection;
}

export interface HistoryGroup {
  add(entry: HistoryEntry): void;
  end(): void;
  cancel(): Promise<void>;
}

export const HISTORY_LIMIT = 300;
export const MERGE_MS = 900;

export interface HistoryOptions {
  now?: () => number;
  limit?: number;
  mergeMs?: number;
  /** Where a failing step is reported; the queue goes on either way. */
  onError?: (error: unknown, entry: HistoryEntry, direction: HistoryDirection | 'run') => void;
}

export class EditHistory {
  private readonly undos: HistoryEntry[] = [];
  private readonly redos: HistoryEntry[] = [];
  private readonly listeners = new Set<(c: HistoryChange) => void>();
  private readonly recorders = new Set<(e: HistoryEntry) => void>();
  private queue: Promise<unknown> = Promise.resolve();
  private collecting: { label: string; key?: string; entries: HistoryEntry[] } | null = null;
  private readonly now: () => number;
  private readonly limit: number;
  private readonly mergeMs: number;

  constructor(private readonly opts: HistoryOptions = {}) {
    this.now = opts.now ?? Date.now;
    this.limit = opts.limit ?? HISTORY_LIMIT;
    this.mergeMs = opts.mergeMs ?? MERGE_MS;
  }

  /** An entry that has already been done. */
  record(entry: HistoryEntry): void {
    if (this.collecting) {
      this.collecting.entries.push(entry);
      return;
    }
    const at = this.now();
    const last = this.undos[this.undos.length - 1];
    let recorded: HistoryEntry;
    if (entry.key !== undefined && last && last.key === entry.key && last.at !== undefined && last.at > 0 && at - last.at < this.mergeMs) {
      const hand = last.hand || entry.hand ? [...(last.hand ?? []), ...(entry.hand ?? [])] : undefined;
      recorded = { ...last, redo: entry.redo, label: entry.label, where: entry.where ?? last.where, hand, at };
      this.undos[this.undos.length - 1] = recorded;
    } else {
      recorded = { ...entry, at };
      this.undos.push(recorded);
      while (this.undos.length > this.limit) this.undos.shift();
    }
    this.redos.length = 0;
    for (const r of [...this.recorders]) r(entry);
    this.tell({ entry: recorded });
  }

  /** Does the entry's redo in the queue, then records it. */
  run(entry: HistoryEntry): Promise<void> {
    return this.enqueue(async () => {
      try {
        await entry.redo();
      } catch (e) {
        this.opts.onError?.(e, entry, 'run');
        return;
      }
      this.record(entry);
    });
  }

  begin(label: string, key?: string): HistoryGroup {
    const group = { label, key, entries: [] as HistoryEntry[] };
    this.collecting = group;
    const stop = () => {
      if (this.collecting === group) this.collecting = null;
    };
    return {
      add: (entry) => group.entries.push(entry),
      end: () => {
        stop();
        const list = group.entries;
        if (list.length === 0) return;
        if (list.length === 1) {
          this.record({ ...list[0]!, label, key });
          return;
        }
        const hands = list.flatMap((e) => e.hand ?? []);
        this.record({
          label,
          key,
          where: list[list.length - 1]!.where,
          hand: hands.length ? hands : undefined,
          undo: async () => {
            for (const e of [...list].reverse()) await e.undo();
          },
          redo: async () => {
            for (const e of list) await e.redo();
          },
        });
      },
      cancel: () => {
        stop();
        const list = [...group.entries].reverse();
        group.entries = [];
        return this.enqueue(async () => {
          for (const e of list) {
            try {
              await e.undo();
            } catch (err) {
              this.opts.onError?.(err, e, 'undo');
            }
          }
        });
      },
    };
  }

  undo(): Promise<HistoryEntry | null> {
    return this.step('undo');
  }

  redo(): Promise<HistoryEntry | null> {
    return this.step('redo');
  }

  clear(): void {
    this.undos.length = 0;
    this.redos.length = 0;
    this.tell({ entry: null });
  }

  subscribe(listener: (c: HistoryChange) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  onRecord(recorder: (e: HistoryEntry) => void): () => void {
    this.recorders.add(recorder);
    return () => this.recorders.delete(recorder);
  }

  canUndo(): boolean {
    return this.undos.length > 0;
  }
  canRedo(): boolean {
    return this.redos.length > 0;
  }
  undoLabel(): string | null {
    return this.undos[this.undos.length - 1]?.label ?? null;
  }
  redoLabel(): string | null {
    return this.redos[this.redos.length - 1]?.label ?? null;
  }
  size(): number {
    return this.undos.length;
  }

  private step(direction: HistoryDirection): Promise<HistoryEntry | null> {
    return this.enqueue(async () => {
      const from = direction === 'undo' ? this.undos : this.redos;
      const to = direction === 'undo' ? this.redos : this.undos;
      const entry = from.pop();
      if (!entry) return null;
      try {
        await (direction === 'undo' ? entry.undo() : entry.redo());
      } catch (e) {
        // A step that fails loses its entry: it is on neither list.
        this.opts.onError?.(e, entry, direction);
        this.tell({ entry: null });
        return null;
      }
      const moved = { ...entry, at: 0 };
      to.push(moved);
      this.tell({ entry: moved, direction });
      return moved;
    });
  }

  private enqueue<T>(step: () => Promise<T>): Promise<T> {
    const next = this.queue.then(step, step);
    this.queue = next.catch(() => undefined);
    return next;
  }

  private tell(change: HistoryChange): void {
    for (const l of [...this.listeners]) l(change);
  }
}
