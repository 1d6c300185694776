// The pixel icon painter: a grid of cells with a tone (0 to 1) and a live flag, drawing
// operations in cell coordinates (cells tested at their centres), ordered-dither rendering and
// the conversion of shown cells into an SVG path of horizontal runs.

export type Pt = readonly [number, number];
type Tone = number | ((col: number, row: number) => number);

const BAYER = [
  [0, 8, 2, 10],
  [12, 4, 14, 6],
  [3, 11, 1, 9],
  [15, 7, 13, 5],
] as const;

export function ditherThreshold(x: number, y: number): number {
  return (BAYER[y % 4]![x % 4]! + 0.5) / 16;
}

/** Whether a cell of this tone at (x, y) is drawn. */
export function cellShown(tone: number, x: number, y: number): boolean {
  return tone > 0 && (tone >= 1 || tone > ditherThreshold(x, y));
}

export class Grid {
  readonly tone: Float64Array;
  readonly live: Uint8Array;

  constructor(
    readonly w: number,
    readonly h: number,
  ) {
    this.tone = new Float64Array(w * h);
    this.live = new Uint8Array(w * h);
  }

  private put(x: number, y: number, tone: number, live: boolean): void {
    if (x < 0 || y < 0 || x >= this.w || y >= this.h) return;
    const i = y * this.w + x;
    this.tone[i] = tone;
    this.live[i] = live ? 1 : 0;
  }

  get(x: number, y: number): { tone: number; live: boolean } {
    const i = y * this.w + x;
    return { tone: this.tone[i] ?? 0, live: this.live[i] === 1 };
  }

  at(x: number, y: number, tone = 1, live = false): this {
    this.put(Math.floor(x), Math.floor(y), tone, live);
    return this;
  }

  fill(test: (cx: number, cy: number) => boolean, tone: Tone = 1, live = false): this {
    for (let y = 0; y < this.h; y++) {
      for (let x = 0; x < this.w; x++) {
        if (test(x + 0.5, y + 0.5)) this.put(x, y, typeof tone === 'number' ? tone : tone(x, y), live);
      }
    }
    return this;
  }

  rect(x: number, y: number, w: number, h: number, tone: Tone = 1, live = false): this {
    return this.fill((cx, cy) => cx >= x && cx < x + w && cy >= y && cy < y + h, tone, live);
  }

  frame(x: number, y: number, w: number, h: number, tone = 1, t = 1): this {
    return this.rect(x, y, w, t, tone).rect(x, y + h - t, w, t, tone).rect(x, y, t, h, tone).rect(x + w - t, y, t, h, tone);
  }

  clear(x: number, y: number, w: number, h: number): this {
    return this.rect(x, y, w, h, 0);
  }

  private lineCells(x0: number, y0: number, x1: number, y1: number): Array<[number, number]> {
    let x = Math.floor(x0);
    let y = Math.floor(y0);
    const xe = Math.floor(x1);
    const ye = Math.floor(y1);
    const dx = Math.abs(xe - x);
    const dy = -Math.abs(ye - y);
    const sx = x < xe ? 1 : -1;
    const sy = y < ye ? 1 : -1;
    let err = dx + dy;
    const out: Array<[number, number]> = [];
    for (;;) {
      out.push([x, y]);
      if (x === xe && y === ye) break;
      const e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
    return out;
  }

  line(x0: number, y0: number, x1: number, y1: number, tone = 1, live = false): this {
    for (const [x, y] of this.lineCells(x0, y0, x1, y1)) this.put(x, y, tone, live);
    return this;
  }

  path(points: readonly Pt[], tone = 1, live = false): this {
    for (let i = 1; i < points.length; i++) {
      const a = points[i - 1]!;
      const b = points[i]!;
      this.line(a[0], a[1], b[0], b[1], tone, live);
    }
    return this;
  }

  /** A path widened to the right, with a cleared one-cell halo around it. */
  stroke(points: readonly Pt[], live = false, width = 1): this {
    const cells = new Set<string>();
    for (let i = 1; i < points.length; i++) {
      const a = points[i - 1]!;
      const b = points[i]!;
      for (const [x, y] of this.lineCells(a[0], a[1], b[0], b[1])) {
        for (let k = 0; k < width; k++) cells.add(`${x + k},${y}`);
      }
    }
    if (points.length === 1) cells.add(`${Math.floor(points[0]![0])},${Math.floor(points[0]![1])}`);
    const list = [...cells].map((c) => c.split(',').map(Number) as [number, number]);
    for (const [x, y] of list) for (let j = -1; j <= 1; j++) for (let i = -1; i <= 1; i++) this.put(x + i, y + j, 0, false);
    for (const [x, y] of list) this.put(x, y, 1, live);
    return this;
  }

  poly(points: readonly Pt[], tone = 1, live = false): this {
    return this.fill((cx, cy) => insidePolygon(points, cx, cy), tone, live);
  }

  disc(cx: number, cy: number, r: number, tone: Tone = 1, live = false): this {
    return this.fill((x, y) => Math.hypot(x - cx, y - cy) <= r, tone, live);
  }

  ring(cx: number, cy: number, r: number, width = 1, tone = 1): this {
    return this.fill((x, y) => {
      const d = Math.hypot(x - cx, y - cy);
      return d > r - width && d <= r;
    }, tone);
  }

  ramp(x: number, y: number, w: number, h: number, from: number, to: number, axis: 'vertical' | 'horizontal' = 'vertical'): this {
    const x0 = Math.ceil(x - 0.5);
    const y0 = Math.ceil(y - 0.5);
    return this.rect(x, y, w, h, (col, row) =>
      axis === 'vertical' ? from + ((to - from) * (row - y0 + 0.5)) / h : from + ((to - from) * (col - x0 + 0.5)) / w,
    );
  }

  /** A disc shaded as a lit sphere. */
  sphere(cx: number, cy: number, r: number, live = false): this {
    const lx = cx - 0.35 * r;
    const ly = cy - 0.4 * r;
    return this.disc(cx, cy, r, (col, row) => Math.min(1, Math.max(0.28, 1.05 - Math.hypot(col + 0.5 - lx, row + 0.5 - ly) / (1.7 * r))), live);
  }

  /** Cells passing the test: tone 1 on the edge (a 4-neighbour fails), `inner` inside. */
  outline(test: (cx: number, cy: number) => boolean, inner = 0.5, live = false): this {
    return this.fill(
      (cx, cy) => test(cx, cy),
      (col, row) => {
        const c = col + 0.5;
        const r = row + 0.5;
        return test(c - 1, r) && test(c + 1, r) && test(c, r - 1) && test(c, r + 1) ? inner : 1;
      },
      live,
    );
  }
}

export function insidePolygon(points: readonly Pt[], x: number, y: number): boolean {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const [xi, yi] = points[i]!;
    const [xj, yj] = points[j]!;
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

export interface PixelPaths {
  w: number;
  h: number;
  /** All shown cells that are not live (and, merged in row order, the live ones for the plain path). */
  ink: string;
  /** Every shown cell, live or not, in row order. */
  all: string;
  live: string;
}

function runs(grid: Grid, pick: (tone: number, live: boolean) => boolean): string {
  let d = '';
  for (let y = 0; y < grid.h; y++) {
    let x = 0;
    while (x < grid.w) {
      const c = grid.get(x, y);
      if (!(cellShown(c.tone, x, y) && pick(c.tone, c.live))) {
        x++;
        continue;
      }
      const start = x;
      while (x < grid.w) {
        const n = grid.get(x, y);
        if (!(cellShown(n.tone, x, y) && pick(n.tone, n.live))) break;
        x++;
      }
      d += `M${start} ${y}h${x - start}v1h${start - x}z`;
    }
  }
  return d;
}

export function renderGrid(grid: Grid): PixelPaths {
  return {
    w: grid.w,
    h: grid.h,
    ink: runs(grid, (_t, live) => !live),
    all: runs(grid, () => true),
    live: runs(grid, (_t, live) => live),
  };
}
