// Where the node toolbar stands: centred over the card, just above its header, kept inside the
// stage with 10 px to spare on each side.

export const TOOLBAR_MARGIN = 10;
export const TOOLBAR_GAP = 18;

/**
 * The toolbar's top-left corner in stage pixels for a card whose header starts at (`x`, `y`) and
 * is `w` wide on screen, a toolbar of `size` and a stage of `stage`.
 */
export function toolbarPlace(card: { x: number; y: number; w: number }, size: { w: number; h: number }, stage: { w: number; h: number }): { x: number; y: number } {
  const m = TOOLBAR_MARGIN;
  const x = card.x + card.w / 2 - size.w / 2;
  const y = card.y - TOOLBAR_GAP - size.h;
  return {
    x: Math.max(m, Math.min(stage.w - m - size.w, x)),
    y: Math.max(m, Math.min(stage.h - m - size.h, y)),
  };
}

/** The toolbar's menu opens below it when the toolbar is less than 380 px from the window's top, else above. */
export function toolbarMenuBelow(top: number): boolean {
  return top < 380;
}
