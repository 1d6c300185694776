// Plan usage on screen: the reading (every 30 s and on focus), the meter in the tab bar with its
// panel, and the Settings section.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { Host } from '../host/types';
import {
  barWidth,
  limitedText,
  meterShows,
  needsWarning,
  otherRows,
  readingAge,
  resetText,
  rewordLimit,
  rowLabel,
  sessionRow,
  shortLimitName,
  toUsageView,
  UNAVAILABLE_TEXT,
  weeklyRow,
  type UsageRow,
  type UsageView,
} from './usageView';
import './agents.css';

export const USAGE_READ_MS = 30_000;

/** The newest view any usage reader got, for wording run failures as they arrive. */
let newest: UsageView | null = null;
export const latestUsageView = (): UsageView | null => newest;

export interface UsageReading {
  view: UsageView | null;
  /** Present when the host can refresh. */
  checkAgain?: () => void;
  checking: boolean;
}

/** The current usage view: read at once, every 30 s and whenever the window gains focus. */
export function useUsage(host: Host): UsageReading {
  const agents = host.agents;
  const [view, setView] = useState<UsageView | null>(null);
  const [checking, setChecking] = useState(false);
  const live = useRef(true);

  const take = useCallback((v: UsageView) => {
    newest = v;
    if (live.current) setView(v);
  }, []);

  const read = useCallback(() => {
    agents.usage?.().then(
      (v) => take(toUsageView(v)),
      () => {},
    );
  }, [agents, take]);

  useEffect(() => {
    live.current = true;
    if (!agents.usage) return;
    read();
    const timer = setInterval(read, USAGE_READ_MS);
    window.addEventListener('focus', read);
    return () => {
      live.current = false;
      clearInterval(timer);
      window.removeEventListener('focus', read);
    };
  }, [agents, read]);

  const checkAgain = agents.refreshUsage
    ? () => {
        setChecking(true);
        agents.refreshUsage!()
          .then(
            (r) => take(toUsageView(r)),
            () => {},
          )
          .finally(() => live.current && setChecking(false));
      }
    : undefined;
  return { view, checking, ...(checkAgain ? { checkAgain } : {}) };
}

/** A host whose runs word plan-limit failures from the latest view. */
export function withLimitWording(host: Host, latest: () => UsageView | null): Host {
  return {
    ...host,
    runs: {
      ...host.runs,
      start: (request, onEvent) => host.runs.start(request, (ev) => onEvent(rewordLimit(ev, latest(), Date.now()))),
    },
  };
}

function Bar({ row, wide }: { row: UsageRow | undefined; wide?: boolean }) {
  return (
    <span className={`ag-bar${wide ? ' ag-bar-wide' : ''}`}>
      <span className={`ag-bar-fill ag-sev-${row?.severity ?? 'normal'}`} style={{ width: `${barWidth(row?.percent)}%` }} />
    </span>
  );
}

function Row({ label, row, missing, now }: { label: string; row: UsageRow | undefined; missing: string; now: number }) {
  const reset = row?.resetsAt ? resetText(row.resetsAt, now) : '';
  return (
    <div className="ag-usage-row" data-testid="usage-row">
      <div className="ag-usage-head">
        <span>{label}</span>
        <span className="ag-usage-value">{row ? `${Math.round(row.percent)}%` : missing}</span>
      </div>
      <Bar row={row} wide />
      {reset ? <span className="ag-row-line">{reset[0]!.toUpperCase() + reset.slice(1)}</span> : null}
    </div>
  );
}

/** The rows the panel and Settings list. */
export function UsageRows({ view, now }: { view: UsageView; now: number }) {
  return (
    <>
      <Row label="5-hour window" row={sessionRow(view)} missing="Not started" now={now} />
      <Row label="This week, all models" row={weeklyRow(view)} missing="No data yet" now={now} />
      {otherRows(view).map((r, i) => (
        <Row key={i} label={r.kind === 'weekly_scoped' ? rowLabel(r) : shortLimitName(r)} row={r} missing="" now={now} />
      ))}
    </>
  );
}

function Updated({ reading, now }: { reading: UsageReading; now: number }) {
  return (
    <div className="ag-usage-foot">
      <span className="ag-row-line" data-testid="usage-updated">
        Updated {readingAge(reading.view?.updatedAt ?? null, now)}
        {reading.view?.stale ? '. The last check did not answer.' : ''}
      </span>
      {reading.checkAgain ? (
        <button type="button" className="ag-btn" disabled={reading.checking} onClick={reading.checkAgain} data-testid="usage-check">
          {reading.checking ? 'Checking' : 'Check again'}
        </button>
      ) : null}
    </div>
  );
}

/** The meter of the tab bar: shown only near or at a limit; pressing it opens the plan panel. */
export function UsageMeter({ reading }: { reading: UsageReading }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const view = reading.view;
  if (!view || !needsWarning(view)) return null;
  const shows = meterShows(view);
  const now = Date.now();
  return (
    <div className="ag-meter-box" ref={box} data-ui="">
      <button type="button" className="ag-meter" title="Claude plan usage" data-testid="usage-meter" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span>{shows.word}</span>
        <Bar row={shows.row} />
        <span className="ag-usage-value">{shows.value}</span>
      </button>
      {open ? (
        <div className="ag-usage-panel" role="dialog" aria-label="Claude plan" data-testid="usage-panel">
          <h3 className="ag-group-title ag-usage-title">Claude plan</h3>
          {view.state === 'unavailable' ? (
            <p className="ag-row-line">{UNAVAILABLE_TEXT}</p>
          ) : (
            <>
              {view.state === 'limited' ? (
                <p className="ag-row-line ag-bad" data-testid="usage-limited">
                  {limitedText(view, now)}
                </p>
              ) : null}
              <UsageRows view={view} now={now} />
            </>
          )}
          <Updated reading={reading} now={now} />
        </div>
      ) : null}
    </div>
  );
}

/** The "Usage" section of Settings, once the view has been read. */
export function UsageSettings({ reading }: { reading: UsageReading }) {
  const view = reading.view;
  if (!view) return null;
  const now = Date.now();
  return (
    <section className="ag-panel" data-testid="usage-settings" aria-labelledby="ag-usage-settings-title">
      <h2 className="ag-title" id="ag-usage-settings-title">
        Usage
      </h2>
      <p className="ag-lede">Your Claude plan, read from Claude Code. Updated {readingAge(view.updatedAt, now)}.</p>
      <div className="ag-usage-list">
        {view.state === 'unavailable' ? <p className="ag-row-line">{UNAVAILABLE_TEXT}</p> : <UsageRows view={view} now={now} />}
      </div>
      {reading.checkAgain ? (
        <div className="ag-actions ag-usage-actions">
          <button type="button" className="ag-btn" disabled={reading.checking} onClick={reading.checkAgain} data-testid="usage-check">
            {reading.checking ? 'Checking' : 'Check again'}
          </button>
        </div>
      ) : null}
    </section>
  );
}
