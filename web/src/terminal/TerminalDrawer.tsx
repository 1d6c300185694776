import './Terminal.css';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Host } from '../host/types';
import { failureText } from '../host/types';
import { openEmulator, type Emulator } from './emulator';
import { DRAWER_SETTINGS, drawerTheme, drawerTitle, dragHeight, readDrawerHeight, storeDrawerHeight } from './terminal';

export interface DrawerTerminal {
  id: string;
  title: string;
}

export interface TerminalDrawerProps {
  host: Host;
  root: string;
  open: boolean;
  /** Raised by the code view to ask the shown terminal to take focus. */
  focusKey: number;
  /** True when focus enters the drawer, false when it leaves it. */
  onFocus(inside: boolean): void;
  onClose(): void;
}

const isDark = () => document.documentElement.getAttribute('data-theme') === 'dark';
const mod = (e: KeyboardEvent | React.KeyboardEvent) => (e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey;

/** The code view's drawer of the person's own shells, below the code view. */
export function TerminalDrawer(p: TerminalDrawerProps) {
  const [list, setList] = useState<DrawerTerminal[]>([]);
  const [shown, setShown] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [height, setHeight] = useState(readDrawerHeight);
  const opening = useRef(false);
  const listRef = useRef(list);
  listRef.current = list;
  const self = useRef<HTMLDivElement>(null);

  const openTerminal = useCallback(() => {
    if (opening.current) return;
    opening.current = true;
    setError(null);
    const title = drawerTitle(listRef.current.length);
    p.host.terminals
      .open(p.root, { title, by: 'you' })
      .then(
        (info) => {
          const i = info as { id?: unknown; title?: unknown };
          if (typeof i.id !== 'string') throw new Error('The terminal could not be opened.');
          const entry = { id: i.id, title: typeof i.title === 'string' && i.title ? i.title : title };
          setList((l) => {
            const at = l.findIndex((x) => x.id === entry.id);
            return at >= 0 ? l.map((x, k) => (k === at ? entry : x)) : [...l, entry];
          });
          setShown(entry.id);
        },
        (e) => setError(failureText(e)),
      )
      .catch((e) => setError(failureText(e)))
      .finally(() => {
        opening.current = false;
      });
  }, [p.host, p.root]);

  const closeTerminal = useCallback(
    (id: string) => {
      p.host.terminals.kill(p.root, id).catch(() => {});
      const rest = listRef.current.filter((x) => x.id !== id);
      setList(rest);
      setShown((s) => (s === id ? (rest.length ? rest[rest.length - 1]!.id : null) : s));
      if (!rest.length) p.onClose();
    },
    [p],
  );

  useEffect(() => {
    if (p.open && listRef.current.length === 0) openTerminal();
  }, [p.open, openTerminal]);

  if (!p.open) return null;

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (!mod(e)) return;
    const k = e.key.toLowerCase();
    if (k === 'n' || e.code === 'KeyN') {
      e.preventDefault();
      e.stopPropagation();
      openTerminal();
    } else if (k === 'w' || e.code === 'KeyW') {
      e.preventDefault();
      e.stopPropagation();
      if (shown) closeTerminal(shown);
    }
  };

  const onGrip = (e: React.PointerEvent) => {
    e.preventDefault();
    const startY = e.clientY;
    const start = height;
    let last = start;
    const move = (m: PointerEvent) => {
      last = dragHeight(start, startY, m.clientY, window.innerHeight);
      setHeight(last);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      storeDrawerHeight(last);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  return (
    <div
      className="tm-drawer"
      data-testid="terminal-drawer"
      ref={self}
      style={{ height }}
      onKeyDownCapture={onKeyDown}
      onFocus={() => p.onFocus(true)}
      onBlur={(e) => {
        if (!self.current?.contains(e.relatedTarget as Node | null)) p.onFocus(false);
      }}
    >
      <div className="tm-grip" onPointerDown={onGrip} title="Drag to resize" />
      <div className="tm-drawer-head">
        {list.map((t) => (
          <div key={t.id} className="tm-tab" data-testid="terminal-drawer-tab" data-shown={t.id === shown ? '' : undefined}>
            <button type="button" className="tm-tab-name" onClick={() => setShown(t.id)}>
              {t.title}
            </button>
            <button type="button" className="tm-tab-x" aria-label={`Close ${t.title}`} title={`Close ${t.title}`} onClick={() => closeTerminal(t.id)}>
              ×
            </button>
          </div>
        ))}
        <button type="button" className="tm-drawer-new" data-testid="terminal-drawer-new" aria-label="New terminal" title="New terminal" onClick={openTerminal}>
          +
        </button>
        <span className="tm-fill" />
        <button type="button" className="tm-hide" onClick={p.onClose}>
          Hide <kbd>Ctrl+J</kbd>
        </button>
      </div>
      <div className="tm-drawer-body">
        {error ? <p className="tm-error">{error}</p> : null}
        {list.map((t) => (
          <DrawerTerminalView key={t.id} host={p.host} root={p.root} id={t.id} shown={t.id === shown} focusKey={p.focusKey} />
        ))}
      </div>
    </div>
  );
}

/** One of the drawer's terminals; all are kept, only the shown one visible. */
export function DrawerTerminalView(p: { host: Host; root: string; id: string; shown: boolean; focusKey: number }) {
  const box = useRef<HTMLDivElement>(null);
  const emu = useRef<Emulator | null>(null);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const e = openEmulator({
      box: el,
      terminals: p.host.terminals,
      root: p.root,
      id: p.id,
      settings: { ...DRAWER_SETTINGS, theme: drawerTheme(isDark()) },
      minFit: 0,
    });
    emu.current = e;
    const themes = new MutationObserver(() => {
      e.term.options.theme = drawerTheme(isDark());
    });
    themes.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    return () => {
      themes.disconnect();
      emu.current = null;
      e.dispose();
    };
  }, [p.host, p.root, p.id]);

  useEffect(() => {
    if (!p.shown) return;
    const f = requestAnimationFrame(() => {
      emu.current?.fitSoon();
      emu.current?.term.focus();
    });
    return () => cancelAnimationFrame(f);
  }, [p.shown, p.focusKey]);

  return <div className="tm-drawer-shell" data-testid="terminal-drawer-shell" data-id={p.id} ref={box} hidden={!p.shown} />;
}
