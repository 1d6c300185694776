// The rows of one node's element tree in the Layers section: disclosure, kind icon, label, lock
// and visibility, selection, hover, rename and drag to reorder. The tree logic is in layers.ts;
// this only wires it to events.

import { useEffect, useMemo, useRef, useState, type DragEvent, type ReactNode } from 'react';
import {
  type DropPlace,
  type LayerElement,
  type LayerKind,
  dropPlace,
  expandFor,
  highlight,
  isNoopMove,
  layerKind,
  layerLabel,
  shownRows,
} from './layers';
import './LayerRows.css';

export interface LayerRowsProps {
  node: string;
  tree: LayerElement[];
  depth?: number;
  selected: string[];
  /** Only these elements are shown (a search's kept ids). */
  filter?: ReadonlySet<string> | null;
  query?: string;
  onSelect(node: string, ids: string[]): void;
  onHover(node: string, id: string | null): void;
  onSetAttribute(node: string, ids: string[], name: string, value: string | null, label: string): void;
  onMove(node: string, moved: string, target: string, place: DropPlace): void;
}

const KIND_DRAWINGS: Record<LayerKind, ReactNode> = {
  line: <path d="M3 13L13 3" />,
  vector: <path d="M3 12c2-8 8-8 10 0M3 12h.01M13 12h.01" />,
  image: <><rect x="2.5" y="3.5" width="11" height="9" rx="1" /><path d="M3 11l3-3 3 3 2-2 2.5 2.5" /></>,
  media: <><rect x="2.5" y="3.5" width="11" height="9" rx="1" /><path d="M7 6v4l3-2z" /></>,
  link: <path d="M7 9l2-2M6 7.5L4.5 9a2 2 0 003 3L9 10.5M10 8.5L11.5 7a2 2 0 00-3-3L7 5.5" />,
  button: <rect x="2.5" y="5" width="11" height="6" rx="3" />,
  input: <><rect x="2.5" y="5" width="11" height="6" rx="1" /><path d="M5 7v2" /></>,
  shape: <rect x="3.5" y="3.5" width="9" height="9" rx="1" />,
  text: <path d="M4 4h8M8 4v9" />,
  section: <><rect x="2.5" y="2.5" width="11" height="11" rx="1" /><path d="M2.5 6.5h11" /></>,
  bar: <rect x="2.5" y="6" width="11" height="4" rx="1" />,
  card: <><rect x="3" y="2.5" width="10" height="11" rx="1.5" /><path d="M5 10h6" /></>,
  list: <path d="M6 4.5h7M6 8h7M6 11.5h7M3 4.5h.01M3 8h.01M3 11.5h.01" />,
  row: <path d="M2.5 4.5h4v7h-4zM9.5 4.5h4v7h-4z" />,
  column: <path d="M4.5 2.5h7v4h-7zM4.5 9.5h7v4h-7z" />,
  frame: <path d="M5 2v12M11 2v12M2 5h12M2 11h12" />,
};

function KindGlyph({ kind }: { kind: LayerKind }) {
  return (
    <svg className="tz-layer-kind" viewBox="0 0 16 16" width={14} height={14} aria-hidden="true" data-kind={kind}>
      <g fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinecap="round" strokeLinejoin="round">
        {KIND_DRAWINGS[kind]}
      </g>
    </svg>
  );
}

function Label({ el, query }: { el: LayerElement; query?: string }) {
  const label = layerLabel(el);
  const h = query ? highlight(label, query) : null;
  if (!h) return <span className={`tz-layer-label${el.named ? ' is-named' : ''}`}>{label}</span>;
  return (
    <span className={`tz-layer-label${el.named ? ' is-named' : ''}`}>
      {h.lead}
      {h.before}
      <mark>{h.match}</mark>
      {h.after}
    </span>
  );
}

export function LayerRows(props: LayerRowsProps) {
  const { node, tree, selected, filter, query, depth = 0 } = props;
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set(tree.length === 1 ? [tree[0]!.id] : []));
  const [renaming, setRenaming] = useState<string | null>(null);
  const [drop, setDrop] = useState<{ id: string; place: DropPlace } | null>(null);
  const dragged = useRef<string | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const selectedSet = useMemo(() => new Set(selected), [selected]);
  const selectionKey = selected.join('\n');

  useEffect(() => {
    if (!selected.length) return;
    setExpanded((ex) => expandFor(tree, selected, ex));
    requestAnimationFrame(() => {
      const first = list.current?.querySelector(`[data-layer="${CSS.escape(selected[0]!)}"]`);
      first?.scrollIntoView({ block: 'nearest' });
    });
    // The selection, not the tree, decides what opens.
  }, [selectionKey]);

  const rows = shownRows(tree, expanded, filter, depth);
  const q = query?.trim() ? query : undefined;

  const toggle = (id: string) =>
    setExpanded((ex) => {
      const next = new Set(ex);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  const onDragOver = (e: DragEvent<HTMLDivElement>, id: string) => {
    const moved = dragged.current;
    if (!moved) return;
    e.preventDefault();
    const box = e.currentTarget.getBoundingClientRect();
    const place = dropPlace(e.clientY - box.top, box.height);
    if (drop?.id !== id || drop.place !== place) setDrop({ id, place });
  };

  const onDrop = (e: DragEvent<HTMLDivElement>, id: string) => {
    e.preventDefault();
    const moved = dragged.current;
    const place = drop?.id === id ? drop.place : null;
    dragged.current = null;
    setDrop(null);
    if (moved && place && !isNoopMove(tree, moved, id)) props.onMove(node, moved, id, place);
  };

  return (
    <div className="tz-layer-rows" role="tree" ref={list}>
      {rows.map(({ el, depth: level, dimmed }) => {
        const isSelected = selectedSet.has(el.id);
        const hasChildren = el.children.length > 0;
        const isOpen = expanded.has(el.id);
        const label = layerLabel(el);
        const asPath = q && !label.toLowerCase().includes(q.trim().toLowerCase());
        return (
          <div
            key={el.id}
            role="treeitem"
            aria-level={level + 1}
            aria-selected={isSelected}
            aria-expanded={hasChildren ? isOpen : undefined}
            data-testid="layer-row"
            data-layer={el.id}
            data-drop={drop?.id === el.id ? drop.place : undefined}
            className={`tz-layer-row${isSelected ? ' is-selected' : ''}${dimmed ? ' is-dimmed' : ''}${asPath ? ' is-path' : ''}`}
            style={{ paddingLeft: 8 + 14 * level }}
            draggable={renaming !== el.id}
            onDragStart={(e) => {
              dragged.current = el.id;
              e.dataTransfer.effectAllowed = 'move';
              e.dataTransfer.setData('text/plain', el.id);
            }}
            onDragOver={(e) => onDragOver(e, el.id)}
            onDragLeave={() => setDrop((d) => (d?.id === el.id ? null : d))}
            onDrop={(e) => onDrop(e, el.id)}
            onDragEnd={() => {
              dragged.current = null;
              setDrop(null);
            }}
            onPointerEnter={() => props.onHover(node, el.id)}
            onPointerLeave={() => props.onHover(node, null)}
            onClick={(e) => {
              if (e.shiftKey) {
                const next = isSelected ? selected.filter((s) => s !== el.id) : [...selected, el.id];
                props.onSelect(node, next);
              } else props.onSelect(node, [el.id]);
            }}
            onDoubleClick={() => setRenaming(el.id)}
          >
            {hasChildren ? (
              <button
                type="button"
                className="tz-layer-disclosure"
                aria-label={isOpen ? 'Collapse' : 'Expand'}
                onClick={(e) => {
                  e.stopPropagation();
                  toggle(el.id);
                }}
              >
                <svg viewBox="0 0 16 16" width={10} height={10} aria-hidden="true" style={{ transform: isOpen ? 'rotate(90deg)' : undefined }}>
                  <path d="M6 4l4 4-4 4" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
                </svg>
              </button>
            ) : (
              <span className="tz-layer-disclosure" />
            )}
            <KindGlyph kind={layerKind(el)} />
            {renaming === el.id ? (
              <RenameField
                initial={label}
                onDone={(value) => {
                  setRenaming(null);
                  if (value === null || value === label) return;
                  const trimmed = value.trim();
                  props.onSetAttribute(node, [el.id], 'data-name', trimmed || null, 'Rename');
                }}
              />
            ) : (
              <Label el={el} query={q} />
            )}
            <span className="tz-layer-actions">
              <RowToggle
                on={el.locked}
                label={el.locked ? 'Unlock' : 'Lock'}
                title={el.locked ? 'Unlock' : 'Lock: the canvas will not select it'}
                onToggle={() => props.onSetAttribute(node, [el.id], 'data-tz-locked', el.locked ? null : '', el.locked ? 'Unlock' : 'Lock')}
              >
                <rect x="3.5" y="7.5" width="9" height="6" rx="1" />
                <path d={el.locked ? 'M5.5 7.5V5a2.5 2.5 0 015 0v2.5' : 'M5.5 7.5V5a2.5 2.5 0 014.8-1'} />
              </RowToggle>
              <RowToggle
                on={el.hidden}
                label={el.hidden ? 'Show' : 'Hide'}
                title={el.hidden ? 'Show' : 'Hide'}
                onToggle={() => props.onSetAttribute(node, [el.id], 'hidden', el.hidden ? null : '', el.hidden ? 'Show' : 'Hide')}
              >
                <path d="M1.5 8s2.5-4.5 6.5-4.5S14.5 8 14.5 8 12 12.5 8 12.5 1.5 8 1.5 8z" />
                <circle cx="8" cy="8" r="2" />
                {el.hidden && <path d="M2.5 13.5l11-11" />}
              </RowToggle>
            </span>
          </div>
        );
      })}
    </div>
  );
}

/** A row's lock or visibility button: its drawing, and the attribute change on a click. */
function RowToggle({ on, label, title, onToggle, children }: { on: boolean; label: string; title: string; onToggle(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      className={on ? 'is-on' : ''}
      aria-label={label}
      title={title}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
    >
      <svg viewBox="0 0 16 16" width={12} height={12} aria-hidden="true">
        <g fill="none" stroke="currentColor" strokeWidth="1.3">
          {children}
        </g>
      </svg>
    </button>
  );
}

function RenameField({ initial, onDone }: { initial: string; onDone(value: string | null): void }) {
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => ref.current?.select(), []);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  };
  return (
    <input
      ref={ref}
      className="tz-layer-rename"
      aria-label="Layer name"
      defaultValue={initial}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') finish(e.currentTarget.value);
        else if (e.key === 'Escape') finish(null);
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
    />
  );
}
