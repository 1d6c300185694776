// The rows of the side panel's node list and Layers tab: the mark at a row's end, a row's
// pointer handling (hover marks the card, a right press opens the node's menu), and what the
// element rows under a node do: for the node being edited inside they go to its editor; for any
// other node a selection enters it first, and lock, hide, rename and reorder change its page text
// directly as one undoable entry.

import { useSyncExternalStore, type MouseEvent } from 'react';
import type { CanvasDoc } from '../canvas/folder';
import type { BoardApi } from '../canvas/view/seams';
import { boardEditor } from '../editor/board';
import type { DropPlace } from '../editor/layers';
import { ByMark } from '../ui/marks';
import { moveLayer, setLayerAttribute } from './layerEdits';
import type { RowMark } from './panels';

export function RowMarkView({ mark }: { mark: RowMark }) {
  switch (mark.kind) {
    case 'approved':
      return (
        <span className="ip-mark-note ip-approved" title={mark.title}>
          Approved
        </span>
      );
    case 'working':
      return mark.waiting ? (
        <span className="ip-mark-note" data-testid="row-working" title={mark.title}>
          Waiting
        </span>
      ) : (
        <span className="ip-dots" data-testid="row-working" role="img" aria-label="Editing" title={mark.title}>
          <i />
          <i />
          <i />
        </span>
      );
    case 'unfinished':
      return (
        <span className="ip-mark-note ip-unfinished" title={mark.title}>
          Unfinished
        </span>
      );
    default:
      return mark.by === 'claude' || mark.by === 'codex' ? (
        <span className="ip-author" data-author={mark.by}>
          <ByMark by={mark.by} size={12} />
        </span>
      ) : (
        <span className="ip-mark-note ip-author" data-author={mark.by}>
          {mark.by}
        </span>
      );
  }
}

/** Marks (or with null unmarks) a node's card on the board while its row is hovered. */
export function markCard(api: BoardApi, id: string | null): void {
  const stage = api.stage();
  if (!stage) return;
  for (const el of stage.querySelectorAll('[data-row-hover]')) el.removeAttribute('data-row-hover');
  if (id) stage.querySelector(`[data-node="${CSS.escape(id)}"]`)?.setAttribute('data-row-hover', '');
}

/** Pointer handling shared by node rows and layer node items. */
export function rowPointer(api: BoardApi, id: string) {
  return {
    onPointerEnter: () => markCard(api, id),
    onPointerLeave: () => markCard(api, null),
    onContextMenu: (e: MouseEvent) => {
      e.preventDefault();
      e.stopPropagation();
      api.run('nodeMenu', { id, x: e.clientX, y: e.clientY });
    },
  };
}

/** The element selection to show in a node's rows: the editor's, for the node being edited. */
export function useEditorSelection(api: BoardApi): { node: string | null; selection: string[]; tree: unknown } {
  const editor = boardEditor(api);
  const st = useSyncExternalStore(
    (l) => editor.subscribe(l),
    () => editor.get(),
  );
  return { node: st.node, selection: st.selection, tree: st.tree };
}

/** Replaces a node's page text as one history entry that puts back only that text. */
function changePage(api: BoardApi, node: string, label: string, transform: (text: string) => string): void {
  const before = api.doc().nodes.find((n) => n.meta.id === node)?.srcdoc;
  if (before === undefined) return;
  const after = transform(before);
  if (after === before) return;
  const put = (text: string) => (d: CanvasDoc) => ({ ...d, nodes: d.nodes.map((n) => (n.meta.id === node ? { ...n, srcdoc: text } : n)) });
  api.change(put(after));
  api.history.record({ label, undo: () => api.change(put(before)), redo: () => api.change(put(after)) });
}

/** What a node's element rows do (the callbacks of the layer rows). */
export function layerActions(api: BoardApi) {
  const editor = boardEditor(api);
  const entered = (node: string) => api.focused() === node && editor.get().node === node;
  return {
    onSelect(node: string, ids: string[]) {
      if (entered(node)) {
        editor.select(ids, true);
        return;
      }
      api.select([node]);
      api.focus(node);
      // The elements are chosen once the node's editing frame is ready (its page has its ids then).
      const done = () => {
        const st = editor.get();
        if (st.node !== node || !st.ready) return false;
        off();
        editor.select(ids, true);
        return true;
      };
      const off = editor.subscribe(() => void done());
      if (!done()) setTimeout(off, 10_000);
    },
    onHover(node: string, id: string | null) {
      if (entered(node)) editor.hoverEl(id);
      else markCard(api, id ? node : null);
    },
    onSetAttribute(node: string, ids: string[], name: string, value: string | null, label: string) {
      if (entered(node)) editor.setAttr(ids, name, value, label);
      else changePage(api, node, label, (t) => setLayerAttribute(t, ids, name, value));
    },
    onMove(node: string, moved: string, target: string, place: DropPlace) {
      if (entered(node)) editor.reorder(moved, target, place);
      else changePage(api, node, 'Reorder', (t) => moveLayer(t, moved, target, place));
    },
  };
}
