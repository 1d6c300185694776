// The board's one toast at a time: a message with an optional action, gone after 2600 ms (7000
// ms with an action); a new one replaces it.

export interface ToastAction {
  label: string;
  run(): void;
}

export interface Toast {
  id: number;
  text: string;
  action?: ToastAction | undefined;
}

export const TOAST_MS = 2600;
export const TOAST_ACTION_MS = 7000;

export class Toaster {
  private current: Toast | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private seq = 0;
  private readonly listeners = new Set<(t: Toast | null) => void>();

  get(): Toast | null {
    return this.current;
  }

  subscribe(l: (t: Toast | null) => void): () => void {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }

  show(text: string, action?: ToastAction): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.current = { id: ++this.seq, text, action };
    const id = this.current.id;
    this.timer = setTimeout(() => {
      if (this.current?.id === id) this.set(null);
    }, action ? TOAST_ACTION_MS : TOAST_MS);
    this.tell();
  }

  /** Runs the action of the toast on screen and closes it. */
  act(): void {
    const t = this.current;
    this.clear();
    t?.action?.run();
  }

  clear(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.set(null);
  }

  private set(t: Toast | null): void {
    this.current = t;
    this.tell();
  }

  private tell(): void {
    for (const l of [...this.listeners]) l(this.current);
  }
}
