// Node operations on the board: the frame, link and comment tools, link handles on the cards,
// the node toolbar, renaming in the header, and the commands the keys and menus name (delete,
// cut, group, stacking order, lock and hide, frame sizes, new frames, links to the composer and
// the requests that send a node to the agent). The operations themselves are pure (nodes.ts);
// this file applies their outcomes to the board and records them in the history.

import type { ReactNode } from 'react';
import type { CanvasDoc } from '../folder';
import { inverseScale, toWorld, visibleWorld } from '../view/camera';
import { placeRect } from '../view/board';
import type { BoardApi, BoardExtension, ToolGesture } from '../view/seams';
import { registerBoardExtension } from '../view/seams';
import { CommentBubble, CommentPins } from './Comments';
import { FramePresets } from './FramePresets';
import { COMPOSER, FRAME_PRESETS, frameLabel, frameObstacles, frameRect, freeSpot, type FramePreset, type Point, type Rect } from './frames';
import { HANDLE_SIDES, centredRect, ghostStart, linkDrop, nodeUnder } from './linking';
import {
  addComment,
  arrange,
  askCritique,
  askVariations,
  createFrame,
  deletable,
  deleteNodes,
  finishComment,
  groupNodes,
  linkNodes,
  moveTo,
  openInBrowser,
  renameNode,
  setApproval,
  setCommentState,
  setFrameSize,
  toggleFlag,
  ungroup,
  type Arrange,
  type Outcome,
} from './nodes';
import { ConfirmDialog, NodeToolbar, RenameField, VerdictNote } from './parts';
import { cardLooks, stackMembers } from './stacks';
import { patches } from './patch';
import { toolById } from '../tools/tools';
import './operations.css';

const COMMANDS = new Set([
  'delete',
  'cut',
  'group',
  'ungroup',
  'forward',
  'backward',
  'front',
  'back',
  'lock',
  'hide',
  'rename',
  'frameSize',
  'newFrame',
  'designHere',
  'linkComposer',
  'variations',
  'critique',
  'ask',
  'enter',
  'comment',
  'openBrowser',
  'find',
]);

export interface OpenBubble {
  node: string;
  comment: string;
  /** A comment being written for the first time. */
  fresh: boolean;
  /** Keys typed on the board before the field was ready. */
  typed: string;
}

interface State {
  preset: FramePreset | null;
  draft: { start: Point; end: Point } | null;
  ghost: { from: string; to: Point; over: string | null } | null;
  renaming: string | null;
  bubble: OpenBubble | null;
  confirm: { text: string; answer(yes: boolean): void } | null;
  /** Direction stacks opened to show all their members. */
  opened: Set<string>;
  /** Raised by Ctrl-F for the side panel's find field. */
  findKey: number;
}

const nodeOf = (doc: CanvasDoc, id: string) => doc.nodes.find((n) => n.meta.id === id);

/** The event a board's stage carries when Ctrl-F asks the side panel for its find field (detail: a counter). */
export const FIND_EVENT = 'tovrin-find';

export function createOperationsExtension(): BoardExtension {
  const st: State = { preset: null, draft: null, ghost: null, renaming: null, bubble: null, confirm: null, opened: new Set(), findKey: 0 };

  /** Opens or tucks a direction stack; opening from its lead's note also fits its members. */
  const setStack = (api: BoardApi, group: string, open: boolean, fitMembers = false) => {
    if (open) st.opened.add(group);
    else st.opened.delete(group);
    api.redraw();
    if (open && fitMembers) {
      api.select([]);
      setTimeout(() => api.fit(stackMembers(api.doc(), group), 0.6), 60);
    }
  };

  const verdict = (api: BoardApi, id: string, v: 'approved' | 'rejected' | null) => {
    const before = api.doc();
    const out = setApproval(before, id, v);
    const group = nodeOf(before, id)?.meta.group;
    if (v === 'approved' && group) st.opened.delete(group);
    apply(api, before, out);
  };

  /** Applies an operation's outcome: the change (recorded when labelled), selection, toast, composer text. */
  const apply = (api: BoardApi, before: CanvasDoc, out: Outcome) => {
    if (out.doc) {
      const { undo, redo } = patches(before, out.doc);
      api.change(redo);
      if (out.label) api.history.record({ label: out.label, undo: () => api.change(undo), redo: () => api.change(redo) });
    }
    if (out.selection) api.select(out.selection);
    if (out.send) api.toComposer({ kind: 'send', text: out.send.text, ...(out.send.node ? { node: out.send.node } : {}) });
    if (out.toast) api.toast(out.toast);
  };

  const stageSize = (api: BoardApi) => {
    const r = api.stage()?.getBoundingClientRect();
    return { w: Math.max(1, r?.width ?? 1), h: Math.max(1, r?.height ?? 1) };
  };

  /** The docked composer's card as a box of the world, while it shows over this board. */
  const composerBox = (api: BoardApi): Rect | null => {
    const stage = api.stage();
    if (!stage) return null;
    const s = stage.getBoundingClientRect();
    for (const card of document.querySelectorAll<HTMLElement>('[data-testid="composer-layer"] .cc-dock-card')) {
      const c = card.getBoundingClientRect();
      if (c.width === 0 || c.height === 0) continue;
      if (c.right <= s.left || c.left >= s.right || c.bottom <= s.top || c.top >= s.bottom) continue;
      const cam = api.camera();
      const at = toWorld(cam, { x: c.left - s.left, y: c.top - s.top });
      return { x: at.x, y: at.y, w: c.width / cam.zoom, h: c.height / cam.zoom };
    }
    return null;
  };

  /** A new frame at `rect` (branched from `from`), then moved to the free spot. */
  const newFrame = (api: BoardApi, rect: Rect, from?: string) => {
    const before = api.doc();
    const page = api.page();
    const made = createFrame(before, { rect, page, now: Date.now(), ...(from ? { from } : {}) });
    apply(api, before, made);
    const id = made.id;
    api.setTool('select');
    api.select([id]);
    api.toComposer({ kind: 'aim', node: id, focus: false, frame: true });
    setTimeout(() => {
      const cam = api.camera();
      const s = inverseScale(cam.zoom);
      const view = visibleWorld(cam, stageSize(api));
      const spot = freeSpot(rect, frameObstacles(api.doc(), page, id, s, composerBox(api)), s, view);
      if (!spot || !api.doc().layout.place[id]) return;
      api.change((d) => moveTo(d, id, spot));
      const inside = spot.x >= view.x && spot.y >= view.y && spot.x + rect.w <= view.x + view.w && spot.y + rect.h <= view.y + view.h;
      if (!inside) setTimeout(() => api.fit([id], cam.zoom), 260);
    }, 140);
    return id;
  };

  const askConfirm = (api: BoardApi, text: string) =>
    new Promise<boolean>((resolve) => {
      st.confirm = {
        text,
        answer: (yes) => {
          st.confirm = null;
          api.redraw();
          resolve(yes);
        },
      };
      api.redraw();
    });

  const remove = async (api: BoardApi, ids: string[]) => {
    const before = api.doc();
    const { ids: free } = deletable(before, ids);
    const out = await deleteNodes(before, ids, { folder: api.folder(), confirm: (t) => askConfirm(api, t) });
    if (out.doc) {
      // Removed from the document: the document sync removes their folders (no undo on this host).
      const { redo } = patches(before, out.doc);
      api.change(redo);
    }
    if (out.tokens && out.label) {
      let tokens = out.tokens;
      const folder = api.folder();
      api.history.record({
        label: out.label,
        undo: async () => {
          for (const t of [...tokens].reverse()) await folder.restoreNode(t);
        },
        redo: async () => {
          const next: string[] = [];
          for (const id of free) next.push(await folder.trashNode(id));
          tokens = next;
        },
      });
    }
    if (out.selection) api.select(out.selection);
    if (out.toast) api.toast(out.toast);
  };

  const single = (api: BoardApi) => {
    const ids = api.selection();
    return ids.length === 1 ? ids[0]! : null;
  };

  const startComment = (api: BoardApi, id: string, world: Point) => {
    const before = api.doc();
    const n = nodeOf(before, id);
    const p = before.layout.place[id];
    if (!n || !p) {
      api.toast('Click on a node to pin a comment to it.');
      return;
    }
    const out = addComment(before, id, world, Date.now(), placeRect(n, p));
    if (!out.comment) {
      if (out.toast) api.toast(out.toast);
      return;
    }
    apply(api, before, out);
    st.bubble = { node: id, comment: out.comment.id, fresh: true, typed: '' };
    api.redraw();
  };

  /** Closes the open bubble; a fresh one is finished with its text (empty removes it). */
  const closeBubble = (api: BoardApi, text?: string) => {
    const b = st.bubble;
    if (!b) return;
    st.bubble = null;
    if (b.fresh) {
      // The tool goes back first: changing it clears the toast.
      if (text?.trim()) api.setTool('select');
      const before = api.doc();
      const out = finishComment(before, b.node, b.comment, text ?? '');
      apply(api, before, out);
    }
    api.redraw();
  };

  const linkGesture = (api: BoardApi, from: string, e: PointerEvent): ToolGesture => {
    const start = { x: e.clientX, y: e.clientY };
    let travel = 0;
    const at = api.toWorld(stagePoint(api, e));
    st.ghost = { from, to: at, over: null };
    api.redraw();
    return {
      move: (w, ev) => {
        if (!st.ghost) return;
        travel = Math.max(travel, Math.hypot(ev.clientX - start.x, ev.clientY - start.y));
        st.ghost = { from, to: w, over: nodeUnder(api.boxes(), w, from) };
        api.redraw();
      },
      end: (w, ev) => {
        const g = st.ghost;
        st.ghost = null;
        api.redraw();
        if (!g) return; // cancelled with Escape
        const hit = document.elementFromPoint?.(ev.clientX, ev.clientY);
        const overUi = !!hit?.closest?.('[data-ui]');
        const drop = linkDrop({ from, over: nodeUnder(api.boxes(), w, from), travelPx: travel, overUi, at: w });
        if (drop.kind === 'link') {
          // The tool goes back first: changing it clears the toast.
          api.setTool('select');
          apply(api, api.doc(), linkNodes(api.doc(), from, drop.to));
        } else if (drop.kind === 'frame') {
          newFrame(api, centredRect(drop.at, 360, 240), from);
        }
      },
      cancel: () => {
        st.ghost = null;
        api.redraw();
      },
    };
  };

  const run = (api: BoardApi, command: string, arg?: unknown): boolean => {
    if (!COMMANDS.has(command)) return false;
    const doc = api.doc();
    const ids = api.selection();
    const one = single(api);
    switch (command) {
      case 'delete':
        if (ids.length) void remove(api, ids);
        return true;
      case 'cut':
        if (!ids.length || api.focused()) return true;
        if (api.command('copy')) void remove(api, ids);
        return true;
      case 'group':
        apply(api, doc, groupNodes(doc, ids, Date.now()));
        return true;
      case 'ungroup': {
        const g = (doc.layout.groups ?? []).find((x) => ids.some((id) => x.nodes.includes(id)));
        if (g) apply(api, doc, ungroup(doc, g.id));
        return true;
      }
      case 'forward':
      case 'backward':
      case 'front':
      case 'back':
        if (ids.length) apply(api, doc, arrange(doc, ids, api.page(), command as Arrange));
        return true;
      case 'lock':
      case 'hide':
        if (ids.length) apply(api, doc, toggleFlag(doc, ids, command));
        return true;
      case 'rename':
        if (one && !api.focused()) {
          st.renaming = one;
          api.redraw();
        }
        return true;
      case 'frameSize':
        if (one && typeof arg === 'string') apply(api, doc, setFrameSize(doc, one, arg as FramePreset));
        return true;
      case 'newFrame': {
        const preset = FRAME_PRESETS.find((f) => f.id === arg) ?? FRAME_PRESETS[0];
        const at = api.menuPoint() ?? centreOf(api);
        newFrame(api, { x: at.x, y: at.y, w: preset.w, h: preset.h });
        return true;
      }
      case 'designHere': {
        const at = api.menuPoint() ?? centreOf(api);
        const zoom = api.camera().zoom;
        const id = newFrame(api, { x: at.x, y: at.y, w: 360 / zoom, h: 240 / zoom });
        api.toComposer({ kind: 'aim', node: id, focus: true, frame: true });
        return true;
      }
      case 'linkComposer':
        if (one) apply(api, doc, linkNodes(doc, one, COMPOSER));
        return true;
      case 'variations':
        if (one) apply(api, doc, askVariations(doc, one));
        return true;
      case 'critique':
        if (one) apply(api, doc, askCritique(doc, one));
        return true;
      case 'ask':
        api.toComposer({ kind: 'aim', node: ids.length ? (ids[0] ?? null) : null, focus: true });
        return true;
      case 'enter':
        if (!one) return false;
        api.toComposer({ kind: 'aim', node: one, focus: true });
        return true;
      case 'comment': {
        const at = api.menuPoint();
        if (one && at) startComment(api, one, at);
        return true;
      }
      case 'find':
        st.findKey += 1;
        api.stage()?.dispatchEvent(new CustomEvent(FIND_EVENT, { detail: st.findKey }));
        return true;
      case 'openBrowser': {
        const n = one ? nodeOf(doc, one) : undefined;
        const url = n?.src ?? n?.url;
        const host = api.host();
        if (url) void openInBrowser((u) => (host ? host.shell.openUrl(u) : Promise.reject(new Error('no host'))), url, location.href);
        return true;
      }
    }
    return false;
  };

  return {
    offers: (command) => COMMANDS.has(command),
    run,

    press(api, tool, world, node, e) {
      if (tool === 'select' && node && !e.shiftKey && !e.altKey) {
        const look = cardLooks(api.doc(), st.opened).get(node);
        if (look?.role === 'tucked' && look.group) {
          // Tucked members do not move: a press opens their stack.
          setStack(api, look.group, true);
          return { move: () => {}, end: () => {} };
        }
      }
      const handle = (e.target as Element | null)?.closest?.('[data-link-handle]');
      if (handle && node && node !== api.focused()) return linkGesture(api, node, e);
      if (tool === 'link') {
        if (node && node !== api.focused()) return linkGesture(api, node, e);
        api.toast('Start the drag on a node, then let go over another node or the composer.');
        return null;
      }
      if (tool === 'comment') {
        if (node && node !== COMPOSER) {
          api.select([node]);
          startComment(api, node, world);
        } else api.toast('Click on a node to pin a comment to it.');
        return null;
      }
      if (tool === 'frame') {
        st.draft = { start: world, end: world };
        api.redraw();
        return {
          move: (w) => {
            if (st.draft) st.draft = { ...st.draft, end: w };
            api.redraw();
          },
          end: (w) => {
            const start = st.draft?.start ?? w;
            st.draft = null;
            newFrame(api, frameRect(start, w, api.camera().zoom, st.preset));
          },
          cancel: () => {
            st.draft = null;
            api.redraw();
          },
        };
      }
      return null;
    },

    key(api, e) {
      if (e.key === 'Escape' && st.ghost) {
        st.ghost = null;
        api.redraw();
        return true;
      }
      const b = st.bubble;
      if (b) {
        const el = e.target as HTMLElement | null;
        const inField = !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
        if (inField) return false;
        if (b.fresh && !e.ctrlKey && !e.metaKey) {
          if (e.key.length === 1) {
            b.typed += e.key;
            e.preventDefault();
            api.redraw();
            return true;
          }
          if (e.key === 'Backspace' || e.key === 'Delete') {
            b.typed = b.typed.slice(0, -1);
            e.preventDefault();
            api.redraw();
            return true;
          }
        }
        if (e.key === 'Escape') {
          closeBubble(api, '');
          return true;
        }
      }
      return false;
    },

    layer(api) {
      const s = inverseScale(api.camera().zoom);
      const out: ReactNode[] = [];
      if (st.draft) {
        const raw = {
          x: Math.min(st.draft.start.x, st.draft.end.x),
          y: Math.min(st.draft.start.y, st.draft.end.y),
          w: Math.abs(st.draft.end.x - st.draft.start.x),
          h: Math.abs(st.draft.end.y - st.draft.start.y),
        };
        out.push(
          <g key="draft" className="cv-frame-draft" data-testid="frame-draft">
            <rect x={raw.x} y={raw.y} width={raw.w} height={raw.h} strokeWidth={1.5 * s} />
            <text x={raw.x} y={raw.y - 8 * s} fontSize={12 * s}>
              {frameLabel(raw)}
            </text>
          </g>,
        );
      }
      const g = st.ghost;
      if (g) {
        const boxes = api.boxes();
        const src = boxes.get(g.from);
        if (src) {
          const over = g.over ? boxes.get(g.over) : undefined;
          const end = over ? { x: over.x + over.w / 2, y: over.y + over.h / 2 } : g.to;
          const a = ghostStart(src, end);
          const b = over ? ghostStart(over, a) : end;
          out.push(
            <g key="ghost" className="cv-ghost-link" data-testid="ghost-link" data-over={g.over ?? undefined}>
              <line x1={a.x} y1={a.y} x2={b.x} y2={b.y} strokeWidth={1.5 * s} strokeDasharray={`${6 * s} ${5 * s}`} />
              <circle cx={a.x} cy={a.y} r={2.5 * s} />
              <circle cx={b.x} cy={b.y} r={3 * s} />
            </g>,
          );
        }
      }
      return out.length ? out : null;
    },

    cardLook(api, id) {
      return cardLooks(api.doc(), st.opened).get(id) ?? null;
    },

    cardExtra(api, id) {
      const doc = api.doc();
      const n = nodeOf(doc, id);
      const p = doc.layout.place[id];
      if (!n || !p) return null;
      const focused = api.focused() === id;
      const bubble = st.bubble?.node === id ? st.bubble : null;
      const look = cardLooks(doc, st.opened).get(id);
      const approval = doc.layout.approvals?.[id];
      const group = n.meta.group;
      return (
        <>
          {look?.replacedBy ? <span className="cv-replaced" data-testid="node-replaced">Replaced by {look.replacedBy}</span> : null}
          {n.meta.kind === 'wireframe' && look?.role !== 'tucked' ? (
            <VerdictNote
              note={typeof n.meta.note === 'string' ? n.meta.note : ''}
              verdict={approval === 'approved' || approval === 'rejected' ? approval : undefined}
              stackOpen={!!group && st.opened.has(group)}
              onVerdict={(v) => verdict(api, id, v)}
              onStack={(open) => group && setStack(api, group, open, open)}
            />
          ) : null}
          {!focused ? (
            <div className="cv-handles" aria-hidden>
              {HANDLE_SIDES.map((side) => (
                <span key={side} className="cv-handle" data-side={side} data-link-handle={side} title="Drag to link. Drop on empty canvas for a new node" />
              ))}
            </div>
          ) : null}
          {st.renaming === id ? (
            <RenameField
              title={n.meta.title}
              onDone={(text) => {
                st.renaming = null;
                if (text !== null) apply(api, api.doc(), renameNode(api.doc(), id, text));
                api.redraw();
              }}
            />
          ) : null}
          {!focused ? (
            <CommentPins
              comments={n.comments}
              open={bubble?.comment ?? null}
              onPin={(c) => {
                if (st.bubble?.comment === c) closeBubble(api);
                else {
                  closeBubble(api);
                  st.bubble = { node: id, comment: c, fresh: false, typed: '' };
                  api.redraw();
                }
              }}
            />
          ) : null}
          {bubble && !focused ? (
            <CommentBubble
              key={bubble.comment}
              node={n}
              bubble={bubble}
              onPin={(text) => closeBubble(api, text)}
              onDiscard={() => closeBubble(api, '')}
              onClose={() => closeBubble(api)}
              onState={(state) => {
                apply(api, api.doc(), setCommentState(api.doc(), id, bubble.comment, state));
              }}
            />
          ) : null}
        </>
      );
    },

    overlay(api, view) {
      const tool = api.tool();
      const out: ReactNode[] = [];
      if (tool === 'frame') {
        out.push(
          <div key="presets" className="cv-topbar" data-ui>
            <FramePresets
              value={st.preset}
              hint={toolById('frame')?.how}
              onChange={(p) => {
                st.preset = p;
                api.redraw();
              }}
            />
          </div>,
        );
      }
      const one = view.selection.length === 1 ? view.selection[0]! : null;
      const tucked = one ? cardLooks(view.doc, st.opened).get(one)?.role === 'tucked' : false;
      if (one && tool === 'select' && !view.focused && !tucked && one !== COMPOSER && view.doc.layout.place[one] && !st.renaming) {
        // The play and export toolbar over the node is drawn by the play extension; this one is
        // for boards without it.
        if (!api.can('play')) out.push(<NodeToolbar key={`bar:${one}`} api={api} id={one} />);
      }
      if (st.confirm) {
        out.push(<ConfirmDialog key="confirm" text={st.confirm.text} onAnswer={st.confirm.answer} />);
      }
      return out.length ? out : null;
    },
  };
}

function stagePoint(api: BoardApi, e: { clientX: number; clientY: number }): Point {
  const r = api.stage()?.getBoundingClientRect();
  return { x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) };
}

function centreOf(api: BoardApi): Point {
  const r = api.stage()?.getBoundingClientRect();
  return api.toWorld({ x: (r?.width ?? 0) / 2, y: (r?.height ?? 0) / 2 });
}

/** Registers the node operations with every board shown from now on. */
export function installOperations(): () => void {
  return registerBoardExtension(createOperationsExtension());
}
