// The runs grid above the empty code view: every agent started in the last 26 weeks, by local
// day, drawn as 4 x 4 ordered-dither dots per day.

import type { ThreadDoc } from './threads';

export const WEEKS = 26;
const BAYER = [
  [0, 8, 2, 10],
  [12, 4, 14, 6],
  [3, 11, 1, 9],
  [15, 7, 13, 5],
];

/** "2026-12-03" of a time, in local time. */
export function dayKey(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/** Runs by local day over the threads of several projects; a thread counts once per project. */
export function runsByDay(projects: ThreadDoc[][]): Map<string, number> {
  const days = new Map<string, number>();
  for (const threads of projects) {
    const seen = new Set<string>();
    for (const t of threads) {
      if (seen.has(t.thread.id)) continue;
      seen.add(t.thread.id);
      for (const a of t.agents) {
        const at = a.spawnedAt ? new Date(a.spawnedAt) : null;
        if (!at || Number.isNaN(at.getTime())) continue;
        const k = dayKey(at);
        days.set(k, (days.get(k) ?? 0) + 1);
      }
    }
  }
  return days;
}

export interface GridDay {
  date: Date;
  key: string;
  week: number;
  weekday: number;
  count: number;
}

/** The 26 weeks ending today (weeks start on Sunday); days after today are left out. */
export function gridDays(today: Date, runs: Map<string, number>): GridDay[] {
  const end = new Date(today.getFullYear(), today.getMonth(), today.getDate());
  const start = new Date(end);
  start.setDate(end.getDate() - end.getDay() - (WEEKS - 1) * 7);
  const out: GridDay[] = [];
  for (let i = 0; ; i++) {
    const d = new Date(start.getFullYear(), start.getMonth(), start.getDate() + i);
    if (d > end) break;
    const key = dayKey(d);
    out.push({ date: d, key, week: Math.floor(i / 7), weekday: d.getDay(), count: runs.get(key) ?? 0 });
  }
  return out;
}

export function intensity(count: number, busiest: number): number {
  return count > 0 && busiest > 0 ? 0.3 + 0.7 * Math.sqrt(count / busiest) : 0.06;
}

/** Whether dot (row i, column j) of a day's cell is lit at this intensity. */
export function lit(value: number, i: number, j: number): boolean {
  return value > (BAYER[i]![j]! + 0.5) / 16;
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const runs = (n: number) => `${n} ${n === 1 ? 'run' : 'runs'}`;

export function dayTitle(d: Date, count: number): string {
  const when = `${WEEKDAYS[d.getDay()]} ${d.getDate()} ${MONTHS[d.getMonth()]}`;
  return count ? `${runs(count)} on ${when}` : `No runs on ${when}`;
}

export function caption(total: number): string {
  return `${runs(total)} in the last ${WEEKS} weeks`;
}
