import { describe, expect, it } from 'vitest';
import { distances } from './measure';

const b = (x: number, y: number, w: number, h: number) => ({ x, y, w, h });
const flat = (sel: ReturnType<typeof b>, hov: ReturnType<typeof b>) => distances(sel, hov).map((d) => [d.axis, d.from, d.to, d.at, d.value]);

describe('distances shown with Alt', () => {
  it.each([
    ['side by side: one line across at the middle of their vertical overlap', b(0, 0, 100, 100), b(150, 50, 50, 100), [['x', 100, 150, 75, 50]]],
    ['one below the other: one line down at the middle of their horizontal overlap', b(0, 0, 100, 40), b(60, 70.4, 100, 10), [['y', 40, 70.4, 80, 30]]],
    ['diagonal: both lines, through the selection centre lines', b(0, 0, 100, 100), b(200, 300, 10, 10), [['x', 100, 200, 50, 100], ['y', 100, 300, 50, 200]]],
    ['the hovered box holds the selection: four lines to its sides', b(20, 30, 60, 40), b(0, 0, 100, 100), [['x', 0, 20, 50, 20], ['x', 80, 100, 50, 20], ['y', 0, 30, 50, 30], ['y', 70, 100, 50, 30]]],
    ['the selection holds the hovered box: the same, from the hovered box', b(0, 0, 100, 100), b(20, 30, 60, 40), [['x', 0, 20, 50, 20], ['x', 80, 100, 50, 20], ['y', 0, 30, 50, 30], ['y', 70, 100, 50, 30]]],
    ['touching boxes: nothing of 0.5 or less', b(0, 0, 100, 100), b(100.5, 0, 50, 50), []],
    ['overlapping boxes: nothing', b(0, 0, 100, 100), b(50, 50, 100, 100), []],
  ])('%s', (_, sel, hov, want) => {
    expect(flat(sel, hov)).toEqual(want);
  });
});
