// What the in-node editor draws over the entered node's frame: hover and selection boxes, the
// marquee, the snapping display of an element drag (guides, look-ahead lines, measured spaces),
// and the handles of the selected element. Frame pixels throughout; lines and labels are drawn
// at the board's inverse scale (--cv-s) so they keep their size on screen.

import type { EditorState, ElementInfo, Rect } from './editor';
import type { SnapResult } from './snap';

const box = (r: Rect) => ({ left: r.x, top: r.y, width: r.w, height: r.h });

/** A number as shown on a guide or handle: whole, or with the decimals it has (at most two). */
export const shown = (n: number) => String(Math.round(n * 100) / 100);

function SnapDisplay({ snap }: { snap: SnapResult }) {
  const line = (l: { axis: 'x' | 'y'; at: number; from: number; to: number }) =>
    l.axis === 'x' ? { left: l.at, top: l.from, height: l.to - l.from } : { top: l.at, left: l.from, width: l.to - l.from };
  return (
    <div className="tz-snap" data-testid="snap-display">
      {snap.ahead.map((l, i) => (
        <div key={`a${i}`} className="tz-ahead" data-axis={l.axis} data-testid="snap-ahead" style={line(l)} />
      ))}
      {snap.guides.map((l, i) => (
        <div key={`g${i}`} className="tz-guide" data-axis={l.axis} data-at={shown(l.at)} data-testid="snap-guide" style={line(l)} />
      ))}
      {snap.gaps.map((g, i) => {
        const style = g.axis === 'x' ? { left: g.from, top: g.at, width: g.to - g.from } : { top: g.from, left: g.at, height: g.to - g.from };
        return (
          <div key={`s${i}`} className="tz-gap" data-axis={g.axis} data-equal={g.equal ? '' : undefined} data-testid="snap-gap" style={style}>
            <span className="tz-tag">{shown(Math.round(g.value))}</span>
          </div>
        );
      })}
    </div>
  );
}

/** Selection, hover, marquee and snapping drawn over the frame. */
export function EditorMarks({ st }: { st: EditorState }) {
  const selected = st.texting ? [] : (st.frame?.infos ?? []).filter((i) => st.selection.includes(i.id));
  const hover = st.hover.id && st.hover.rect && !st.selection.includes(st.hover.id) ? st.hover.rect : null;
  return (
    <div className="tz-marks" aria-hidden>
      {hover ? <div className="tz-hover" style={box(hover)} /> : null}
      {selected.map((i: ElementInfo) => (
        <div key={i.id} className="tz-selected" data-testid="element-selection" data-el={i.id} style={box(i.rect)} />
      ))}
      {st.marquee ? <div className="tz-marquee" style={box(st.marquee)} /> : null}
      {st.snap ? <SnapDisplay snap={st.snap} /> : null}
    </div>
  );
}
