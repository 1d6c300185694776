import { describe, expect, it } from 'vitest';
import type { CanvasDoc, DocNode } from '../folder';
import { GripDrag, MarkDraw, MarkMove, Scribble, marksInMarquee } from './gestures';
import { marksOf, DRAG_TO_DRAW } from './marks';

const node = (id: string): DocNode => ({
  meta: { id, title: id.toUpperCase(), kind: 'page', w: 100, h: 100, entry: 'index.html', status: 'ready', by: 'you', updatedAt: 't' },
  comments: [],
  annotations: null,
  url: '',
  src: '',
});
const board = (): CanvasDoc => ({
  layout: { version: 1, pages: [{ id: 'p1', name: 'Page 1' }], place: { a: { page: 'p1', x: 0, y: 0 } }, links: [] },
  nodes: [node('a')],
  session: null,
});
// Zoom 0.5: a world unit is half a screen pixel.
const at = (x: number, y: number) => ({ world: { x, y }, screen: { x: x / 2, y: y / 2 } });

describe('mark gestures', () => {
  it('a ring counts as a drag after 4 screen pixels and rings node A on release', () => {
    const d = new MarkDraw('ellipse', 'p1', { x: -20, y: -20 }, { x: -10, y: -10 }, 2);
    const p = at(-15, -15);
    expect(d.move(p.world, p.screen, false)).toBeNull();
    const q = at(130, 120);
    expect(d.move(q.world, q.screen, false)).toMatchObject({ id: 'draft', kind: 'ellipse', x: -20, y: -20, w: 150, h: 140 });
    const out = d.end(board(), 1000);
    expect('doc' in out && marksOf(out.doc!.layout)[0]).toMatchObject({ kind: 'ellipse', targets: ['a'], size: 4 });
    expect('label' in out && out.label).toBe('Add ring');
  });
  it('a line that was only clicked is refused; a note opens as a draft', () => {
    const line = new MarkDraw('line', 'p1', { x: 0, y: 0 }, { x: 0, y: 0 }, 1);
    expect(line.end(board(), 1)).toEqual({ toast: DRAG_TO_DRAW });
    const note = new MarkDraw('text', 'p1', { x: 5, y: 6 }, { x: 5, y: 6 }, 1);
    const out = note.end(board(), 1);
    expect('note' in out && out.note).toMatchObject({ kind: 'text', x: 5, y: 6, w: 0, h: 0, text: '', size: 18 });
  });
  it('a scribble takes points 2 screen pixels apart', () => {
    const s = new Scribble('p1', { x: 0, y: 0 }, 0.5, 1);
    expect([s.move({ x: 3, y: 0 }), s.move({ x: 4, y: 0 }), s.move({ x: 8, y: 0 })]).toEqual([false, true, true]);
    const out = s.end(board(), 1);
    expect(marksOf(out.doc!.layout)[0]).toMatchObject({ kind: 'draw', pts: [0, 0, 4, 0, 8, 0] });
    expect(new Scribble('p1', { x: 0, y: 0 }, 1, 1).end(board(), 1)).toEqual({});
  });
  it('moving marks counts after 3 screen pixels; a grip reshapes', () => {
    const made = new MarkDraw('rect', 'p1', { x: 200, y: 200 }, { x: 200, y: 200 }, 1);
    made.move({ x: 260, y: 240 }, { x: 260, y: 240 }, false);
    const doc = (made.end(board(), 7) as { doc: CanvasDoc }).doc;
    const id = marksOf(doc.layout)[0]!.id;
    const small = new MarkMove([id], { x: 210, y: 210 }, { x: 210, y: 210 });
    expect(small.move({ x: 212, y: 211 }, { x: 212, y: 211 })).toEqual({ x: 0, y: 0 });
    expect(small.end(doc)).toEqual({});
    const m = new MarkMove([id], { x: 210, y: 210 }, { x: 210, y: 210 });
    expect(m.move({ x: 220.5, y: 215 }, { x: 220, y: 215 })).toEqual({ x: 10.5, y: 5 });
    const moved = m.end(doc);
    expect(moved.label).toBe('Move mark');
    expect(marksOf(moved.doc!.layout)[0]).toMatchObject({ x: 210.5, y: 205 });
    const grip = new GripDrag(marksOf(doc.layout)[0]!, 'se');
    expect(grip.move({ x: 300, y: 300 }, true)).toMatchObject({ x: 200, y: 200, w: 100, h: 100 });
    expect(grip.end(doc).label).toBe('Resize mark');
    expect(marksInMarquee(doc, 'p1', { x: 250, y: 230, w: 100, h: 100 })).toEqual([id]);
    expect(marksInMarquee(doc, 'p1', { x: 300, y: 300, w: 10, h: 10 })).toEqual([]);
  });
});
