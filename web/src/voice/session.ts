// One recognition session: it gives up when no words arrive within 8 s, waits at most 3 s for the
// final text after finishing (then sends the last partial text, if any), and turns a blank final
// text into "I did not catch any words.".

export interface VoiceError {
  code: string;
  message: string;
}

export interface RecogniserCallbacks {
  partial(text: string): void;
  final(text: string): void;
  error(e: VoiceError): void;
  level(n: number): void;
}

export interface Recogniser {
  kind: 'native' | 'web' | 'fake';
  start(cb: RecogniserCallbacks): void;
  stop(): void;
  cancel(): void;
}

export interface SessionCallbacks {
  onPartial(text: string): void;
  onFinal(text: string): void;
  onError(e: VoiceError): void;
  onLevel(n: number): void;
}

export interface SessionOptions {
  firstResultMs?: number;
  finalMs?: number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (t: unknown) => void;
}

export const SILENT = 'The microphone is not hearing anything. Check the input in System Settings.';
export const NO_ANSWER = 'The speech recogniser did not answer.';
export const NOTHING = 'I did not catch any words.';

export interface Session {
  state(): 'listening' | 'finishing' | 'done';
  finish(): void;
  cancel(): void;
}

export function session(rec: Recogniser, cb: SessionCallbacks, o: SessionOptions = {}): Session {
  const setTimer = o.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = o.clearTimer ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
  let state: 'listening' | 'finishing' | 'done' = 'listening';
  let partial = '';
  let first: unknown = null;
  let finalTimer: unknown = null;

  const end = () => {
    state = 'done';
    if (first !== null) clearTimer(first);
    if (finalTimer !== null) clearTimer(finalTimer);
    first = finalTimer = null;
  };
  const fail = (e: VoiceError, cancel: boolean) => {
    end();
    if (cancel) rec.cancel();
    cb.onError(e);
  };

  first = setTimer(() => {
    first = null;
    if (state !== 'done') fail({ code: 'silent', message: SILENT }, true);
  }, o.firstResultMs ?? 8000);

  rec.start({
    partial(text) {
      if (state === 'done') return;
      if (first !== null) {
        clearTimer(first);
        first = null;
      }
      partial = text;
      cb.onPartial(text);
    },
    final(text) {
      if (state === 'done') return;
      end();
      const t = text.trim();
      if (t) cb.onFinal(t);
      else cb.onError({ code: 'nothing', message: NOTHING });
    },
    error(e) {
      if (state === 'done') return;
      fail(e, false);
    },
    level(n) {
      if (state !== 'done') cb.onLevel(n);
    },
  });

  return {
    state: () => state,
    finish() {
      if (state !== 'listening') return;
      state = 'finishing';
      finalTimer = setTimer(() => {
        finalTimer = null;
        if (state !== 'finishing') return;
        const t = partial.trim();
        if (t) {
          end();
          rec.cancel();
          cb.onFinal(t);
        } else fail({ code: 'silent', message: NO_ANSWER }, true);
      }, o.finalMs ?? 3000);
      rec.stop();
    },
    cancel() {
      if (state === 'done') return;
      end();
      rec.cancel();
    },
  };
}

/** The voice target: the hovered node when the words point at it, else the selection. */
export interface VoiceTarget {
  ids: string[];
  via: 'selection' | 'hover' | 'none';
}

const SINGULAR = /\b(this|that)\b/i;
const PLURAL = /\b(these|those)\b/i;

export function voiceTarget(text: string, hovered: string | null, selected: string[]): VoiceTarget {
  const fallback: VoiceTarget = selected.length ? { ids: [...selected], via: 'selection' } : { ids: [], via: 'none' };
  const plural = PLURAL.test(text);
  const points = SINGULAR.test(text) || plural;
  if (hovered && points && !selected.includes(hovered) && !(plural && selected.length)) return { ids: [hovered], via: 'hover' };
  return fallback;
}
