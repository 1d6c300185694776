// Comment pins on a card and the bubble that writes or reads a comment. Both stand inside the
// card (world units, drawn at the inverse scale) and carry data-ui, so presses on them never
// start a board gesture.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { NodeComment } from '../../model';
import { addInkDot } from '../shapes/inkDot';
import type { DocNode } from '../folder';
import { bubbleSide, pinLabel, stateText } from './comments';
import type { OpenBubble } from './extension';

function InkDot({ id, hot, size = 20 }: { id: string; hot: boolean; size?: number }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => (ref.current ? addInkDot(ref.current, id, hot) : undefined), [id, hot]);
  const px = Math.round(size * Math.min(2, window.devicePixelRatio || 1));
  return <canvas ref={ref} className="cv-ink-dot" width={px} height={px} aria-hidden />;
}

export function CommentPins({ comments, open, onPin }: { comments: NodeComment[]; open: string | null; onPin(id: string): void }) {
  if (!comments.length) return null;
  return (
    <div className="cv-pins">
      {comments.map((c, i) => (
        <button
          key={c.id}
          type="button"
          data-ui=""
          className="cv-pin"
          data-testid="comment-pin"
          data-state={c.state}
          data-open={open === c.id ? '' : undefined}
          aria-label={pinLabel(c, i, comments.length)}
          title={pinLabel(c, i, comments.length)}
          style={{ left: `${Math.min(1, Math.max(0, c.x)) * 100}%`, top: `${Math.min(1, Math.max(0, c.y)) * 100}%` }}
          onClick={() => onPin(c.id)}
        >
          <InkDot id={c.id} hot={c.state === 'working'} />
        </button>
      ))}
    </div>
  );
}

export interface CommentBubbleProps {
  node: DocNode;
  bubble: OpenBubble;
  onPin(text: string): void;
  onDiscard(): void;
  onClose(): void;
  onState(state: 'open' | 'resolved'): void;
}

export function CommentBubble({ node, bubble, onPin, onDiscard, onClose, onState }: CommentBubbleProps) {
  const c = node.comments.find((k) => k.id === bubble.comment);
  const [text, setText] = useState(bubble.typed);
  const [up, setUp] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const box = useRef<HTMLDivElement>(null);

  // Keys typed on the board before the field took the focus join the text.
  useEffect(() => {
    if (bubble.fresh) setText(bubble.typed);
  }, [bubble.typed, bubble.fresh]);
  useEffect(() => {
    if (!bubble.fresh) return;
    const t = setTimeout(() => {
      const f = field.current;
      if (!f) return;
      f.focus();
      f.setSelectionRange(f.value.length, f.value.length);
    }, 40);
    return () => clearTimeout(t);
  }, [bubble.fresh]);
  useLayoutEffect(() => {
    const r = box.current?.getBoundingClientRect();
    if (r && r.bottom > window.innerHeight - 96) setUp(true);
  }, []);

  if (!c) return null;
  const side = bubbleSide(c.x);
  const style = {
    left: `${Math.min(1, Math.max(0, c.x)) * 100}%`,
    top: `${Math.min(1, Math.max(0, c.y)) * 100}%`,
  };
  if (bubble.fresh) {
    const pin = () => {
      if (text.trim()) onPin(text.trim());
    };
    return (
      <div ref={box} className="cv-bubble" data-ui="" data-testid="comment-bubble" data-side={side} data-up={up ? '' : undefined} style={style}>
        <div className="cv-bubble-head">
          <InkDot id={c.id} hot={false} size={14} />
          <span>New comment</span>
        </div>
        <textarea
          ref={field}
          rows={2}
          value={text}
          placeholder="What should change here?"
          aria-label="Comment"
          data-testid="comment-field"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              pin();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              onDiscard();
            }
          }}
        />
        <div className="cv-bubble-foot">
          <span className="cv-bubble-hint">Enter to pin</span>
          <button type="button" className="cv-bubble-go" disabled={!text.trim()} onClick={pin}>
            Pin comment
          </button>
        </div>
      </div>
    );
  }
  return (
    <div ref={box} className="cv-bubble" data-ui="" data-testid="comment-bubble" data-side={side} data-up={up ? '' : undefined} style={style}>
      <div className="cv-bubble-head">
        <InkDot id={c.id} hot={c.state === 'working'} size={14} />
        <span className="cv-bubble-author">{c.author}</span>
        <span className="cv-bubble-state">{stateText(c.state)}</span>
        <button type="button" className="cv-bubble-x" aria-label="Close comment" onClick={onClose}>
          ×
        </button>
      </div>
      <p className="cv-bubble-text">{c.text}</p>
      <div className="cv-bubble-foot">
        <button type="button" className="cv-bubble-go" onClick={() => onState(c.state === 'resolved' ? 'open' : 'resolved')}>
          {c.state === 'resolved' ? 'Reopen' : 'Resolve'}
        </button>
      </div>
    </div>
  );
}
