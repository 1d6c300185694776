import './ContextMenu.css';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { placeMenu, type MenuEntry, type MenuPoint } from './menu';

export interface ContextMenuProps {
  at: MenuPoint;
  items: MenuEntry[];
  onClose: () => void;
  label?: string;
  heading?: string;
  testId?: string;
}

/** A menu at a point; closes on a press outside, Escape, the window losing focus, scrolling and resizing. */
export function ContextMenu({ at, items, onClose, label, heading, testId }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos(placeMenu(at, { w: r.width, h: r.height }, { w: window.innerWidth, h: window.innerHeight }));
  }, [at, items.length]);

  useEffect(() => {
    const outside = (e: Event) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onClose();
      }
    };
    const close = () => onClose();
    // Registered after the press that opened the menu has finished.
    const t = setTimeout(() => {
      window.addEventListener('pointerdown', outside, true);
      window.addEventListener('contextmenu', outside, true);
    }, 0);
    window.addEventListener('keydown', key, true);
    window.addEventListener('blur', close);
    window.addEventListener('scroll', close, true);
    window.addEventListener('resize', close);
    return () => {
      clearTimeout(t);
      window.removeEventListener('pointerdown', outside, true);
      window.removeEventListener('contextmenu', outside, true);
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('blur', close);
      window.removeEventListener('scroll', close, true);
      window.removeEventListener('resize', close);
    };
  }, [onClose]);

  return (
    <div
      ref={ref}
      className="sh-menu"
      role="menu"
      aria-label={label ?? heading}
      data-testid={testId}
      data-ui=""
      style={pos ? { left: pos.left, top: pos.top } : { left: at.x, top: at.y, visibility: 'hidden' }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {heading ? <div className="sh-menu-head">{heading}</div> : null}
      {items.map((item, i) =>
        item === 'sep' ? (
          <div key={`sep-${i}`} className="sh-menu-sep" role="separator" />
        ) : (
          <button
            key={`${item.label}-${i}`}
            type="button"
            role="menuitem"
            className={item.danger ? 'sh-menu-item sh-menu-danger' : 'sh-menu-item'}
            disabled={item.disabled}
            onClick={() => {
              onClose();
              item.run();
            }}
          >
            <span className="sh-menu-label">{item.label}</span>
            {item.keys ? <span className="sh-menu-keys">{item.keys}</span> : null}
          </button>
        ),
      )}
    </div>
  );
}
