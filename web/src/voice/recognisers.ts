// The speech recognisers the voice can use: the application's own (the backend's speech commands
// and "speech:event"), the browser's speech recognition, and a scripted one that automation
// drives without a microphone (`?voice=fake`).

import type { SpeechFacet } from '../host/types';
import type { Recogniser, RecogniserCallbacks } from './session';

export const FAILED = 'Speech recognition failed.';
export const DENIED = 'Speech recognition is off. Turn on the microphone and Dictation for this app.';
export const stopped = (error: string) => `Speech recognition stopped (${error}).`;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : '') || FAILED;

/**
 * The native recogniser: a generation per start drops events and late subscriptions of an earlier
 * one, and one chain keeps "speech_start", "speech_stop" and "speech_cancel" in order.
 */
export function nativeRecogniser(speech: SpeechFacet): Recogniser {
  let generation = 0;
  let active = false;
  let unsubscribe: (() => void) | null = null;
  let chain: Promise<unknown> = Promise.resolve();
  const queue = (step: () => Promise<unknown>) => {
    const run = chain.then(step);
    chain = run.catch(() => undefined);
    return run;
  };
  const drop = () => {
    unsubscribe?.();
    unsubscribe = null;
  };
  return {
    kind: 'native',
    start(cb: RecogniserCallbacks) {
      const g = ++generation;
      active = true;
      drop();
      const current = () => g === generation && active;
      queue(async () => {
        const off = speech.watch((ev) => {
          if (!current()) return;
          if (ev.kind === 'partial') cb.partial(ev.text ?? '');
          else if (ev.kind === 'final') cb.final(ev.text ?? '');
          else if (ev.kind === 'level') cb.level(typeof ev.level === 'number' ? ev.level : 0);
          else cb.error({ code: ev.code || 'failed', message: ev.message || FAILED });
        });
        if (!current()) {
          off();
          return;
        }
        unsubscribe = off;
        await speech.start();
      }).catch((e: unknown) => {
        if (current()) cb.error({ code: 'failed', message: messageOf(e) });
      });
    },
    stop() {
      void queue(() => speech.stop()).catch(() => undefined);
    },
    cancel() {
      active = false;
      generation++;
      void queue(() => speech.cancel()).catch(() => undefined);
      drop();
    },
  };
}

interface WebRecognition {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((e: { results: ArrayLike<ArrayLike<{ transcript: string }>> }) => void) | null;
  onerror: ((e: { error: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}
type RecognitionClass = new () => WebRecognition;

export function webRecognitionClass(w: object = window): RecognitionClass | null {
  const any = w as { SpeechRecognition?: RecognitionClass; webkitSpeechRecognition?: RecognitionClass };
  return any.SpeechRecognition ?? any.webkitSpeechRecognition ?? null;
}

/** The browser's own speech recognition. */
export function webRecogniser(Recognition: RecognitionClass, lang = navigator.language || 'en-US'): Recogniser {
  let current: WebRecognition | null = null;
  return {
    kind: 'web',
    start(cb) {
      const r = new Recognition();
      current = r;
      r.continuous = true;
      r.interimResults = true;
      r.lang = lang;
      let last = '';
      let failed = false;
      r.onresult = (e) => {
        if (current !== r) return;
        const text = Array.from(e.results, (res) => res[0]?.transcript ?? '').join('').trim();
        if (text) {
          last = text;
          cb.partial(text);
        }
      };
      r.onerror = (e) => {
        if (current !== r || e.error === 'no-speech' || e.error === 'aborted') return;
        failed = true;
        if (e.error === 'not-allowed' || e.error === 'service-not-allowed') cb.error({ code: 'denied', message: DENIED });
        else cb.error({ code: 'failed', message: stopped(e.error) });
      };
      r.onend = () => {
        if (current === r && !failed) cb.final(last);
      };
      r.start();
    },
    stop() {
      current?.stop();
    },
    cancel() {
      const r = current;
      current = null;
      if (!r) return;
      r.onresult = r.onerror = r.onend = null;
      r.abort();
    },
  };
}

/** What automation drives the scripted recogniser with. */
export interface FakeVoice {
  say(text: string): void;
  level(n: number): void;
  silent(flag: boolean): void;
  finishWith(text: string): void;
  fail(error: { code?: string; message: string }): void;
  starts: number;
  cancels: number;
}

declare global {
  interface Window {
    __tovrinVoice?: FakeVoice;
    __tovrinFakeRecogniser?: Recogniser;
  }
}

/** The scripted recogniser, one per window, with its companion at `window.__tovrinVoice`. */
export function fakeRecogniser(w: Window = window): Recogniser {
  if (w.__tovrinFakeRecogniser) return w.__tovrinFakeRecogniser;
  let cb: RecogniserCallbacks | null = null;
  let said = '';
  let silent = false;
  const companion: FakeVoice = {
    say(text) {
      said = text;
      cb?.partial(text);
    },
    level(n) {
      cb?.level(n);
    },
    silent(flag) {
      silent = flag;
    },
    finishWith(text) {
      const c = cb;
      cb = null;
      c?.final(text);
    },
    fail(error) {
      const c = cb;
      cb = null;
      c?.error({ code: error.code ?? 'failed', message: error.message });
    },
    starts: 0,
    cancels: 0,
  };
  const rec: Recogniser = {
    kind: 'fake',
    start(callbacks) {
      cb = callbacks;
      said = '';
      companion.starts++;
    },
    stop() {
      if (silent) return;
      const c = cb;
      cb = null;
      c?.final(said);
    },
    cancel() {
      cb = null;
      companion.cancels++;
    },
  };
  w.__tovrinVoice = companion;
  w.__tovrinFakeRecogniser = rec;
  return rec;
}

/**
 * The recogniser of this page: the scripted one with `?voice=fake`; the application's own inside
 * its window when the host offers speech; the browser's where it has one; else none.
 */
export function chooseRecogniser(env: { search: string; inWindow: boolean; speech?: SpeechFacet | undefined; w?: Window }): Recogniser | null {
  const w = env.w ?? window;
  if (new URLSearchParams(env.search).get('voice') === 'fake') return fakeRecogniser(w);
  if (env.inWindow && env.speech) return nativeRecogniser(env.speech);
  const Web = webRecognitionClass(w);
  return Web ? webRecogniser(Web) : null;
}
