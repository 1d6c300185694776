import './play.css';
import { useEffect, useRef, useState } from 'react';
import type { BoardApi } from '../canvas/view/seams';
import { Menu } from '../canvas/tools/Menu';
import type { MenuEntry } from '../canvas/tools/menu';
import { runExport } from '../exports/extension';

export interface NodeToolbarProps {
  api: BoardApi;
  id: string;
  hasPage: boolean;
  playing: boolean;
  onPlay(): void;
  onDevices(): void;
}

const SPARE = 10;

/** The bar above a single selected node: ask, play or stop, devices, and the exports. */
export function NodeToolbar({ api, id, hasPage, playing, onPlay, onDevices }: NodeToolbarProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const [scale, setScale] = useState(1);

  // Kept above the node and inside the stage, every animation frame.
  useEffect(() => {
    let frame = 0;
    const place = () => {
      frame = requestAnimationFrame(place);
      const bar = ref.current;
      const card = document.querySelector(`[data-node="${CSS.escape(id)}"]`);
      const stage = bar?.closest('[data-testid="canvas-stage"]');
      if (!bar || !card || !stage) return;
      const body = card.getBoundingClientRect();
      const head = card.querySelector('.cv-card-head')?.getBoundingClientRect();
      const c = head && head.height > 0 && head.top < body.top ? { left: body.left, width: body.width, top: head.top } : body;
      const s = stage.getBoundingClientRect();
      const b = bar.getBoundingClientRect();
      const x = Math.max(SPARE, Math.min(c.left - s.left + c.width / 2 - b.width / 2, s.width - b.width - SPARE));
      const y = Math.max(SPARE, Math.min(c.top - s.top - b.height - 12, s.height - b.height - SPARE));
      bar.style.transform = `translate(${Math.round(x)}px, ${Math.round(y)}px)`;
    };
    place();
    return () => cancelAnimationFrame(frame);
  }, [id]);

  const openMenu = () => {
    const r = ref.current!.getBoundingClientRect();
    setMenuAt(r.top < 380 ? { x: r.left, y: r.bottom + 6 } : { x: r.left, y: r.top - 6 - 320 });
  };
  const exp = (arg: string) => () => runExport(api, arg);
  const at = scale > 1 ? ` at ${scale}x` : '';
  const items: MenuEntry[] = [
    { label: `Save as PNG${at}`, run: exp(`png${scale}`) },
    { label: 'Save as SVG', run: exp('svg') },
    { label: 'Save as React', run: exp('react') },
    'sep',
    { label: 'Copy as PNG', run: exp(`copyPng${scale}`) },
    { label: 'Copy as React', run: exp('copyReact') },
    { label: 'Copy as prompt', run: exp('copyPrompt') },
    {
      label: 'PNG size',
      items: [1, 2, 3].map((n) => ({ label: `${n}x`, checked: n === scale, run: () => setScale(n) })),
    },
  ];

  return (
    <>
      <div ref={ref} className="pl-toolbar" data-ui data-testid="node-toolbar" role="toolbar" aria-label="Node">
        <button
          type="button"
          data-testid="toolbar-ask"
          title="Ask the agent about this node (Enter)"
          onClick={() => api.toComposer({ kind: 'aim', node: id, focus: true })}
        >
          Ask
        </button>
        {hasPage ? (
          <>
            <button
              type="button"
              data-testid="toolbar-play"
              title={playing ? 'Back to editing (Shift P)' : 'Use the page: clicks, hovers, animations and scroll (Shift P)'}
              onClick={onPlay}
            >
              {playing ? 'Stop' : 'Play'}
            </button>
            <button type="button" data-testid="toolbar-devices" aria-label="Preview on devices" title="Preview on desktop, tablet and phone" onClick={onDevices}>
              Devices
            </button>
          </>
        ) : null}
        <button
          type="button"
          data-testid="toolbar-export"
          aria-label="Copy or save as PNG, SVG, React or prompt"
          title="Copy or save as PNG, SVG, React or prompt"
          onClick={() => (menuAt ? setMenuAt(null) : openMenu())}
        >
          Export
        </button>
      </div>
      {menuAt ? <Menu title="Export" items={items} at={menuAt} onClose={() => setMenuAt(null)} /> : null}
    </>
  );
}
