// The shader governor: of the pages with a shader whose frame shows on the stage, at most four
// run at once (selected first, then the hovered one, then the larger visible area, then by id);
// none runs while the board moves. Frames hear {"tz-shader": "run" | "still"} only on a change.

export const MAX_SHADERS = 4;

export interface ShaderCandidate {
  id: string;
  /** Visible area of the frame inside the stage, in screen pixels. */
  area: number;
  selected: boolean;
  hovered: boolean;
}

export function runningShaders(candidates: ShaderCandidate[], boardMoving: boolean): Set<string> {
  if (boardMoving) return new Set();
  const ranked = candidates
    .filter((c) => c.area > 0)
    .sort(
      (a, b) =>
        Number(b.selected) - Number(a.selected) ||
        Number(b.hovered) - Number(a.hovered) ||
        b.area - a.area ||
        (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
    );
  return new Set(ranked.slice(0, MAX_SHADERS).map((c) => c.id));
}

export function hasShader(page: string | undefined): boolean {
  return !!page && /\sdata-shader\b/i.test(page);
}

/** Tells each frame its state only when it changes (or it reloaded: forget it first). */
export class ShaderGovernor {
  private told = new Map<string, 'run' | 'still'>();

  constructor(private readonly post: (id: string, state: 'run' | 'still') => void) {}

  apply(all: string[], running: Set<string>): void {
    const keep = new Set(all);
    for (const id of [...this.told.keys()]) if (!keep.has(id)) this.told.delete(id);
    for (const id of all) {
      const state = running.has(id) ? 'run' : 'still';
      if (this.told.get(id) === state) continue;
      this.told.set(id, state);
      this.post(id, state);
    }
  }

  /** A frame reloaded: it is told again on the next apply. */
  reloaded(id: string): void {
    this.told.delete(id);
  }
}
