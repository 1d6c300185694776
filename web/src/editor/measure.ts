// Distances between the selection and a hovered element, shown while Alt is held: the spaces
// between facing sides, or, when one box holds the other, from each inner side to the outer one.

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A measured line along `axis` ("x" across, "y" down) from `from` to `to`, at `at` on the other axis. */
export interface Distance {
  axis: 'x' | 'y';
  from: number;
  to: number;
  at: number;
  value: number;
}

const right = (b: Box) => b.x + b.w;
const bottom = (b: Box) => b.y + b.h;
const contains = (a: Box, b: Box) => a.x <= b.x && a.y <= b.y && right(a) >= right(b) && bottom(a) >= bottom(b);

/** The lines from the selection's box `sel` to the hovered box `hov` (lines of 0.5 or less dropped). */
export function distances(sel: Box, hov: Box): Distance[] {
  let a = sel;
  let b = hov;
  if (contains(a, b)) [a, b] = [b, a];
  const out: Distance[] = [];
  const add = (axis: 'x' | 'y', from: number, to: number, at: number) => {
    if (to - from > 0.5) out.push({ axis, from, to, at, value: Math.round(to - from) });
  };
  const cx = a.x + a.w / 2;
  const cy = a.y + a.h / 2;
  if (contains(b, a)) {
    add('x', b.x, a.x, cy);
    add('x', right(a), right(b), cy);
    add('y', b.y, a.y, cx);
    add('y', bottom(a), bottom(b), cx);
    return out;
  }
  const overlapY = Math.max(a.y, b.y) < Math.min(bottom(a), bottom(b));
  const atY = overlapY ? (Math.max(a.y, b.y) + Math.min(bottom(a), bottom(b))) / 2 : cy;
  if (right(a) <= b.x) add('x', right(a), b.x, atY);
  else if (right(b) <= a.x) add('x', right(b), a.x, atY);
  const overlapX = Math.max(a.x, b.x) < Math.min(right(a), right(b));
  const atX = overlapX ? (Math.max(a.x, b.x) + Math.min(right(a), right(b))) / 2 : cx;
  if (bottom(a) <= b.y) add('y', bottom(a), b.y, atX);
  else if (bottom(b) <= a.y) add('y', bottom(b), a.y, atX);
  return out;
}
