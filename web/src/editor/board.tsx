// The in-node editor on the board: the entered node's card shows its page in an editing frame
// with the selection drawn over it, a Layers panel lists the page's elements, and the editing
// keys (climb, go deeper, nudge, copy, paste, duplicate, group, delete, stacking, auto layout)
// act on the selected elements. One editor and one hand-edit record book per board.

import './editor.css';
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import type { DocNode } from '../canvas/folder';
import type { EditHistory } from '../canvas/state/history';
import { Menu } from '../canvas/tools/Menu';
import type { MenuEntry } from '../canvas/tools/menu';
import { matchShortcut } from '../canvas/tools/shortcuts';
import { nodeSize } from '../canvas/view/board';
import { carryPictures, insertNodes } from '../canvas/operations/clipExtension';
import { duplicateTarget } from '../canvas/operations/clipboard';
import { branchNodes, type BranchElement } from '../canvas/operations/importing';
import { EDITABLE_KINDS } from '../canvas/view/display';
import { registerBoardExtension, type BoardApi, type BoardExtension, type BoardView } from '../canvas/view/seams';
import { Editor, type EditorState, type ElementInfo } from './editor';
import { HAND_FILE, HandBook } from './hand';
import { LayerRows } from './LayerRows';
import { EditorMarks } from './Overlay';
import { findLayer, mainElement } from './layers';
import { elementDocument, type Described, type ElementClip, type StackingMove } from './structure';
import { registerMeasuring, relayTalk } from '../voice/useVoice';
import { isPlaying } from '../play/extension';

interface BoardEditing {
  api: BoardApi;
  editor: Editor;
  hands: HandBook;
  /** The editing frame element, for turning frame points into screen points. */
  frame: HTMLIFrameElement | null;
  /** Where the element menu is open (screen point), and who listens. */
  menu: { x: number; y: number } | null;
  menuListeners: Set<() => void>;
}

const boards = new WeakMap<EditHistory, BoardEditing>();
/** The element clip: one for every node of every board, replaced by each copy. */
let clip: ElementClip | null = null;

const pageOf = (api: BoardApi, id: string) => api.doc().nodes.find((n) => n.meta.id === id);

/** The editor of a board (made on first use): the one that serves the entered node. */
export function boardEditor(api: BoardApi): Editor {
  return editing(api).editor;
}

function editing(api: BoardApi): BoardEditing {
  const known = boards.get(api.history);
  if (known) {
    known.api = api;
    return known;
  }
  const b = { frame: null, menu: null, menuListeners: new Set() } as unknown as BoardEditing;
  b.api = api;
  b.hands = new HandBook({
    loaded: (id) => pageOf(b.api, id)?.hand,
    write: (id, text) => b.api.writeNodeFile(id, HAND_FILE, text),
  });
  b.hands.follow(api.history);
  b.editor = new Editor({
    history: api.history,
    write: (id, html) => b.api.change((d) => ({ ...d, nodes: d.nodes.map((n) => (n.meta.id === id ? { ...n, srcdoc: html } : n)) })),
    read: (id) => pageOf(b.api, id)?.srcdoc,
    // Keys pressed inside the page go through the board's own key handling.
    onKey: (m) =>
      window.dispatchEvent(
        new KeyboardEvent('keydown', {
          key: m.key as string,
          code: m.code as string,
          ctrlKey: m.ctrl as boolean,
          metaKey: m.meta as boolean,
          shiftKey: m.shift as boolean,
          altKey: m.alt as boolean,
          cancelable: true,
        }),
      ),
    onHint: (text) => b.api.toast(text),
    frameScale: () => frameScale(b.frame),
    // Alt held inside the page is the talk key too.
    onTalk: (m) => relayTalk(m),
    // The element menu opens at the pointer a moment after the page asked for it.
    onContext: (at) =>
      setTimeout(() => {
        const r = b.frame?.getBoundingClientRect();
        if (!r || !b.frame?.clientWidth) return;
        const scale = r.width / b.frame.clientWidth;
        setMenu(b, { x: r.left + at.x * scale, y: r.top + at.y * scale });
      }, 40),
  });
  boards.set(api.history, b);
  return b;
}

/** The frame is drawn at the board's zoom: its rendered width over its own width. */
function frameScale(f: HTMLIFrameElement | null): number {
  return f && f.clientWidth ? f.getBoundingClientRect().width / f.clientWidth : 1;
}

function setMenu(b: BoardEditing, at: { x: number; y: number } | null): void {
  b.menu = at;
  for (const l of [...b.menuListeners]) l();
}

const basics = new WeakMap<EditHistory, Editor>();

/**
 * The board's second editor: it serves the one selected node that is not entered, in a hidden
 * frame, with its main element selected, so the node's own settings can be read from the page.
 * It never writes the ids it gives: selecting a node leaves its page as it is.
 */
export function basicsEditor(api: BoardApi): Editor {
  let ed = basics.get(api.history);
  if (!ed) {
    const b = editing(api);
    ed = new Editor({
      history: api.history,
      write: (id, html) => b.api.change((d) => ({ ...d, nodes: d.nodes.map((n) => (n.meta.id === id ? { ...n, srcdoc: html } : n)) })),
      read: (id) => pageOf(b.api, id)?.srcdoc,
      writeIds: false,
    });
    basics.set(api.history, ed);
  }
  return ed;
}

const entered = (api: BoardApi): Editor | null => {
  const id = api.focused();
  const b = boards.get(api.history);
  return id && b && b.editor.get().node === id ? b.editor : null;
};

// ---- the entered card --------------------------------------------------------------------

function useEditorState(editor: Editor): EditorState {
  return useSyncExternalStore(
    (l) => editor.subscribe(l),
    () => editor.get(),
  );
}

/** Serves the node's page to the editor's frame while it is shown and passes it the frame's messages. */
function useServedPage(editor: Editor, node: DocNode): void {
  const id = node.meta.id;
  useEffect(() => {
    editor.serve({ id, html: node.srcdoc, address: node.src || null });
  }, [editor, id, node.srcdoc, node.src]);
  useEffect(() => () => editor.serve(null), [editor, id]);
  useEffect(() => {
    const on = (e: MessageEvent) => void editor.receive(e);
    window.addEventListener('message', on);
    return () => window.removeEventListener('message', on);
  }, [editor]);
}

/** The entered node's page in its editing frame, with selection, hover and marquee drawn over it. */
function EditingBody({ api, node }: { api: BoardApi; node: DocNode }) {
  const editor = boardEditor(api);
  const st = useEditorState(editor);
  useServedPage(editor, node);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Alt') editor.holdAlt(e.type === 'keydown');
    };
    const blur = () => editor.holdAlt(false);
    window.addEventListener('keydown', key, true);
    window.addEventListener('keyup', key, true);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('keyup', key, true);
      window.removeEventListener('blur', blur);
    };
  }, [editor]);
  // Alt over an element other than the selection measures distances: it is not the talk key.
  useEffect(
    () =>
      registerMeasuring(() => {
        const s = editor.get();
        return s.alt && !!s.hover.id && !s.selection.includes(s.hover.id);
      }),
    [editor],
  );

  return (
    <div className="tz-editing" data-testid="node-editor" data-ready={st.ready ? '' : undefined}>
      {st.frameDoc !== null ? (
        <iframe
          key={st.frameKey}
          ref={(el) => {
            editing(api).frame = el;
            editor.attach(el?.contentWindow ?? null);
          }}
          className="cv-frame"
          title={node.meta.title}
          sandbox="allow-scripts"
          srcDoc={st.frameDoc}
          data-testid="node-iframe"
          data-editing=""
          data-focused=""
        />
      ) : null}
      <EditorMarks st={st} editor={editor} scale={() => frameScale(editing(api).frame)} />
    </div>
  );
}

/** The hidden frame of the selected node that is not entered. */
function BasicsFrame({ api, node }: { api: BoardApi; node: DocNode }) {
  const editor = basicsEditor(api);
  const st = useEditorState(editor);
  const id = node.meta.id;
  useServedPage(editor, node);
  useEffect(() => {
    if (!st.ready) return;
    const main = mainElement(editor.get().tree);
    if (main) editor.select([main]);
  }, [editor, st.ready, st.frameKey]);
  const place = api.doc().layout.place[id];
  const size = place ? nodeSize(node, place) : { w: 640, h: 400 };
  if (st.frameDoc === null) return null;
  return (
    <div className="tz-basics" aria-hidden style={{ width: size.w, height: size.h }}>
      <iframe
        key={st.frameKey}
        ref={(el) => editor.attach(el?.contentWindow ?? null)}
        title={node.meta.title}
        sandbox="allow-scripts"
        srcDoc={st.frameDoc}
        tabIndex={-1}
        aria-hidden
        data-testid="basics-frame"
      />
    </div>
  );
}

/** The element menu: copy, paste, duplicate, stacking, hide, lock, climb and delete. */
function elementMenu(api: BoardApi, editor: Editor): MenuEntry[] {
  const st = editor.get();
  const first = st.selection[0] ? findLayer(st.tree, st.selection[0]) : null;
  const hidden = !!first?.hidden;
  const locked = !!first?.locked;
  const stack = (move: StackingMove, label: string, hint: string): MenuEntry => ({
    label,
    hint,
    disabled: !editor.canStack(move),
    run: () => {
      const why = editor.stack(move, label);
      if (why) api.toast(why);
    },
  });
  return [
    { label: 'Copy', hint: 'Ctrl C', run: () => void copySelection(api, editor) },
    { label: 'Paste', hint: 'Ctrl V', disabled: !clip, run: () => void pasteClip(api, editor) },
    { label: 'Duplicate', hint: 'Ctrl D', run: () => void editor.duplicateSelection() },
    { label: 'Branch into a node', run: () => branchSelection(api, editor) },
    'sep',
    stack('forward', 'Bring forward', 'Ctrl ]'),
    stack('backward', 'Send backward', 'Ctrl ['),
    stack('front', 'Bring to front', 'Shift Ctrl ]'),
    stack('back', 'Send to back', 'Shift Ctrl ['),
    'sep',
    { label: hidden ? 'Show' : 'Hide', run: () => editor.setAttr(st.selection, 'hidden', hidden ? null : '', hidden ? 'Show' : 'Hide') },
    {
      label: locked ? 'Unlock' : 'Lock',
      run: () => editor.setAttr(st.selection, 'data-tz-locked', locked ? null : '', locked ? 'Unlock' : 'Lock'),
    },
    { label: 'Select parent', hint: 'Esc', run: () => void editor.escape() },
    'sep',
    { label: 'Delete', hint: '⌫', danger: true, run: () => void editor.deleteSelection() },
  ];
}

/** What the entered node lays over the stage: its Layers panel and the element menu. */
function EnteredOverlay({ api, editor }: { api: BoardApi; editor: Editor }) {
  const b = editing(api);
  const [, redraw] = useState(0);
  useEffect(() => {
    const l = () => redraw((n) => n + 1);
    b.menuListeners.add(l);
    return () => void b.menuListeners.delete(l);
  }, [b]);
  return (
    <>
      <EnteredLayers editor={editor} />
      {b.menu && editor.get().node ? <Menu title="Element" items={elementMenu(api, editor)} at={b.menu} onClose={() => setMenu(b, null)} /> : null}
    </>
  );
}

/** The Layers panel of the entered node. */
function EnteredLayers({ editor }: { editor: Editor }) {
  const st = useEditorState(editor);
  const node = st.node;
  if (!node) return null;
  return (
    <aside className="tz-layers" data-ui data-testid="editor-layers" aria-label="Layers">
      <h2>Layers</h2>
      <LayerRows
        node={node}
        tree={st.tree}
        selected={st.selection}
        onSelect={(_, ids) => editor.select(ids, true)}
        onHover={(_, el) => editor.hoverEl(el)}
        onSetAttribute={(_, ids, name, value, label) => editor.setAttr(ids, name, value, label)}
        onMove={(_, moved, target, place) => editor.reorder(moved, target, place)}
      />
    </aside>
  );
}

// ---- keys ----------------------------------------------------------------------------------

const STACKING: Record<string, [StackingMove, string]> = {
  forward: ['forward', 'Bring forward'],
  backward: ['backward', 'Send backward'],
  front: ['front', 'Bring to front'],
  back: ['back', 'Send to back'],
};

function described(editor: Editor, ids: string[]): { selection: Described[]; children: Described[] } {
  const infos = editor.get().frame?.infos ?? [];
  const of = (i: ElementInfo): Described => {
    const p = i.parent?.rect ?? { x: 0, y: 0 };
    const c = i.computed ?? {};
    return {
      id: i.id,
      parent: i.parent ? i.parent.id || null : null,
      x: i.rect.x - p.x,
      y: i.rect.y - p.y,
      w: i.rect.w,
      h: i.rect.h,
      absolute: c.position === 'absolute' || c.position === 'fixed',
      layout: /^(inline-)?(flex|grid)$/.test(c.display ?? ''),
      offsetLeft: i.offset?.x ?? 0,
      offsetTop: i.offset?.y ?? 0,
    };
  };
  const selection = ids.flatMap((id) => {
    const i = infos.find((x) => x.id === id);
    return i ? [of(i)] : [];
  });
  const first = ids.length === 1 ? infos.find((x) => x.id === ids[0]) : undefined;
  const children = (first?.kids ?? []).map((k) => ({
    id: k.id,
    parent: first!.id,
    x: k.rect.x - first!.rect.x,
    y: k.rect.y - first!.rect.y,
    w: k.rect.w,
    h: k.rect.h,
    absolute: false,
    layout: false,
    offsetLeft: 0,
    offsetTop: 0,
  }));
  // The page lists at most 60 kids; the count tells when there are more.
  while (first && children.length < first.childCount) children.push({ ...children[0]!, id: `more-${children.length}` });
  return { selection, children };
}

/** The selected elements that can stand alone become nodes of their own, linked from this one. */
function branchSelection(api: BoardApi, editor: Editor): void {
  const st = editor.get();
  const from = st.node ? api.doc().nodes.find((n) => n.meta.id === st.node) : undefined;
  const place = from ? api.doc().layout.place[from.meta.id] : undefined;
  if (!from || !place || st.html === null) return;
  const elements: BranchElement[] = [];
  for (const id of st.selection) {
    const d = elementDocument(st.html, id);
    if (!d) continue;
    const rect = st.frame?.infos.find((i) => i.id === id)?.rect;
    elements.push({ ...d, box: rect && rect.w > 0 && rect.h > 0 ? { w: rect.w, h: rect.h } : null });
  }
  if (elements.length === 0) return;
  const size = nodeSize(from, place);
  const at = duplicateTarget(api.doc(), place.page, { x: place.x, y: place.y, w: size.w, h: size.h });
  const ins = branchNodes(api.doc(), from.meta.id, elements, { at, page: place.page, now: Date.now() });
  insertNodes(api, ins, ins.ids.length === 1 ? 'Branch element' : `Branch ${ins.ids.length} elements`);
  api.toast('Branched into a node of its own, linked from this one.');
}

function copySelection(api: BoardApi, editor: Editor): boolean {
  const c = editor.copy();
  if (!c) return false;
  clip = c;
  navigator.clipboard?.writeText(c.fragments.join('\n')).catch(() => {});
  api.toast(c.fragments.length === 1 ? 'Copied the element.' : `Copied ${c.fragments.length} elements.`);
  return true;
}

async function pasteClip(api: BoardApi, editor: Editor): Promise<void> {
  if (!clip) {
    api.toast('Nothing to paste. Copy an element first.');
    return;
  }
  const after = editor.get().selection.at(-1) ?? null;
  try {
    const target = api.focused();
    const r = await editor.pasteElements(clip, after, (c) => (target ? carryPictures(api, c.from, target, c.assets) : Promise.resolve({ names: {}, missing: c.assets })));
    if (r.reason) api.toast(r.reason);
    else if (r.missing.length === 1) api.toast('Pasted. One picture could not be copied, so it still points at the old file.');
    else if (r.missing.length > 1) api.toast(`Pasted. ${r.missing.length} pictures could not be copied, so they still point at the old file.`);
  } catch (e) {
    api.toast(e instanceof Error && e.message ? e.message : 'Could not paste the elements.');
  }
}

/** An editing key in the entered node; true when it was taken. */
function editingKey(api: BoardApi, e: KeyboardEvent): boolean {
  const editor = entered(api);
  if (!editor) return false;
  const row = matchShortcut(e);
  if (!row) return false;
  const sel = editor.get().selection;
  const say = (text: string | null) => text && api.toast(text);
  switch (row.id) {
    case 'escape':
      if (editor.cancelDrag()) return true;
      if (editor.escapeOrLeave()) api.focus(null);
      return true;
    case 'enter':
      editor.enterChild();
      return true;
    case 'nudge': {
      if (!sel.length) return true;
      const d = e.shiftKey ? 10 : 1;
      const dx = e.key === 'ArrowLeft' ? -d : e.key === 'ArrowRight' ? d : 0;
      const dy = e.key === 'ArrowUp' ? -d : e.key === 'ArrowDown' ? d : 0;
      say(editor.nudge(dx, dy));
      return true;
    }
    case 'delete':
      editor.deleteSelection();
      return true;
    case 'copy':
      copySelection(api, editor);
      return true;
    case 'cut':
      if (copySelection(api, editor)) editor.deleteSelection();
      return true;
    case 'paste':
      void pasteClip(api, editor);
      return true;
    case 'duplicate':
      editor.duplicateSelection();
      return true;
    case 'group': {
      const why = editor.groupSelection();
      api.toast(why ?? 'Grouped the elements.');
      return true;
    }
    case 'ungroup': {
      const why = editor.ungroupSelection();
      api.toast(why ?? 'Ungrouped.');
      return true;
    }
    case 'autolayout':
      say(editor.autoLayoutSelection((ids) => described(editor, ids)));
      return true;
    case 'forward':
    case 'backward':
    case 'front':
    case 'back': {
      const [move, label] = STACKING[row.id]!;
      say(editor.stack(move, label));
      return true;
    }
  }
  return false;
}

/** Makes a stack of the entered node's selection; answers the refusal text, or null. */
export function autoLayoutEntered(api: BoardApi): string | null {
  const editor = boardEditor(api);
  return editor.autoLayoutSelection((ids) => described(editor, ids));
}

// ---- the extension -------------------------------------------------------------------------

export function createEditorExtension(): BoardExtension {
  return {
    focusBody(api: BoardApi, node: DocNode): ReactNode | null {
      if (node.srcdoc === undefined || !EDITABLE_KINDS.has(node.meta.kind)) return null;
      return <EditingBody key={node.meta.id} api={api} node={node} />;
    },
    overlay(api: BoardApi, view: BoardView): ReactNode {
      if (api.focused()) return <EnteredOverlay api={api} editor={boardEditor(api)} />;
      const sel = api.selection();
      const node = sel.length === 1 ? pageOf(api, sel[0]!) : undefined;
      if (!node || node.srcdoc === undefined || !EDITABLE_KINDS.has(node.meta.kind)) return null;
      // A node that plays, or that an agent is writing, keeps no hidden frame of its own.
      if (isPlaying(api, node.meta.id) || view.working?.has(node.meta.id)) return null;
      return <BasicsFrame key={node.meta.id} api={api} node={node} />;
    },
    key: editingKey,
  };
}

export function installEditor(): () => void {
  return registerBoardExtension(createEditorExtension());
}
