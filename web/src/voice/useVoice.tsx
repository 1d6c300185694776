import './voice.css';
import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';
import { windowBridge } from '../host/bridge';
import type { Host } from '../host/types';
import { pillText, VoiceController, type CapturedTarget, type VoiceUi } from './controller';
import { chooseRecogniser } from './recognisers';
import { TalkKey, type KeyInfo } from './talkKey';

export interface VoiceOptions {
  host: Host | undefined;
  /** Whether the talk key is on (the canvas turns it on). */
  hold: boolean;
  selection?: () => string[];
  onUtterance(text: string, target: CapturedTarget): void;
}

export interface VoiceHandle {
  ui: VoiceUi;
  available: boolean;
  toggle(): void;
  cancel(): void;
}

// A page-wide flag, true exactly while listening: the in-node editor hides its measuring hints.
let listeningFlag = false;
const flagListeners = new Set<(on: boolean) => void>();
export function voiceListening(): boolean {
  return listeningFlag;
}
export function onVoiceListening(l: (on: boolean) => void): () => void {
  flagListeners.add(l);
  return () => flagListeners.delete(l);
}
function setListening(on: boolean): void {
  if (on === listeningFlag) return;
  listeningFlag = on;
  for (const l of [...flagListeners]) l(on);
}

// The one measuring test (the in-node editor's: Alt measures distances to a hovered element), so
// a hold of Alt meant for measuring does not start listening.
let measuringTest: (() => boolean) | null = null;
export function registerMeasuring(test: () => boolean): () => void {
  measuringTest = test;
  return () => {
    if (measuringTest === test) measuringTest = null;
  };
}
const measuring = (): boolean => measuringTest?.() ?? false;

// The one receiver of the talk-key messages the in-node editor relays from its frame.
type TalkReceiver = (m: Record<string, unknown>) => boolean;
let talkReceiver: TalkReceiver | null = null;

/** Hands a message from a node frame to the talk key that is on; true when it withheld a key. */
export function relayTalk(m: Record<string, unknown>): boolean {
  return talkReceiver ? talkReceiver(m) : false;
}

/** The node whose page is being edited (its frame is marked `data-editing`), or null. */
export function editingNode(doc: Document = document): string | null {
  const id = doc.querySelector('[data-editing]')?.closest('[data-node]')?.getAttribute('data-node');
  return id && id !== 'composer' ? id : null;
}

/** The node under a screen point: the topmost element inside a `data-node` ("composer" counts as none). */
export function nodeAt(x: number, y: number, doc: Document = document): string | null {
  for (const el of doc.elementsFromPoint(x, y)) {
    const id = el.closest('[data-node]')?.getAttribute('data-node');
    if (id) return id === 'composer' ? null : id;
  }
  return null;
}

const editable = (t: EventTarget | null) => {
  const el = t as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable;
};

const keyInfo = (e: KeyboardEvent): KeyInfo => ({
  key: e.key,
  code: e.code,
  repeat: e.repeat,
  metaKey: e.metaKey,
  ctrlKey: e.ctrlKey,
  shiftKey: e.shiftKey,
  editable: editable(e.target),
});

/** Attaches a talk key to a window's events; `remove` detaches everything and aborts. */
export function bindTalkKey(w: Window, gesture: TalkKey): { hold: TalkKey; remove(): void } {
  const presenting = () => w.document.documentElement.hasAttribute('data-presenting');
  let last: { x: number; y: number } | null = null;
  const down = (e: KeyboardEvent) => {
    if (presenting()) return;
    if (gesture.keydown(keyInfo(e))) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  const up = (e: KeyboardEvent) => gesture.keyup(keyInfo(e));
  const press = () => gesture.pointerdown();
  const release = () => gesture.pointerup();
  const move = (e: PointerEvent) => {
    if (last) gesture.pointermove(e.clientX - last.x, e.clientY - last.y);
    last = { x: e.clientX, y: e.clientY };
  };
  const blur = () => {
    if (!presenting()) gesture.blur();
  };
  w.addEventListener('keydown', down, true);
  w.addEventListener('keyup', up, true);
  w.addEventListener('pointerdown', press, true);
  w.addEventListener('pointerup', release, true);
  w.addEventListener('pointercancel', release, true);
  w.addEventListener('pointermove', move, { capture: true, passive: true });
  w.addEventListener('blur', blur);
  return {
    hold: gesture,
    remove() {
      w.removeEventListener('keydown', down, true);
      w.removeEventListener('keyup', up, true);
      w.removeEventListener('pointerdown', press, true);
      w.removeEventListener('pointerup', release, true);
      w.removeEventListener('pointercancel', release, true);
      w.removeEventListener('pointermove', move, true);
      w.removeEventListener('blur', blur);
      gesture.dispose();
    },
  };
}

/** The voice controller of a page, its talk key while `hold` is on, and what it shows. */
export function useVoice(options: VoiceOptions): VoiceHandle {
  const opts = useRef(options);
  opts.current = options;
  const pointer = useRef<{ x: number; y: number } | null>(null);
  // Whether the pointer was last seen inside a node page (told by the frame's relayed messages).
  const inPage = useRef(false);
  const speech = options.host?.speech;
  const controller = useMemo(() => {
    const rec = chooseRecogniser({ search: location.search, inWindow: windowBridge() !== null, speech });
    return new VoiceController(rec, () => ({
      onUtterance: (text, target) => opts.current.onUtterance(text, target),
      hovered: () => (inPage.current ? editingNode() : null) ?? (pointer.current ? nodeAt(pointer.current.x, pointer.current.y) : null),
      ...(opts.current.selection ? { selection: opts.current.selection } : {}),
    }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [speech]);
  const ui = useSyncExternalStore(
    (l) => controller.subscribe(l),
    () => controller.ui,
  );

  // The pointer's last place, for the node the person points at when they let go.
  useEffect(() => {
    if (!controller.available) return;
    const track = (e: PointerEvent) => {
      pointer.current = { x: e.clientX, y: e.clientY };
      inPage.current = false;
    };
    window.addEventListener('pointermove', track, { capture: true, passive: true });
    return () => window.removeEventListener('pointermove', track, true);
  }, [controller]);

  useEffect(() => {
    if (!controller.available || !options.hold) return;
    const binding = bindTalkKey(window, new TalkKey({ start: () => controller.start(), finish: () => controller.finish(), cancel: () => controller.cancel() }, { measuring }));
    const receiver: TalkReceiver = (m) => {
      if (m.t === 'move' || (m.t === 'hover' && typeof m.id === 'string')) inPage.current = true;
      return binding.hold.frameMessage(m);
    };
    talkReceiver = receiver;
    return () => {
      if (talkReceiver === receiver) talkReceiver = null;
      binding.remove();
    };
  }, [controller, options.hold]);

  // The root's data-voice follows the phase; the listening flag too.
  useEffect(() => {
    const root = document.documentElement;
    if (ui.phase === 'idle') root.removeAttribute('data-voice');
    else root.setAttribute('data-voice', ui.phase);
    setListening(ui.phase === 'listening');
  }, [ui.phase]);
  useEffect(
    () => () => {
      controller.dispose();
      document.documentElement.removeAttribute('data-voice');
      setListening(false);
    },
    [controller],
  );

  return { ui, available: controller.available, toggle: () => controller.toggle(), cancel: () => controller.cancel() };
}

/** The glow along the window's edges and the pill with the live transcript. */
export function VoiceOverlay({ ui }: { ui: VoiceUi }) {
  if (ui.phase === 'idle') return null;
  const bars = ui.phase === 'listening' || ui.phase === 'finishing';
  return createPortal(
    <>
      <div className="vo-edge" data-phase={ui.phase} aria-hidden />
      <div className="vo-pill" data-phase={ui.phase} data-testid="voice-pill" role="status" aria-live="polite" style={{ ['--level' as string]: ui.level }}>
        {bars ? (
          <span className="vo-wave" data-testid="voice-wave" aria-hidden>
            {[0, 1, 2, 3, 4].map((n) => (
              <i key={n} style={{ animationDelay: `${-0.18 * n}s` }} />
            ))}
          </span>
        ) : null}
        <span className="vo-text" data-testid="voice-transcript">
          {pillText(ui)}
        </span>
      </div>
    </>,
    document.body,
  );
}

