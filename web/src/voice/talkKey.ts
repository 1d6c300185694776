// The talk key: holding Alt (Option on a Mac keyboard) starts listening after 250 ms, letting go sends
// what was said. A hold meant for something else (a drag, a shortcut, measuring in the editor)
// never starts listening. The right Alt key is the dedicated talk key: it ignores pointer travel
// and the measuring test, and works in text fields.

export type TalkState = 'idle' | 'pending' | 'listening' | 'spent';

export interface KeyInfo {
  key: string;
  code: string;
  repeat: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  /** The key went to an input, a text area, a select or editable content. */
  editable: boolean;
}

export interface TalkSession {
  start(): void;
  finish(): void;
  cancel(): void;
}

export interface TalkOptions {
  holdMs?: number;
  slop?: number;
  measuring?: () => boolean;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (t: unknown) => void;
}

export const HOLD_MS = 250;
export const SLOP_PX = 4;

const isAlt = (k: Pick<KeyInfo, 'key' | 'code'>) => k.key === 'Alt' || k.key === 'AltGraph' || k.code === 'AltLeft' || k.code === 'AltRight';

export class TalkKey {
  state: TalkState = 'idle';
  private pointerDown = false;
  private right = false;
  private travel = 0;
  private timer: unknown = null;
  private readonly holdMs: number;
  private readonly slop: number;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (t: unknown) => void;

  constructor(
    private readonly session: TalkSession,
    private readonly options: TalkOptions = {},
  ) {
    this.holdMs = options.holdMs ?? HOLD_MS;
    this.slop = options.slop ?? SLOP_PX;
    this.setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimer ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
  }

  get listening(): boolean {
    return this.state === 'listening';
  }

  /** A key press; answers true when the key is to be withheld from the page. */
  keydown(k: KeyInfo): boolean {
    if (isAlt(k)) {
      if (k.repeat || this.state !== 'idle') return false;
      this.right = k.code === 'AltRight';
      if (this.pointerDown || k.metaKey || k.ctrlKey || k.shiftKey || (k.editable && !this.right)) {
        this.state = 'spent';
        return false;
      }
      this.travel = 0;
      this.state = 'pending';
      this.stopTimer();
      this.timer = this.setTimer(() => this.held(), this.holdMs);
      return false;
    }
    if (this.state !== 'pending' && this.state !== 'listening') return false;
    const wasListening = this.state === 'listening';
    this.abort('spent');
    return wasListening && k.key === 'Escape';
  }

  keyup(k: Pick<KeyInfo, 'key' | 'code'>): void {
    if (isAlt(k)) this.altUp();
  }

  /** Alt let go (or the signal from a frame that it is no longer down). */
  altUp(): void {
    this.stopTimer();
    const wasListening = this.state === 'listening';
    this.state = 'idle';
    if (wasListening) this.session.finish();
  }

  pointerdown(): void {
    this.pointerDown = true;
    if (this.state === 'pending' || this.state === 'listening') this.abort('spent');
  }

  pointerup(): void {
    this.pointerDown = false;
  }

  pointermove(dx: number, dy: number): void {
    if (this.state !== 'pending' || this.right) return;
    this.travel += Math.hypot(dx, dy);
    if (this.travel >= this.slop) this.abort('spent');
  }

  blur(): void {
    this.pointerDown = false;
    if (this.state === 'pending' || this.state === 'listening') this.abort('idle');
    else this.state = 'idle';
  }

  /**
   * A message relayed from the page inside a node frame, which sees the keys while the pointer is
   * over the node: "alt" (a press or release of Alt), "key" (another key; answers whether it was
   * withheld), "down"/"up" (pointer button), "move" (pointer travel) and "hover" (with `pointer` and
   * no Alt held: Alt is no longer down, so a press in progress ends as a release).
   */
  frameMessage(m: Record<string, unknown>): boolean {
    switch (m.t) {
      case 'alt':
        if (m.down === true) {
          const mod = m.mod === true;
          return this.keydown({ key: 'Alt', code: m.right === true ? 'AltRight' : 'AltLeft', repeat: false, metaKey: mod, ctrlKey: false, shiftKey: false, editable: false });
        }
        this.altUp();
        return false;
      case 'key': {
        const key = typeof m.key === 'string' ? m.key : '';
        if (key === '' || key === 'Alt' || key === 'AltGraph') return false;
        return this.keydown({ key, code: '', repeat: false, metaKey: false, ctrlKey: false, shiftKey: false, editable: false });
      }
      case 'down':
        this.pointerdown();
        return false;
      case 'up':
        this.pointerup();
        return false;
      case 'move':
        if (typeof m.dx === 'number' && typeof m.dy === 'number') this.pointermove(m.dx, m.dy);
        return false;
      case 'hover':
        if (m.pointer === true && m.alt === false && (this.state === 'pending' || this.state === 'listening')) this.altUp();
        return false;
      default:
        return false;
    }
  }

  /** Stops everything: a listening session is cancelled. */
  dispose(): void {
    this.abort('idle');
  }

  private held(): void {
    this.timer = null;
    if (this.state !== 'pending') return;
    if (!this.right && (this.travel >= this.slop || this.options.measuring?.())) {
      this.state = 'spent';
      return;
    }
    this.state = 'listening';
    this.session.start();
  }

  private abort(next: TalkState): void {
    this.stopTimer();
    const wasListening = this.state === 'listening';
    this.state = next;
    if (wasListening) this.session.cancel();
  }

  private stopTimer(): void {
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
  }
}
