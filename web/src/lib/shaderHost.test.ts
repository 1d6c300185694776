import { describe, expect, it } from 'vitest';
import { drawingSize, frameStep } from './shaderHost';

describe('shader host', () => {
  it.each([
    [0.016, 0.016],
    [0.5, 1 / 15],
    [-1, 0],
    [Number.NaN, 0],
  ])('a frame %d s after the last advances %d s', (dt, step) => expect(frameStep(dt)).toBeCloseTo(step, 12));

  it.each([
    [400, 300, 2, 1.5, { w: 600, h: 450, dpr: 1.5 }],
    [400, 300, 1, 1.5, { w: 400, h: 300, dpr: 1 }],
    [0.2, 0, 1, 1.5, { w: 1, h: 1, dpr: 1 }],
    [100.4, 50.6, 0, 1.5, { w: 100, h: 51, dpr: 1 }],
  ])('%d x %d CSS px at ratio %d (cap %d) draws at %j', (w, h, dpr, cap, out) => expect(drawingSize(w, h, dpr, cap)).toEqual(out));
});
