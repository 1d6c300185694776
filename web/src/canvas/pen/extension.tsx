// The pen on the board: presses add anchors (a drag while pressing makes a smooth one), a press
// on the first anchor closes the path, Enter, Escape or another tool finish it open. A path
// started on a node with a page is stored in that page; one on empty canvas becomes a vector
// node. The path editor then shows the node's paths: drag points and handles, double-press a
// point to turn it smooth or back, Delete removes the selected point.

import { useEffect, type ReactNode } from 'react';
import type { CanvasDoc, DocNode } from '../folder';
import { insertInto, type Insertion } from '../operations/clipboard';
import { placeRect } from '../operations/frames';
import { patches } from '../operations/patch';
import { framePage } from '../shapes/templates';
import { inverseScale } from '../view/camera';
import type { BoardApi, BoardExtension, ToolGesture } from '../view/seams';
import { registerBoardExtension } from '../view/seams';
import {
  CLOSE_PX,
  addPoint,
  distanceTo,
  deleteAnchor,
  finishPath,
  insertBeforeBodyEnd,
  moveAnchor,
  moveHandle,
  moved,
  newPenId,
  pathBox,
  pathData,
  penSvg,
  readPens,
  replacePen,
  toggleSmooth,
  vectorPage,
  type PenPath,
  type Pt,
  type StoredPen,
} from './path';

interface Drawing {
  path: PenPath;
  target: string | null;
  pointer: Pt | null;
}

interface EditorState {
  /** The node whose editor shows without the pen tool (right after a save). */
  shownFor: string | null;
  selected: { pen: number; anchor: number } | null;
  /** A path being dragged, in world units, shown until it is committed. */
  live: { pen: number; path: PenPath } | null;
  lastPress: { pen: number; anchor: number; at: number } | null;
  lastPath: { pen: number; at: number; at_: Pt } | null;
}

// Pages changed here show from memory (an empty src) until the folder is read again, so the card
// never loads the file before the write has landed.
const nodeOf = (doc: CanvasDoc, id: string) => doc.nodes.find((n) => n.meta.id === id);
const dist = (a: Pt, b: Pt) => Math.hypot(a.x - b.x, a.y - b.y);

function record(api: BoardApi, before: CanvasDoc, after: CanvasDoc, label: string): void {
  const { undo, redo } = patches(before, after);
  api.change(redo);
  api.history.record({ label, undo: () => api.change(undo), redo: () => api.change(redo) });
}

/** The node's stored paths in world units (its place plus each path's own position). */
function worldPens(doc: CanvasDoc, id: string): Array<{ pen: StoredPen; path: PenPath }> {
  const n = nodeOf(doc, id);
  const p = doc.layout.place[id];
  if (!n || !p || n.srcdoc === undefined) return [];
  return readPens(n.srcdoc).map((pen) => ({ pen, path: moved(pen.path, p.x, p.y) }));
}

export function createPenExtension(): BoardExtension {
  let drawing: Drawing | null = null;
  const ed: EditorState = { shownFor: null, selected: null, live: null, lastPress: null, lastPath: null };

  const editorNode = (api: BoardApi): string | null => {
    const sel = api.selection();
    if (sel.length !== 1 || api.focused() || drawing) return null;
    const id = sel[0]!;
    if (api.tool() === 'pen' || ed.shownFor === id) return id;
    return null;
  };

  const setDrawingMark = (on: boolean) => document.body.toggleAttribute('data-pen-drawing', on);

  const finish = (api: BoardApi, closed: boolean) => {
    const d = drawing;
    drawing = null;
    setDrawingMark(false);
    api.redraw();
    if (!d) return;
    const path = finishPath({ closed, anchors: d.path.anchors });
    if (!path) return;
    if (api.tool() === 'pen') api.setTool('select');
    const before = api.doc();
    const target = d.target ? nodeOf(before, d.target) : undefined;
    const place = d.target ? before.layout.place[d.target] : undefined;
    if (target && place && target.meta.kind !== 'wireframe' && (target.srcdoc !== undefined || target.meta.kind === 'frame')) {
      const id = target.meta.id;
      const page = target.srcdoc ?? framePage(id);
      const svg = penSvg(moved(path, -place.x, -place.y), newPenId());
      const after: CanvasDoc = {
        ...before,
        nodes: before.nodes.map((n) => (n.meta.id === id ? { ...n, src: '', srcdoc: insertBeforeBodyEnd(page, svg) } : n)),
      };
      record(api, before, after, 'Pen path');
      ed.shownFor = id;
      ed.selected = null;
      api.select([id]);
      api.toast(`Path saved into ${target.meta.title}. Drag its points to reshape it.`);
      return;
    }
    const box = pathBox(path);
    const id = 'vector-' + Date.now().toString(36);
    const local = moved(path, -box.left, -box.top);
    const url = `/.tovrin/nodes/${id}/index.html`;
    const node: DocNode = {
      meta: { id, title: 'Vector', kind: 'image', w: box.width, h: box.height, entry: 'index.html', status: 'ready', by: 'you', updatedAt: new Date().toISOString() },
      comments: [],
      annotations: null,
      url,
      src: '',
      srcdoc: vectorPage(penSvg(local, newPenId())),
    };
    const ins: Insertion = { nodes: [node], places: { [id]: { page: api.page(), x: box.left, y: box.top, w: box.width, h: box.height } }, links: [], ids: [id], sources: {} };
    record(api, before, insertInto(before, ins), 'Pen path');
    ed.shownFor = id;
    ed.selected = null;
    api.select([id]);
    api.toast('Path saved as a vector node. Drag its points to reshape it.');
  };

  /** A press while drawing or to start: adds an anchor; the drag makes it smooth. */
  const penPress = (api: BoardApi, world: Pt, node: string | null): ToolGesture => {
    const zoom = api.camera().zoom;
    if (!drawing) {
      let target = node && node !== 'composer' ? node : null;
      const f = api.focused();
      if (!target && f) {
        const n = nodeOf(api.doc(), f);
        const p = api.doc().layout.place[f];
        if (n && p) {
          const r = placeRect(n, p);
          if (world.x >= r.x && world.y >= r.y && world.x <= r.x + r.w && world.y <= r.y + r.h) target = f;
        }
      }
      drawing = { path: { closed: false, anchors: [{ x: world.x, y: world.y }] }, target, pointer: world };
      setDrawingMark(true);
    } else {
      const first = drawing.path.anchors[0]!;
      if (drawing.path.anchors.length >= 2 && dist(first, world) * zoom <= CLOSE_PX) {
        finish(api, true);
        return { move: () => {}, end: () => {} };
      }
      drawing.path.anchors.push({ x: world.x, y: world.y });
    }
    api.redraw();
    const index = drawing.path.anchors.length - 1;
    return {
      move: (w) => {
        if (!drawing) return;
        drawing.pointer = w;
        const a = drawing.path.anchors[index]!;
        if (dist(a, w) * zoom > 3) {
          a.ho = { x: w.x, y: w.y };
          a.hi = { x: 2 * a.x - w.x, y: 2 * a.y - w.y };
        }
        api.redraw();
      },
      end: () => api.redraw(),
    };
  };

  /** Commits an edited path of node `id` (world units) as one history entry. */
  const commit = (api: BoardApi, id: string, pen: StoredPen, path: PenPath, label: string) => {
    const before = api.doc();
    const n = nodeOf(before, id);
    const p = before.layout.place[id];
    if (!n || !p || n.srcdoc === undefined) return;
    let pagePath = moved(path, -p.x, -p.y);
    let place = p;
    if (n.srcdoc.includes('data-vector')) {
      // A vector node grows or shrinks with its drawing, which stays where it was on the board.
      const box = pathBox(pagePath);
      pagePath = moved(pagePath, -box.left, -box.top);
      place = { ...p, x: p.x + box.left, y: p.y + box.top, w: box.width, h: box.height };
    }
    const page = replacePen(n.srcdoc, pen, pagePath);
    if (page === null) return;
    const after: CanvasDoc = {
      ...before,
      nodes: before.nodes.map((x) => (x.meta.id === id ? { ...x, src: '', srcdoc: page, ...(place !== p ? { meta: { ...x.meta, w: place.w!, h: place.h! } } : {}) } : x)),
      layout: place === p ? before.layout : { ...before.layout, place: { ...before.layout.place, [id]: place } },
    };
    record(api, before, after, label);
  };

  /** A press on a point or handle of the editor's node: select it and drag it. */
  const editorPress = (api: BoardApi, id: string, world: Pt, e: PointerEvent): ToolGesture | null => {
    const s = inverseScale(api.camera().zoom);
    const reach = 7 * s;
    const pens = worldPens(api.doc(), id);
    for (const [pi, { pen, path }] of pens.entries()) {
      const sel = ed.selected?.pen === pi ? path.anchors[ed.selected.anchor] : undefined;
      const handles: Array<['hi' | 'ho', Pt]> = sel ? ((['hi', 'ho'] as const).filter((k) => sel[k]).map((k) => [k, sel[k]!]) as Array<['hi' | 'ho', Pt]>) : [];
      for (const [which, h] of handles) {
        if (dist(h, world) > reach) continue;
        const ai = ed.selected!.anchor;
        return dragGesture(api, id, pen, pi, world, (w, alt) => moveHandle(path, ai, which, w, alt), 'Move handle');
      }
      const ai = path.anchors.findIndex((a) => dist(a, world) <= reach);
      if (ai < 0) continue;
      const now = performance.now();
      const again = ed.lastPress && ed.lastPress.pen === pi && ed.lastPress.anchor === ai && now - ed.lastPress.at < 400;
      ed.lastPress = { pen: pi, anchor: ai, at: now };
      ed.selected = { pen: pi, anchor: ai };
      api.redraw();
      if (again) {
        const t = toggleSmooth(path, ai);
        commit(api, id, pen, t.path, t.label);
        ed.lastPress = null;
        return { move: () => {}, end: () => {} };
      }
      void e;
      return dragGesture(api, id, pen, pi, world, (w) => moveAnchor(path, ai, w), 'Move point', 2);
    }
    // A double press on a path adds a point there.
    for (const [pi, { pen, path }] of pens.entries()) {
      if (distanceTo(path, world) > reach) continue;
      const now = performance.now();
      const again = ed.lastPath && ed.lastPath.pen === pi && now - ed.lastPath.at < 400 && dist(ed.lastPath.at_ as Pt, world) <= reach;
      ed.lastPath = { pen: pi, at: now, at_: world };
      if (!again) return { move: () => {}, end: () => {} };
      ed.lastPath = null;
      commit(api, id, pen, addPoint(path, world), 'Add point');
      return { move: () => {}, end: () => {} };
    }
    return null;
  };

  const dragGesture = (api: BoardApi, id: string, pen: StoredPen, pi: number, start: Pt, change: (w: Pt, alt: boolean) => PenPath, label: string, slack = 0): ToolGesture => {
    let moving = false;
    return {
      move: (w, ev) => {
        if (!moving && dist(w, start) <= slack) return;
        moving = true;
        ed.live = { pen: pi, path: change(w, ev.altKey) };
        api.redraw();
      },
      end: (w, ev) => {
        const live = ed.live;
        ed.live = null;
        if (moving && live) commit(api, id, pen, change(w, ev.altKey), label);
        api.redraw();
      },
      cancel: () => {
        ed.live = null;
        api.redraw();
      },
    };
  };

  return {
    press(api, tool, world, node, e) {
      if (e.button !== 0) return null;
      const edNode = editorNode(api);
      if (edNode && (tool === 'pen' || tool === 'select')) {
        const g = editorPress(api, edNode, world, e);
        if (g) return g;
      }
      if (tool !== 'pen') return null;
      return penPress(api, world, node);
    },

    key(api, e) {
      if (drawing && (e.key === 'Enter' || e.key === 'Escape')) {
        e.preventDefault();
        finish(api, false);
        return true;
      }
      const id = editorNode(api);
      if (id && ed.selected && (e.key === 'Delete' || e.key === 'Backspace')) {
        const pens = worldPens(api.doc(), id);
        const cur = pens[ed.selected.pen];
        const next = cur ? deleteAnchor(cur.path, ed.selected.anchor) : null;
        if (cur && next) {
          commit(api, id, cur.pen, next, 'Delete point');
          ed.selected = null;
        }
        e.preventDefault();
        return true;
      }
      return false;
    },

    layer(api, doc) {
      const s = inverseScale(api.camera().zoom);
      const out: ReactNode[] = [];
      if (drawing) {
        const p = drawing.path;
        const last = p.anchors[p.anchors.length - 1]!;
        const ptr = drawing.pointer;
        const first = p.anchors[0]!;
        const closing = !!ptr && p.anchors.length >= 2 && dist(first, ptr) * api.camera().zoom <= CLOSE_PX;
        out.push(
          <g key="pen-draft" className="cv-pen-draft" data-testid="pen-draft" data-anchors={p.anchors.length}>
            <path d={pathData(p)} fill="none" stroke="#1f6feb" strokeWidth={1.5 * s} />
            {ptr ? (
              <path
                d={`M${last.x} ${last.y} C${(last.ho ?? last).x} ${(last.ho ?? last).y} ${ptr.x} ${ptr.y} ${ptr.x} ${ptr.y}`}
                fill="none"
                stroke="#1f6feb"
                strokeDasharray={`${4 * s} ${3 * s}`}
                strokeWidth={1 * s}
              />
            ) : null}
            {p.anchors.map((a, i) => (
              <rect key={i} x={a.x - 4 * s} y={a.y - 4 * s} width={8 * s} height={8 * s} fill={i === 0 && closing ? '#1f6feb' : '#ffffff'} stroke="#1f6feb" strokeWidth={1 * s} data-closing={i === 0 && closing ? '' : undefined} />
            ))}
          </g>,
        );
      }
      const id = editorNode(api);
      if (id) {
        worldPens(doc, id).forEach(({ path: stored }, pi) => {
          const path = ed.live?.pen === pi ? ed.live.path : stored;
          const sel = ed.selected?.pen === pi ? path.anchors[ed.selected.anchor] : undefined;
          out.push(
            <g key={`pen-edit-${pi}`} className="cv-pen-editor" data-testid="pen-editor">
              {ed.live?.pen === pi ? <path d={pathData(path)} fill="none" stroke="#1f6feb" strokeWidth={1.5 * s} /> : null}
              {sel
                ? (['hi', 'ho'] as const).map((k) =>
                    sel[k] ? (
                      <g key={k}>
                        <line x1={sel.x} y1={sel.y} x2={sel[k]!.x} y2={sel[k]!.y} stroke="#1f6feb" strokeWidth={1 * s} />
                        <circle cx={sel[k]!.x} cy={sel[k]!.y} r={3.5 * s} fill="#ffffff" stroke="#1f6feb" strokeWidth={1 * s} data-testid="pen-handle" />
                      </g>
                    ) : null,
                  )
                : null}
              {path.anchors.map((a, i) => (
                <rect
                  key={i}
                  data-testid="pen-anchor"
                  data-selected={ed.selected?.pen === pi && ed.selected.anchor === i ? '' : undefined}
                  x={a.x - 4 * s}
                  y={a.y - 4 * s}
                  width={8 * s}
                  height={8 * s}
                  fill={ed.selected?.pen === pi && ed.selected.anchor === i ? '#1f6feb' : '#ffffff'}
                  stroke="#1f6feb"
                  strokeWidth={1 * s}
                />
              ))}
            </g>,
          );
        });
      }
      return out.length ? out : null;
    },

    overlay(api, view) {
      return <PenWatch api={api} view={view} />;
    },
  };

  /** Follows the pointer between presses, finishes the path when the tool changes, forgets the editor when the selection moves on. */
  function PenWatch({ api, view }: { api: BoardApi; view: { selection: string[] } }) {
    const tool = api.tool();
    useEffect(() => {
      if (drawing && tool !== 'pen') finish(api, false);
    }, [api, tool]);
    const one = view.selection.length === 1 ? view.selection[0] : null;
    useEffect(() => {
      if (ed.shownFor && ed.shownFor !== one) {
        ed.shownFor = null;
        ed.selected = null;
      }
    }, [one]);
    useEffect(() => {
      const stage = api.stage();
      if (!stage) return;
      const move = (e: PointerEvent) => {
        if (!drawing) return;
        const r = stage.getBoundingClientRect();
        drawing.pointer = api.toWorld({ x: e.clientX - r.left, y: e.clientY - r.top });
        api.redraw();
      };
      stage.addEventListener('pointermove', move);
      return () => stage.removeEventListener('pointermove', move);
    }, [api]);
    return null;
  }
}

/** Registers the pen and the path editor with every board shown from now on. */
export function installPen(): () => void {
  return registerBoardExtension(createPenExtension());
}
