// Mark-up on a node's still in the chat's picture viewer: strokes collected in the picture's own
// pixels become smoothed paths, saved as one SVG with the note, and the point they are about.

import { strokePathData } from '../canvas/marks/marks';

export interface Pt {
  x: number;
  y: number;
}

export interface Stroke {
  d: string;
  /** Stroke width in picture pixels (4 screen pixels at the scale it was drawn). */
  width: number;
  box: { x: number; y: number; w: number; h: number };
}

export const MARKUP_COLOUR = '#ff5c7a';
export const MARKUP_SCREEN_WIDTH = 4;

/** A stroke from points in picture pixels, drawn at `scale` screen pixels per picture pixel; null under two points. */
export function makeStroke(points: readonly Pt[], scale: number): Stroke | null {
  if (points.length < 2) return null;
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return {
    d: strokePathData(points.slice()),
    width: MARKUP_SCREEN_WIDTH / (scale > 0 ? scale : 1),
    box: { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y },
  };
}

const escapeAttr = (t: string) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** The saved SVG: one path per stroke over a view box of the picture's size; empty without strokes. */
export function markupSvg(strokes: readonly Stroke[], size: { w: number; h: number }, note: string): string {
  if (strokes.length === 0) return '';
  const w = Math.round(size.w);
  const h = Math.round(size.h);
  const noteAttr = note ? ` data-note="${escapeAttr(note)}"` : '';
  const paths = strokes
    .map((s) => `<path d="${s.d}" fill="none" stroke="${MARKUP_COLOUR}" stroke-width="${s.width.toFixed(1)}" stroke-linecap="round" stroke-linejoin="round"/>`)
    .join('');
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${w} ${h}"${noteAttr}>${paths}</svg>`;
}

/** The centre of the strokes' combined box as fractions of the picture (0 to 1); null without strokes. */
export function markupPoint(strokes: readonly Stroke[], size: { w: number; h: number }): Pt | null {
  if (strokes.length === 0) return null;
  const x0 = Math.min(...strokes.map((s) => s.box.x));
  const y0 = Math.min(...strokes.map((s) => s.box.y));
  const x1 = Math.max(...strokes.map((s) => s.box.x + s.box.w));
  const y1 = Math.max(...strokes.map((s) => s.box.y + s.box.h));
  const clamp = (v: number) => Math.min(1, Math.max(0, v));
  return { x: clamp((x0 + x1) / 2 / Math.max(1, size.w)), y: clamp((y0 + y1) / 2 / Math.max(1, size.h)) };
}

/** The picture's size on the stage: fitted into the stage, at most twice its own size. */
export function fitPicture(natural: { w: number; h: number }, stage: { w: number; h: number }): { w: number; h: number; scale: number } {
  if (natural.w <= 0 || natural.h <= 0) return { w: 0, h: 0, scale: 1 };
  const scale = Math.min(2, stage.w / natural.w, stage.h / natural.h);
  return { w: natural.w * scale, h: natural.h * scale, scale };
}
