import { describe, expect, it } from 'vitest';
import type { CanvasDoc, DocNode } from '../folder';
import { withoutNode } from '../layout';
import {
  addMark,
  askAboutMark,
  deleteMarks,
  drawMark,
  finishNote,
  hitMark,
  isClosedScribble,
  markedElements,
  marksOf,
  moveMarks,
  reshapeMark,
  scribbleMark,
  setMarksColour,
  strokeOnNode,
  strokePathData,
  toggleMarksFill,
  withTargets,
  DRAG_TO_DRAW,
  markMenu,
  drawOnNode,
  targetStroke,
  type CanvasMark,
  type MarkMenuItem,
} from './marks';

const node = (id: string, title: string): DocNode => ({
  meta: { id, title, kind: 'page', w: 100, h: 100, entry: 'index.html', status: 'ready', by: 'you', updatedAt: 't' },
  comments: [],
  annotations: null,
  url: '',
  src: '',
});

/** Node A at 0..100, node B at 300..400 (both 100 by 100), node C hidden. */
function board(marks: unknown[] = []): CanvasDoc {
  const layout: CanvasDoc['layout'] = {
    version: 1,
    pages: [{ id: 'p1', name: 'Page 1' }],
    place: { a: { page: 'p1', x: 0, y: 0 }, b: { page: 'p1', x: 300, y: 0 }, c: { page: 'p1', x: 0, y: 0, hide: true } },
    links: [],
  };
  if (marks.length) layout.marks = marks;
  return { layout, nodes: [node('a', 'Alpha'), node('b', 'Beta'), node('c', 'Hidden')], session: null };
}

const g = (kind: 'rect' | 'ellipse' | 'line' | 'arrow' | 'text', press: [number, number], release: [number, number], o: Partial<{ dragged: boolean; shift: boolean; inv: number }> = {}) =>
  drawMark({ kind, page: 'p1', press: { x: press[0], y: press[1] }, release: { x: release[0], y: release[1] }, dragged: o.dragged ?? true, shift: o.shift ?? false, inv: o.inv ?? 1, now: 1000, random: () => 0.5 });
const made = (r: ReturnType<typeof g>) => ('mark' in r ? r.mark : (undefined as never));

describe('drawing marks', () => {
  it('ids, sizes by zoom, and defaults', () => {
    const box = made(g('rect', [10, 10], [60, 40]));
    expect(box).toEqual({ id: 'mark-rect-rsi0', page: 'p1', kind: 'rect', by: 'you', x: 10, y: 10, w: 50, h: 30, size: 2 });
    // At zoom 0.25 the inverse scale is 0.72 / 0.25.
    expect(made(g('rect', [0, 0], [9, 9], { inv: 0.72 / 0.25 })).size).toBe(5.8);
    expect(made(g('text', [5, 5], [5, 5], { dragged: false })).size).toBe(18);
    expect(made(g('arrow', [0, 0], [10, 0])).colour).toBe('mark');
  });
  it('a click with the line tool makes nothing and tells how to draw it', () => {
    expect(g('line', [0, 0], [1, 1], { dragged: false })).toEqual({ toast: DRAG_TO_DRAW });
  });
  it.each<['rect' | 'ellipse' | 'line' | 'text', [number, number], boolean, boolean, Partial<CanvasMark>]>([
    ['rect', [100, 100], false, false, { x: 40, y: 60, w: 120, h: 80 }],
    ['ellipse', [60, 20], true, true, { x: 0, y: 0, w: 60, h: 60 }],
    ['ellipse', [-30, 10], true, true, { x: -30, y: 0, w: 30, h: 30 }],
    ['line', [30, 26], true, true, { x: 0, y: 0, w: 28.1, h: 28.1 }],
    ['text', [10, 50], true, false, { x: 0, y: 0, w: 40, h: 0, text: '' }],
    ['text', [90, 50], true, true, { x: 0, y: 0, w: 90, h: 0 }],
  ])('%s to %j (dragged %j, shift %j)', (kind, release, dragged, shift, want) => {
    const press: [number, number] = kind === 'rect' && !dragged ? [100, 100] : [0, 0];
    expect(made(g(kind, press, release, { dragged, shift }))).toMatchObject(want);
  });
  it('a scribble keeps its points relative to its box', () => {
    const m = scribbleMark([{ x: 10, y: 20 }, { x: 30, y: 25 }, { x: 15, y: 40.04 }], 'p1', 1, 1, () => 0)!;
    expect(m).toMatchObject({ kind: 'draw', x: 10, y: 20, w: 20, h: 20, size: 4, pts: [0, 0, 20, 5, 5, 20] });
    expect(scribbleMark([{ x: 1, y: 1 }], 'p1', 1, 1)).toBeNull();
  });
});

describe('what a mark means', () => {
  it('a ring around a node and half of another targets only the first; the toast names it', () => {
    const out = addMark(board(), made(g('ellipse', [-20, -20], [350, 130])));
    const m = marksOf(out.doc!.layout)[0]!;
    expect(m.targets).toEqual(['a']);
    expect(out.toast).toBe('Ringed Alpha. The agent reads it from the canvas.');
    expect(out).toMatchObject({ label: 'Add ring', selection: [], markSelection: [m.id] });
  });
  it('a ring smaller than a node does not target it', () => {
    const m = marksOf(addMark(board(), made(g('ellipse', [10, 10], [90, 90]))).doc!.layout)[0]!;
    expect(m.targets).toBeUndefined();
  });
  it('an arrow from empty space to a node has `to` and one target and no `from`', () => {
    const out = addMark(board(), made(g('arrow', [200, 300], [350, 50])));
    const m = marksOf(out.doc!.layout)[0]!;
    expect([m.from, m.to, m.targets]).toEqual([undefined, 'b', ['b']]);
    expect(out.toast).toBe('Arrow points at Beta. The agent reads it from the canvas.');
  });
  it('an arrow from A to B within 12 of their edges gets both ends', () => {
    const m = marksOf(addMark(board(), made(g('arrow', [110, 50], [290, 50]))).doc!.layout)[0]!;
    expect([m.from, m.to, m.targets]).toEqual(['a', 'b', ['a', 'b']]);
  });
  it('an arrow pointing at a mark says so; a box around two things counts them', () => {
    const withBox = addMark(board(), made(g('rect', [500, 0], [600, 100]))).doc!;
    const out = addMark(withBox, made(g('arrow', [450, 300], [550, 50])));
    expect(out.toast).toBe('Arrow points at a mark. The agent reads it from the canvas.');
    const both = addMark(board(), made(g('rect', [-10, -10], [410, 110])));
    expect(both.toast).toBe('Ringed 2 things. The agent reads it from the canvas.');
  });
  const scribble = (n: number, gap: number): CanvasMark => {
    // Points on a circle of radius 150 around A's centre, ending `gap` from the start.
    const pts: Array<{ x: number; y: number }> = [];
    const sweep = 2 * Math.PI - gap / 150;
    for (let i = 0; i < n; i++) pts.push({ x: 50 + 150 * Math.cos((sweep * i) / (n - 1)), y: 50 + 150 * Math.sin((sweep * i) / (n - 1)) });
    return scribbleMark(pts, 'p1', 1, 1)!;
  };
  it('a scribble ending 20 apart with 10 points rings what it encloses; with 5 points it crosses', () => {
    const closed = scribble(10, 20);
    expect(isClosedScribble(closed)).toBe(true);
    expect(marksOf(addMark(board(), closed).doc!.layout)[0]!.targets).toEqual(['a']);
    const open = scribble(5, 20);
    expect(isClosedScribble(open)).toBe(false);
    expect(marksOf(addMark(board(), open).doc!.layout)[0]!.targets).toBeUndefined();
    const across = scribbleMark([{ x: -20, y: 40 }, { x: 50, y: 50 }, { x: 350, y: 60 }], 'p1', 1, 1)!;
    expect(marksOf(addMark(board(), across).doc!.layout)[0]!.targets).toEqual(['a', 'b']);
  });
  it('notes have no targets; moving recomputes the meaning', () => {
    const doc = addMark(board(), made(g('rect', [-10, -10], [110, 110]))).doc!;
    const id = marksOf(doc.layout)[0]!.id;
    const moved = moveMarks(doc, [id], 300, 0);
    expect(moved.label).toBe('Move mark');
    expect(marksOf(moved.doc!.layout)[0]!).toMatchObject({ x: 290, targets: ['b'] });
    expect(moveMarks(doc, [id], 0, 0)).toEqual({});
  });
  it('deleting a node takes it out of marks', () => {
    const doc = addMark(board(), made(g('arrow', [110, 50], [290, 50]))).doc!;
    const m = marksOf(withoutNode(doc.layout, 'b'))[0]!;
    expect([m.from, m.to, m.targets]).toEqual(['a', undefined, ['a']]);
  });
});

describe('hit testing marks', () => {
  const marks: CanvasMark[] = [
    { id: 'ring', page: 'p1', kind: 'ellipse', by: 'you', x: 0, y: 0, w: 100, h: 60 },
    { id: 'thin', page: 'p1', kind: 'ellipse', by: 'you', x: 200, y: 0, w: 1, h: 60 },
    { id: 'box', page: 'p1', kind: 'rect', by: 'you', x: 300, y: 0, w: 100, h: 100 },
    { id: 'filled', page: 'p1', kind: 'rect', by: 'you', x: 500, y: 0, w: 100, h: 100, fill: true },
    { id: 'line', page: 'p1', kind: 'line', by: 'you', x: 0, y: 200, w: 100, h: 0 },
    { id: 'note', page: 'p1', kind: 'text', by: 'you', x: 300, y: 200, w: 0, h: 0, text: 'x' },
    { id: 'draw', page: 'p1', kind: 'draw', by: 'you', x: 500, y: 200, w: 10, h: 10, pts: [0, 0, 10, 10] },
  ];
  it.each<[number, number, number, string | null]>([
    [50, 1, 1, 'ring'],
    [50, 30, 1, null],
    [200.5, 30, 1, null],
    [350, 50, 1, null],
    [301, 50, 1, 'box'],
    [350, 50, 0.1, 'box'],
    [550, 50, 1, 'filled'],
    [50, 206, 1, 'line'],
    [50, 208, 1, null],
    [345, 230, 1, 'note'],
    [510, 203, 1, 'draw'],
  ])('at (%d, %d) zoom %d hits %j', (x, y, zoom, id) => expect(hitMark(marks, { x, y }, zoom)).toBe(id));
  it('the last mark in the list wins', () => {
    const two: CanvasMark[] = [
      { id: 'under', page: 'p1', kind: 'rect', by: 'you', x: 0, y: 0, w: 50, h: 50, fill: true },
      { id: 'over', page: 'p1', kind: 'rect', by: 'you', x: 0, y: 0, w: 50, h: 50, fill: true },
    ];
    expect(hitMark(two, { x: 10, y: 10 }, 1)).toBe('over');
  });
});

describe('changing marks', () => {
  const one = () => addMark(board(), made(g('rect', [-10, -10], [110, 110]))).doc!;
  it('undo after adding the only box leaves marks out; deleting the only mark too', () => {
    expect('marks' in board().layout).toBe(false);
    const doc = one();
    const out = deleteMarks(doc, [marksOf(doc.layout)[0]!.id]);
    expect(out.label).toBe('Delete mark');
    expect('marks' in out.doc!.layout).toBe(false);
  });
  it('unknown entries of the list survive changes', () => {
    const doc = addMark(board(['odd']), made(g('rect', [0, 0], [9, 9]))).doc!;
    expect(doc.layout.marks![0]).toBe('odd');
    expect(deleteMarks(doc, [marksOf(doc.layout)[0]!.id]).doc!.layout.marks).toEqual(['odd']);
  });
  it('a note written empty disappears; an edit replaces; emptying deletes', () => {
    const draft = made(g('text', [500, 500], [500, 500], { dragged: false }));
    expect(finishNote(board(), draft, '  \n')).toEqual({});
    const added = finishNote(board(), draft, 'Look here\n\n');
    expect(added.label).toBe('Add note');
    expect(marksOf(added.doc!.layout)[0]!.text).toBe('Look here');
    expect(finishNote(added.doc!, draft, 'Look here')).toEqual({});
    expect(finishNote(added.doc!, draft, 'Look there').label).toBe('Edit note');
    const gone = finishNote(added.doc!, draft, '');
    expect(gone.label).toBe('Delete note');
    expect('marks' in gone.doc!.layout).toBe(false);
  });
  it('resizing a corner keeps the opposite one and at least 4 by 4; colour and fill', () => {
    const doc = one();
    const id = marksOf(doc.layout)[0]!.id;
    const r = reshapeMark(doc, id, 'se', { x: -100, y: -8 }, false);
    expect(r.label).toBe('Resize mark');
    expect(marksOf(r.doc!.layout)[0]).toMatchObject({ x: -100, y: -10, w: 90, h: 4 });
    expect(setMarksColour(doc, [id], 'ink')).toEqual({});
    expect(setMarksColour(doc, [id], 'blue').label).toBe('Colour');
    const filled = toggleMarksFill(doc, [id]);
    expect(filled.label).toBe('Fill');
    expect(toggleMarksFill(filled.doc!, [id]).label).toBe('No fill');
  });
  it('asks the agent about a mark that means something', () => {
    const m = marksOf(one().layout)[0]!;
    expect(askAboutMark(m)).toBe(`Look at the box I drew (${m.id}). `);
    expect(askAboutMark({ ...m, text: 'this' })).toBe(`Look at the box I drew (${m.id}): "this". `);
    expect(askAboutMark({ ...m, targets: undefined })).toBeNull();
  });
});

describe('drawing on a node', () => {
  it('smooths the stroke and starts an SVG of the node size', () => {
    expect(strokePathData([{ x: 0, y: 0 }, { x: 10, y: 10 }])).toBe('M0 0L10 10');
    expect(strokePathData([{ x: 0, y: 0 }, { x: 10, y: 10 }, { x: 20, y: 0.02 }])).toBe('M0 0Q10 10 15 5.01L20 0.02');
    const s = strokeOnNode(null, [{ x: 1.4, y: 2 }, { x: 30, y: 40.6 }], { w: 640, h: 400 }, 0.5)!;
    expect(s.box).toEqual({ x: 1, y: 2, w: 29, h: 39 });
    expect(s.svg).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 640 400">\n<path d="M1.4 2L30 40.6" fill="none" stroke="#ff5c7a" stroke-width="8" stroke-linecap="round" stroke-linejoin="round" data-box="1 2 29 39"/>\n</svg>',
    );
    const again = strokeOnNode(s.svg, [{ x: 0, y: 0 }, { x: 5, y: 5 }], { w: 1, h: 1 }, 1)!;
    expect(again.svg.match(/<path/g)).toHaveLength(2);
    expect(withTargets(again.svg, again.box, ['hero', 'x"y'])).toContain('data-box="0 0 5 5" data-targets="hero xy"');
    // An existing drawing is cleaned before the stroke is added to it.
    const dirty = strokeOnNode('<svg viewBox="0 0 9 9"><script>x()</script><path d="M0 0" onclick="y()"/></svg>', [{ x: 0, y: 0 }, { x: 1, y: 1 }], { w: 9, h: 9 }, 1)!;
    expect(dirty.svg).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 9 9"><path d="M0 0"/><path d="M0 0L1 1" fill="none" stroke="#ff5c7a" stroke-width="4" stroke-linecap="round" stroke-linejoin="round" data-box="0 0 1 1"/>\n</svg>',
    );
  });
  it('marks the elements the stroke covers, smallest first', () => {
    const els = [
      { id: 'page', rect: { x: 0, y: 0, w: 1000, h: 1000 } },
      { id: 'card', rect: { x: 0, y: 0, w: 100, h: 100 } },
      { id: 'btn', rect: { x: 10, y: 10, w: 20, h: 10 } },
      { id: 'far', rect: { x: 500, y: 500, w: 10, h: 10 } },
    ];
    expect(markedElements(els, { x: 0, y: 0, w: 50, h: 50 })).toEqual(['btn', 'card']);
    expect(markedElements([els[0]!], { x: 0, y: 0, w: 10, h: 10 })).toEqual(['page']);
  });
});

describe('the mark menu', () => {
  it('offers colour with a tick, fill, asking, and delete for the whole selection', () => {
    const doc = addMark(addMark(board(), made(g('rect', [-10, -10], [110, 110]))).doc!, made(g('ellipse', [280, -20], [420, 120]))).doc!;
    const [box, ring] = marksOf(doc.layout);
    const menu = markMenu(doc, box!.id, [ring!.id]);
    const labels = menu.map((e) => (e === 'separator' ? '-' : e.label));
    expect(labels).toEqual(['Colour', 'Fill', 'Ask the agent about this', '-', 'Delete']);
    const colour = menu[0] as MarkMenuItem;
    expect(colour.items!.map((i) => (i === 'separator' ? '-' : `${i.label}${i.checked ? ' ✓' : ''}`))).toEqual(['Ink ✓', 'Pink', 'Blue', 'Green', 'Orange']);
    const del = (menu[4] as MarkMenuItem).run!(doc);
    expect(del !== 'edit' && del.label).toBe('Delete 2 marks');
    const ask = (menu[2] as MarkMenuItem).run!(doc);
    expect(ask !== 'edit' && ask.send).toBe(`Look at the box I drew (${box!.id}). `);
    const note = finishNote(board(), made(g('text', [900, 900], [900, 900], { dragged: false })), 'hi').doc!;
    const noteMenu = markMenu(note, marksOf(note.layout)[0]!.id, []);
    expect(noteMenu.map((e) => (e === 'separator' ? '-' : e.label))).toEqual(['Edit note', 'Colour', '-', 'Delete']);
    expect((noteMenu[0] as MarkMenuItem).run!(note)).toBe('edit');
  });
});

describe('drawing on a node in the document', () => {
  it('appends the stroke to the node, selects it, and later names the marked elements', () => {
    const out = drawOnNode(board(), 'a', [{ x: 10, y: 10 }, { x: 40, y: 30 }], 1)!;
    expect(out.selection).toEqual(['a']);
    const svg = out.doc!.nodes[0]!.annotations!;
    expect(svg.startsWith('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">')).toBe(true);
    const targeted = targetStroke(out.doc!, 'a', out.box, ['hero']);
    expect(targeted.nodes[0]!.annotations).toContain('data-box="10 10 30 20" data-targets="hero"');
    expect(drawOnNode(board(), 'a', [{ x: 1, y: 1 }], 1)).toBeNull();
    expect(drawOnNode(board(), 'zz', [{ x: 1, y: 1 }, { x: 2, y: 2 }], 1)).toBeNull();
  });
});
