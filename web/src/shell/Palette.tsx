import './Palette.css';
import { useEffect, useMemo, useRef, useState } from 'react';
import { rankItems, type PaletteItem } from './palette';

export interface PaletteProps {
  items: PaletteItem[];
  onClose: () => void;
  placeholder?: string;
}

/** The command palette: a field over a ranked list; Enter closes it and then runs the chosen item. */
export function Palette({ items, onClose, placeholder = 'Type a command, a thread or an agent' }: PaletteProps) {
  const [query, setQuery] = useState('');
  const [sel, setSel] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);
  const shown = useMemo(() => rankItems(query, items), [query, items]);
  const searching = query.replace(/\s+/g, '') !== '';

  useEffect(() => setSel(0), [query]);
  useEffect(() => {
    listRef.current?.querySelector(`[data-index="${sel}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [sel, shown]);

  const run = (item: PaletteItem | undefined) => {
    if (!item) return;
    onClose();
    item.run();
  };

  const onKey = (e: React.KeyboardEvent) => {
    const down = e.key === 'ArrowDown' || (e.ctrlKey && e.key.toLowerCase() === 'n');
    const up = e.key === 'ArrowUp' || (e.ctrlKey && e.key.toLowerCase() === 'p');
    if (down || up) {
      e.preventDefault();
      e.stopPropagation();
      setSel((s) => Math.max(0, Math.min(shown.length - 1, s + (down ? 1 : -1))));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      run(shown[sel]);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    }
  };

  return (
    <div className="sh-palette-back" data-ui="" onPointerDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="sh-palette" role="dialog" aria-label="Command palette" data-testid="palette">
        <input
          autoFocus
          className="sh-palette-field"
          placeholder={placeholder}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onKey}
          aria-label={placeholder}
        />
        <div className="sh-palette-list" ref={listRef} role="listbox">
          {shown.length === 0 ? <div className="sh-palette-none">Nothing matches “{query}”</div> : null}
          {shown.map((item, i) => {
            const heading = !searching && (i === 0 || shown[i - 1]!.group !== item.group);
            return (
              <div key={item.id}>
                {heading ? <div className="sh-palette-group">{item.group}</div> : null}
                <div
                  role="option"
                  aria-selected={i === sel}
                  data-index={i}
                  className="sh-palette-item"
                  onPointerMove={() => setSel(i)}
                  onClick={() => run(item)}
                >
                  <span className="sh-palette-title">{item.title}</span>
                  {item.hint ? <span className="sh-palette-hint">{item.hint}</span> : null}
                  {item.keys ? <span className="sh-palette-keys">{item.keys}</span> : null}
                </div>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
