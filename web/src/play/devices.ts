// The devices view's geometry: the three device presets, width snapping, and how the devices
// share the stage (one row scaled to a common screen height, or stacked in a narrow window).

export interface Device {
  id: 'desktop' | 'tablet' | 'phone';
  name: string;
  w: number;
  h: number;
  pad: number;
  top: number;
  radius: number;
}

export const DEVICES: readonly Device[] = [
  { id: 'desktop', name: 'Desktop', w: 1440, h: 900, pad: 6, top: 30, radius: 12 },
  { id: 'tablet', name: 'Tablet', w: 768, h: 1024, pad: 11, top: 11, radius: 26 },
  { id: 'phone', name: 'Phone', w: 390, h: 844, pad: 9, top: 28, radius: 44 },
];

export const SNAPS: ReadonlyArray<{ w: number; name: string }> = [
  { w: 390, name: 'Phone' },
  { w: 768, name: 'Tablet' },
  { w: 1024, name: 'Small laptop' },
  { w: 1280, name: 'Laptop' },
  { w: 1440, name: 'Desktop' },
];

export const MIN_WIDTH = 320;
export const MAX_WIDTH = 2560;
export const NARROW_BELOW = 720;
const GAP = 44;
const NARROW_GAP = 40;

export const clampWidth = (w: number) => Math.round(Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, w)));

/**
 * A width after dragging a device's edge by `travel` screen pixels: twice the travel over the
 * screen scale, clamped, rounded, and snapped when within 10 screen pixels of a snap width.
 */
export function dragWidth(start: number, travel: number, scale: number): { w: number; snap: string | null } {
  const w = clampWidth(start + (2 * travel) / scale);
  for (const s of SNAPS) if (Math.abs(s.w - w) * scale <= 10) return { w: s.w, snap: s.name };
  return { w, snap: null };
}

export interface DeviceBox {
  id: Device['id'];
  /** CSS width and height of the page inside. */
  w: number;
  h: number;
  scale: number;
}

/**
 * How the devices sit in a stage: wide, one row at a common screen height (an active device
 * weighs 1 and the others 0.84); narrow (below 720 px), one a row, each fitted alone.
 */
export function layoutDevices(
  stage: { w: number; h: number },
  widths: Record<string, number>,
  active: string | null,
): { narrow: boolean; boxes: DeviceBox[] } {
  const narrow = stage.w < NARROW_BELOW;
  const roomW = Math.max(200, stage.w - 64);
  const roomH = Math.max(160, stage.h - 168);
  const sized = DEVICES.map((d) => ({ d, w: widths[d.id] ?? d.w, h: d.h }));
  if (narrow) {
    const fitW = roomW - 24;
    const fitH = Math.max(200, 0.62 * stage.h);
    return {
      narrow,
      boxes: sized.map(({ d, w, h }) => ({ id: d.id, w, h, scale: Math.min((fitW - 2 * d.pad) / w, (fitH - d.top - d.pad) / h) })),
    };
  }
  const weight = (id: string) => (active && active !== id ? 0.84 : 1);
  const pads = sized.reduce((n, { d }) => n + 2 * d.pad, 0);
  const byWidth = (roomW - pads - GAP * (sized.length - 1)) / sized.reduce((n, { d, w, h }) => n + (weight(d.id) * w) / h, 0);
  const byHeight = roomH - Math.max(...sized.map(({ d }) => d.top + d.pad));
  const common = Math.max(40, Math.min(byWidth, byHeight));
  return { narrow, boxes: sized.map(({ d, w, h }) => ({ id: d.id, w, h, scale: (common * weight(d.id)) / h })) };
}

export const NARROW_GAP_PX = NARROW_GAP;
export const GAP_PX = GAP;

/** A device screen as it stands on screen: its middle, its page size (CSS pixels) and scale. */
export interface ScreenSpot {
  id: string;
  cx: number;
  cy: number;
  w: number;
  h: number;
  scale: number;
  rect: { left: number; top: number; right: number; bottom: number };
}

/** A drag of a screen carries it once the pointer has moved this far. */
export const CARRY_PX = 5;
const REACH = 40;

const smoothstep = (t: number) => t * t * (3 - 2 * t);

/**
 * The carried copy's page size and scale at pointer x: between the middles of two neighbouring
 * devices it blends from one to the other (smoothstep); beyond the outer ones it is theirs.
 */
export function carriedSize(spots: readonly ScreenSpot[], x: number): { w: number; h: number; scale: number } {
  const s = [...spots].sort((a, b) => a.cx - b.cx);
  if (s.length === 0) return { w: 0, h: 0, scale: 1 };
  if (x <= s[0]!.cx) return { w: s[0]!.w, h: s[0]!.h, scale: s[0]!.scale };
  for (let i = 0; i + 1 < s.length; i++) {
    const a = s[i]!;
    const b = s[i + 1]!;
    if (x > b.cx) continue;
    const t = smoothstep(b.cx === a.cx ? 1 : (x - a.cx) / (b.cx - a.cx));
    return { w: a.w + (b.w - a.w) * t, h: a.h + (b.h - a.h) * t, scale: a.scale + (b.scale - a.scale) * t };
  }
  const last = s[s.length - 1]!;
  return { w: last.w, h: last.h, scale: last.scale };
}

/** The device whose screen is within 40 px of the pointer, the nearest; none when none is. */
export function deviceUnder(spots: readonly ScreenSpot[], x: number, y: number): string | null {
  let best: { id: string; d: number } | null = null;
  for (const s of spots) {
    const dx = Math.max(s.rect.left - x, 0, x - s.rect.right);
    const dy = Math.max(s.rect.top - y, 0, y - s.rect.bottom);
    const d = Math.hypot(dx, dy);
    if (d <= REACH && (!best || d < best.d)) best = { id: s.id, d };
  }
  return best?.id ?? null;
}
