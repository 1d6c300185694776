// Interface parts of the node operations: the rename field in a card's header, the toolbar over
// the selected node, and the question asked before a delete that cannot be undone.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Menu } from '../tools/Menu';
import type { MenuEntry } from '../tools/menu';
import type { BoardApi } from '../view/seams';
import { verdictRow } from './stacks';
import { toolbarMenuBelow, toolbarPlace } from './toolbar';

/** The title field over a card's header: Enter or leaving commits, Escape keeps the old title (null). */
export function RenameField({ title, onDone }: { title: string; onDone(text: string | null): void }) {
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const finish = (text: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(text);
  };
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  return (
    <input
      ref={ref}
      className="cv-rename"
      data-ui=""
      data-testid="node-rename"
      aria-label="Node name"
      defaultValue={title}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          finish(e.currentTarget.value);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          finish(null);
        }
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
    />
  );
}

const PNG_SCALES = [1, 2, 3] as const;

/** The toolbar of the single selected node, kept inside the stage and following the card every frame. */
export function NodeToolbar({ api, id }: { api: BoardApi; id: string }) {
  const bar = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<{ at: { x: number; y: number } } | null>(null);
  const [scale, setScale] = useState<number>(1);

  useLayoutEffect(() => {
    let frame = 0;
    const place = () => {
      const el = bar.current;
      const stage = api.stage();
      const card = stage?.querySelector(`[data-node="${CSS.escape(id)}"]`);
      const head = card?.querySelector('.cv-card-head') ?? card;
      if (el && stage && head) {
        const s = stage.getBoundingClientRect();
        const h = head.getBoundingClientRect();
        const b = card!.getBoundingClientRect();
        // The header is hidden at tiny zoom: the toolbar then stands over the card itself.
        const top = h.height > 0 ? h.top : b.top;
        const p = toolbarPlace(
          { x: b.left - s.left, y: top - s.top, w: b.width },
          { w: el.offsetWidth, h: el.offsetHeight },
          { w: s.width, h: s.height },
        );
        el.style.transform = `translate(${Math.round(p.x)}px, ${Math.round(p.y)}px)`;
        el.style.visibility = 'visible';
      }
      frame = requestAnimationFrame(place);
    };
    place();
    return () => cancelAnimationFrame(frame);
  }, [api, id]);

  const doc = api.doc();
  const n = doc.nodes.find((x) => x.meta.id === id);
  if (!n) return null;
  const hasPage = n.srcdoc !== undefined || !!n.src;
  const live = api.runLive();
  const exportItem = (label: string, arg: string, testid: string): MenuEntry => ({
    label,
    testid,
    disabled: !api.can('export'),
    run: () => void api.command('export', arg),
  });
  const items: MenuEntry[] = [
    exportItem(scale > 1 ? `Save as PNG at ${scale}x` : 'Save as PNG', `png${scale}`, 'export-png'),
    exportItem('Save as SVG', 'svg', 'export-svg'),
    exportItem('Save as React', 'react', 'export-react'),
    'sep',
    exportItem('Copy as PNG', scale > 1 ? `copyPng${scale}` : 'copyPng', 'export-copy-png'),
    exportItem('Copy as React', 'copyReact', 'export-copy-react'),
    exportItem('Copy as prompt', 'copyPrompt', 'export-copy-prompt'),
    {
      label: 'PNG size',
      testid: 'export-png-size',
      items: PNG_SCALES.map((k) => ({ label: `${k}x`, checked: k === scale, run: () => setScale(k) })),
    },
  ];

  return (
    <>
    <div ref={bar} className="cv-toolbar" data-ui="" data-testid="node-toolbar" role="toolbar" aria-label={`${n.meta.title} tools`} style={{ visibility: 'hidden' }}>
      {live ? (
        <button type="button" title="Ask the composer about this node (Enter)" onClick={() => api.command('enter')}>
          Ask <kbd>↵</kbd>
        </button>
      ) : null}
      {hasPage ? (
        <>
          <button
            type="button"
            disabled={!api.can('play')}
            title="Use the page: clicks, hovers, animations and scroll (Shift P)"
            onClick={() => api.command('play')}
          >
            Play
          </button>
          <button type="button" disabled={!api.can('devices')} aria-label="Preview on devices" title="Preview on desktop, tablet and phone" onClick={() => api.command('devices')}>
            Devices
          </button>
        </>
      ) : null}
      <button
        type="button"
        aria-label="Copy or save as PNG, SVG, React or prompt"
        title="Copy or save as PNG, SVG, React or prompt"
        data-testid="toolbar-export"
        aria-expanded={menu ? true : undefined}
        onClick={(e) => {
          if (menu) return setMenu(null);
          const r = e.currentTarget.getBoundingClientRect();
          const top = bar.current?.getBoundingClientRect().top ?? r.top;
          setMenu({ at: toolbarMenuBelow(top) ? { x: r.left, y: r.bottom + 6 } : { x: r.left, y: Math.max(8, r.top - 6 - 300) } });
        }}
      >
        Export
      </button>
    </div>
    {/* Outside the moving toolbar: a transformed parent would carry the menu with it. */}
    {menu ? <Menu title="Export" items={items} at={menu.at} onClose={() => setMenu(null)} /> : null}
    </>
  );
}

/** The question before a delete this host cannot undo. */
export function ConfirmDialog({ text, onAnswer }: { text: string; onAnswer(yes: boolean): void }) {
  const yes = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    yes.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        e.preventDefault();
        onAnswer(false);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onAnswer]);
  return (
    <div className="cv-confirm-back" data-ui="" onPointerDown={(e) => e.target === e.currentTarget && onAnswer(false)}>
      <div className="cv-confirm" role="alertdialog" aria-modal="true" aria-label={text} data-testid="confirm-dialog">
        <p>{text}</p>
        <div className="cv-confirm-row">
          <button type="button" onClick={() => onAnswer(false)}>
            Cancel
          </button>
          <button ref={yes} type="button" className="cv-confirm-yes" data-testid="confirm-yes" onClick={() => onAnswer(true)}>
            Delete
          </button>
        </div>
      </div>
    </div>
  );
}

/** Under a wireframe: its note and the verdict row (Approve, Reject; or the verdict with Undo and the stack toggle). */
export function VerdictNote(p: {
  note: string;
  verdict: 'approved' | 'rejected' | undefined;
  stackOpen: boolean;
  onVerdict(v: 'approved' | 'rejected' | null): void;
  onStack(open: boolean): void;
}) {
  return (
    <div className="cv-verdict" data-ui="" data-testid="verdict">
      {p.note ? <p className="cv-verdict-note">{p.note}</p> : null}
      <div className="cv-verdict-row">
        {verdictRow(p.verdict, p.stackOpen).map((label) => {
          if (label === 'Approved') return <span key={label} className="cv-chip cv-chip-ok">{label}</span>;
          if (label === 'Rejected') return <span key={label} className="cv-chip cv-chip-bad">{label}</span>;
          const act =
            label === 'Approve' ? () => p.onVerdict('approved') : label === 'Reject' ? () => p.onVerdict('rejected') : label === 'Undo' ? () => p.onVerdict(null) : () => p.onStack(!p.stackOpen);
          return (
            <button key={label} type="button" className={label === 'Approve' ? 'cv-verdict-yes' : undefined} onClick={act}>
              {label}
            </button>
          );
        })}
      </div>
    </div>
  );
}
