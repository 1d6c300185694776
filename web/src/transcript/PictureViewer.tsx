// A picture or diagram over the whole page, where the person can pin notes on a picture.

import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { useActions } from './context';

export interface Picture {
  src: string;
  alt?: string;
  caption?: string;
  node?: string;
}

interface Pin {
  x: number;
  y: number;
  text: string;
}

export function PictureViewer({ picture, svg, onClose }: { picture?: Picture; svg?: string; onClose(): void }) {
  const actions = useActions();
  const [card, setCard] = useState<{ x: number; y: number } | null>(null);
  const [note, setNote] = useState('');
  const [pins, setPins] = useState<Pin[]>([]);
  const closeRef = useRef<HTMLButtonElement>(null);
  const canNote = picture !== undefined && actions.annotate !== undefined;
  const where = picture?.node ?? 'this image';

  useEffect(() => {
    closeRef.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      if (card) setCard(null);
      else onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [card, onClose]);

  const place = (e: MouseEvent<HTMLImageElement>) => {
    if (!canNote) return;
    const r = e.currentTarget.getBoundingClientRect();
    setCard({ x: (e.clientX - r.left) / r.width, y: (e.clientY - r.top) / r.height });
    setNote('');
  };
  const add = () => {
    const text = note.trim();
    if (!card || !picture || text === '') return;
    actions.annotate?.({ nodeId: picture.node ?? null, src: picture.src, x: card.x, y: card.y, text });
    setPins([...pins, { ...card, text }]);
    setCard(null);
  };

  return createPortal(
    <div className="tx-viewer" role="dialog" aria-modal="true" aria-label={picture?.caption ?? picture?.alt ?? 'Diagram'} onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="tx-viewer-frame">
        <div className="tx-viewer-bar">
          <span>
            {picture && canNote
              ? pins.length > 0
                ? `${pins.length} ${pins.length === 1 ? 'note' : 'notes'} on ${where}`
                : 'Click anywhere to leave a note'
              : (picture?.caption ?? picture?.alt ?? '')}
          </span>
          <button ref={closeRef} type="button" className="tx-viewer-close" onClick={onClose}>
            Close
          </button>
        </div>
        <div className="tx-viewer-stage">
          {svg !== undefined ? (
            <div className="tx-viewer-svg" dangerouslySetInnerHTML={{ __html: svg }} />
          ) : picture ? (
            <div className="tx-viewer-pic">
              <img src={picture.src} alt={picture.alt ?? ''} onClick={place} draggable={false} />
              {pins.map((p, i) => (
                <span key={i} className="tx-viewer-pin" style={{ left: `${p.x * 100}%`, top: `${p.y * 100}%` }} title={p.text}>
                  {i + 1}
                </span>
              ))}
              {card ? (
                <form
                  className="tx-viewer-note"
                  style={{ left: `${card.x * 100}%`, top: `${card.y * 100}%` }}
                  onSubmit={(e) => {
                    e.preventDefault();
                    add();
                  }}
                >
                  <textarea
                    autoFocus
                    aria-label="Note for this spot"
                    placeholder="Note for this spot"
                    value={note}
                    onChange={(e) => setNote(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter' && !e.shiftKey) {
                        e.preventDefault();
                        add();
                      }
                    }}
                  />
                  <button type="submit">{picture.node ? `Add to ${picture.node}` : 'Add note'}</button>
                </form>
              ) : null}
            </div>
          ) : null}
        </div>
        {picture?.caption || picture?.alt ? <div className="tx-viewer-caption">{picture.caption ?? picture.alt}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
