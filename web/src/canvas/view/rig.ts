// The camera as three animated values read and written outside React: listeners redraw the
// world layer straight away, so panning and zooming never re-render the board.

import { CAMERA_SPRING, springDone, springStep, type Camera, type SpringConfig } from './camera';

export interface Frames {
  request(cb: (t: number) => void): number;
  cancel(id: number): void;
}

const browserFrames: Frames = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (id) => cancelAnimationFrame(id),
};

export class CameraRig {
  private cam: Camera;
  private readonly listeners = new Set<(cam: Camera, moving: boolean) => void>();
  private frame: number | null = null;
  private velocity = { x: 0, y: 0, zoom: 0 };

  constructor(
    initial: Camera,
    private readonly frames: Frames = browserFrames,
    private readonly reducedMotion: () => boolean = () => false,
  ) {
    this.cam = initial;
  }

  get(): Camera {
    return this.cam;
  }

  subscribe(listener: (cam: Camera, moving: boolean) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Jumps to a camera (stopping any animation). */
  set(cam: Camera): void {
    this.stop();
    this.cam = cam;
    this.tell(false);
  }

  /** Moves to a camera with a spring, or jumps when the person prefers reduced motion. */
  animate(target: Camera, spring: SpringConfig = CAMERA_SPRING): void {
    if (this.reducedMotion()) {
      this.set(target);
      return;
    }
    this.stop();
    let last: number | null = null;
    const tick = (t: number) => {
      const dt = last === null ? 1 / 60 : Math.min(0.05, Math.max(0.001, (t - last) / 1000));
      last = t;
      // A few small steps per frame keep the stiff springs stable.
      let { x, y, zoom } = this.cam;
      const steps = 4;
      for (let i = 0; i < steps; i++) {
        [x, this.velocity.x] = springStep(x, this.velocity.x, target.x, spring, dt / steps);
        [y, this.velocity.y] = springStep(y, this.velocity.y, target.y, spring, dt / steps);
        [zoom, this.velocity.zoom] = springStep(zoom, this.velocity.zoom, target.zoom, spring, dt / steps);
      }
      const done =
        springDone(x, this.velocity.x, target.x, 0.5) &&
        springDone(y, this.velocity.y, target.y, 0.5) &&
        springDone(zoom, this.velocity.zoom, target.zoom, 0.0005);
      this.cam = done ? target : { x, y, zoom: Math.max(0.001, zoom) };
      this.frame = done ? null : this.frames.request(tick);
      this.tell(!done);
    };
    this.frame = this.frames.request(tick);
  }

  stop(): void {
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
    this.velocity = { x: 0, y: 0, zoom: 0 };
  }

  animating(): boolean {
    return this.frame !== null;
  }

  private tell(moving: boolean): void {
    for (const l of [...this.listeners]) l(this.cam, moving);
  }
}
