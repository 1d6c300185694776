import { memo } from 'react';
import type { Rect } from './camera';
import { groupOutline, routeLink, type LinkLine } from './links';

export interface LinkLayerProps {
  lines: LinkLine[];
  /** Node boxes (world units) by id, as the cards are drawn now. */
  boxes: Map<string, Rect>;
  s: number;
  /** Line keys that just appeared: they grow in. */
  growing: ReadonlySet<string>;
  /** Line key to flow direction for lines whose ends are worked on. */
  flows: Map<string, 1 | -1>;
}

/** Links and lineage between cards, drawn in world units under the cards. */
export const LinkLayer = memo(function LinkLayer({ lines, boxes, s, growing, flows }: LinkLayerProps) {
  return (
    <svg className="cv-links" aria-hidden data-testid="link-layer">
      {lines.map((l) => {
        const a = boxes.get(l.from);
        const b = boxes.get(l.to);
        if (!a || !b) return null;
        const r = routeLink(a, b, s);
        const flow = flows.get(l.key);
        return (
          <g key={l.key} className="cv-link" data-link={l.key} data-kind={l.kind} data-hot={flow ? '' : undefined} data-grow={growing.has(l.key) ? '' : undefined}>
            <path d={r.path} pathLength={1} strokeWidth={1.5 * s} fill="none" />
            <circle cx={r.start.x} cy={r.start.y} r={2.5 * s} />
            <circle className="cv-link-end" cx={r.end.x} cy={r.end.y} r={3 * s} />
            {flow ? (
              <circle className="cv-link-pulse" r={2.5 * s}>
                <animateMotion dur="1.6s" repeatCount="indefinite" path={r.path} keyPoints={flow === 1 ? '0;1' : '1;0'} keyTimes="0;1" calcMode="linear" />
              </circle>
            ) : null}
          </g>
        );
      })}
    </svg>
  );
});

export interface GroupOutlineProps {
  groups: Array<{ id: string; name: string; boxes: Rect[]; active: boolean }>;
  s: number;
}

/** Dashed outlines around groups, each with its name as a button that selects and drags it. */
export const GroupLayer = memo(function GroupLayer({ groups, s }: GroupOutlineProps) {
  return (
    <>
      {groups.map((g) => {
        const o = groupOutline(g.boxes, s);
        if (!o) return null;
        return (
          <div
            key={g.id}
            className="cv-group"
            data-group={g.id}
            data-active={g.active ? '' : undefined}
            style={{ left: o.x, top: o.y, width: o.w, height: o.h, borderRadius: 22 * s, borderWidth: 1.5 * s }}
          >
            <button
              type="button"
              className="cv-group-label"
              data-group-label={g.id}
              aria-label={`Select ${g.name}`}
              style={{ left: 14 * s, top: -10 * s, fontSize: 13 * s, transform: 'translateY(-100%)' }}
            >
              {g.name}
            </button>
          </div>
        );
      })}
    </>
  );
});
