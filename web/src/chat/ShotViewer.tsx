// The picture viewer of the chat: a reply picture or a node's still fitted over the composer; on a
// node's still the person can draw marks and add a note, saved to the node as an SVG.

import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { createPortal } from 'react-dom';
import type { ChatPicture, ChatStills } from './ChatList';
import { fitPicture, makeStroke, markupPoint, markupSvg, MARKUP_COLOUR, type Pt, type Stroke } from './markup';

export function ShotViewer({ picture, stills, onClose }: { picture: ChatPicture; stills?: ChatStills | undefined; onClose(): void }) {
  const canMark = !!picture.node && !!stills?.onAnnotate;
  const [natural, setNatural] = useState<{ w: number; h: number } | null>(picture.w && picture.h ? { w: picture.w, h: picture.h } : null);
  const [stage, setStage] = useState(() => ({ w: window.innerWidth * 0.86, h: window.innerHeight * 0.7 }));
  const [strokes, setStrokes] = useState<Stroke[]>([]);
  const [drawingPts, setDrawingPts] = useState<Pt[] | null>(null);
  const [note, setNote] = useState('');
  const [saved, setSaved] = useState(false);
  const surface = useRef<SVGSVGElement>(null);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      e.preventDefault();
      onClose();
    };
    const onResize = () => setStage({ w: window.innerWidth * 0.86, h: window.innerHeight * 0.7 });
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', onResize);
    };
  }, [onClose]);

  const fit = natural ? fitPicture(natural, stage) : null;
  const toPicture = (e: PointerEvent): Pt => {
    const r = surface.current!.getBoundingClientRect();
    const scale = fit?.scale || 1;
    return { x: (e.clientX - r.left) / scale, y: (e.clientY - r.top) / scale };
  };
  const save = () => {
    if (!natural || !picture.node || !stills?.onAnnotate) return;
    stills.onAnnotate(picture.node, markupSvg(strokes, natural, note), note, markupPoint(strokes, natural));
    setSaved(true);
  };

  return createPortal(
    <div className="ch-viewer" data-ui="" role="dialog" aria-label={picture.name} onPointerDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="ch-viewer-stage" style={fit ? { width: fit.w, height: fit.h } : undefined}>
        <img
          src={picture.src}
          alt={picture.name}
          draggable={false}
          style={fit ? { width: fit.w, height: fit.h } : { maxWidth: stage.w, maxHeight: stage.h }}
          onLoad={(e) => !natural && setNatural({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight })}
        />
        {canMark && fit && natural ? (
          <svg
            ref={surface}
            className="ch-viewer-marks"
            data-testid="shot-marks"
            viewBox={`0 0 ${natural.w} ${natural.h}`}
            width={fit.w}
            height={fit.h}
            onPointerDown={(e) => {
              e.currentTarget.setPointerCapture?.(e.pointerId);
              setDrawingPts([toPicture(e)]);
            }}
            onPointerMove={(e) => drawingPts && setDrawingPts([...drawingPts, toPicture(e)])}
            onPointerUp={() => {
              const s = drawingPts ? makeStroke(drawingPts, fit.scale) : null;
              setDrawingPts(null);
              if (s) {
                setStrokes((list) => [...list, s]);
                setSaved(false);
              }
            }}
          >
            {[...strokes, ...(drawingPts && drawingPts.length > 1 ? [makeStroke(drawingPts, fit.scale)!] : [])].map((s, i) => (
              <path key={i} d={s.d} fill="none" stroke={MARKUP_COLOUR} strokeWidth={s.width} strokeLinecap="round" strokeLinejoin="round" />
            ))}
          </svg>
        ) : null}
      </div>
      <div className="ch-viewer-bar">
        {canMark ? (
          <>
            <input
              className="ch-viewer-note"
              data-testid="shot-note"
              placeholder="Add a note for the agent"
              aria-label="Add a note for the agent"
              value={note}
              onChange={(e) => {
                setNote(e.target.value);
                setSaved(false);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  if ((strokes.length > 0 || note) && !saved) save();
                }
              }}
            />
            <button type="button" disabled={strokes.length === 0} onClick={() => (setStrokes((l) => l.slice(0, -1)), setSaved(false))}>
              Undo
            </button>
            <button type="button" disabled={strokes.length === 0} onClick={() => (setStrokes([]), setSaved(false))}>
              Clear
            </button>
            <button type="button" data-testid="shot-save" disabled={(strokes.length === 0 && !note) || saved} onClick={save}>
              {saved ? 'Saved to node' : 'Save to node'}
            </button>
            <span className="ch-viewer-hint">Draw to mark it up. The marks and the note go to the node.</span>
          </>
        ) : (
          <span className="ch-viewer-name">{picture.name}</span>
        )}
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </div>,
    document.body,
  );
}
