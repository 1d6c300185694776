// Board marks on the canvas view: the mark tools on empty canvas (box, ring, line, arrow, note,
// scribble), the draw tool on a node (its drawing), the marks drawn in the world layer, the mark
// menu on a right-click, and Delete for the marks just drawn. Each change of the list is one
// history entry holding the whole list before and after.

import type { CanvasDoc } from '../folder';
import type { BoardApi, BoardExtension, ToolGesture } from '../view/seams';
import { registerBoardExtension } from '../view/seams';
import type { MenuEntry } from '../tools/menu';
import { inkOutline } from '../shapes/ink';
import { inverseScale } from '../view/camera';
import { MarkDraw, Scribble } from './gestures';
import { MARK_PAINT, arrowHead } from './MarksLayer';
import {
  deleteMarks,
  drawOnNode,
  hitMark,
  markBounds,
  markColour,
  markMenu,
  markSize,
  marksOnPage,
  scribblePoints,
  type CanvasMark,
  type MarkMenuEntry,
  type MarkOutcome,
} from './marks';

// Notes (the text tool) need their writing field over the board; they are not offered here yet.
const MARK_TOOLS = new Set(['rect', 'ellipse', 'line', 'arrow']);

/** The layout's mark list set back to `list` (left out when empty). */
function withList(doc: CanvasDoc, list: unknown[] | undefined): CanvasDoc {
  const layout = { ...doc.layout };
  if (list && list.length) layout.marks = list;
  else delete layout.marks;
  return { ...doc, layout };
}

export function createMarksExtension(): BoardExtension {
  let selected: string[] = [];

  const apply = (api: BoardApi, out: MarkOutcome) => {
    if (out.doc) {
      const before = api.doc().layout.marks;
      const after = out.doc.layout.marks;
      api.change((d) => withList(d, after));
      if (out.label) {
        api.history.record({
          label: out.label,
          undo: () => api.change((d) => withList(d, before)),
          redo: () => api.change((d) => withList(d, after)),
        });
      }
    }
    if (out.selection) api.select(out.selection);
    if (out.markSelection) selected = out.markSelection;
    if (out.toast) api.toast(out.toast);
  };

  const toMenu = (api: BoardApi, entries: MarkMenuEntry[]): MenuEntry[] =>
    entries.map((e): MenuEntry => {
      if (e === 'separator') return 'sep';
      const item: MenuEntry = { label: e.label };
      if (e.hint) item.hint = e.hint;
      if (e.checked) item.checked = true;
      if (e.danger) item.danger = true;
      if (e.agent) item.agent = true;
      if (e.items) item.items = toMenu(api, e.items);
      if (e.run) {
        const run = e.run;
        item.run = () => {
          const out = run(api.doc());
          if (out !== 'edit') apply(api, out);
        };
      }
      return item;
    });

  return {
    press(api, tool, world, node, e): ToolGesture | null {
      const zoom = api.camera().zoom;
      const inv = inverseScale(zoom);
      const page = api.page();
      if (tool === 'draw') {
        if (node && node !== 'composer') {
          const box = api.boxes().get(node);
          if (!box) return null;
          const pts = [{ x: world.x - box.x, y: world.y - box.y }];
          return {
            move: (w) => void pts.push({ x: w.x - box.x, y: w.y - box.y }),
            end: () => {
              const out = drawOnNode(api.doc(), node, pts, zoom);
              if (out?.doc) {
                const next = out.doc;
                api.change(() => next);
                api.select([node]);
              }
            },
          };
        }
        if (node) return null;
        const s = new Scribble(page, world, zoom, inv);
        return {
          move: (w) => void s.move(w),
          end: (w) => {
            s.move(w);
            apply(api, s.end(api.doc(), Date.now()));
            api.setTool('select');
          },
        };
      }
      // Started on a node, the shape tools add elements to its page instead; the arrow still
      // draws on the board (inside the node only while it is being edited, where the board is not pressed).
      if (!MARK_TOOLS.has(tool) || (node && tool !== 'arrow')) return null;
      const screen = { x: e.clientX, y: e.clientY };
      const d = new MarkDraw(tool as 'rect', page, world, screen, inv);
      return {
        move: (w, ev) => void d.move(w, { x: ev.clientX, y: ev.clientY }, ev.shiftKey),
        end: (w, ev) => {
          d.move(w, { x: ev.clientX, y: ev.clientY }, ev.shiftKey);
          const out = d.end(api.doc(), Date.now());
          api.setTool('select');
          if (!('note' in out)) apply(api, out);
        },
      };
    },

    layer(api, doc, page) {
      const marks = marksOnPage(doc.layout, page);
      const chosen = new Set(selected);
      const inv = inverseScale(api.camera().zoom);
      return marks.map((m) => <MarkSvg key={m.id} m={m} selected={chosen.has(m.id)} inv={inv} />);
    },

    key(api, e) {
      if ((e.key === 'Delete' || e.key === 'Backspace') && selected.length && !api.selection().length) {
        const out = deleteMarks(api.doc(), selected);
        if (!out.doc) return false;
        apply(api, out);
        e.preventDefault();
        return true;
      }
      if (e.key === 'Escape' && selected.length) {
        selected = [];
        return false;
      }
      return false;
    },

    menu(api, world) {
      const marks = marksOnPage(api.doc().layout, api.page());
      const id = hitMark(marks, world, api.camera().zoom);
      if (!id) return null;
      if (!selected.includes(id)) selected = [...selected, id];
      return { title: 'Mark', items: toMenu(api, markMenu(api.doc(), id, selected)) };
    },
  };
}

function MarkSvg({ m, selected, inv }: { m: CanvasMark; selected: boolean; inv: number }) {
  const paint = MARK_PAINT[markColour(m)];
  const size = markSize(m);
  const b = markBounds(m);
  const stroke = { stroke: paint, strokeWidth: size, fill: m.fill ? paint : 'none', strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };
  let shape;
  if (m.kind === 'rect') {
    const r = Math.min(6, b.w / 4, b.h / 4);
    shape = <rect x={b.x} y={b.y} width={b.w} height={b.h} rx={r} ry={r} {...stroke} />;
  } else if (m.kind === 'ellipse') shape = <ellipse cx={b.x + b.w / 2} cy={b.y + b.h / 2} rx={b.w / 2} ry={b.h / 2} {...stroke} />;
  else if (m.kind === 'line') shape = <line x1={m.x} y1={m.y} x2={m.x + m.w} y2={m.y + m.h} {...stroke} />;
  else if (m.kind === 'arrow') {
    shape = (
      <>
        <line x1={m.x} y1={m.y} x2={m.x + m.w} y2={m.y + m.h} {...stroke} />
        <path d={arrowHead(m)} {...stroke} fill="none" />
      </>
    );
  } else if (m.kind === 'draw') shape = <path d={inkOutline(scribblePoints(m), 1.35 * size, m.id.length)} fill={paint} />;
  else {
    shape = (
      <text x={m.x} y={m.y + size} fontSize={size} fill={paint} style={{ fontFamily: 'var(--font)' }}>
        {(m.text || 'Note').split('\n').map((line, i) => (
          <tspan key={i} x={m.x} dy={i ? size * 1.25 : 0}>
            {line}
          </tspan>
        ))}
      </text>
    );
  }
  return (
    <g className="cv-mark" data-mark={m.id} data-kind={m.kind}>
      {shape}
      {selected && m.kind !== 'line' && m.kind !== 'arrow' && m.kind !== 'text' && (
        <rect x={b.x} y={b.y} width={b.w} height={b.h} fill="none" stroke="var(--sel)" strokeWidth={inv} strokeDasharray={`${4 * inv} ${3 * inv}`} />
      )}
    </g>
  );
}

/** Registers the marks with every board shown from now on. */
export function installMarks(): () => void {
  return registerBoardExtension(createMarksExtension());
}
