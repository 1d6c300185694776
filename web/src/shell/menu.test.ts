import { describe, expect, it } from 'vitest';
import { placeMenu, pointAtElement, pointAtPointer } from './menu';

const view = { w: 1000, h: 800 };
const size = { w: 200, h: 300 };

describe('context menu placement', () => {
  it.each([
    ['fits', pointAtPointer(100, 100), { left: 100, top: 100 }],
    ['near the right edge stays 8 px inside', pointAtPointer(990, 100), { left: 792, top: 100 }],
    ['near the left edge stays 8 px inside', pointAtPointer(2, 100), { left: 8, top: 100 }],
    ['past the bottom opens above the pointer', pointAtPointer(100, 700), { left: 100, top: 400 }],
    ['at an element: 4 px below it', pointAtElement({ left: 50, top: 20, bottom: 40 }), { left: 50, top: 44 }],
    ['at an element near the bottom: above it', pointAtElement({ left: 50, top: 600, bottom: 620 }), { left: 50, top: 296 }],
  ])('%s', (_, at, pos) => {
    expect(placeMenu(at, size, view)).toEqual(pos);
  });

  it('clamps to 8 px from the top when there is no room either way', () => {
    expect(placeMenu(pointAtPointer(100, 600), { w: 100, h: 780 }, view)).toEqual({ left: 100, top: 8 });
  });
});
