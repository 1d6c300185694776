// What the in-node editor draws over the entered node's frame: hover and selection boxes, the
// marquee, the snapping display of an element drag (guides, look-ahead lines, measured spaces),
// and the handles of the selected element. Frame pixels throughout; lines and labels are drawn
// at the board's inverse scale (--cv-s) so they keep their size on screen.

import { useLayoutEffect, useRef, useState, useSyncExternalStore, type PointerEvent as ReactPointerEvent } from 'react';
import { onVoiceListening, voiceListening } from '../voice/useVoice';
import { distances } from './measure';
import type { Editor, EditorState, ElementInfo, Rect } from './editor';
import { LABEL, RADIUS_TIP, handleValue, handlesOf, inlineBefore, isClick, type Handle, type HandleKind } from './handles';
import type { Patches } from './edits';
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

interface HandleDrag {
  handle: Handle;
  id: string;
  inline: string;
  x0: number;
  y0: number;
  pointer: number;
  /** The last value shown, and where the pointer is (frame px, for the live label). */
  shown: string;
  at: { x: number; y: number };
  /** Every property previewed so far, to put back when nothing is committed. */
  touched: Patches;
}

const merged = (a: Patches, b: Patches): Patches => {
  const out: Patches = { ...a };
  for (const [id, p] of Object.entries(b)) out[id] = { ...out[id], ...p };
  return out;
};

const LIVE: ReadonlySet<HandleKind> = new Set(['radius', 'size']);

/** The handles of the one selected element: press, drag to preview, release to commit. */
function Handles({ info, editor, scale, bounds }: { info: ElementInfo; editor: Editor; scale: () => number; bounds: { w: number; h: number } }) {
  const [drag, setDrag] = useState<HandleDrag | null>(null);
  const ref = useRef<HandleDrag | null>(null);
  const handles = handlesOf(info);
  const shownKind = drag?.handle.kind;

  const move = (e: ReactPointerEvent, end: boolean) => {
    const d = ref.current;
    if (!d || e.pointerId !== d.pointer) return;
    e.stopPropagation();
    const sx = e.clientX - d.x0;
    const sy = e.clientY - d.y0;
    const k = scale() || 1;
    const v = handleValue(d.handle, d.id, sx / k, sy / k, { shift: e.shiftKey, alt: e.altKey });
    const touched = merged(d.touched, v.patches);
    if (!end) {
      editor.preview(v.patches);
      const next = { ...d, touched, shown: v.shown, at: { x: d.handle.at.x + sx / k, y: d.handle.at.y + sy / k } };
      ref.current = next;
      setDrag(next);
      return;
    }
    ref.current = null;
    setDrag(null);
    if (isClick(sx, sy)) editor.preview(inlineBefore(d.inline, touched));
    else editor.commit(v.patches, LABEL[d.handle.kind]);
  };

  const press = (h: Handle) => (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // Capture is a nicety.
    }
    const start = handleValue(h, info.id, 0, 0, { shift: false, alt: false }).shown;
    const d = { handle: h, id: info.id, inline: info.inline, x0: e.clientX, y0: e.clientY, pointer: e.pointerId, shown: start, at: h.at, touched: {} };
    ref.current = d;
    setDrag(d);
  };

  const cancel = () => {
    const d = ref.current;
    if (!d) return;
    ref.current = null;
    setDrag(null);
    editor.preview(inlineBefore(d.inline, d.touched));
  };

  return (
    <div className="tz-handles" data-dragging={shownKind}>
      {/* While a handle is dragged the frame below must not take the pointer. */}
      {drag ? <div className="tz-shield" /> : null}
      {handles
        .filter((h) => !shownKind || h.kind === shownKind)
        .map((h) => {
          const active = drag?.handle.key === h.key;
          const value = active ? drag.shown : handleValue(h, info.id, 0, 0, { shift: false, alt: false }).shown;
          return (
            <div key={h.key}>
              {h.kind === 'pad' ? <div className="tz-pad-strip" data-active={active ? '' : undefined} style={box(h.strip)} /> : null}
              {h.kind === 'gap' ? <div className="tz-gap-zone" data-active={active ? '' : undefined} style={box(h.zone)} /> : null}
              <div
                className="tz-handle"
                data-ui
                data-kind={h.kind}
                data-key={h.key}
                data-testid="element-handle"
                data-active={active ? '' : undefined}
                data-axis={h.kind === 'gap' ? h.axis : h.kind === 'pad' ? (h.side % 2 ? 'x' : 'y') : undefined}
                title={h.kind === 'radius' ? RADIUS_TIP : LABEL[h.kind]}
                aria-label={LABEL[h.kind]}
                style={{ left: h.at.x, top: h.at.y }}
                onPointerDown={press(h)}
                onPointerMove={(e) => move(e, false)}
                onPointerUp={(e) => move(e, true)}
                onPointerCancel={cancel}
                onLostPointerCapture={() => ref.current && cancel()}
              >
                {(h.kind === 'gap' || h.kind === 'pad') && value !== undefined ? <span className="tz-tag tz-handle-value">{value}</span> : null}
              </div>
            </div>
          );
        })}
      {drag && LIVE.has(drag.handle.kind) ? (
        <span
          className="tz-live"
          data-testid="handle-live"
          // Near the overlay's right or bottom edge the label goes to the other side of the pointer.
          data-flip-x={bounds.w > 0 && drag.at.x > bounds.w - 140 / (scale() || 1) ? '' : undefined}
          data-flip-y={bounds.h > 0 && drag.at.y > bounds.h - 48 / (scale() || 1) ? '' : undefined}
          style={{ left: drag.at.x, top: drag.at.y }}
        >
          {drag.shown}
        </span>
      ) : null}
    </div>
  );
}

const mode = (m: ElementInfo['w']) => (m === 'fill' ? 'Fill ' : m === 'fit' ? 'Fit ' : '');

/** Width × height under the selection; for one element, with its sizing modes. */
function SizeLabel({ infos, height }: { infos: ElementInfo[]; height: number }) {
  const r = unionRect(infos.map((i) => i.rect));
  if (!r) return null;
  const one = infos.length === 1 ? infos[0]! : null;
  const text = `${one ? mode(one.w) : ''}${Math.round(r.w)} × ${one ? mode(one.h) : ''}${Math.round(r.h)}`;
  // Below the box, unless that would leave the overlay: then inside it, at the overlay's bottom.
  const inside = height > 0 && r.y + r.h + 24 > height;
  return (
    <span className="tz-size" data-testid="element-size" data-inside={inside ? '' : undefined} style={{ left: r.x + r.w / 2, top: inside ? Math.min(r.y + r.h, height) : r.y + r.h }}>
      {text}
    </span>
  );
}

function unionRect(rs: Rect[]): Rect | null {
  if (!rs.length) return null;
  const x = Math.min(...rs.map((r) => r.x));
  const y = Math.min(...rs.map((r) => r.y));
  return { x, y, w: Math.max(...rs.map((r) => r.x + r.w)) - x, h: Math.max(...rs.map((r) => r.y + r.h)) - y };
}

/** With Alt held: the distances from the selection to the hovered element, which is outlined. */
function Distances({ sel, hov, scale }: { sel: Rect; hov: Rect; scale: number }) {
  return (
    <div className="tz-measure" data-testid="element-distances">
      <div className="tz-measured" style={box(hov)} />
      {distances(sel, hov).map((d, i) => {
        const style = d.axis === 'x' ? { left: d.from, top: d.at, width: d.to - d.from } : { top: d.from, left: d.at, height: d.to - d.from };
        return (
          <div key={i} className="tz-distance" data-axis={d.axis} data-beside={(d.to - d.from) * scale < 40 ? '' : undefined} data-testid="element-distance" style={style}>
            <span className="tz-tag">{d.value}</span>
          </div>
        );
      })}
    </div>
  );
}

const subscribeListening = (l: () => void) => onVoiceListening(l);

/** Selection, hover, marquee, snapping, handles and the size label drawn over the frame. */
export function EditorMarks({ st, editor, scale }: { st: EditorState; editor: Editor; scale: () => number }) {
  const marks = useRef<HTMLDivElement>(null);
  const [bounds, setBounds] = useState({ w: 0, h: 0 });
  useLayoutEffect(() => {
    const el = marks.current;
    if (!el) return;
    const measure = () => setBounds((b) => (b.w === el.clientWidth && b.h === el.clientHeight ? b : { w: el.clientWidth, h: el.clientHeight }));
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    measure();
    return () => ro.disconnect();
  }, []);
  const selected = st.texting ? [] : (st.frame?.infos ?? []).filter((i) => st.selection.includes(i.id));
  const hover = st.hover.id && st.hover.rect && !st.selection.includes(st.hover.id) ? st.hover.rect : null;
  const many = selected.length > 1;
  const union = many ? unionRect(selected.map((i) => i.rect)) : null;
  const single = selected.length === 1 && !st.snap && !st.marquee ? selected[0]! : null;
  const listening = useSyncExternalStore(subscribeListening, voiceListening);
  const measured = st.alt && !listening && hover && selected.length ? hover : null;
  const selBox = measured ? unionRect(selected.map((i) => i.rect)) : null;
  return (
    <div className="tz-marks" ref={marks} aria-hidden>
      {hover ? <div className="tz-hover" style={box(hover)} /> : null}
      {selected.map((i: ElementInfo) => (
        <div key={i.id} className="tz-selected" data-testid="element-selection" data-el={i.id} data-many={many ? '' : undefined} style={box(i.rect)} />
      ))}
      {union ? <div className="tz-union" style={box(union)} /> : null}
      {st.snap ? <SnapDisplay snap={st.snap} /> : null}
      {single ? <Handles key={single.id} info={single} editor={editor} scale={scale} bounds={bounds} /> : null}
      {selected.length && !st.marquee ? <SizeLabel infos={selected} height={bounds.h} /> : null}
      {measured && selBox ? <Distances sel={selBox} hov={measured} scale={scale()} /> : null}
      {st.marquee ? <div className="tz-marquee" style={box(st.marquee)} /> : null}
    </div>
  );
}
