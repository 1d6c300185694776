// Writing a board note: a plain-text field at the note's place, in its type size and width,
// focused with the caret at the end. Escape, Ctrl-Enter or leaving it ends the writing.

import { useLayoutEffect, useRef } from 'react';
import { MARK_PAINT } from './MarksLayer';
import { markColour, markSize, type CanvasMark } from './marks';

export function NoteField({ note, onDone }: { note: CanvasMark; onDone: (text: string) => void }) {
  const field = useRef<HTMLDivElement>(null);
  const done = useRef(false);
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.textContent = note.text ?? '';
    el.focus();
    const range = document.createRange();
    range.selectNodeContents(el);
    range.collapse(false);
    const sel = getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  }, [note.id]);
  const finish = () => {
    if (done.current) return;
    done.current = true;
    onDone((field.current?.innerText ?? '').replace(/[\r\n]+$/, ''));
  };
  return (
    <div
      ref={field}
      className="cv-note cv-note-field"
      data-ui=""
      data-testid="note-field"
      contentEditable="plaintext-only"
      suppressContentEditableWarning
      data-placeholder="Note"
      style={{
        left: note.x,
        top: note.y,
        fontSize: markSize(note),
        color: MARK_PAINT[markColour(note)],
        ...(note.w > 0 ? { width: note.w } : { minWidth: 40, whiteSpace: 'pre' }),
      }}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Escape' || (e.key === 'Enter' && (e.ctrlKey || e.metaKey))) {
          e.preventDefault();
          finish();
        }
      }}
      onBlur={finish}
    />
  );
}
