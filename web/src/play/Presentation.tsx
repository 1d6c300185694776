import './play.css';
import { createPortal } from 'react-dom';
import { useEffect, useRef, useState } from 'react';
import { readFrameMessage } from './messages';
import { presentPage } from './prepare';
import { STOP_BOARD_EVENTS } from './portal';
import { counter, follow, move, presentKey, slideScale, type PresentFrame, type PresentMove, type PresentState } from './present';

export interface PresentationProps {
  frames: PresentFrame[];
  start: number;
  hasPage(id: string): boolean;
  frameOf(id: string): PresentFrame | null;
  onExit(): void;
}

const CONTROLS_MS = 1800;

/** The frames of a page full screen, one after another. */
export function Presentation({ frames, start, hasPage, frameOf, onExit }: PresentationProps) {
  const [state, setState] = useState<PresentState>({ index: start, extra: null });
  const [shown, setShown] = useState<number | null>(null);
  const [controls, setControls] = useState(true);
  const [win, setWin] = useState({ w: window.innerWidth, h: window.innerHeight });
  const stageRef = useRef<HTMLDivElement>(null);
  const frameRefs = useRef(new Map<string, HTMLIFrameElement>());
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const S = useRef({ state, onExit });
  S.current = { state, onExit };
  const ids = frames.map((f) => f.id);

  const wake = () => {
    setControls(true);
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setControls(false), CONTROLS_MS);
  };

  const go = (next: PresentState) => {
    const cur = S.current.state;
    if (next.index !== cur.index || next.extra?.id !== cur.extra?.id) setShown(cur.extra ? null : cur.index);
    setState(next);
    // A focused frame would keep the keys; the stage takes them again.
    const active = document.activeElement;
    if (active instanceof HTMLIFrameElement) active.blur();
    stageRef.current?.focus();
  };

  const act = (m: PresentMove) => {
    wake();
    if (m === 'exit') S.current.onExit();
    else if (m !== 'wake') go(move(S.current.state, m, frames.length));
  };
  const actRef = useRef(act);
  actRef.current = act;

  // Open: the root's attribute, focus on the stage (given back on exit), the controls' timer.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    document.documentElement.setAttribute('data-presenting', '');
    stageRef.current?.focus();
    wake();
    const onResize = () => setWin({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener('resize', onResize);
    return () => {
      document.documentElement.removeAttribute('data-presenting');
      window.removeEventListener('resize', onResize);
      if (hideTimer.current) clearTimeout(hideTimer.current);
      before?.focus?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Every key stops here; the canvas never sees it.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      e.stopPropagation();
      const m = presentKey({ key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, meta: e.metaKey, alt: e.altKey });
      if (m === null) return;
      if (m !== 'wake') e.preventDefault();
      actRef.current(m);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  // Messages from the slides' own frames only.
  useEffect(() => {
    const onMessage = (e: MessageEvent) => {
      if (!e.source || ![...frameRefs.current.values()].some((f) => f.contentWindow === e.source)) return;
      const m = readFrameMessage(e.data);
      if (!m) return;
      if (m.tz === 'present-move') wake();
      else if (m.tz === 'present-key') {
        const k = presentKey({ key: m.key, shift: m.shift });
        if (k) actRef.current(k);
      } else if (m.tz === 'goto') {
        wake();
        go(follow(S.current.state, m.to, ids, hasPage));
      }
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [frames]);

  const extra = state.extra ? frameOf(state.extra.id) : null;
  // Loaded: the current slide, the one shown before and the direct neighbours.
  const slides: Array<{ f: PresentFrame; pos: 'before' | 'current' | 'after' }> = [];
  frames.forEach((f, i) => {
    const current = !extra && i === state.index;
    const near = Math.abs(i - state.index) <= 1 || i === shown;
    if (!current && !near) return;
    slides.push({ f, pos: current ? 'current' : i < state.index || (extra && i === state.index) ? 'before' : 'after' });
  });
  if (extra) slides.push({ f: extra, pos: 'current' });

  return createPortal(
    <div
      ref={stageRef}
      className="pl-present"
      role="dialog"
      aria-label="Presenting"
      data-testid="presentation"
      data-controls={controls ? 'on' : 'off'}
      tabIndex={-1}
      onPointerMove={(e) => {
        e.stopPropagation();
        wake();
      }}
      onPointerDown={(e) => e.stopPropagation()}
      data-ui
      {...STOP_BOARD_EVENTS}
    >
      {slides.map(({ f, pos }) => {
        const scale = slideScale(win, f);
        return (
          <div key={f.id} className="pl-slide" data-slide={pos} data-slide-id={f.id}>
            <div className="pl-slide-box" style={{ width: f.w * scale, height: f.h * scale }}>
              <iframe
                ref={(el) => {
                  if (el) frameRefs.current.set(f.id, el);
                  else frameRefs.current.delete(f.id);
                }}
                title={f.title}
                sandbox="allow-scripts allow-forms"
                srcDoc={presentPage(f.html, new URL(f.base, location.href).href)}
                tabIndex={pos === 'current' ? 0 : -1}
                style={{ width: f.w, height: f.h, transform: `scale(${scale})` }}
              />
            </div>
          </div>
        );
      })}
      <div className="pl-controls" aria-hidden={!controls}>
        <span className="pl-counter" data-testid="present-counter">
          {counter(state, frames.length)}
        </span>
        <button type="button" className="pl-exit" data-testid="present-exit" disabled={!controls} onClick={() => act('exit')}>
          Exit <kbd>Esc</kbd>
        </button>
      </div>
    </div>,
    document.body,
  );
}
