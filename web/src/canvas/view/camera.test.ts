import { describe, expect, it } from 'vitest';
import {
  fitCamera,
  inverseScale,
  keepInViewCamera,
  nodeBox,
  pinchZoom,
  safeInsets,
  toScreen,
  toWorld,
  wheelFactor,
  zoomAt,
  type Camera,
} from './camera';

describe('inverse scale and node boxes', () => {
  it.each([
    [1, 1],
    [0.42, 1 / 0.42],
    [0.84, 1 / 0.84],
    [0.3, 0.72 / 0.3],
    [0.1, 0.72 / 0.1],
    [3, 1 / 3],
  ])('at zoom %f one screen pixel of chrome is %f world units', (zoom, s) => {
    expect(inverseScale(zoom)).toBeCloseTo(s, 6);
  });

  it('grows the place by 6s on the sides and bottom and a 36s header, or 6s when tiny', () => {
    expect(nodeBox({ x: 100, y: 50, w: 200, h: 100 }, 1)).toEqual({ x: 94, y: 14, w: 212, h: 142 });
    const s = inverseScale(0.1);
    const tiny = nodeBox({ x: 0, y: 0, w: 100, h: 100 }, 0.1);
    expect(tiny.y).toBeCloseTo(-6 * s);
    expect(tiny.h).toBeCloseTo(100 + 12 * s);
  });
});

describe('zooming', () => {
  const cam: Camera = { x: 10, y: 20, zoom: 1 };

  it('keeps the anchor still', () => {
    const anchor = { x: 300, y: 200 };
    const before = toWorld(cam, anchor);
    const after = zoomAt(cam, 1.25, anchor);
    expect(after.zoom).toBe(1.25);
    const p = toScreen(after, before);
    expect(p.x).toBeCloseTo(300);
    expect(p.y).toBeCloseTo(200);
  });

  it.each([
    ['wheel out stops at 0.04', { ...cam, zoom: 0.05 }, 0.5, 0.04],
    ['in is limited to 3', { ...cam, zoom: 2.8 }, 1.25, 3],
    ['from a fitted 0.01 zooming out stays at 0.01', { ...cam, zoom: 0.01 }, 0.8, 0.01],
    ['from 0.01 zooming in may go up', { ...cam, zoom: 0.01 }, 1.25, 0.0125],
  ])('%s', (_name, start, factor, zoom) => {
    expect(zoomAt(start, factor, { x: 0, y: 0 }).zoom).toBeCloseTo(zoom, 6);
  });

  it('clamps the wheel delta to 60 either way', () => {
    expect(wheelFactor(600)).toBeCloseTo(Math.exp(-0.6));
    expect(wheelFactor(-600)).toBeCloseTo(Math.exp(0.6));
    expect(wheelFactor(10)).toBeCloseTo(Math.exp(-0.1));
  });

  it('pinches between min(0.04, start) and 3', () => {
    expect(pinchZoom(1, 100, 200)).toBe(2);
    expect(pinchZoom(1, 100, 1)).toBe(0.04);
    expect(pinchZoom(0.02, 100, 50)).toBe(0.02);
    expect(pinchZoom(2, 100, 1000)).toBe(3);
  });
});

describe('safe area and fitting', () => {
  it('uses the wide and narrow margins and the panels that cover the stage', () => {
    expect(safeInsets({ stage: { w: 1200, h: 800 } })).toEqual({ left: 28, right: 28, top: 32, bottom: 64 });
    expect(safeInsets({ stage: { w: 600, h: 800 } })).toEqual({ left: 16, right: 16, top: 16, bottom: 24 });
    expect(safeInsets({ stage: { w: 1200, h: 800 }, inspector: 300, composer: 200, presence: 40 })).toEqual({
      left: 28,
      right: 328,
      top: 56,
      bottom: 220,
    });
  });

  it('centres a fitting union and caps the zoom', () => {
    const stage = { w: 1000, h: 800 };
    const insets = { left: 0, right: 0, top: 0, bottom: 0 };
    const cam = fitCamera(() => ({ x: 0, y: 0, w: 100, h: 100 }), stage, insets, 1)!;
    expect(cam.zoom).toBe(1);
    expect(cam.x).toBe(450);
    expect(cam.y).toBe(350);
    const wide = fitCamera(() => ({ x: 100, y: 0, w: 4000, h: 100 }), stage, insets, 1)!;
    expect(wide.zoom).toBeCloseTo(0.25);
    expect(toScreen(wide, { x: 100, y: 0 }).x).toBeCloseTo(0);
  });

  it('keeps a node in view: nothing when inside, a pan when it fits, a zoom out otherwise', () => {
    const cam: Camera = { x: 0, y: 0, zoom: 1 };
    const area = { x: 0, y: 0, w: 800, h: 600 };
    expect(keepInViewCamera(cam, { x: 10, y: 10, w: 100, h: 100 }, area)).toBeNull();
    expect(keepInViewCamera(cam, { x: 750, y: 10, w: 100, h: 100 }, area)).toEqual({ x: -50, y: 0, zoom: 1 });
    const out = keepInViewCamera(cam, { x: 0, y: 0, w: 1600, h: 100 }, area)!;
    expect(out.zoom).toBe(0.5);
    expect(keepInViewCamera(cam, { x: 900, y: 0, w: 10, h: 10 }, { ...area, h: 70 })).toBeNull();
  });
});
