import { memo, type ReactNode } from 'react';
import type { Place } from '../../model';
import { TerminalNodeView } from '../../terminal/TerminalNodeView';
import { KindIcon } from '../../ui/kinds';
import type { DocNode } from '../folder';
import type { CardLook } from './seams';
import { nodeSize } from './board';
import { displayKindOf, frameKey, sizeLabel } from './display';

export interface NodeCardProps {
  node: DocNode;
  place: Place;
  /** Position and size while a gesture moves or resizes the card. */
  live?: { x: number; y: number; w?: number; h?: number } | null;
  selected: boolean;
  primary: boolean;
  /** Near enough to the stage to load its page. */
  shown: boolean;
  focused: boolean;
  approved: boolean;
  arriving: boolean;
  /** Who made a card that just arrived: an agent's flashes. */
  spawn?: 'agent' | 'you' | undefined;
  /** No transition while the pointer moves it. */
  gesture: boolean;
  /** The page shown instead of the node's own (comparing a review, playing). */
  pageOverride?: string | undefined;
  /** The frame's sandbox ("allow-scripts" unless given) and a count whose change reloads it. */
  sandbox?: string | undefined;
  plays?: number | undefined;
  /** Agent activity drawn in the header (status pill) and on the edge. */
  pill?: ReactNode;
  edge?: ReactNode;
  /** Stacking level (z-index) and how the card stands apart from its place (direction stacks). */
  level?: number;
  look?: CardLook | null;
  /** What the card shows in place of its page while the node is focused (the in-node editor). */
  focusBody?: ReactNode;
  /** Card furniture added by other parts of the board (handles, pins, toolbars). */
  extra?: ReactNode;
  onFrameLoad?(id: string, frame: HTMLIFrameElement): void;
}

/** One node on the board: a header over its page, which runs in a sandboxed frame. */
export const NodeCard = memo(function NodeCard(p: NodeCardProps) {
  const { node, place } = p;
  const id = node.meta.id;
  const size = nodeSize(node, place);
  const x = p.live?.x ?? place.x;
  const y = p.live?.y ?? place.y;
  const w = p.live?.w ?? size.w;
  const h = p.live?.h ?? size.h;
  const kind = displayKindOf(node.meta, node.srcdoc);
  const label = p.focused ? null : sizeLabel(kind, w, h);
  const page = p.pageOverride ?? node.srcdoc;
  const hasPage = !!node.src || page !== undefined;
  const status = String(node.meta.status ?? '');
  const radius = typeof place.r === 'number' ? place.r : undefined;
  const opacity = typeof place.o === 'number' ? Math.max(0, Math.min(100, place.o)) / 100 : undefined;

  let body: ReactNode;
  if (p.focused && p.focusBody) {
    body = p.focusBody;
  } else if (hasPage && !p.shown && !p.focused) {
    body = (
      <div className="cv-card-placeholder" data-testid="node-placeholder">
        <KindIcon kind={kind} size={28} />
      </div>
    );
  } else if (hasPage && (node.src || page)) {
    // Node pages are written by agents: scripts run, but never with the interface's origin.
    // A node made here a moment ago has no address of its own until the folder is read again: its page shows from memory.
    body =
      p.pageOverride !== undefined || !node.src ? (
        <iframe
          key={`o:${frameKey(page, p.plays)}`}
          className="cv-frame"
          title={node.meta.title}
          sandbox={p.sandbox ?? 'allow-scripts'}
          srcDoc={page}
          tabIndex={p.focused ? 0 : -1}
          data-focused={p.focused ? '' : undefined}
        />
      ) : (
        <iframe
          key={frameKey(page, p.plays)}
          className="cv-frame"
          title={node.meta.title}
          sandbox={p.sandbox ?? 'allow-scripts'}
          src={node.src}
          tabIndex={p.focused ? 0 : -1}
          data-focused={p.focused ? '' : undefined}
          onLoad={(e) => p.onFrameLoad?.(id, e.currentTarget)}
        />
      );
  } else {
    body = node.brief ? <p className="cv-card-brief">{node.brief}</p> : null;
  }

  return (
    <div
      className="cv-card"
      data-node={id}
      data-node-id={id}
      data-kind={node.meta.kind}
      data-shape={kind}
      data-status={status}
      data-locked={place.lock ? '' : undefined}
      data-selected={p.selected ? (p.primary ? 'primary' : 'more') : undefined}
      data-arriving={p.arriving ? (p.spawn ?? '') : undefined}
      data-gesture={p.gesture ? '' : undefined}
      data-stack={p.look?.role}
      data-dim={p.look?.dim ? '' : undefined}
      style={{
        left: x + (p.look?.dx ?? 0),
        top: y + (p.look?.dy ?? 0),
        width: w,
        height: h,
        zIndex: p.level,
        transform: p.look?.scale && p.look.scale !== 1 ? `scale(${p.look.scale})` : undefined,
        opacity: p.look?.opacity !== undefined && p.look.opacity !== 1 ? p.look.opacity : undefined,
      }}
    >
      <div className="cv-card-head">
        <KindIcon kind={kind} size={14} />
        <span className="cv-card-title">{node.meta.title}</span>
        {label ? <span className="cv-card-size">{label}</span> : null}
        <span className="cv-card-state">
          {p.focused ? (
            <span className="cv-card-note">{kind === 'terminal' ? 'Typing. Shift+Esc to leave' : 'Editing. Esc to leave'}</span>
          ) : (
            <>
              {p.pill}
              {p.approved ? <span className="cv-chip cv-chip-ok">Approved</span> : null}
              {!p.approved && status === 'error' ? (
                <span className="cv-chip cv-chip-bad" title="Something went wrong">
                  Failed
                </span>
              ) : null}
            </>
          )}
        </span>
      </div>
      <div className="cv-card-body" style={{ borderRadius: radius, opacity }} data-kind-body={kind}>
        {kind === 'terminal' ? (
          <div className="cv-terminal-slot" data-testid="terminal-slot">
            <TerminalNodeView node={node} focused={p.focused} />
          </div>
        ) : (
          body
        )}
        {kind === 'screen' ? <span className="cv-notch" /> : null}
      </div>
      {p.edge}
      {p.selected ? <div className="cv-card-ring" /> : null}
      {p.selected && node.meta.kind !== 'wireframe' ? <div className="cv-grip" data-grip={id} title="Drag to resize" /> : null}
      {p.extra}
    </div>
  );
});
