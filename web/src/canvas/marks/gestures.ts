// Pointer gestures of board marks, without the DOM: drawing with a mark tool (a drag after 4
// screen pixels, Shift constraining), scribbling (a point every 2 screen pixels), dragging
// selected marks (after 3 screen pixels) and dragging a grip. The view feeds pointer positions
// (world and screen) and applies what `end` answers.

import type { CanvasDoc } from '../folder';
import type { Point } from '../operations/frames';
import {
  addMark,
  drawMark,
  farEnough,
  markBounds,
  marksOf,
  reshapeMark,
  reshaped,
  scribbleMark,
  moveMarks,
  r1,
  type CanvasMark,
  type Grip,
  type MarkKind,
  type MarkOutcome,
} from './marks';

const DRAW_PX = 4;
const MOVE_PX = 3;

const travelled = (a: Point, b: Point) => Math.hypot(b.x - a.x, b.y - a.y);

/** Drawing a box, ring, line, arrow or note with its tool, from press to release. */
export class MarkDraw {
  private dragged = false;
  private last: Point;
  private shift = false;

  constructor(
    private readonly kind: Exclude<MarkKind, 'draw'>,
    private readonly page: string,
    private readonly press: Point,
    private readonly pressScreen: Point,
    private readonly inv: number,
  ) {
    this.last = press;
  }

  /** The draft to show, or null while the gesture is not yet a drag. */
  move(world: Point, screen: Point, shift: boolean): CanvasMark | null {
    this.last = world;
    this.shift = shift;
    if (!this.dragged && travelled(this.pressScreen, screen) > DRAW_PX) this.dragged = true;
    if (!this.dragged) return null;
    const r = drawMark({ kind: this.kind, page: this.page, press: this.press, release: world, dragged: true, shift, inv: this.inv, now: 0, random: () => 0 });
    return 'mark' in r ? { ...r.mark, id: 'draft', size: this.kind === 'text' ? r.mark.size : r1(2.5) } : null;
  }

  /**
   * On release: a note to open for writing (not yet added), a mark added to the document, or a
   * refusal toast.
   */
  end(doc: CanvasDoc, now: number, random?: () => number): { note: CanvasMark } | MarkOutcome {
    const r = drawMark({ kind: this.kind, page: this.page, press: this.press, release: this.last, dragged: this.dragged, shift: this.shift, inv: this.inv, now, ...(random ? { random } : {}) });
    if ('toast' in r) return { toast: r.toast };
    if (r.mark.kind === 'text') return { note: r.mark };
    return addMark(doc, r.mark);
  }
}

/** Scribbling on the board with the draw tool. */
export class Scribble {
  readonly points: Point[] = [];

  constructor(
    private readonly page: string,
    start: Point,
    private readonly zoom: number,
    private readonly inv: number,
  ) {
    this.points.push(start);
  }

  /** Adds a point when it is 2 screen pixels from the last; answers whether it did. */
  move(world: Point): boolean {
    if (!farEnough(this.points[this.points.length - 1], world, this.zoom)) return false;
    this.points.push(world);
    return true;
  }

  end(doc: CanvasDoc, now: number, random?: () => number): MarkOutcome {
    const mark = scribbleMark(this.points, this.page, this.inv, now, random);
    return mark ? addMark(doc, mark) : {};
  }
}

/** Dragging the selected marks with the select tool. */
export class MarkMove {
  private moved = false;
  private delta = { x: 0, y: 0 };

  constructor(
    private readonly ids: string[],
    private readonly press: Point,
    private readonly pressScreen: Point,
  ) {}

  /** The preview offset in world units (zero until the drag counts). */
  move(world: Point, screen: Point): Point {
    if (!this.moved && travelled(this.pressScreen, screen) > MOVE_PX) this.moved = true;
    this.delta = this.moved ? { x: world.x - this.press.x, y: world.y - this.press.y } : { x: 0, y: 0 };
    return this.delta;
  }

  end(doc: CanvasDoc): MarkOutcome {
    if (!this.moved) return {};
    return moveMarks(doc, this.ids, r1(this.delta.x), r1(this.delta.y));
  }
}

/** Dragging one grip of a single selected mark. */
export class GripDrag {
  private last: Point | null = null;
  private shift = false;

  constructor(
    private readonly mark: CanvasMark,
    private readonly grip: Grip,
  ) {}

  /** The reshaped mark to preview. */
  move(world: Point, shift: boolean): CanvasMark {
    this.last = world;
    this.shift = shift;
    return reshaped(this.mark, this.grip, world, shift);
  }

  end(doc: CanvasDoc): MarkOutcome {
    if (!this.last) return {};
    return reshapeMark(doc, this.mark.id, this.grip, this.last, this.shift);
  }
}

/** The marks a marquee rectangle (world units) touches. */
export function marksInMarquee(doc: CanvasDoc, page: string, rect: { x: number; y: number; w: number; h: number }): string[] {
  return marksOf(doc.layout)
    .filter((m) => m.page === page)
    .filter((m) => {
      const b = markBounds(m);
      return b.x <= rect.x + rect.w && rect.x <= b.x + b.w && b.y <= rect.y + rect.h && rect.y <= b.y + b.h;
    })
    .map((m) => m.id);
}
