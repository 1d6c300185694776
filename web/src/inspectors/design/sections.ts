// What the design inspector's sections read from the selected elements and the style patches they
// write, without the DOM. Every function takes element infos as the page reports them.

import type { ElementInfo } from '../../editor/editor';
import type { StylePatch } from '../../editor/editor';
import { parseShadows, formatShadows, type Shadow } from '../../lib/style/shadow';

export type Axis = 'w' | 'h';
export type Mode = 'fixed' | 'fill' | 'fit';

/** A number from CSS text; text that does not parse counts as 0. */
export const num = (text: string | undefined | null): number => {
  const n = parseFloat(text ?? '');
  return Number.isFinite(n) ? n : 0;
};

/** The value all elements agree on, else null. */
export function common<T>(infos: ElementInfo[], read: (i: ElementInfo) => T): T | null {
  if (!infos.length) return null;
  const first = read(infos[0]!);
  return infos.every((i) => read(i) === first) ? first : null;
}

const HEADINGS = /^h[1-6]$/;
const TEXT_TAGS = new Set(['h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'span', 'a', 'button', 'label', 'li', 'blockquote', 'figcaption', 'small', 'strong', 'em']);

/** The header: the tag (or "Selection") and a name for what is selected. */
export function headerOf(infos: ElementInfo[]): { tag: string; name: string } {
  if (infos.length > 1) return { tag: 'Selection', name: `${infos.length} elements` };
  const i = infos[0]!;
  const name =
    i.tag === 'img'
      ? 'Image'
      : i.tag === 'a'
        ? 'Link'
        : i.tag === 'button'
          ? 'Button'
          : HEADINGS.test(i.tag)
            ? 'Heading'
            : i.tag === 'p'
              ? 'Text'
              : i.childCount > 0 || i.children.length > 0
                ? 'Frame'
                : i.text
                  ? 'Text'
                  : 'Box';
  return { tag: i.tag, name };
}

/** Text elements: every one has direct text, or the first is a text tag. */
export function isText(infos: ElementInfo[]): boolean {
  return infos.length > 0 && (infos.every((i) => i.text) || TEXT_TAGS.has(infos[0]!.tag));
}

// ---- layout ------------------------------------------------------------------------------------

const isFlex = (display: string | undefined) => display === 'flex' || display === 'inline-flex';
const isRow = (dir: string | undefined) => !dir || dir.startsWith('row');

/** Whether the axis is the main axis of the element's flex parent. */
export function onMainAxis(info: ElementInfo, axis: Axis): boolean {
  const p = info.parent;
  if (!p || !isFlex(p.display)) return false;
  return isRow(p.dir) === (axis === 'w');
}

const PROP: Record<Axis, 'width' | 'height'> = { w: 'width', h: 'height' };

/** A typed size: the size, and on the flex parent's main axis no growing and no basis. */
export function sizePatch(info: ElementInfo, axis: Axis, css: string): StylePatch {
  const out: StylePatch = { [PROP[axis]]: css };
  if (onMainAxis(info, axis)) Object.assign(out, { 'flex-grow': '0', 'flex-basis': null });
  return out;
}

/** The patch of a sizing mode for one element. */
export function modePatch(info: ElementInfo, axis: Axis, mode: Mode): StylePatch {
  const prop = PROP[axis];
  const main = onMainAxis(info, axis);
  const cross = !main && !!info.parent && isFlex(info.parent.display);
  if (mode === 'fixed') {
    const out: StylePatch = { [prop]: `${Math.round(axis === 'w' ? info.rect.w : info.rect.h)}px` };
    if (main) Object.assign(out, { 'flex-grow': '0', 'flex-shrink': '0', 'flex-basis': null });
    return out;
  }
  if (mode === 'fit') {
    const out: StylePatch = { [prop]: 'fit-content' };
    if (main) Object.assign(out, { 'flex-grow': '0', 'flex-basis': null });
    if (cross) out['align-self'] = 'flex-start';
    return out;
  }
  if (main) return { 'flex-grow': '1', 'flex-basis': '0', [prop]: null };
  if (cross) return { 'align-self': 'stretch', [prop]: null };
  return { [prop]: '100%' };
}

export const MODE_LABEL: Record<Mode, string> = { fixed: 'Fixed size', fit: 'Fit', fill: 'Fill' };

/** The scale after flipping one axis; null when the result is "1 1" (no scale). */
export function flipped(scale: string, axis: 'x' | 'y'): string | null {
  const parts = scale.trim() === 'none' || scale.trim() === '' ? [] : scale.trim().split(/\s+/);
  const x = parts.length ? num(parts[0]) : 1;
  const y = parts.length > 1 ? num(parts[1]) : x;
  const sx = axis === 'x' ? (x < 0 ? 1 : -1) : x < 0 ? -1 : 1;
  const sy = axis === 'y' ? (y < 0 ? 1 : -1) : y < 0 ? -1 : 1;
  return sx === 1 && sy === 1 ? null : `${sx} ${sy}`;
}

export const isAbsolute = (i: ElementInfo) => i.computed.position === 'absolute' || i.computed.position === 'fixed';

export function absolutePatch(info: ElementInfo, on: boolean): StylePatch {
  if (!on) return { position: null, left: null, top: null };
  return { position: 'absolute', left: `${Math.round(info.offset.x)}px`, top: `${Math.round(info.offset.y)}px` };
}

/** The note under Layout for an element in a flex parent; null otherwise. */
export function flowNote(info: ElementInfo): string | null {
  const p = info.parent;
  if (!p || !isFlex(p.display)) return null;
  const how = info.w === 'fill' ? 'it fills the free width' : info.w === 'fit' ? 'it fits its content' : 'it keeps its width';
  return `${isRow(p.dir) ? 'In a row of its parent: ' : 'In a column of its parent: '}${how}.`;
}

/** Degrees of a computed rotate value (0 when none). */
export function rotationOf(rotate: string | undefined): number {
  const m = /([-+]?(?:\d+\.?\d*|\.\d+))deg/.exec(rotate ?? '');
  if (m) return Number(m[1]);
  const t = /([-+]?(?:\d+\.?\d*|\.\d+))turn/.exec(rotate ?? '');
  return t ? Number(t[1]) * 360 : 0;
}

// ---- auto layout -------------------------------------------------------------------------------

export type Flow = 'column' | 'row' | 'grid' | null;

export function flowOf(info: ElementInfo): Flow {
  const d = info.computed.display ?? '';
  if (d === 'grid' || d === 'inline-grid') return 'grid';
  if (isFlex(d)) return isRow(info.computed['flex-direction']) ? 'row' : 'column';
  return null;
}

export const gridColumns = (n: number) => `repeat(${n}, minmax(0, 1fr))`;

export function flowPatch(info: ElementInfo, flow: Exclude<Flow, null>): StylePatch {
  if (flow === 'grid') {
    return { display: 'grid', 'grid-template-columns': gridColumns(Math.min(3, Math.max(2, info.childCount))), 'flex-direction': null };
  }
  return { display: 'flex', 'flex-direction': flow, 'grid-template-columns': null };
}

const FLEX_ALIGN = ['flex-start', 'center', 'flex-end'];
const GRID_ALIGN = ['start', 'center', 'end'];

/**
 * The cell index of an alignment value. Stretch and normal count as the middle on the cross axis
 * (where items fill it); on the main axis normal packs items at the start, so it marks the start.
 */
function alignIndex(value: string | undefined, cross: boolean): number {
  const v = value ?? '';
  if (v === 'center') return 1;
  if (v === 'flex-end' || v === 'end') return 2;
  if (cross && (v === 'stretch' || v === 'normal')) return 1;
  return 0;
}

/** The alignment grid's marked cell: row (top, middle, bottom) and column (left, centre, right). */
export function alignCell(info: ElementInfo): { row: number; col: number } {
  const flow = flowOf(info);
  const c = info.computed;
  if (flow === 'grid') return { row: alignIndex(c['align-items'], true), col: alignIndex(c['justify-items'], true) };
  const main = alignIndex(c['justify-content'], false);
  const cross = alignIndex(c['align-items'], true);
  return flow === 'row' ? { row: cross, col: main } : { row: main, col: cross };
}

export function alignPatch(info: ElementInfo, row: number, col: number): StylePatch {
  const flow = flowOf(info);
  if (flow === 'grid') return { 'justify-items': GRID_ALIGN[col]!, 'align-items': GRID_ALIGN[row]! };
  const mainIdx = flow === 'row' ? col : row;
  const crossIdx = flow === 'row' ? row : col;
  const out: StylePatch = { 'align-items': FLEX_ALIGN[crossIdx]! };
  if (info.computed['justify-content'] !== 'space-between') out['justify-content'] = FLEX_ALIGN[mainIdx]!;
  return out;
}

export const REMOVE_AUTO_LAYOUT: StylePatch = {
  display: 'block',
  'flex-direction': null,
  'justify-content': null,
  'align-items': null,
  gap: null,
  'flex-wrap': null,
  'grid-template-columns': null,
};

/** Column tracks of a computed grid-template-columns value. */
export function trackCount(value: string | undefined): number {
  const v = (value ?? '').trim();
  const rep = /^repeat\(\s*(\d+)/.exec(v);
  if (rep) return Number(rep[1]);
  if (!v || v === 'none') return 1;
  return v.split(/\s+(?![^(]*\))/).length;
}

// ---- border and outline ------------------------------------------------------------------------

export const SIDES = ['top', 'right', 'bottom', 'left'] as const;
export type Side = (typeof SIDES)[number];

export interface Border {
  on: boolean;
  width: number;
  side: 'all' | Side;
  style: 'solid' | 'dashed' | 'dotted';
  color: string;
}

export function readBorder(info: ElementInfo): Border {
  const c = info.computed;
  const widths = SIDES.map((s) => (c[`border-${s}-style`] === 'none' ? 0 : num(c[`border-${s}-width`])));
  const on = widths.some((w) => w > 0);
  const all = widths.every((w) => w === widths[0]);
  const firstSide = widths.findIndex((w) => w > 0);
  const style = SIDES.map((s) => c[`border-${s}-style`]).find((v) => v && v !== 'none') ?? 'solid';
  return {
    on,
    width: Math.max(...widths),
    side: all ? 'all' : SIDES[firstSide < 0 ? 0 : firstSide]!,
    style: (style === 'dashed' || style === 'dotted' ? style : 'solid') as Border['style'],
    color: firstSide >= 0 ? (c[`border-${SIDES[firstSide]}-color`] ?? 'rgb(0 0 0 / 0.12)') : 'rgb(0 0 0 / 0.12)',
  };
}

export function borderPatch(b: Border): StylePatch {
  const width = b.side === 'all' ? `${b.width}px` : SIDES.map((s) => (s === b.side ? `${b.width}px` : '0')).join(' ');
  return { border: null, 'border-width': width, 'border-style': b.style, 'border-color': b.color };
}

export const NEW_BORDER: Border = { on: true, width: 1, side: 'all', style: 'solid', color: 'rgb(0 0 0 / 0.12)' };
export const REMOVE_BORDER: StylePatch = {
  border: null,
  'border-width': null,
  'border-style': null,
  'border-color': null,
  'border-top': null,
  'border-right': null,
  'border-bottom': null,
  'border-left': null,
};

export interface Outline {
  on: boolean;
  width: number;
  offset: number;
  color: string;
}

export function readOutline(info: ElementInfo): Outline {
  const c = info.computed;
  const width = num(c['outline-width']);
  return { on: c['outline-style'] !== 'none' && !!c['outline-style'] && width > 0, width, offset: num(c['outline-offset']), color: c['outline-color'] ?? 'rgb(0 0 0 / 0.2)' };
}

export function outlinePatch(o: Outline): StylePatch {
  return { outline: `${o.width}px solid ${o.color}`, 'outline-offset': o.offset ? `${o.offset}px` : null };
}

// ---- shadows -----------------------------------------------------------------------------------

/** Whether the first shadow section edits text-shadow: text with no gradient, a clear background, no children. */
export function textShadowMode(infos: ElementInfo[]): boolean {
  const i = infos[0];
  if (!i || !isText(infos)) return false;
  const img = i.computed['background-image'] ?? 'none';
  const bg = i.computed['background-color'] ?? '';
  const clear = bg === 'transparent' || /rgba\(0, 0, 0, 0\)/.test(bg) || /\/\s*0\)$/.test(bg);
  return !img.includes('gradient') && clear && i.childCount === 0 && i.children.length === 0;
}

export function boxShadows(info: ElementInfo): { outer: Shadow[]; inner: Shadow[] } {
  const all = parseShadows(info.computed['box-shadow'] ?? '');
  return { outer: all.filter((s) => !s.inset), inner: all.filter((s) => s.inset) };
}

/** The box-shadow value of both kinds (outer first); null removes the property. */
export function boxShadowValue(outer: Shadow[], inner: Shadow[]): string | null {
  const list = [...outer.map((s) => ({ ...s, inset: false })), ...inner.map((s) => ({ ...s, inset: true }))];
  return list.length ? formatShadows(list) : null;
}

export function textShadowValue(list: Shadow[]): string | null {
  return list.length ? list.map((s) => `${s.x}px ${s.y}px ${s.blur}px ${s.color}`).join(', ') : null;
}

export const NEW_INNER: Shadow = { inset: true, x: 0, y: 1, blur: 2, spread: 0, color: 'rgb(0 0 0 / 0.16)' };

// ---- type --------------------------------------------------------------------------------------

/** Letter spacing as a percentage of the font size, one decimal. */
export function trackingPercent(spacing: string | undefined, size: number): number {
  if (!spacing || spacing === 'normal' || !size) return 0;
  const em = /em$/.test(spacing) && !/rem$/.test(spacing);
  const v = num(spacing);
  return Math.round((em ? v : v / size) * 1000) / 10;
}

export const trackingCss = (percent: number) => `${(percent / 100).toFixed(3)}em`;

/** The line height in px: the computed value, or the size times 1.2 for "normal". */
export function lineHeightPx(lh: string | undefined, size: number): number {
  if (!lh || lh === 'normal') return Math.round(size * 1.2 * 100) / 100;
  return num(lh);
}

// ---- selection colours -------------------------------------------------------------------------

/** The patch that writes a replacement colour into every use of a colour. */
export function colourUsesPatch(uses: Array<{ id: string; prop: string }>, colour: string): Record<string, StylePatch> {
  const out: Record<string, StylePatch> = {};
  for (const u of uses) (out[u.id] ??= {})[u.prop] = colour;
  return out;
}

// ---- aligning several elements -----------------------------------------------------------------

export const ALIGN_LABELS: Record<string, string> = {
  left: 'Align left',
  hcenter: 'Align centres across',
  right: 'Align right',
  top: 'Align top',
  vcenter: 'Align middles',
  bottom: 'Align bottom',
  h: 'Space evenly across',
  v: 'Space evenly down',
};

/**
 * Moves the absolutely placed elements among the infos to line up (or to space evenly) within the
 * box around them all; elements in their parent's flow stay where they are. Whole pixels.
 */
export function alignPatches(infos: ElementInfo[], how: string, distribute: boolean): Record<string, StylePatch> {
  const placed = infos.filter(isAbsolute);
  const out: Record<string, StylePatch> = {};
  if (placed.length < (distribute ? 3 : 2)) return out;
  const across = distribute ? how === 'h' : how === 'left' || how === 'hcenter' || how === 'right';
  const start = (i: ElementInfo) => (across ? i.rect.x : i.rect.y);
  const size = (i: ElementInfo) => (across ? i.rect.w : i.rect.h);
  const lo = Math.min(...placed.map(start));
  const hi = Math.max(...placed.map((i) => start(i) + size(i)));
  const target = new Map<ElementInfo, number>();
  if (distribute) {
    const order = [...placed].sort((a, b) => start(a) - start(b));
    const gap = (hi - lo - order.reduce((n, i) => n + size(i), 0)) / (order.length - 1);
    let at = lo;
    for (const i of order) {
      target.set(i, at);
      at += size(i) + gap;
    }
  } else {
    for (const i of placed) {
      const t = how === 'left' || how === 'top' ? lo : how === 'right' || how === 'bottom' ? hi - size(i) : (lo + hi) / 2 - size(i) / 2;
      target.set(i, t);
    }
  }
  for (const [i, t] of target) {
    const moved = Math.round((across ? i.offset.x : i.offset.y) + t - start(i));
    if (Math.round(t - start(i)) !== 0) out[i.id] = { [across ? 'left' : 'top']: `${moved}px` };
  }
  return out;
}
