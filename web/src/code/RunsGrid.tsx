import { useEffect, useState } from 'react';
import type { Host } from '../host/types';
import { caption, dayTitle, gridDays, intensity, lit, runsByDay, type GridDay } from './runs';
import { listThreads } from './source';

const SCALE = 3;
const CELL = 5 * SCALE;

/** The project's and up to 23 other projects' runs over the last 26 weeks. */
export function RunsGrid({ host, root }: { host: Host; root: string }) {
  const [days, setDays] = useState<GridDay[] | null>(null);

  useEffect(() => {
    if (host.kind === 'mock') return;
    let live = true;
    void (async () => {
      const recent = await host.projects.recentProjects().catch(() => []);
      const roots = [root, ...recent.map((p) => p.root).filter((r) => r !== root).slice(0, 23)];
      const lists = await Promise.all(roots.map((r) => listThreads(host, r)));
      if (live) setDays(gridDays(new Date(), runsByDay(lists)));
    })();
    return () => {
      live = false;
    };
  }, [host, root]);

  if (!days) return null;
  const total = days.reduce((n, d) => n + d.count, 0);
  if (!total) return null;
  const busiest = Math.max(...days.map((d) => d.count));
  const weeks = days[days.length - 1]!.week + 1;
  return (
    <figure className="cd-runs" data-testid="runs-grid">
      <svg width={weeks * CELL} height={7 * CELL} aria-hidden>
        {days.map((d) => {
          const v = intensity(d.count, busiest);
          return (
            <g key={d.key} transform={`translate(${d.week * CELL} ${d.weekday * CELL})`} className={d.count ? 'cd-runs-day' : 'cd-runs-day cd-runs-none'}>
              <title>{dayTitle(d.date, d.count)}</title>
              <rect width={CELL} height={CELL} fill="transparent" />
              {[0, 1, 2, 3].flatMap((i) =>
                [0, 1, 2, 3].map((j) => (lit(v, i, j) ? <rect key={`${i}${j}`} x={j * SCALE} y={i * SCALE} width={SCALE} height={SCALE} className="cd-runs-dot" /> : null)),
              )}
            </g>
          );
        })}
      </svg>
      <figcaption>{caption(total)}</figcaption>
    </figure>
  );
}
