// The voice controller: one spoken request at a time. It opens and closes sessions, publishes what
// the person sees (phase, transcript, level, message), captures the target when the person lets
// go, and hands the final text to its owner.

import { session, type Recogniser, type Session, type SessionOptions } from './session';

export type VoicePhase = 'idle' | 'listening' | 'finishing' | 'sent' | 'error';

export interface VoiceUi {
  phase: VoicePhase;
  transcript: string;
  level: number;
  message: string | null;
}

export interface CapturedTarget {
  hovered: string | null;
  selected: string[];
}

export interface ControllerOptions {
  onUtterance(text: string, target: CapturedTarget): void;
  /** The node under the pointer when the session is finished. */
  hovered(): string | null;
  selection?: () => string[];
}

export const IDLE: VoiceUi = { phase: 'idle', transcript: '', level: 0, message: null };
export const SENT_MS = 1800;
export const ERROR_MS = 3500;
export const SHOWN_CHARS = 90;

/** The overlay's text: the last 90 characters after "…" when longer. */
export function shownText(text: string): string {
  return text.length > SHOWN_CHARS ? `…${text.slice(-SHOWN_CHARS).trimStart()}` : text;
}

export function pillText(ui: VoiceUi): string {
  if (ui.phase === 'error') return shownText(ui.message ?? '');
  if (ui.phase === 'sent') return shownText(`Sent to the agent: ${ui.message ?? ''}`);
  if (ui.transcript) return shownText(ui.transcript);
  return ui.phase === 'finishing' ? 'Finishing…' : 'Listening…';
}

export class VoiceController {
  ui: VoiceUi = IDLE;
  private current: Session | null = null;
  private generation = 0;
  private target: CapturedTarget = { hovered: null, selected: [] };
  private idleTimer: unknown = null;
  private readonly listeners = new Set<(ui: VoiceUi) => void>();
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (t: unknown) => void;

  constructor(
    readonly recogniser: Recogniser | null,
    private readonly options: () => ControllerOptions,
    private readonly timing: SessionOptions = {},
  ) {
    this.setTimer = timing.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = timing.clearTimer ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
  }

  get available(): boolean {
    return this.recogniser !== null;
  }

  get running(): boolean {
    return this.current !== null;
  }

  subscribe(l: (ui: VoiceUi) => void): () => void {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }

  start(): void {
    const rec = this.recogniser;
    if (!rec || this.current) return;
    this.stopIdleTimer();
    this.set({ ...IDLE, phase: 'listening' });
    const g = ++this.generation;
    const mine = () => this.generation === g && this.current !== null;
    const s: Session = session(
      rec,
      {
        onPartial: (text) => mine() && this.set({ ...this.ui, transcript: text }),
        onLevel: (level) => mine() && this.set({ ...this.ui, level }),
        onFinal: (text) => {
          if (!mine()) return;
          this.current = null;
          this.set({ phase: 'sent', transcript: text, level: 0, message: text });
          this.idleAfter(SENT_MS);
          this.options().onUtterance(text, this.target);
        },
        onError: (e) => {
          if (!mine()) return;
          this.current = null;
          this.set({ phase: 'error', transcript: '', level: 0, message: e.message });
          this.idleAfter(ERROR_MS);
        },
      },
      this.timing,
    );
    this.current = s;
  }

  finish(): void {
    const s = this.current;
    if (!s) return;
    const o = this.options();
    this.target = { hovered: o.hovered(), selected: o.selection?.() ?? [] };
    this.set({ ...this.ui, phase: 'finishing', level: 0 });
    s.finish();
  }

  toggle(): void {
    if (this.current) this.finish();
    else this.start();
  }

  cancel(): void {
    const s = this.current;
    this.current = null;
    this.generation++;
    s?.cancel();
    this.stopIdleTimer();
    this.set(IDLE);
  }

  dispose(): void {
    this.cancel();
    this.listeners.clear();
  }

  private idleAfter(ms: number): void {
    this.stopIdleTimer();
    this.idleTimer = this.setTimer(() => {
      this.idleTimer = null;
      this.set(IDLE);
    }, ms);
  }

  private stopIdleTimer(): void {
    if (this.idleTimer !== null) this.clearTimer(this.idleTimer);
    this.idleTimer = null;
  }

  private set(ui: VoiceUi): void {
    this.ui = ui;
    for (const l of [...this.listeners]) l(ui);
  }
}

/** A field's text with spoken words added at its end, a space between them when needed. */
export function addSpoken(field: string, spoken: string): string {
  const words = spoken.trim();
  if (!words) return field;
  if (field === '' || /\s$/.test(field)) return field + words;
  return `${field} ${words}`;
}
