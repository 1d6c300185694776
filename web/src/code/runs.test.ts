import { describe, expect, it } from 'vitest';
import { caption, dayKey, dayTitle, gridDays, intensity, lit, runsByDay } from './runs';
import { buildThreadDoc } from './threads';

const local = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h);
const doc = (id: string, spawns: Date[]) =>
  buildThreadDoc({
    meta: { id, title: id, createdAt: '2026-01-01T00:00:00Z' },
    state: { agents: Object.fromEntries(spawns.map((s, i) => [`a${i}`, { id: `a${i}`, state: 'reported', spawnedAt: s.toISOString() }])) },
  });

describe('the runs grid', () => {
  it('counts runs by local day, each thread once per project', () => {
    const t1 = doc('t1', [local(2026, 12, 3, 1), local(2026, 12, 3, 23), local(2026, 12, 4)]);
    const days = runsByDay([[t1, t1], [doc('t1', [local(2026, 12, 4)])]]);
    expect(Object.fromEntries(days)).toEqual({ '2026-12-03': 2, '2026-12-04': 2 });
  });

  it('covers 26 weeks ending today, weeks starting on Sunday', () => {
    const today = local(2026, 12, 17); // a Thursday
    const days = gridDays(today, new Map([['2026-12-17', 3]]));
    expect(days[0]!.weekday).toBe(0);
    expect(days[0]!.week).toBe(0);
    const last = days[days.length - 1]!;
    expect(dayKey(last.date)).toBe('2026-12-17');
    expect(last).toMatchObject({ week: 25, weekday: 4, count: 3 });
    expect(days).toHaveLength(25 * 7 + 5);
  });

  it.each([
    [0, 5, 0.06],
    [5, 5, 1],
    [1, 4, 0.65],
  ])('%i runs with the busiest day at %i give %f', (n, max, v) => expect(intensity(n, max)).toBeCloseTo(v, 5));

  it('lights dots by the ordered-dither threshold', () => {
    const count = (v: number) => [0, 1, 2, 3].flatMap((i) => [0, 1, 2, 3].map((j) => lit(v, i, j))).filter(Boolean).length;
    expect(count(0.06)).toBe(1);
    expect(count(0.3)).toBe(5);
    expect(count(1)).toBe(16);
    expect(lit(0.06, 0, 0)).toBe(true);
    expect(lit(0.06, 0, 1)).toBe(false);
  });

  it.each([
    [local(2025, 12, 3), 0, 'No runs on Wed 3 Dec'],
    [local(2025, 12, 3), 1, '1 run on Wed 3 Dec'],
    [local(2026, 1, 10), 4, '4 runs on Sat 10 Jan'],
  ])('%s with %i', (d, n, title) => expect(dayTitle(d, n)).toBe(title));

  it('captions the total', () => {
    expect(caption(1)).toBe('1 run in the last 26 weeks');
    expect(caption(12)).toBe('12 runs in the last 26 weeks');
  });
});
