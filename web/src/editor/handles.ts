// The handles drawn on the one selected element of an entered node: gaps between its laid-out
// children, its four paddings, its corner radii and its size. Where each handle sits (frame px)
// and the style values a drag of it gives. Plain functions of the element info the page reports.

import type { Patches } from './edits';
import { parseStyle } from './html';

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** What the handles read of an element (a subset of the page's element info). */
export interface HandleElement {
  id: string;
  rect: Box;
  text?: boolean;
  inline?: string;
  computed: Record<string, string>;
  kids: Array<{ id: string; rect: Box }>;
  children: Array<{ id: string; rect: Box }>;
}

export type HandleKind = 'gap' | 'pad' | 'radius' | 'size';

interface Base {
  kind: HandleKind;
  /** Unique among the element's handles. */
  key: string;
  /** Where the handle is drawn and grabbed, frame px. */
  at: { x: number; y: number };
}

export interface GapHandle extends Base {
  kind: 'gap';
  prop: 'gap' | 'row-gap' | 'column-gap';
  axis: 'x' | 'y';
  /** The space between the two children (the handle fills it). */
  zone: Box;
  start: number;
}

export interface PadHandle extends Base {
  kind: 'pad';
  /** 0 top, 1 right, 2 bottom, 3 left. */
  side: 0 | 1 | 2 | 3;
  /** The four paddings when the drag starts: top, right, bottom, left. */
  start: [number, number, number, number];
  /** That side's padding strip. */
  strip: Box;
}

export interface RadiusHandle extends Base {
  kind: 'radius';
  /** 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left. */
  corner: 0 | 1 | 2 | 3;
  start: number;
  /** The inward diagonal of the corner. */
  dir: { x: number; y: number };
}

export interface SizeHandle extends Base {
  kind: 'size';
  corner: 0 | 1 | 2 | 3;
  start: { w: number; h: number };
  /** Which way the corner grows the box. */
  sign: { x: 1 | -1; y: 1 | -1 };
}

export type Handle = GapHandle | PadHandle | RadiusHandle | SizeHandle;

export const LABEL: Record<HandleKind, string> = { gap: 'Gap', pad: 'Padding', radius: 'Radius', size: 'Size' };
export const RADIUS_TIP = 'Drag to round the corners. Alt: this corner only.';

const SIDES = ['top', 'right', 'bottom', 'left'] as const;
const CORNERS = ['top-left', 'top-right', 'bottom-right', 'bottom-left'] as const;
const TOL = 0.5;

const num = (v: string | undefined): number => {
  const n = parseFloat(v ?? '');
  return Number.isFinite(n) ? n : 0;
};

/** Rounds a dragged value: to multiples of 8 with Shift, else to whole px; never below 0. */
export const roundValue = (v: number, shift: boolean): number => Math.max(0, shift ? Math.round(v / 8) * 8 : Math.round(v)) + 0;

const paddings = (c: Record<string, string>): [number, number, number, number] => [num(c['padding-top']), num(c['padding-right']), num(c['padding-bottom']), num(c['padding-left'])];
const borders = (c: Record<string, string>): [number, number, number, number] => [
  num(c['border-top-width']),
  num(c['border-right-width']),
  num(c['border-bottom-width']),
  num(c['border-left-width']),
];

export function gapHandles(el: HandleElement): GapHandle[] {
  const c = el.computed;
  const display = c.display ?? '';
  const flex = /^(inline-)?flex$/.test(display);
  if (!flex && !/^(inline-)?grid$/.test(display)) return [];
  const kids = el.kids;
  if (kids.length < 2) return [];
  const oneLine = flex && (c['flex-wrap'] ?? 'nowrap') === 'nowrap';
  const pad = paddings(c);
  const bd = borders(c);
  const contentTop = el.rect.y + bd[0] + pad[0];
  const contentBottom = el.rect.y + el.rect.h - bd[2] - pad[2];
  const out: GapHandle[] = [];
  for (let i = 0; i + 1 < kids.length; i++) {
    const a = kids[i]!.rect;
    const b = kids[i + 1]!.rect;
    const aRight = a.x + a.w;
    const aBottom = a.y + a.h;
    const overlapY = a.y < b.y + b.h && b.y < aBottom;
    if (b.x >= aRight - TOL && overlapY) {
      const top = oneLine ? contentTop : Math.min(a.y, b.y);
      const bottom = oneLine ? contentBottom : Math.max(aBottom, b.y + b.h);
      const zone = { x: aRight, y: top, w: Math.max(0, b.x - aRight), h: bottom - top };
      const prop = oneLine ? 'gap' : 'column-gap';
      out.push({ kind: 'gap', key: `gap-x-${i}`, prop, axis: 'x', zone, at: { x: zone.x + zone.w / 2, y: zone.y + zone.h / 2 }, start: num(c['column-gap']) });
    } else if (b.y >= aBottom - TOL) {
      const left = Math.min(a.x, b.x);
      const right = Math.max(aRight, b.x + b.w);
      const zone = { x: left, y: aBottom, w: right - left, h: Math.max(0, b.y - aBottom) };
      const prop = oneLine ? 'gap' : 'row-gap';
      out.push({ kind: 'gap', key: `gap-y-${i}`, prop, axis: 'y', zone, at: { x: zone.x + zone.w / 2, y: zone.y + zone.h / 2 }, start: num(c['row-gap']) });
    }
  }
  return out;
}

export function padHandles(el: HandleElement): PadHandle[] {
  const { rect, computed: c } = el;
  const pad = paddings(c);
  if (rect.w < 40 || rect.h < 24) return [];
  if (!el.children.length && !(el.text && pad.some((p) => p >= 0.5))) return [];
  const bd = borders(c);
  const inner = { x: rect.x + bd[3], y: rect.y + bd[0], w: rect.w - bd[1] - bd[3], h: rect.h - bd[0] - bd[2] };
  const strips: Box[] = [
    { x: inner.x, y: inner.y, w: inner.w, h: pad[0] },
    { x: inner.x + inner.w - pad[1], y: inner.y, w: pad[1], h: inner.h },
    { x: inner.x, y: inner.y + inner.h - pad[2], w: inner.w, h: pad[2] },
    { x: inner.x, y: inner.y, w: pad[3], h: inner.h },
  ];
  return strips.map((strip, side) => ({
    kind: 'pad',
    key: `pad-${SIDES[side]}`,
    side: side as PadHandle['side'],
    start: pad,
    strip,
    at: { x: strip.x + strip.w / 2, y: strip.y + strip.h / 2 },
  }));
}

export function radiusHandles(el: HandleElement): RadiusHandle[] {
  const { rect, computed: c } = el;
  if (rect.w < 56 || rect.h < 56) return [];
  const dirs = [
    { x: 1, y: 1 },
    { x: -1, y: 1 },
    { x: -1, y: -1 },
    { x: 1, y: -1 },
  ];
  const corners = [
    { x: rect.x, y: rect.y },
    { x: rect.x + rect.w, y: rect.y },
    { x: rect.x + rect.w, y: rect.y + rect.h },
    { x: rect.x, y: rect.y + rect.h },
  ];
  return CORNERS.map((name, i) => {
    const start = num(c[`border-${name}-radius`]);
    const inset = Math.min(start * 0.3 + 12, Math.min(rect.w, rect.h) / 3);
    const dir = dirs[i]!;
    return {
      kind: 'radius',
      key: `radius-${name}`,
      corner: i as RadiusHandle['corner'],
      start,
      dir,
      at: { x: corners[i]!.x + dir.x * inset, y: corners[i]!.y + dir.y * inset },
    };
  });
}

export function sizeHandles(el: HandleElement): SizeHandle[] {
  const { rect, computed: c } = el;
  // The computed size is what `width` and `height` set (the content box unless the element sizes
  // its border box); the drawn box is used when the page reports no px size.
  const start = { w: num(c.width) || rect.w, h: num(c.height) || rect.h };
  const signs: Array<SizeHandle['sign']> = [
    { x: -1, y: -1 },
    { x: 1, y: -1 },
    { x: 1, y: 1 },
    { x: -1, y: 1 },
  ];
  return signs.map((sign, i) => ({
    kind: 'size',
    key: `size-${CORNERS[i]}`,
    corner: i as SizeHandle['corner'],
    start,
    sign,
    at: { x: sign.x < 0 ? rect.x : rect.x + rect.w, y: sign.y < 0 ? rect.y : rect.y + rect.h },
  }));
}

/** Every handle of the one selected element. */
export function handlesOf(el: HandleElement): Handle[] {
  return [...gapHandles(el), ...padHandles(el), ...radiusHandles(el), ...sizeHandles(el)];
}

export interface DragMods {
  shift: boolean;
  alt: boolean;
}

/** The style a handle drag gives for a pointer movement (frame px), and the value to show. */
export function handleValue(h: Handle, id: string, mx: number, my: number, mods: DragMods): { patches: Patches; shown: string } {
  switch (h.kind) {
    case 'gap': {
      const v = roundValue(h.start + (h.axis === 'x' ? mx : my), mods.shift);
      return { patches: { [id]: { [h.prop]: `${v}px` } }, shown: String(v) };
    }
    case 'pad': {
      const move = [my, -mx, -my, mx][h.side]!;
      const v = roundValue(h.start[h.side] + move, mods.shift);
      const patch: Record<string, string> = { [`padding-${SIDES[h.side]}`]: `${v}px` };
      if (mods.alt) patch[`padding-${SIDES[(h.side + 2) % 4]}`] = `${v}px`;
      return { patches: { [id]: patch }, shown: String(v) };
    }
    case 'radius': {
      const v = roundValue(h.start + (mx * h.dir.x + my * h.dir.y) / Math.SQRT2, mods.shift);
      const prop = mods.alt ? `border-${CORNERS[h.corner]}-radius` : 'border-radius';
      return { patches: { [id]: { [prop]: `${v}px` } }, shown: `Radius ${v}` };
    }
    case 'size': {
      const dw = h.sign.x * mx;
      const dh = h.sign.y * my;
      let w = h.start.w + dw;
      let hh = h.start.h + dh;
      if (mods.shift && h.start.w > 0 && h.start.h > 0) {
        // The start proportions hold; the larger change leads.
        const k = Math.abs(dw / h.start.w) >= Math.abs(dh / h.start.h) ? w / h.start.w : hh / h.start.h;
        w = h.start.w * k;
        hh = h.start.h * k;
      }
      const W = Math.max(1, Math.round(w));
      const H = Math.max(1, Math.round(hh));
      return { patches: { [id]: { width: `${W}px`, height: `${H}px` } }, shown: `${W} × ${H}` };
    }
  }
}

/** The inline values a handle drag's properties had (null where they were not set), to put back. */
export function inlineBefore(inline: string, patches: Patches): Patches {
  const style = parseStyle(inline);
  const out: Patches = {};
  for (const [id, p] of Object.entries(patches)) out[id] = Object.fromEntries(Object.keys(p).map((k) => [k, style[k] ?? null]));
  return out;
}

/** A release this close to the press (screen px, across plus down) commits nothing. */
export const CLICK_PX = 1;
export const isClick = (sx: number, sy: number): boolean => Math.abs(sx) + Math.abs(sy) < CLICK_PX;
