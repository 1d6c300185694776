import './Menu.css';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { firstEnabled, lastEnabled, step, typeahead, type MenuEntry, type MenuItem, type Typeahead } from './menu';

export interface MenuProps {
  title?: string;
  items: MenuEntry[];
  /** Screen point the menu opens at. */
  at: { x: number; y: number };
  onClose(): void;
}

const SUBMENU_OPEN_MS = 110;

/**
 * A context menu: keyboard navigation, type-ahead and submenus; closes on a press outside. It is
 * drawn in the document's body, outside the board's stacking context, so it shows above every
 * layer on the canvas (the docked composer among them).
 */
export function Menu({ title, items, at, onClose }: MenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState(at);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos({
      x: Math.max(8, Math.min(at.x, window.innerWidth - r.width - 8)),
      y: Math.max(8, Math.min(at.y, window.innerHeight - r.height - 8)),
    });
  }, [at]);

  useEffect(() => {
    const outside = (e: Event) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      onClose();
    };
    const close = () => onClose();
    window.addEventListener('pointerdown', outside, true);
    window.addEventListener('wheel', outside, true);
    window.addEventListener('blur', close);
    window.addEventListener('resize', close);
    return () => {
      window.removeEventListener('pointerdown', outside, true);
      window.removeEventListener('wheel', outside, true);
      window.removeEventListener('blur', close);
      window.removeEventListener('resize', close);
    };
  }, [onClose]);

  return createPortal(
    <div ref={ref} className="cv-menu-root" data-ui style={{ left: pos.x, top: pos.y }} onContextMenu={(e) => e.preventDefault()}>
      <MenuList title={title} items={items} onClose={onClose} depth={0} />
    </div>,
    document.body,
  );
}

function MenuList({ title, items, onClose, depth, onLeave }: { title?: string | undefined; items: MenuEntry[]; onClose(): void; depth: number; onLeave?: () => void }) {
  const [current, setCurrent] = useState(-1);
  const [open, setOpen] = useState<number | null>(null);
  const typed = useRef<Typeahead | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const hoverTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    listRef.current?.focus();
    return () => {
      if (hoverTimer.current) clearTimeout(hoverTimer.current);
    };
  }, []);

  const activate = (i: number) => {
    const e = items[i];
    if (!e || e === 'sep' || e.disabled) return;
    if (e.items) {
      setOpen(i);
      return;
    }
    onClose();
    e.run?.();
  };

  const onKeyDown = (ev: React.KeyboardEvent) => {
    if (open !== null) return;
    ev.stopPropagation();
    const k = ev.key;
    if (k === 'ArrowDown') setCurrent((c) => step(items, c, 1));
    else if (k === 'ArrowUp') setCurrent((c) => step(items, c < 0 ? items.length : c, -1));
    else if (k === 'Home') setCurrent(firstEnabled(items));
    else if (k === 'End') setCurrent(lastEnabled(items));
    else if (k === 'ArrowRight') {
      const e = items[current];
      if (e && e !== 'sep' && e.items && !e.disabled) setOpen(current);
    } else if (k === 'ArrowLeft') {
      if (depth > 0) onLeave?.();
    } else if (k === 'Enter' || (k === ' ' && !typed.current?.text)) activate(current);
    else if (k === 'Escape') {
      if (depth > 0) onLeave?.();
      else onClose();
    } else if (k === 'Tab') {
      /* swallowed */
    } else if (k.length === 1 && /\S/.test(k) && !ev.ctrlKey && !ev.metaKey && !ev.altKey) {
      const r = typeahead(items, current, typed.current, k, performance.now());
      typed.current = r.state;
      setCurrent(r.index);
      return;
    } else return;
    ev.preventDefault();
  };

  return (
    <div ref={listRef} className="cv-menu" role="menu" tabIndex={-1} onKeyDown={onKeyDown} aria-label={title} data-testid={depth === 0 ? 'canvas-menu' : 'canvas-submenu'}>
      {title ? <div className="cv-menu-title">{title}</div> : null}
      {items.map((e, i) =>
        e === 'sep' ? (
          <div key={i} className="cv-menu-sep" role="separator" />
        ) : (
          <Row
            key={i}
            item={e}
            active={current === i}
            onHover={() => {
              setCurrent(i);
              if (hoverTimer.current) clearTimeout(hoverTimer.current);
              const now = open !== null;
              hoverTimer.current = setTimeout(() => setOpen(e.items && !e.disabled ? i : null), now && e.items ? 0 : SUBMENU_OPEN_MS);
            }}
            onClick={() => activate(i)}
          >
            {open === i && e.items ? (
              <div className="cv-submenu">
                <MenuList
                  items={e.items}
                  onClose={onClose}
                  depth={depth + 1}
                  onLeave={() => {
                    setOpen(null);
                    listRef.current?.focus();
                  }}
                />
              </div>
            ) : null}
          </Row>
        ),
      )}
    </div>
  );
}

function Row({ item, active, onHover, onClick, children }: { item: MenuItem; active: boolean; onHover(): void; onClick(): void; children?: React.ReactNode }) {
  return (
    <div
      className="cv-menu-item"
      role="menuitem"
      aria-disabled={item.disabled || undefined}
      aria-haspopup={item.items ? 'menu' : undefined}
      data-testid={item.testid}
      data-active={active ? '' : undefined}
      data-danger={item.danger ? '' : undefined}
      data-agent={item.agent ? '' : undefined}
      onPointerEnter={onHover}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      <span className="cv-menu-label">{item.label}</span>
      {item.hint ? <span className="cv-menu-hint">{item.hint}</span> : null}
      {item.checked ? <span className="cv-menu-tick">✓</span> : null}
      {item.items ? <span className="cv-menu-more">›</span> : null}
      {children}
    </div>
  );
}
