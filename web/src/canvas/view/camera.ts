// Camera math of the board: world and screen, zoom limits, the inverse chrome scale, node boxes,
// the safe area, fitting a set of boxes and keeping one in view. Plain numbers, no DOM.

export interface Camera {
  /** Screen offset of the world origin, in pixels. */
  x: number;
  y: number;
  zoom: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Distances in screen pixels from the stage's edges that floating panels leave free. */
export interface Insets {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export interface Size {
  w: number;
  h: number;
}

export const MIN_ZOOM = 0.04;
export const MAX_ZOOM = 3;
export const NARROW_PX = 760;

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The world size of one screen pixel of chrome: full size from zoom 0.42 up, never below 72 %. */
export function inverseScale(zoom: number): number {
  return clamp(zoom / 0.42, 0.72, 1) / zoom;
}

export function toScreen(cam: Camera, p: Point): Point {
  return { x: p.x * cam.zoom + cam.x, y: p.y * cam.zoom + cam.y };
}

export function toWorld(cam: Camera, p: Point): Point {
  return { x: (p.x - cam.x) / cam.zoom, y: (p.y - cam.y) / cam.zoom };
}

/** The camera after zooming by `factor` with `anchor` (screen point) kept still. */
export function zoomAt(cam: Camera, factor: number, anchor: Point): Camera {
  const zoom = Math.max(Math.min(MIN_ZOOM, cam.zoom), Math.min(MAX_ZOOM, cam.zoom * factor));
  return zoomTo(cam, zoom, anchor);
}

/** The camera at `zoom` with `anchor` (screen point) kept still. */
export function zoomTo(cam: Camera, zoom: number, anchor: Point): Camera {
  const w = toWorld(cam, anchor);
  return { zoom, x: anchor.x - w.x * zoom, y: anchor.y - w.y * zoom };
}

/** The zoom factor of one wheel step with Control held. */
export function wheelFactor(deltaY: number): number {
  return Math.exp(-clamp(deltaY, -60, 60) * 0.01);
}

/** The zoom of a pinch: scaled by the change of distance, between min(0.04, start) and 3. */
export function pinchZoom(startZoom: number, startDistance: number, distance: number): number {
  const z = startZoom * (distance / Math.max(1e-6, startDistance));
  return clamp(z, Math.min(MIN_ZOOM, startZoom), MAX_ZOOM);
}

/** What a node occupies on screen in world units: its place grown for the header and margins. */
export function nodeBox(place: Rect, zoom: number): Rect {
  const s = inverseScale(zoom);
  const side = 6 * s;
  const top = zoom < 0.2 ? 6 * s : 36 * s;
  return { x: place.x - side, y: place.y - top, w: place.w + 2 * side, h: place.h + top + side };
}

export function union(rects: Rect[]): Rect | null {
  if (rects.length === 0) return null;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const r of rects) {
    x0 = Math.min(x0, r.x);
    y0 = Math.min(y0, r.y);
    x1 = Math.max(x1, r.x + r.w);
    y1 = Math.max(y1, r.y + r.h);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

export function intersects(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

export function contains(outer: Rect, inner: Rect): boolean {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w && inner.y + inner.h <= outer.y + outer.h;
}

export interface SafeAreaInput {
  stage: Size;
  /** Width the element inspector covers, when one is open. */
  inspector?: number;
  /** Width the panels on the left cover, when open. */
  side?: number;
  /** Height the composer dock covers. */
  composer?: number;
  /** Height the inspector covers on a narrow window. */
  inspectorHeight?: number;
  /** Bottom of the presence bar, when live sharing shows one. */
  presence?: number;
  /** Bottom of the zoom control (used on a narrow window). */
  zoomControl?: number;
  /** The window's width; narrow below 760 px. */
  windowWidth?: number;
}

/** The part of the stage not covered by floating panels, as insets from its edges. */
export function safeInsets(i: SafeAreaInput): Insets {
  const narrow = (i.windowWidth ?? i.stage.w) < NARROW_PX;
  const left = narrow ? 16 : i.side ? i.side + 28 : 28;
  const right = narrow ? 16 : i.inspector ? i.inspector + 28 : 28;
  const bottom = Math.max(
    narrow ? 24 : 64,
    i.composer ? i.composer + 20 : 0,
    narrow && i.inspectorHeight ? i.inspectorHeight + 12 : 0,
  );
  const top = Math.max(
    narrow ? 16 : 32,
    i.presence ? i.presence + 16 : 0,
    narrow && i.zoomControl ? i.zoomControl + 12 : 0,
  );
  return { left, right, top, bottom };
}

/** The safe area as a screen rectangle. */
export function safeRect(stage: Size, insets: Insets): Rect {
  return {
    x: insets.left,
    y: insets.top,
    w: Math.max(1, stage.w - insets.left - insets.right),
    h: Math.max(1, stage.h - insets.top - insets.bottom),
  };
}

/**
 * The camera that fits a set of nodes: the union of their boxes (a function of the zoom, since
 * boxes carry chrome at the inverse scale) estimated three times, at most `maxZoom`, at least
 * 0.01; centred horizontally, centred vertically when it fits, else its top on the safe top.
 */
export function fitCamera(boxesAt: (zoom: number) => Rect | null, stage: Size, insets: Insets, maxZoom = 1, start = 1): Camera | null {
  const safe = safeRect(stage, insets);
  let zoom = start;
  let box: Rect | null = null;
  for (let i = 0; i < 3; i++) {
    box = boxesAt(zoom);
    if (!box) return null;
    zoom = Math.max(0.01, Math.min(maxZoom, safe.w / Math.max(1, box.w), safe.h / Math.max(1, box.h)));
  }
  box = boxesAt(zoom)!;
  const x = safe.x + (safe.w - box.w * zoom) / 2 - box.x * zoom;
  const fitsV = box.h * zoom <= safe.h + 0.5;
  const y = fitsV ? safe.y + (safe.h - box.h * zoom) / 2 - box.y * zoom : safe.y - box.y * zoom;
  return { x, y, zoom };
}

/**
 * The camera that brings `box` (world) into the area (screen), or null when nothing needs to
 * move: a pan just big enough when it fits at this zoom, else a zoom out (not below 0.04) that
 * fits and centres it.
 */
export function keepInViewCamera(cam: Camera, box: Rect, area: Rect): Camera | null {
  if (area.h < 80) return null;
  const s = { x: box.x * cam.zoom + cam.x, y: box.y * cam.zoom + cam.y, w: box.w * cam.zoom, h: box.h * cam.zoom };
  if (contains(area, s)) return null;
  if (s.w <= area.w && s.h <= area.h) {
    let dx = 0;
    let dy = 0;
    if (s.x < area.x) dx = area.x - s.x;
    else if (s.x + s.w > area.x + area.w) dx = area.x + area.w - (s.x + s.w);
    if (s.y < area.y) dy = area.y - s.y;
    else if (s.y + s.h > area.y + area.h) dy = area.y + area.h - (s.y + s.h);
    return { x: cam.x + dx, y: cam.y + dy, zoom: cam.zoom };
  }
  const zoom = Math.max(MIN_ZOOM, Math.min(area.w / box.w, area.h / box.h));
  return {
    zoom,
    x: area.x + (area.w - box.w * zoom) / 2 - box.x * zoom,
    y: area.y + (area.h - box.h * zoom) / 2 - box.y * zoom,
  };
}

/** The world rectangle the stage shows. */
export function visibleWorld(cam: Camera, stage: Size): Rect {
  return { x: -cam.x / cam.zoom, y: -cam.y / cam.zoom, w: stage.w / cam.zoom, h: stage.h / cam.zoom };
}

/** Whether a box lies within `margin` screen pixels of the stage. */
export function nearStage(cam: Camera, stage: Size, box: Rect, margin = 300): boolean {
  const s = { x: box.x * cam.zoom + cam.x, y: box.y * cam.zoom + cam.y, w: box.w * cam.zoom, h: box.h * cam.zoom };
  return intersects({ x: -margin, y: -margin, w: stage.w + 2 * margin, h: stage.h + 2 * margin }, s);
}

// ---- springs ----

export interface SpringConfig {
  stiffness: number;
  damping: number;
  mass?: number;
}

export const CAMERA_SPRING: SpringConfig = { stiffness: 170, damping: 26 };
export const KEEP_IN_VIEW_SPRING: SpringConfig = { stiffness: 220, damping: 30 };

/** One step of a damped spring (semi-implicit Euler), `dt` in seconds. */
export function springStep(value: number, velocity: number, target: number, cfg: SpringConfig, dt: number): [number, number] {
  const m = cfg.mass ?? 1;
  const force = -cfg.stiffness * (value - target) - cfg.damping * velocity;
  const v = velocity + (force / m) * dt;
  return [value + v * dt, v];
}

/** Whether a spring is close enough to rest to stop. */
export function springDone(value: number, velocity: number, target: number, eps = 0.01): boolean {
  return Math.abs(value - target) < eps && Math.abs(velocity) < eps * 10;
}
