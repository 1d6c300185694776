// A scripted transport for tests: records every invocation, answers from per-command handlers,
// and lets a test emit events and channel lines as the backend would.

import type { LineChannel, Transport } from './transport';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export class FakeTransport implements Transport {
  readonly calls: Call[] = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(p: unknown) => void>>();
  private readonly lines = new Map<number, (line: string) => void>();
  private nextChannel = 1;
  /** Each listen resolves only after this promise (to test subscriptions ended while installing). */
  listenGate: Promise<void> = Promise.resolve();

  /** Answers `cmd` with the handler's value; a thrown or rejected value becomes the failure. */
  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ cmd, args });
    const h = this.handlers.get(cmd);
    if (!h) return Promise.resolve(null as T);
    try {
      return Promise.resolve(h(args)) as Promise<T>;
    } catch (e) {
      return Promise.reject(e);
    }
  }

  async listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    await this.listenGate;
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const wrapper = (p: unknown) => handler(p);
    set.add(wrapper);
    return () => set.delete(wrapper);
  }

  channel(onLine: (line: string) => void): LineChannel {
    const id = this.nextChannel++;
    this.lines.set(id, onLine);
    return { arg: { __channel: id }, close: () => this.lines.delete(id) };
  }

  emit(event: string, payload?: unknown): void {
    for (const h of [...(this.listeners.get(event) ?? [])]) h(payload ?? null);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** Sends a line on a channel that was passed to a command. */
  line(channelId: number, line: string | object): void {
    this.lines.get(channelId)?.(typeof line === 'string' ? line : JSON.stringify(line));
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }
}

/** Lets pending promise callbacks run. */
export async function flush(times = 5): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}
