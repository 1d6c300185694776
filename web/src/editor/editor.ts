// The in-node editor: it owns one node's HTML text while the person edits inside the node. It
// gives the page's elements ids, builds the frame document with the page script, turns the page's
// messages into selection, hover and text state, and turns every edit (style, attribute, text,
// structure) into a new text of the node, written through the canvas document and recorded in the
// canvas's undo history with hand notes for `hand.json`.
//
// Plain TypeScript: the React side (EditorFrame) attaches the frame's window, passes messages in
// and renders `get()`.

import type { EditHistory, HistoryEntry } from '../canvas/state/history';
import type { HandNote } from './hand';
import { elementContent, elementText, giveIds, setAttribute, type StylePatch } from './html';
import { elementTree, resolvePath, type LayerElement } from './layers';
import { ECHO_MS, RecentWrites, withoutBase } from './memory';
import {
  DRAG_REFUSAL,
  LOOK_AHEAD,
  SNAP_REACH,
  dragPatches,
  draggedElement,
  restorePatches,
  snapBox,
  unionBox,
  type Box,
  type DraggedElement,
  type SnapResult,
} from './snap';
import { MAX_PICTURE_B64, acceptPageMessage, editorDocument, editorToken, type PageMessage } from './page/inject';
import { blockContent, clipboardImport, type TextSpec } from './richtext';
import { cleanRichText } from '../canvas/operations/cleaning';
import {
  SAY,
  autoLayout,
  canMoveInStack,
  copyElements,
  duplicate,
  group,
  moveElement,
  paste,
  refused,
  removeElements,
  stackingOrder,
  topLevel,
  ungroup,
  type Described,
  type ElementClip,
  type StackingMove,
} from './structure';
import {
  fontLinks,
  formatSpec,
  motionCss,
  nudge,
  oldValues,
  pasteText,
  reconcileText,
  runsOf,
  styleRange,
  typedText,
  withPatches,
  type FormatKey,
  type NudgeBase,
  type Patches,
} from './edits';

export type Rect = { x: number; y: number; w: number; h: number };

/** What the page reports of one selected element (the fields the interface reads). */
export interface ElementInfo {
  id: string;
  tag: string;
  rect: Rect;
  text: boolean;
  inline: string;
  authored: Record<string, string>;
  computed: Record<string, string>;
  parent: null | { id: string; display: string; dir: string; rect: Rect; padding: number[] };
  kids: Array<{ id: string; rect: Rect }>;
  children: Array<{ id: string; rect: Rect }>;
  offset: { x: number; y: number };
  w: 'fill' | 'fit' | 'fixed';
  h: 'fill' | 'fit' | 'fixed';
  childCount: number;
  bg: string;
  shader: unknown;
}

export interface FrameInfo {
  infos: ElementInfo[];
  colours: Array<{ value: string; uses: Array<{ id: string; prop: string }> }>;
  tokens: Array<{ name: string; value: string }> | null;
  scrollY: number;
}

export interface TextSel {
  id: string;
  start: number;
  end: number;
  html: string;
}

const isBox = (v: unknown): v is Box => {
  const r = v as Record<string, unknown> | null;
  return !!r && typeof r === 'object' && [r.x, r.y, r.w, r.h].every((n) => typeof n === 'number' && Number.isFinite(n));
};
const textMap = (v: unknown): Record<string, string> =>
  v && typeof v === 'object' ? Object.fromEntries(Object.entries(v).filter((e): e is [string, string] => typeof e[1] === 'string')) : {};

/** A running element drag, from the page's "move" start. */
interface ElementDrag {
  els: DraggedElement[];
  box: Box;
  others: Box[];
  container: Box | null;
  /** A refusal was shown for this drag. */
  refused: boolean;
}

export interface EditorState {
  node: string | null;
  /** The node's HTML with the page script; null when there is no frame. */
  frameDoc: string | null;
  frameKey: string;
  ready: boolean;
  selection: string[];
  hover: { id: string | null; rect: Rect | null };
  frame: FrameInfo | null;
  tokens: FrameInfo['tokens'];
  tree: LayerElement[];
  marquee: Rect | null;
  /** Guides, look-ahead lines and spaces of a running element drag. */
  snap: SnapResult | null;
  alt: boolean;
  html: string | null;
  texting: boolean;
  textSel: TextSel | null;
  linkAsk: number;
}

/** The node an editor serves: its id, page text and served address. */
export interface ServedNode {
  id: string;
  html: string | undefined;
  address?: string | null;
}

export interface EditorOptions {
  history: EditHistory;
  /** Hands a new page text to the canvas document, which saves it as the person's own write. */
  write(node: string, html: string): void;
  /** The canvas document's page text of a node. */
  read(node: string): string | undefined;
  /** A "key" message from the page (not consumed by `onTalk`). */
  onKey?(m: PageMessage): void;
  onContext?(at: { x: number; y: number }): void;
  onPicture?(file: File): void;
  onHint?(text: string): void;
  /** Messages for the talk-key hold; true when it consumed a key. */
  onTalk?(m: Record<string, unknown>): boolean;
  /** The frame's on-screen scale (its rendered width over its layout width); 1 when not given. */
  frameScale?(): number;
  /**
   * Whether ids given on opening are written to the page. The editor of an entered node writes
   * them; one that only reads a node keeps them in its frame, so selecting never writes.
   */
  writeIds?: boolean;
  now?(): number;
}

export const HIT_WAIT_MS = 3000;
const PICTURE_EXT: Record<string, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp', 'image/gif': 'gif', 'image/avif': 'avif' };

export const HINT = {
  flow: DRAG_REFUSAL.flow,
  locked: DRAG_REFUSAL.locked,
  unreadable: DRAG_REFUSAL.unreadable,
  nudgeFlow: 'This element sits in the flow, so its parent places it. Turn on Absolute in Layout to move it with the arrows.',
  enterToGroup: 'Enter a node to group its elements.',
  enterToUngroup: 'Enter a node to ungroup its elements.',
  oneGroup: 'Select one group to ungroup.',
  enterToPaste: 'Enter a node to paste elements.',
  leftBeforePaste: 'You left the node before the paste finished.',
  stacking: 'Go into a page and select an element to change its stacking order.',
} as const;

const emptyState = (): EditorState => ({
  node: null,
  frameDoc: null,
  frameKey: '',
  ready: false,
  selection: [],
  hover: { id: null, rect: null },
  frame: null,
  tokens: null,
  tree: [],
  marquee: null,
  snap: null,
  alt: false,
  html: null,
  texting: false,
  textSel: null,
  linkAsk: 0,
});

export interface HtmlChangeOptions {
  patches?: Patches;
  /** Rebuild the frame after writing. */
  reload?: boolean;
  /** Operations that undo and redo on a text someone else changed meanwhile. */
  revert?: (before: string, after: string) => { revert?(t: string): string; reapply?(t: string): string; elements?: string[] };
  hand?: HandNote[];
}

export class Editor {
  readonly token: string;
  private s: EditorState = emptyState();
  private readonly listeners = new Set<() => void>();
  private win: Window | null = null;
  private readonly memory: RecentWrites;
  private readonly now: () => number;
  private address: string | null = null;
  /** The loaded text, base elements removed. */
  private loaded: string | null = null;
  private seq = 0;
  private restore: { id: string; start: number; end: number } | null = null;
  private counter = 0;
  private req = 0;
  private readonly waiting = new Map<number, { done(els: unknown[]): void; timer: ReturnType<typeof setTimeout> }>();
  private nudged: NudgeBase | null = null;
  private drag: ElementDrag | null = null;
  /** Alt as the page last reported it, and as the interface's own window saw it. */
  private pageAlt = false;
  private windowAlt = false;
  private readonly offHistory: () => void;

  constructor(private readonly opts: EditorOptions) {
    this.now = opts.now ?? Date.now;
    this.memory = new RecentWrites(this.now);
    this.token = editorToken(this.now());
    this.offHistory = opts.history.subscribe((c) => {
      const w = c.entry?.where;
      if (c.direction && w?.node && w.node === this.s.node && w.elements?.length) this.select(w.elements, true);
    });
  }

  dispose(): void {
    this.offHistory();
    for (const w of this.waiting.values()) clearTimeout(w.timer);
    this.waiting.clear();
    this.listeners.clear();
  }

  get(): EditorState {
    return this.s;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<EditorState>): void {
    this.s = { ...this.s, ...patch };
    for (const l of [...this.listeners]) l();
  }

  /** The frame's window, once its element exists (null when it goes). */
  attach(win: Window | null): void {
    this.win = win;
  }

  private post(t: string, fields: Record<string, unknown> = {}): void {
    try {
      this.win?.postMessage({ tz: this.token, t, ...fields }, '*');
    } catch {
      // The frame is being replaced.
    }
  }

  // ---- opening ------------------------------------------------------------------------------

  /** Serves a node (or none); called whenever the node or its page text changes. */
  serve(node: ServedNode | null): void {
    if (!node) {
      if (this.s.node !== null) this.set({ ...emptyState(), linkAsk: this.s.linkAsk });
      this.loaded = null;
      return;
    }
    const same = node.id === this.s.node;
    if (!same) {
      this.set({ node: node.id, selection: [], hover: { id: null, rect: null }, frame: null, marquee: null, snap: null, texting: false, textSel: null });
      this.loaded = null;
      this.restore = null;
      this.drag = null;
    }
    this.address = node.address ?? null;
    const html = node.html;
    if (html === undefined) {
      this.set({ frameDoc: null, ready: false, html: null, tree: [] });
      this.loaded = null;
      return;
    }
    if (same && this.memory.isEcho(html)) return;
    const given = giveIds(html);
    const text = given.text;
    if (same && this.loaded !== null) {
      if (withoutBase(text) === this.loaded) return;
      if (this.memory.isRecent(text) || this.memory.isRecent(html)) return;
    }
    if (given.added && this.opts.writeIds !== false) {
      this.memory.wrote(node.id, text);
      this.opts.write(node.id, text);
    }
    this.memory.forget(node.id);
    this.memory.stamp(html);
    this.memory.stamp(text);
    this.loaded = withoutBase(text);
    this.set({ html: text, tree: elementTree(text) });
    this.rebuild();
  }

  private rebuild(): void {
    const html = this.s.html;
    if (this.s.node === null || html === null) return;
    this.counter += 1;
    this.set({ frameDoc: editorDocument(html, this.token, this.address), frameKey: `edit-${this.s.node}-${this.counter}`, ready: false });
  }

  // ---- reading and writing ------------------------------------------------------------------

  read(node: string): string | undefined {
    return this.memory.read(node, this.opts.read(node));
  }

  /** Writes a node's text; the frame is rebuilt unless patches or `keepFrame` let the page mirror it. */
  private write(node: string, html: string, patches?: Patches, keepFrame = false): void {
    this.memory.wrote(node, html);
    this.opts.write(node, html);
    if (node !== this.s.node) return;
    this.loaded = withoutBase(html);
    this.set({ html, tree: elementTree(html) });
    if (!patches && !keepFrame) {
      const ts = this.s.textSel;
      if (this.s.texting && ts) this.restore = { id: ts.id, start: ts.start, end: ts.end };
      this.rebuild();
      return;
    }
    if (patches) this.post('style', { patches });
    this.post('motion', { css: motionCss(html) });
    for (const href of fontLinks(html)) this.post('head', { href });
  }

  // ---- page messages ------------------------------------------------------------------------

  /** A window message; answers true when it came from this editor's frame and was taken. */
  receive(e: Pick<MessageEvent, 'data' | 'source'>): boolean {
    const m = acceptPageMessage(e, this.token, this.win);
    if (!m) return false;
    this.handle(m);
    return true;
  }

  private stale(m: PageMessage): boolean {
    return typeof m.seq === 'number' && m.seq < this.seq;
  }

  private handle(m: PageMessage): void {
    const talk = this.opts.onTalk;
    switch (m.t) {
      case 'ready':
        this.seq = 0;
        this.drag = null;
        this.set({ ready: true, snap: null });
        this.post('select', { ids: this.s.selection });
        if (this.restore) {
          const r = this.restore;
          this.restore = null;
          this.post('edit-text', { id: r.id, start: r.start, end: r.end });
        } else this.set({ texting: false, textSel: null });
        return;
      case 'hover':
        this.pageAlt = m.alt as boolean;
        this.set({ hover: { id: m.id as string | null, rect: (m.rect as Rect | null) ?? null }, alt: this.pageAlt || this.windowAlt });
        talk?.({ t: 'hover', id: m.id, alt: m.alt, pointer: m.pointer });
        return;
      case 'alt':
        this.pageAlt = m.down as boolean;
        this.set({ alt: this.pageAlt || this.windowAlt });
        talk?.({ t: 'alt', down: m.down, right: m.right, mod: m.mod });
        return;
      case 'down':
      case 'up':
        talk?.({ t: m.t });
        return;
      case 'travel':
        talk?.({ t: 'move', dx: m.dx, dy: m.dy });
        return;
      case 'select':
      case 'commit-select':
        this.set({ selection: [...(m.ids as string[])] });
        return;
      case 'marquee':
        this.set({ marquee: (m.rect as Rect | null) ?? null });
        return;
      case 'info': {
        const frame = m.frame as FrameInfo;
        this.set(frame.tokens ? { frame, tokens: frame.tokens } : { frame });
        return;
      }
      case 'hits': {
        const w = this.waiting.get(m.req as number);
        if (!w) return;
        clearTimeout(w.timer);
        this.waiting.delete(m.req as number);
        w.done(m.els as unknown[]);
        return;
      }
      case 'texting':
        this.set(m.on ? { texting: true } : { texting: false, textSel: null });
        return;
      case 'text':
        if (!this.stale(m)) this.commitTyped(m.id as string, m.html as string);
        return;
      case 'text-sel':
        if (!this.stale(m)) this.set({ textSel: { id: m.id as string, start: m.start as number, end: m.end as number, html: m.html as string } });
        return;
      case 'text-key':
        this.textKey(this.freshHtml(m));
        return;
      case 'text-paste':
        this.textPaste(this.freshHtml(m));
        return;
      case 'move-refused':
        this.opts.onHint?.(m.why === 'locked' ? HINT.locked : HINT.flow);
        return;
      case 'move':
        this.elementDrag(m);
        return;
      case 'ctx':
        this.opts.onContext?.({ x: m.x as number, y: m.y as number });
        return;
      case 'key':
        if (talk?.({ t: 'key', key: m.key })) return;
        this.opts.onKey?.(m);
        return;
      case 'paste-picture': {
        const b64 = m.b64 as string;
        if (b64.length > MAX_PICTURE_B64 || !this.opts.onPicture) return;
        const type = m.type as string;
        const ext = PICTURE_EXT[type];
        let bytes: Uint8Array<ArrayBuffer>;
        try {
          const bin = atob(b64);
          bytes = new Uint8Array(bin.length);
          for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
        } catch {
          return;
        }
        this.opts.onPicture(new File([bytes], ext ? `pasted.${ext}` : 'pasted', { type }));
        return;
      }
    }
  }

  /** A stale text message carries the element's content from the current text instead. */
  private freshHtml(m: PageMessage): PageMessage {
    if (!this.stale(m) || !this.s.node) return m;
    const html = elementContent(this.read(this.s.node) ?? '', m.id as string);
    return html === null ? m : { ...m, html };
  }

  // ---- selection ----------------------------------------------------------------------------

  /** Sets the selection; layer path ids are resolved against the current text, others dropped. */
  select(ids: string[], reveal = false): void {
    const tree = this.s.tree;
    const out: string[] = [];
    for (const id of ids) {
      const real = id.startsWith('@') ? resolvePath(tree, id) : id;
      if (real && !real.startsWith('@') && !out.includes(real)) out.push(real);
    }
    this.set({ selection: out });
    this.post('select', reveal ? { ids: out, reveal: true } : { ids: out });
  }

  /** Alt pressed or released outside the frame (the page sees keys only while it has the focus). */
  holdAlt(down: boolean): void {
    this.windowAlt = down;
    const alt = this.pageAlt || down;
    if (this.s.alt !== alt) this.set({ alt });
  }

  hoverEl(id: string | null): void {
    this.post('hover', { id });
  }

  private info(id: string | undefined): ElementInfo | undefined {
    return id === undefined ? undefined : this.s.frame?.infos.find((i) => i.id === id);
  }

  /** The parent of the first selected element, or nothing; false when nothing was selected. */
  escape(): boolean {
    const first = this.s.selection[0];
    if (first === undefined) return false;
    const parent = this.parentOf(first);
    this.select(parent ? [parent] : [], true);
    return true;
  }

  private parentOf(id: string): string | null {
    const info = this.info(id);
    if (info?.parent) return info.parent.id || null;
    const walk = (list: LayerElement[], up: string | null): string | null | undefined => {
      for (const el of list) {
        if (el.id === id) return up;
        const found = walk(el.children, el.id.startsWith('@') ? up : el.id);
        if (found !== undefined) return found;
      }
      return undefined;
    };
    return walk(this.s.tree, null) ?? null;
  }

  /**
   * Escape pressed in an entered node: true when the node should be left (nothing selected, or
   * the selection is the node's own element or sits directly in it); otherwise the parent of the
   * first selected element is selected.
   */
  escapeOrLeave(): boolean {
    const node = this.s.node;
    const sel = this.s.selection;
    if (!sel.length) return true;
    if (node && (sel[0] === node || sel.every((id) => this.parentOf(id) === node))) {
      this.select([]);
      return true;
    }
    this.escape();
    return false;
  }

  enterChild(): void {
    const kid = this.info(this.s.selection[0])?.kids[0];
    if (kid) this.select([kid.id], true);
  }

  // ---- style and attribute changes ----------------------------------------------------------

  /** Shows patches in the page only; nothing is written. */
  preview(patches: Patches): void {
    this.post('style', { patches });
  }

  /** A style change: written into the elements' `style` attributes and recorded. */
  commit(patches: Patches, label: string, key?: string): void {
    const node = this.s.node;
    const cur = node && this.read(node);
    if (!node || cur === undefined || cur === null) return;
    const ids = Object.keys(patches);
    if (!ids.length) return;
    const before = oldValues(cur, patches);
    const apply = (p: Patches, exact?: string) => {
      const t = this.read(node);
      if (t === undefined) return;
      let next = withPatches(t, p);
      // Where putting the old values back gives the old text but for the spacing inside the
      // rewritten style attributes, the old text itself is written: undo is byte for byte.
      if (exact !== undefined && next === withPatches(exact, p)) next = exact;
      if (next !== t) this.write(node, next, p);
      else if (node === this.s.node) this.post('style', { patches: p });
    };
    const entry: HistoryEntry = {
      label,
      where: { node, elements: ids },
      hand: ids.map((id): HandNote => ({ id, style: Object.keys(patches[id]!) })),
      undo: () => apply(before, cur),
      redo: () => apply(patches),
    };
    if (key !== undefined) entry.key = `${node}:${key}`;
    entry.redo();
    this.opts.history.record(entry);
  }

  /** A change of the node's text made by `transform`, recorded under `label` (false when nothing changed). */
  commitHtml(label: string, transform: (text: string) => string, o: HtmlChangeOptions = {}): boolean {
    const node = this.s.node;
    if (!node) return false;
    const batch = this.opts.history.begin(label);
    const before = this.read(node) ?? '';
    const after = transform(before);
    const changed = after !== before;
    if (changed) {
      const r = o.revert?.(before, after);
      const put = (t: string) => this.write(node, t, undefined, !o.reload);
      const step = (target: string, other?: (t: string) => string) => () => {
        const cur = this.read(node) ?? '';
        put(cur !== before && cur !== after && other ? other(cur) : target);
      };
      const entry: HistoryEntry = {
        label,
        where: r?.elements ? { node, elements: r.elements } : { node },
        undo: step(before, r?.revert),
        redo: step(after, r?.reapply),
      };
      if (o.hand?.length) entry.hand = o.hand;
      batch.add(entry);
      put(after);
    }
    if (o.patches) this.commit(o.patches, label);
    batch.end();
    return changed || !!o.patches;
  }

  setAttr(ids: string[], name: string, value: string | null, label: string): void {
    const node = this.s.node;
    if (!node) return;
    const real = ids.map((id) => (id.startsWith('@') ? resolvePath(this.s.tree, id) : id)).filter((x): x is string => !!x && !x.startsWith('@'));
    if (!real.length) return;
    const changed = this.commitHtml(label, (t) => setAttribute(t, real, name, value));
    if (changed) this.post('attr', { ids: real, name, value });
  }

  // ---- text ---------------------------------------------------------------------------------

  editText(): void {
    this.post('edit-text');
  }

  focusText(): void {
    this.post('focus-text');
  }

  /** Commits what the person typed into an element (nothing when it writes back the same). */
  commitTyped(id: string, html: string): void {
    const node = this.s.node;
    const cur = node && this.read(node);
    if (!node || typeof cur !== 'string') return;
    const next = typedText(cur, id, html);
    if (next !== null) this.textChange('Text', id, () => next);
  }

  /** A change of one element's text: never rebuilds the frame; the page gets the new content. */
  textChange(label: string, id: string, transform: (t: string) => string, range?: { start: number; end: number }): void {
    const node = this.s.node;
    if (!node) return;
    const before = this.read(node) ?? '';
    const after = transform(before);
    if (after === before) return;
    const step = (expected: string, target: string) => () => {
      const t = reconcileText(this.read(node) ?? '', expected, target, id);
      this.write(node, t, undefined, true);
      if (node !== this.s.node) return;
      const sel = this.s.textSel?.id === id ? this.s.textSel : null;
      this.seq += 1;
      this.post('rich', {
        id,
        html: elementContent(t, id) ?? '',
        css: blockContent(t),
        start: sel ? sel.start : range?.start,
        end: sel ? sel.end : range?.end,
        seq: this.seq,
      });
    };
    const entry: HistoryEntry = {
      label,
      where: { node },
      hand: [{ id, text: true }],
      undo: step(after, before),
      redo: step(before, after),
    };
    entry.redo();
    this.opts.history.record(entry);
  }

  private textKey(m: PageMessage): void {
    const id = m.id as string;
    const html = m.html as string;
    const start = m.start as number;
    const end = m.end as number;
    this.set({ textSel: { id, start, end, html } });
    const key = m.key as string;
    if (key === 'z' || key === 'y') {
      this.commitTyped(id, html);
      void (key === 'y' || m.shift ? this.opts.history.redo() : this.opts.history.undo());
      return;
    }
    if (key === 'k') {
      this.set({ linkAsk: this.s.linkAsk + 1 });
      return;
    }
    if (start === end || !'biuxe'.includes(key) || (key === 'x' && !m.shift)) return;
    this.commitTyped(id, html);
    const node = this.s.node;
    const runs = node ? runsOf(this.read(node) ?? '', id) : null;
    if (!runs) return;
    const computed = this.info(id)?.computed ?? {};
    const f = formatSpec(key as FormatKey, runs, start, end, computed);
    if (f) this.textChange(f.label, id, (t) => styleRange(t, id, start, end, f.spec), { start, end });
  }

  private textPaste(m: PageMessage): void {
    const id = m.id as string;
    const start = m.start as number;
    const end = m.end as number;
    // Rich text from other programs is cleaned before any of it reaches the page.
    const rich = cleanRichText(m.rich as string);
    if (!clipboardImport(rich).length) return;
    this.commitTyped(id, m.html as string);
    const node = this.s.node;
    const pasted = node ? pasteText(this.read(node) ?? '', id, start, end, rich) : null;
    if (!pasted) return;
    const caret = start + pasted.length;
    this.set({ textSel: { id, start: caret, end: caret, html: this.s.textSel?.html ?? '' } });
    this.textChange('Paste text', id, (t) => pasteText(t, id, start, end, rich)?.text ?? t, { start: caret, end: caret });
  }

  /** Styles the selected text: a preview in the page only, or a recorded change. */
  styleText(spec: TextSpec, label: string, mode: 'preview' | 'commit', transform?: (t: string) => string): void {
    const sel = this.s.textSel;
    const node = this.s.node;
    if (!sel || !node || sel.start === sel.end) return;
    if (mode === 'preview') {
      const base = this.read(node) ?? '';
      const t = styleRange(transform ? transform(base) : base, sel.id, sel.start, sel.end, spec);
      this.post('rich', { id: sel.id, html: elementContent(t, sel.id) ?? '', css: blockContent(t), start: sel.start, end: sel.end, seq: this.seq });
      return;
    }
    this.commitTyped(sel.id, sel.html);
    this.textChange(label, sel.id, (t) => styleRange(transform ? transform(t) : t, sel.id, sel.start, sel.end, spec), sel);
  }

  // ---- structure ----------------------------------------------------------------------------

  groupSelection(kind: 'group' | 'stack' = 'group'): string | null {
    const node = this.s.node;
    if (!node) return HINT.enterToGroup;
    const ids = this.s.selection;
    const first = group(this.read(node) ?? '', ids, kind);
    if (refused(first)) return first.refusal;
    const gid = first.id;
    this.commitHtml(kind === 'group' ? 'Group' : 'Stack', () => first.text, {
      reload: true,
      revert: () => ({
        revert: (t) => {
          const u = ungroup(t, gid);
          return refused(u) ? t : u.text;
        },
        reapply: (t) => {
          const g = group(t, ids, kind, gid);
          return refused(g) ? t : g.text;
        },
        elements: [gid],
      }),
    });
    this.select([gid], true);
    return null;
  }

  ungroupSelection(): string | null {
    const node = this.s.node;
    if (!node) return HINT.enterToUngroup;
    if (this.s.selection.length !== 1) return HINT.oneGroup;
    const gid = this.s.selection[0]!;
    const done = ungroup(this.read(node) ?? '', gid);
    if (refused(done)) return done.refusal;
    this.commitHtml('Ungroup', () => done.text, {
      reload: true,
      revert: () => ({
        revert: (t) => {
          const g = group(t, done.ids, done.kind, gid);
          return refused(g) ? t : g.text;
        },
        reapply: (t) => {
          const u = ungroup(t, gid);
          return refused(u) ? t : u.text;
        },
        elements: done.ids,
      }),
    });
    this.select(done.ids, true);
    return null;
  }

  copy(): ElementClip | null {
    const node = this.s.node;
    return node ? copyElements(this.read(node) ?? '', this.s.selection, node) : null;
  }

  /**
   * Pastes a clip after an element (or at the end of the body). `assets` copies the clip's
   * pictures from another node and answers their new names and the ones it could not copy.
   */
  async pasteElements(
    clip: ElementClip,
    after: string | null,
    assets?: (clip: ElementClip) => Promise<{ names: Record<string, string>; missing: string[] }>,
  ): Promise<{ ids: string[]; missing: string[]; reason?: string }> {
    const node = this.s.node;
    if (!node) return { ids: [], missing: [], reason: HINT.enterToPaste };
    let names: Record<string, string> = {};
    let missing: string[] = [];
    if (clip.from !== node && clip.assets.length && assets) {
      ({ names, missing } = await assets(clip));
      if (this.s.node !== node) return { ids: [], missing, reason: HINT.leftBeforePaste };
    }
    const first = paste(this.read(node) ?? '', clip, after, names);
    let ids = first.ids;
    // Redo puts the pasted elements back with their ids, unless some of them are in the page again.
    const own = ids.map((id) => elementText(first.text, id) ?? '').filter(Boolean);
    this.commitHtml('Paste', () => first.text, {
      reload: true,
      revert: () => ({
        revert: (t) => removeElements(t, ids),
        reapply: (t) => {
          const present = ids.some((id) => topLevel(t, [id]).length > 0);
          const again = present ? paste(t, clip, after, names) : paste(t, { fragments: own }, after);
          ids = again.ids;
          return again.text;
        },
        elements: ids,
      }),
    });
    this.select(ids, true);
    return { ids, missing };
  }

  duplicateSelection(): string[] {
    const node = this.s.node;
    if (!node || !this.s.selection.length) return [];
    const done = duplicate(this.read(node) ?? '', this.s.selection);
    if (!done.ids.length) return [];
    this.commitHtml('Duplicate', () => done.text, { reload: true, revert: () => ({ revert: (t) => removeElements(t, done.ids), elements: done.ids }) });
    this.select(done.ids, true);
    return done.ids;
  }

  deleteSelection(): boolean {
    const node = this.s.node;
    const ids = this.s.selection;
    if (!node || !ids.length) return false;
    const text = this.read(node) ?? '';
    const gone = topLevel(text, ids).map((r) => r.id);
    if (!gone.length) return false;
    this.commitHtml('Delete', (t) => removeElements(t, ids), {
      reload: true,
      revert: () => ({ reapply: (t) => removeElements(t, ids), elements: gone }),
      hand: ids.map((id): HandNote => ({ id, drop: true })),
    });
    this.select([]);
    return true;
  }

  canStack(move: StackingMove): boolean {
    const node = this.s.node;
    return !!node && this.s.selection.length > 0 && canMoveInStack(this.read(node) ?? '', this.s.selection, move);
  }

  stack(move: StackingMove, label: string): string | null {
    const node = this.s.node;
    const ids = this.s.selection;
    if (!node || !ids.length) return HINT.stacking;
    this.commitHtml(label, (t) => stackingOrder(t, ids, move), { reload: true, revert: () => ({ elements: ids }) });
    return null;
  }

  /** Moves an element before, after or inside another (Layers drag). */
  reorder(moved: string, target: string, place: 'before' | 'after' | 'inside'): void {
    const tree = this.s.tree;
    const a = moved.startsWith('@') ? resolvePath(tree, moved) : moved;
    const b = target.startsWith('@') ? resolvePath(tree, target) : target;
    if (!a || !b) return;
    this.commitHtml('Reorder', (t) => moveElement(t, a, b, place), { reload: true, revert: () => ({ elements: [a] }) });
  }

  /** Auto layout of the selection, described by the page's element info; the refusal text or null. */
  autoLayoutSelection(describe: (ids: string[]) => { selection: Described[]; children: Described[] }): string | null {
    const node = this.s.node;
    if (!this.s.selection.length) return SAY.selectFirst;
    if (!node) return SAY.nothingToLayOut;
    const { selection, children } = describe(this.s.selection);
    const done = autoLayout(this.read(node) ?? '', selection, children);
    if (refused(done)) return done.refusal;
    this.commitHtml('Auto layout', () => done.text, {
      reload: true,
      revert: () => ({
        revert: (t) => done.reverse(t),
        reapply: (t) => {
          const r = done.repeat(t);
          return refused(r) ? t : r;
        },
        elements: done.select,
      }),
    });
    this.select(done.select, true);
    return null;
  }

  /** Arrow keys: moves the absolutely placed selected elements by 1 px (10 with Shift). */
  nudge(dx: number, dy: number): string | null {
    const placed: Record<string, { left: number; top: number }> = {};
    for (const id of this.s.selection) {
      const c = this.info(id)?.computed;
      if (!c || (c.position !== 'absolute' && c.position !== 'fixed')) continue;
      placed[id] = { left: parseFloat(c.left ?? '0') || 0, top: parseFloat(c.top ?? '0') || 0 };
    }
    if (!Object.keys(placed).length) return HINT.nudgeFlow;
    const n = nudge(placed, dx, dy, this.nudged, this.now());
    this.nudged = n.base;
    this.commit(n.patches, 'Nudge', 'nudge');
    return null;
  }

  // ---- element drag -------------------------------------------------------------------------

  /** Whether an element drag is running. */
  dragging(): boolean {
    return this.drag !== null;
  }

  /** Escape in the interface during a drag: the page stops it and the elements go back. */
  cancelDrag(): boolean {
    const d = this.drag;
    if (!d) return false;
    this.post('cancel-drag');
    this.drag = null;
    this.preview(restorePatches(d.els));
    this.set({ snap: null });
    return true;
  }

  private elementDrag(m: PageMessage): void {
    const phase = m.phase;
    if (phase === 'start') {
      // The page's lists are read with care: a page may send anything.
      const infos = (Array.isArray(m.infos) ? (m.infos as Array<Partial<ElementInfo> | null>) : []).filter(
        (i): i is ElementInfo => !!i && typeof i.id === 'string' && isBox(i.rect),
      );
      const box = unionBox(infos.map((i) => i.rect));
      const siblings = Array.isArray(m.siblings) ? (m.siblings as Array<{ rect?: unknown } | null>) : [];
      this.drag = box
        ? {
            els: infos.map((i) => draggedElement({ id: i.id, computed: textMap(i.computed), authored: textMap(i.authored), inline: typeof i.inline === 'string' ? i.inline : '' })),
            box,
            others: siblings.flatMap((s) => (s && isBox(s.rect) ? [s.rect] : [])),
            container: (m.container as Rect | null) ?? null,
            refused: false,
          }
        : null;
      this.set({ snap: null });
      return;
    }
    const d = this.drag;
    if (!d) return;
    if (phase === 'cancel') {
      this.drag = null;
      this.preview(restorePatches(d.els));
      this.set({ snap: null });
      return;
    }
    if (phase !== 'move' && phase !== 'end') return;
    const dx = Number(m.dx) || 0;
    const dy = Number(m.dy) || 0;
    const scale = this.opts.frameScale?.() || 1;
    const moved = { ...d.box, x: d.box.x + dx, y: d.box.y + dy };
    const snap = snapBox(moved, d.others, d.container, SNAP_REACH / scale, LOOK_AHEAD / scale, m.skip === true);
    const r = dragPatches(d.els, dx + snap.dx, dy + snap.dy);
    if ('refusal' in r) {
      this.set({ snap: null });
      if (!d.refused) this.opts.onHint?.(DRAG_REFUSAL[r.refusal]);
      d.refused = true;
      if (phase === 'end') this.drag = null;
      return;
    }
    const any = Object.keys(r.patches).length > 0;
    if (phase === 'move') {
      this.preview(any ? r.patches : restorePatches(d.els));
      this.set({ snap });
      return;
    }
    this.drag = null;
    this.set({ snap: null });
    if (any) this.commit(r.patches, 'Move');
    else this.preview(restorePatches(d.els));
  }

  // ---- hits ---------------------------------------------------------------------------------

  /** Every element of the page with its rectangle (an empty list when the page does not answer). */
  elementRects(): Promise<unknown[]> {
    const req = ++this.req;
    return new Promise((done) => {
      const timer = setTimeout(() => {
        this.waiting.delete(req);
        done([]);
      }, HIT_WAIT_MS);
      this.waiting.set(req, { done, timer });
      this.post('hit', { req });
    });
  }
}

export { ECHO_MS, MAX_PICTURE_B64 };
export type { StylePatch };
