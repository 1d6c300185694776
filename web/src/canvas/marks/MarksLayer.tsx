// Draws the board marks of the current page in world units, above the nodes. The parent lays
// this layer inside its camera transform; notes are text blocks, the rest one SVG.

import type { CSSProperties } from 'react';
import { inkOutline } from '../shapes/ink';
import { grips, markBounds, markColour, markSize, scribblePoints, type CanvasMark, type MarkColour } from './marks';
import './marks.css';

export const MARK_PAINT: Record<MarkColour, string> = {
  ink: 'var(--c-ink)',
  mark: 'var(--mark)',
  blue: '#3b82f6',
  green: '#22a55b',
  fire: 'var(--fire)',
};

/** The arrow head: two strokes from the head at ±0.45 radians off the shaft. */
export function arrowHead(m: CanvasMark): string {
  const hx = m.x + m.w;
  const hy = m.y + m.h;
  const len = Math.hypot(m.w, m.h);
  const l = Math.min(6 + 4 * markSize(m), len / 2);
  const back = Math.atan2(-m.h, -m.w);
  const end = (a: number) => `${hx + Math.cos(a) * l} ${hy + Math.sin(a) * l}`;
  return `M${end(back + 0.45)}L${hx} ${hy}L${end(back - 0.45)}`;
}

function MarkShape({ m, selected }: { m: CanvasMark; selected: boolean }) {
  const paint = MARK_PAINT[markColour(m)];
  const size = markSize(m);
  const b = markBounds(m);
  const stroke = { stroke: paint, strokeWidth: size, fill: m.fill ? paint : 'none', strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };
  let shape;
  switch (m.kind) {
    case 'rect': {
      const r = Math.min(6, b.w / 4, b.h / 4);
      shape = <rect x={b.x} y={b.y} width={b.w} height={b.h} rx={r} ry={r} {...stroke} />;
      break;
    }
    case 'ellipse':
      shape = <ellipse cx={b.x + b.w / 2} cy={b.y + b.h / 2} rx={b.w / 2} ry={b.h / 2} {...stroke} />;
      break;
    case 'line':
      shape = <line x1={m.x} y1={m.y} x2={m.x + m.w} y2={m.y + m.h} {...stroke} />;
      break;
    case 'arrow':
      shape = (
        <>
          <line x1={m.x} y1={m.y} x2={m.x + m.w} y2={m.y + m.h} {...stroke} />
          <path d={arrowHead(m)} {...stroke} fill="none" />
        </>
      );
      break;
    case 'draw':
      shape = <path d={inkOutline(scribblePoints(m), 1.35 * size, m.id.length)} fill={paint} />;
      break;
    default:
      return null;
  }
  return (
    <g className="cv-mark" data-mark={m.id} data-kind={m.kind}>
      {shape}
      {selected && m.kind !== 'line' && m.kind !== 'arrow' && <rect className="cv-mark-bounds" x={b.x} y={b.y} width={b.w} height={b.h} />}
    </g>
  );
}

export interface MarksLayerProps {
  marks: CanvasMark[];
  selected?: ReadonlySet<string>;
  /** The inverse scale of the zoom, for grips that keep their screen size. */
  inv?: number;
  /** A note being written: not drawn here (the writing field stands in its place). */
  editing?: string | null;
  draft?: CanvasMark | null;
}

export function MarksLayer({ marks, selected = new Set(), inv = 1, editing = null, draft = null }: MarksLayerProps) {
  const all = draft ? [...marks, draft] : marks;
  const single = selected.size === 1 ? marks.find((m) => selected.has(m.id)) : undefined;
  const g = 8 * inv;
  return (
    <div className="cv-marks" data-testid="board-marks">
      <svg className="cv-marks-svg" aria-hidden="true">
        {all.map((m) => (
          <MarkShape key={m.id} m={m} selected={selected.has(m.id)} />
        ))}
        {single &&
          grips(single).map(({ grip, at }) => (
            <rect key={grip} className="cv-mark-grip" data-grip={grip} x={at.x - g / 2} y={at.y - g / 2} width={g} height={g} strokeWidth={1.5 * inv} />
          ))}
      </svg>
      {all
        .filter((m) => m.kind === 'text' && m.id !== editing)
        .map((m) => {
          const style: CSSProperties = {
            left: m.x,
            top: m.y,
            fontSize: markSize(m),
            color: MARK_PAINT[markColour(m)],
            ...(m.w > 0 ? { width: m.w } : { whiteSpace: 'pre' }),
          };
          return (
            <div
              key={m.id}
              className={'cv-note' + (selected.has(m.id) ? ' cv-note-on' : '') + (m.text ? '' : ' cv-note-empty')}
              data-mark={m.id}
              data-kind="text"
              style={style}
            >
              {m.text || 'Note'}
            </div>
          );
        })}
    </div>
  );
}
