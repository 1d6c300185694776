// Operations that change the structure of a node page rather than its styles: group and stack,
// ungroup, copy, paste, duplicate, delete, a stand-alone page of one element, stacking order,
// reordering, auto layout and "copy code". Each works on the page's text and answers a new text
// or refuses with a sentence for the person.

import {
  NEVER_ID,
  RAW_TEXT,
  type TagToken,
  attributes,
  balance,
  giveIds,
  pairs,
  parseStyle,
  setTagAttribute,
  tokenize,
  writeStyle,
} from './html';

export type Refusal = { refusal: string };
export const refused = (r: unknown): r is Refusal => typeof r === 'object' && r !== null && 'refusal' in r;

export const SAY = {
  selectToGroup: 'Select the elements to group.',
  onlyPlaced: 'Only elements placed by their box can be grouped.',
  notNextToEachOther: 'Group elements that sit next to each other in the layer order.',
  notAGroup: 'That is not a group.',
  alreadyLaidOut: 'This box already has auto layout.',
  noChildren: 'This box has no children to lay out. Select two or more elements to wrap them instead.',
  tooManyChildren: 'Auto layout takes up to 60 children at a time. Group some of them first.',
  selectFirst: 'Select an element first.',
  nothingToLayOut: 'Nothing to lay out.',
  parentsDiffer: 'Select elements that share a parent to wrap them in auto layout.',
  notInPage: 'Some of the selection is not in the page.',
} as const;

/** [start, end) of an element's text: opening tag to its matching closing tag counting nested
 * tags of the same name; a self-closing element is its tag; an unclosed one runs to the end. */
export interface Range {
  id: string;
  start: number;
  end: number;
  /** The opening tag's end. */
  openEnd: number;
  /** Where the closing tag starts, or -1 when it is missing or the element self-closes. */
  closeStart: number;
  tag: string;
}

function rangeAt(text: string, tokens: TagToken[], i: number, id: string): Range {
  const open = tokens[i]!;
  const base = { id, start: open.start, openEnd: open.end, tag: open.name };
  if (open.selfClosing) return { ...base, end: open.end, closeStart: -1 };
  let depth = 0;
  for (let k = i + 1; k < tokens.length; k++) {
    const t = tokens[k]!;
    if (t.name !== open.name || t.selfClosing) continue;
    if (!t.close) depth++;
    else if (depth-- === 0) return { ...base, end: t.end, closeStart: t.start };
  }
  return { ...base, end: text.length, closeStart: -1 };
}

/** The element of each id (first occurrence), in document order. */
export function ranges(text: string, ids: Iterable<string>): Range[] {
  const want = new Set(ids);
  const tokens = tokenize(text);
  const out: Range[] = [];
  for (let i = 0; i < tokens.length && want.size; i++) {
    const t = tokens[i]!;
    if (t.close) continue;
    const tag = text.slice(t.start, t.end);
    if (!tag.includes('data-tz')) continue;
    const id = attributes(tag)['data-tz'];
    if (id === undefined || !want.has(id)) continue;
    want.delete(id);
    out.push(rangeAt(text, tokens, i, id));
  }
  return out;
}

/** Ranges in document order without those nested in an earlier one. */
export function topLevel(text: string, ids: Iterable<string>): Range[] {
  const out: Range[] = [];
  for (const r of ranges(text, ids)) {
    const last = out[out.length - 1];
    if (!last || r.start >= last.end) out.push(r);
  }
  return out;
}

/** The HTML with every `data-tz` attribute removed. */
export function stripIds(html: string): string {
  if (!html.includes('data-tz')) return html;
  let out = '';
  let at = 0;
  for (const t of tokenize(html)) {
    if (t.close) continue;
    const tag = html.slice(t.start, t.end);
    if (!tag.includes('data-tz') || attributes(tag)['data-tz'] === undefined) continue;
    out += html.slice(at, t.start) + setTagAttribute(tag, 'data-tz', null);
    at = t.end;
  }
  return out + html.slice(at);
}

// Boxes are kept in thousandths of a pixel so sums of written px values stay exact.
const PX = /^(-?\d+(?:\.\d+)?)px$/;
const milli = (v: string | undefined): number | null => {
  const m = v === undefined ? null : PX.exec(v.trim());
  return m ? Math.round(Number(m[1]) * 1000) : null;
};
export const px = (m: number): string => `${Math.round(m) / 1000}px`;

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The element's box when its inline style places it absolutely with px left, top, width and height. */
export function placedBox(openTag: string): Box | null {
  const s = parseStyle(attributes(openTag).style ?? '');
  if (s.position !== 'absolute') return null;
  const [left, top, width, height] = [milli(s.left), milli(s.top), milli(s.width), milli(s.height)];
  if (left === null || top === null || width === null || height === null) return null;
  return { left, top, width, height };
}

/** The opening tag with one declaration's value replaced in its first `style` attribute. */
function shiftInTag(tag: string, dx: number, dy: number): string {
  const style = parseStyle(attributes(tag).style ?? '');
  const left = milli(style.left);
  const top = milli(style.top);
  if (left !== null) style.left = px(left + dx);
  if (top !== null) style.top = px(top + dy);
  return setTagAttribute(tag, 'style', writeStyle(style));
}

let lastStamp = 0;

/** A fresh id with the prefix: the time in base 36 (always rising), "-2", "-3"… while taken. */
export function freshId(text: string, prefix: string, now = Date.now()): string {
  lastStamp = Math.max(now, lastStamp + 1);
  const base = `${prefix}-${lastStamp.toString(36)}`;
  const taken = (id: string) => text.includes(`data-tz="${id}"`) || text.includes(`data-tz='${id}'`) || text.includes(`data-tz=${id}`);
  let id = base;
  for (let n = 2; taken(id); n++) id = `${base}-${n}`;
  return id;
}

export function group(
  text: string,
  ids: string[],
  kind: 'group' | 'stack',
  id?: string,
): { text: string; id: string } | Refusal {
  const rs = topLevel(text, ids);
  if (!rs.length) return { refusal: SAY.selectToGroup };
  const boxes = rs.map((r) => placedBox(text.slice(r.start, r.openEnd)));
  if (kind === 'group' && boxes.some((b) => !b)) return { refusal: SAY.onlyPlaced };
  for (let i = 1; i < rs.length; i++) {
    if (text.slice(rs[i - 1]!.end, rs[i]!.start).trim()) return { refusal: SAY.notNextToEachOther };
  }
  const newId = id ?? freshId(text, kind);
  const start = rs[0]!.start;
  const end = rs[rs.length - 1]!.end;
  if (kind === 'stack') {
    const inner = text.slice(start, end);
    return {
      text: `${text.slice(0, start)}<div data-tz="${newId}" data-tz-kind="stack" data-name="Stack">${inner}</div>${text.slice(end)}`,
      id: newId,
    };
  }
  const bs = boxes as Box[];
  const left = Math.min(...bs.map((b) => b.left));
  const top = Math.min(...bs.map((b) => b.top));
  const right = Math.max(...bs.map((b) => b.left + b.width));
  const bottom = Math.max(...bs.map((b) => b.top + b.height));
  let inner = '';
  let at = start;
  for (const r of rs) {
    inner += text.slice(at, r.start) + shiftInTag(text.slice(r.start, r.openEnd), -left, -top);
    at = r.openEnd;
  }
  inner += text.slice(at, end);
  const style = `position:absolute;left:${px(left)};top:${px(top)};width:${px(right - left)};height:${px(bottom - top)}`;
  return {
    text: `${text.slice(0, start)}<div data-tz="${newId}" data-tz-kind="group" data-name="Group" style="${style}">${inner}</div>${text.slice(end)}`,
    id: newId,
  };
}

/** The direct child elements of a range: [start, openEnd, end] with their ids. */
function directChildren(text: string, r: Range): { start: number; openEnd: number; end: number; id?: string; tag: string }[] {
  const inner = text.slice(r.openEnd, r.closeStart);
  const tokens = balance(inner);
  const match = pairs(tokens);
  const out: { start: number; openEnd: number; end: number; id?: string; tag: string }[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i]!;
    if (t.close) continue;
    const close = match[i]! >= 0 ? tokens[match[i]!]! : null;
    const tag = inner.slice(t.start, t.end);
    out.push({
      start: r.openEnd + t.start,
      openEnd: r.openEnd + t.end,
      end: r.openEnd + (close ? close.end : t.end),
      id: attributes(tag)['data-tz'],
      tag: t.name,
    });
    if (match[i]! >= 0) i = match[i]!;
  }
  return out;
}

export function ungroup(text: string, id: string): { text: string; ids: string[]; kind: 'group' | 'stack' } | Refusal {
  const r = ranges(text, [id])[0];
  const open = r && text.slice(r.start, r.openEnd);
  const kind = open ? attributes(open)['data-tz-kind'] : undefined;
  if (!r || !open || r.closeStart < 0 || (kind !== 'group' && kind !== 'stack')) return { refusal: SAY.notAGroup };
  const box = kind === 'group' ? placedBox(open) : null;
  if (kind === 'group' && !box) return { refusal: SAY.notAGroup };
  const children = directChildren(text, r);
  let inner = '';
  let at = r.openEnd;
  for (const c of children) {
    const tag = text.slice(c.start, c.openEnd);
    inner += text.slice(at, c.start) + (box && placedBox(tag) ? shiftInTag(tag, box.left, box.top) : tag);
    at = c.openEnd;
  }
  inner += text.slice(at, r.closeStart);
  return {
    text: text.slice(0, r.start) + inner + text.slice(r.end),
    ids: children.flatMap((c) => (c.id ? [c.id] : [])),
    kind,
  };
}

export interface ElementClip {
  from: string;
  fragments: string[];
  assets: string[];
}

const ASSET_REF = /(^|["'=(,]|&quot;|&#39;|\( |, )(\.\/)?assets\/([^\s"'()<>,/\\?#&]+)/g;

export function assetNames(html: string): string[] {
  const out = new Set<string>();
  for (const m of html.matchAll(ASSET_REF)) out.add(m[3]!);
  return [...out];
}

/** Asset references pointed at new names. */
export function renameAssets(html: string, names: Record<string, string>): string {
  return html.replace(ASSET_REF, (all, lead: string, dot: string | undefined, name: string) =>
    names[name] !== undefined ? `${lead}${dot ?? ''}assets/${names[name]}` : all,
  );
}

export function copyElements(text: string, ids: string[], node: string): ElementClip | null {
  const rs = topLevel(text, ids);
  if (!rs.length) return null;
  const fragments = rs.map((r) => stripIds(text.slice(r.start, r.end)));
  return { from: node, fragments, assets: assetNames(fragments.join('\n')) };
}

/** The ids `giveIds` gave to the top-level elements of inserted fragments. */
function insertAndGiveIds(text: string, inserts: { at: number; html: string; before?: string; after?: string }[]) {
  let out = '';
  let from = 0;
  const starts: number[] = [];
  for (const ins of [...inserts].sort((a, b) => a.at - b.at)) {
    out += text.slice(from, ins.at) + (ins.before ?? '');
    const base = out.length;
    const toks = balance(ins.html);
    const match = pairs(toks);
    for (let i = 0; i < toks.length; i++) {
      const t = toks[i]!;
      if (t.close) continue;
      if (!NEVER_ID.has(t.name)) starts.push(base + t.start);
      if (match[i]! >= 0) i = match[i]!;
    }
    out += ins.html + (ins.after ?? '');
    from = ins.at;
  }
  out += text.slice(from);
  const given = giveIds(out);
  const ids = starts.map((s) => given.given.get(s) ?? attributes(out.slice(s, out.indexOf('>', s) + 1))['data-tz']);
  return { text: given.text, ids: ids.filter((x): x is string => !!x) };
}

function pastePlace(text: string, after: string | null): { at: number; before?: string; after?: string } {
  const r = after ? ranges(text, [after])[0] : undefined;
  if (r) return { at: r.end, before: '\n' };
  const close = text.toLowerCase().lastIndexOf('</body');
  return { at: close >= 0 ? close : text.length, after: '\n' };
}

export function paste(
  text: string,
  clip: Pick<ElementClip, 'fragments'>,
  after: string | null,
  assetNames: Record<string, string> = {},
): { text: string; ids: string[] } {
  const html = clip.fragments.map((f) => renameAssets(f, assetNames)).join('\n');
  return insertAndGiveIds(text, [{ ...pastePlace(text, after), html }]);
}

export function duplicate(text: string, ids: string[]): { text: string; ids: string[] } {
  const rs = topLevel(text, ids);
  return insertAndGiveIds(
    text,
    rs.map((r) => ({ at: r.end, before: '\n', html: stripIds(text.slice(r.start, r.end)) })),
  );
}

export function removeElements(text: string, ids: string[]): string {
  let out = text;
  for (const r of topLevel(text, ids).reverse()) out = out.slice(0, r.start) + out.slice(r.end);
  return out;
}

/** A stand-alone page holding one element, and the element's tag. */
export function elementDocument(text: string, id: string): { html: string; tag: string } | null {
  const r = ranges(text, [id])[0];
  if (!r) return null;
  const doctype = /<!doctype[^>]*>/i.exec(text)?.[0] ?? '<!doctype html>';
  const tokens = tokenize(text);
  const headAt = tokens.findIndex((t) => !t.close && t.name === 'head');
  const head = headAt >= 0 ? (() => {
    const h = rangeAt(text, tokens, headAt, '');
    return text.slice(h.start, h.end);
  })() : '<head><meta charset="utf-8"></head>';
  const body = tokens.find((t) => !t.close && t.name === 'body');
  const bodyAttrs = body ? text.slice(body.start + 5, body.end - 1).replace(/\/$/, '') : '';
  const element = stripIds(text.slice(r.start, r.end));
  return {
    html: `${doctype}\n<html>\n${head}\n<body${bodyAttrs}>\n${element}\n</body>\n</html>\n`,
    tag: /^[a-z][a-z0-9-]*$/.test(r.tag) ? r.tag : 'div',
  };
}

interface ElementNode {
  start: number;
  end: number;
  id?: string;
  close: number;
  children: ElementNode[];
}

const FRAME = new Set(['html', 'head', 'body']);

/** The page's elements as a tree of ranges; html, head and body are see-through, and tags that
 * are never layers (scripts, styles, line breaks) are left out. */
function elementNodes(text: string): ElementNode[] {
  const tokens = balance(text);
  const match = pairs(tokens);
  const root: ElementNode[] = [];
  const stack: ElementNode[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i]!;
    const k = match[i]!;
    if (t.close) {
      if (stack.length && stack[stack.length - 1]!.close === i) stack.pop();
      continue;
    }
    if (FRAME.has(t.name)) continue;
    if (RAW_TEXT.has(t.name) || NEVER_ID.has(t.name)) {
      if (k >= 0) i = k;
      continue;
    }
    const node: ElementNode = {
      start: t.start,
      end: k >= 0 ? tokens[k]!.end : t.end,
      id: attributes(text.slice(t.start, t.end))['data-tz'],
      close: k,
      children: [],
    };
    (stack.length ? stack[stack.length - 1]!.children : root).push(node);
    if (k >= 0) stack.push(node);
  }
  return root;
}

/** The element siblings of an element (the children of its parent) and its index among them. */
function siblingsOf(text: string, id: string): { list: ElementNode[]; index: number } | null {
  const search = (list: ElementNode[]): { list: ElementNode[]; index: number } | null => {
    const index = list.findIndex((n) => n.id === id);
    if (index >= 0) return { list, index };
    for (const n of list) {
      const inner = search(n.children);
      if (inner) return inner;
    }
    return null;
  };
  return search(elementNodes(text));
}

export type StackingMove = 'forward' | 'backward' | 'front' | 'back';

function targetIndex(index: number, count: number, move: StackingMove): number {
  switch (move) {
    case 'forward':
      return Math.min(index + 1, count - 1);
    case 'backward':
      return Math.max(index - 1, 0);
    case 'front':
      return count - 1;
    case 'back':
      return 0;
  }
}

function moveOne(text: string, id: string, move: StackingMove): string {
  const s = siblingsOf(text, id);
  if (!s) return text;
  const to = targetIndex(s.index, s.list.length, move);
  if (to === s.index) return text;
  const texts = s.list.map((x) => text.slice(x.start, x.end));
  const [moved] = texts.splice(s.index, 1);
  texts.splice(to, 0, moved!);
  const first = s.list[0]!;
  const last = s.list[s.list.length - 1]!;
  let out = text.slice(0, first.start);
  s.list.forEach((slot, i) => {
    out += texts[i];
    const next = s.list[i + 1];
    if (next) out += text.slice(slot.end, next.start);
  });
  return out + text.slice(last.end);
}

export function canMoveInStack(text: string, ids: string[], move: StackingMove): boolean {
  return ids.some((id) => {
    const s = siblingsOf(text, id);
    return !!s && targetIndex(s.index, s.list.length, move) !== s.index;
  });
}

/** Each element moved among its element siblings; the text between siblings stays in place. */
export function stackingOrder(text: string, ids: string[], move: StackingMove): string {
  const ordered = ranges(text, ids).map((r) => r.id);
  if (move === 'forward' || move === 'back') ordered.reverse();
  return ordered.reduce((t, id) => moveOne(t, id, move), text);
}

/** Element `id` moved before, after or inside (as last child of) `target`. */
export function moveElement(text: string, id: string, target: string, place: 'before' | 'after' | 'inside'): string {
  if (id === target) return text;
  const [a, b] = [ranges(text, [id])[0], ranges(text, [target])[0]];
  if (!a || !b) return text;
  if (b.start >= a.start && b.end <= a.end) return text;
  if (place === 'inside' && b.openEnd === b.end) return text;
  const moved = text.slice(a.start, a.end);
  const without = text.slice(0, a.start) + text.slice(a.end);
  const nb = ranges(without, [target])[0]!;
  const at = place === 'before' ? nb.start : place === 'after' ? nb.end : nb.closeStart >= 0 ? nb.closeStart : nb.end;
  return without.slice(0, at) + moved + without.slice(at);
}

/** What copying an element as code puts on the clipboard: the page's own styles and the element. */
export function elementCode(text: string, id: string): string | null {
  const r = ranges(text, [id])[0];
  if (!r) return null;
  const tokens = tokenize(text);
  const styles: string[] = [];
  tokens.forEach((t, i) => {
    if (t.close || t.name !== 'style') return;
    if (attributes(text.slice(t.start, t.end))['data-tz-editor'] !== undefined) return;
    const close = tokens[i + 1];
    if (close && close.close && close.name === 'style') styles.push(text.slice(t.end, close.start));
  });
  const css = styles.join('\n').trim();
  return `${css ? `<style>\n${css}\n</style>\n` : ''}${stripIds(text.slice(r.start, r.end))}\n`;
}

/** What the page script measured of an element for auto layout. */
export interface Described {
  id: string;
  parent: string | null;
  /** Position and size relative to the parent. */
  x: number;
  y: number;
  w: number;
  h: number;
  /** Positioned absolute or fixed. */
  absolute: boolean;
  /** Laid out by flex or grid already. */
  layout: boolean;
  offsetLeft: number;
  offsetTop: number;
}

export interface Measured {
  direction: 'row' | 'column';
  order: Described[];
  gap: number;
}

/** Direction, order and gap of elements laid out by hand. */
export function measure(els: Described[]): Measured {
  if (!els.length) return { direction: 'column', order: [], gap: 0 };
  const cx = els.map((e) => e.x + e.w / 2);
  const cy = els.map((e) => e.y + e.h / 2);
  const spread = (v: number[]) => Math.max(...v) - Math.min(...v);
  const direction = spread(cx) >= spread(cy) ? 'row' : 'column';
  const order = [...els].sort((a, b) => (direction === 'row' ? a.x - b.x || a.y - b.y : a.y - b.y || a.x - b.x));
  const spaces = order.slice(1).map((e, i) => {
    const p = order[i]!;
    return Math.max(0, direction === 'row' ? e.x - (p.x + p.w) : e.y - (p.y + p.h));
  });
  spaces.sort((a, b) => a - b);
  const mid = spaces.length >> 1;
  const median = !spaces.length ? 0 : spaces.length % 2 ? spaces[mid]! : (spaces[mid - 1]! + spaces[mid]!) / 2;
  return { direction, order, gap: Math.round(median) };
}

type Patch = Record<string, string | null>;
const STATIC: Patch = { position: 'static', left: null, top: null, right: null, bottom: null };

/** Applies style patches to the first element of each id and answers the values they replaced. */
function patchWithUndo(text: string, patches: Record<string, Patch>): { text: string; undo: Record<string, Patch> } {
  let out = text;
  const undo: Record<string, Patch> = {};
  for (const [id, patch] of Object.entries(patches)) {
    const r = ranges(out, [id])[0];
    if (!r) continue;
    const tag = out.slice(r.start, r.openEnd);
    const style = parseStyle(attributes(tag).style ?? '');
    undo[id] = Object.fromEntries(Object.keys(patch).map((p) => [p, style[p] ?? null]));
    for (const [p, v] of Object.entries(patch)) {
      if (v === null || v === '') delete style[p];
      else style[p] = v;
    }
    const written = writeStyle(style);
    out = out.slice(0, r.start) + setTagAttribute(tag, 'style', written || null) + out.slice(r.openEnd);
  }
  return { text: out, undo };
}

function setKind(text: string, id: string, kind: string): string {
  const r = ranges(text, [id])[0];
  if (!r) return text;
  return text.slice(0, r.start) + setTagAttribute(text.slice(r.start, r.openEnd), 'data-tz-kind', kind) + text.slice(r.openEnd);
}

export interface AutoLayout {
  text: string;
  select: string[];
  /** Undo on whatever the page has become meanwhile. */
  reverse(text: string): string;
  /** Redo. */
  repeat(text: string): string | Refusal;
}

/**
 * Turns one box into an auto layout of its children, or wraps several siblings in a new stack
 * laid out as they sit. `children` describes the box's children when one element is selected.
 */
export function autoLayout(
  text: string,
  selection: Described[],
  children: Described[],
  newId: () => string = () => freshId(text, 'stack'),
): AutoLayout | Refusal {
  if (!selection.length) return { refusal: SAY.selectFirst };
  if (selection.length === 1) {
    const box = selection[0]!;
    if (box.layout) return { refusal: SAY.alreadyLaidOut };
    if (!children.length) return { refusal: SAY.noChildren };
    if (children.length > 60) return { refusal: SAY.tooManyChildren };
    const m = measure(children);
    const patches: Record<string, Patch> = {
      [box.id]: { display: 'flex', 'flex-direction': m.direction, gap: `${m.gap}px`, 'grid-template-columns': null },
    };
    for (const c of children) patches[c.id] = STATIC;
    const apply = (t: string) => {
      const wasGroup = ranges(t, [box.id]).some((r) => attributes(t.slice(r.start, r.openEnd))['data-tz-kind'] === 'group');
      const done = patchWithUndo(t, patches);
      return { ...done, text: wasGroup ? setKind(done.text, box.id, 'stack') : done.text, wasGroup };
    };
    const first = apply(text);
    return {
      text: first.text,
      select: [box.id],
      reverse: (t) => {
        const back = patchWithUndo(t, first.undo).text;
        return first.wasGroup ? setKind(back, box.id, 'group') : back;
      },
      repeat: (t) => apply(t).text,
    };
  }
  const parent = selection[0]!.parent;
  if (selection.some((e) => e.parent !== parent)) return { refusal: SAY.parentsDiffer };
  if (ranges(text, selection.map((e) => e.id)).length !== selection.length) return { refusal: SAY.notInPage };
  const m = measure(selection);
  const id = newId();
  const ids = m.order.map((e) => e.id);
  const stackStyle: Patch = { display: 'flex', 'flex-direction': m.direction, gap: `${m.gap}px`, 'align-items': 'flex-start' };
  if (selection.some((e) => e.absolute)) {
    const fromInline = selection.map((e) => {
      const r = ranges(text, [e.id])[0]!;
      const st = parseStyle(attributes(text.slice(r.start, r.openEnd)).style ?? '');
      const l = milli(st.left);
      const t = milli(st.top);
      return l === null || t === null ? null : { l: l / 1000, t: t / 1000 };
    });
    const at = selection.map((e, i) => fromInline.every(Boolean) ? fromInline[i]! : { l: e.offsetLeft, t: e.offsetTop });
    const left = Math.min(...at.map((a) => a.l));
    const top = Math.min(...at.map((a) => a.t));
    const right = Math.max(...at.map((a, i) => a.l + selection[i]!.w));
    const bottom = Math.max(...at.map((a, i) => a.t + selection[i]!.h));
    Object.assign(stackStyle, {
      position: 'absolute',
      left: `${Math.round(left)}px`,
      top: `${Math.round(top)}px`,
      width: `${Math.round(right - left)}px`,
      height: `${Math.round(bottom - top)}px`,
    });
  }
  const wrap = (t: string): { text: string; undo: Record<string, Patch> } | Refusal => {
    let out = t;
    for (let i = 1; i < ids.length; i++) out = moveElement(out, ids[i]!, ids[i - 1]!, 'after');
    const grouped = group(out, ids, 'stack', id);
    if (refused(grouped)) return grouped;
    const styled = patchWithUndo(grouped.text, { [id]: stackStyle });
    const placed = patchWithUndo(styled.text, Object.fromEntries(ids.map((e) => [e, STATIC])));
    return { text: placed.text, undo: placed.undo };
  };
  const first = wrap(text);
  if (refused(first)) return first;
  return {
    text: first.text,
    select: [id],
    reverse: (t) => {
      const un = ungroup(t, id);
      return refused(un) ? t : patchWithUndo(un.text, first.undo).text;
    },
    repeat: (t) => {
      const again = wrap(t);
      return refused(again) ? again : again.text;
    },
  };
}

