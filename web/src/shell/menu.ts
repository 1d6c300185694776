// The context menu's items and where it goes: at an element (its left edge, 4 pixels below it)
// or at the pointer, kept 8 pixels inside the window, and shown above the point when it would
// pass the bottom edge.

export interface MenuItem {
  label: string;
  keys?: string;
  icon?: string;
  danger?: boolean;
  disabled?: boolean;
  run: () => void;
}

export type MenuEntry = MenuItem | 'sep';

export interface MenuPoint {
  x: number;
  /** The top of the menu when it opens downwards. */
  y: number;
  /** Where the menu's bottom goes when it opens upwards (the anchor's top, or the pointer). */
  above: number;
}

export const EDGE = 8;

export function pointAtElement(rect: { left: number; top: number; bottom: number }): MenuPoint {
  return { x: rect.left, y: rect.bottom + 4, above: rect.top - 4 };
}

export function pointAtPointer(x: number, y: number): MenuPoint {
  return { x, y, above: y };
}

/** The menu's top-left corner once its size is measured. */
export function placeMenu(p: MenuPoint, size: { w: number; h: number }, view: { w: number; h: number }): { left: number; top: number } {
  const left = Math.max(EDGE, Math.min(p.x, view.w - EDGE - size.w));
  let top = p.y;
  if (top + size.h > view.h - EDGE) top = Math.max(EDGE, p.above - size.h);
  return { left, top };
}
