// Plan usage as the screens show it: the usage record turned into rows, the warning test, reset
// and age texts, and the rewording of run failures caused by a plan limit.

import type { RunEvent } from '../model';
import type { LimitKind, Severity, UsageState } from '../lib/usage';

export interface UsageRow {
  kind: LimitKind;
  percent: number;
  resetsAt: string | null;
  severity: Severity;
  model: string | null;
  active: boolean;
}

export interface UsageView {
  rows: UsageRow[];
  updatedAt: string | null;
  state: UsageState | null;
  limitedUntil: string | null;
  /** The last check did not answer; the rows are from the check before. */
  stale?: boolean;
}

export const EMPTY_VIEW: UsageView = { rows: [], updatedAt: null, state: null, limitedUntil: null };

const KINDS: readonly string[] = ['session', 'weekly_all', 'weekly_scoped'];
const STATES: readonly string[] = ['ok', 'warning', 'critical', 'limited', 'unavailable'];

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const readableDate = (v: unknown): string | null => (typeof v === 'string' && !Number.isNaN(Date.parse(v)) ? v : null);

function readRow(raw: unknown): UsageRow | null {
  if (!isObj(raw) || typeof raw.kind !== 'string' || !KINDS.includes(raw.kind)) return null;
  const p = typeof raw.percent === 'number' && Number.isFinite(raw.percent) ? Math.min(100, Math.max(0, raw.percent)) : 0;
  let model: string | null = null;
  if (typeof raw.scope === 'string') model = raw.scope;
  else if (isObj(raw.scope) && isObj(raw.scope.model) && typeof raw.scope.model.display_name === 'string') model = raw.scope.model.display_name;
  return {
    kind: raw.kind as LimitKind,
    percent: p,
    resetsAt: readableDate(raw.resetsAt) ?? readableDate(raw.resets_at),
    severity: raw.severity === 'warning' || raw.severity === 'critical' ? raw.severity : 'normal',
    model,
    active: raw.active !== false && raw.is_active !== false,
  };
}

const rowsOf = (list: unknown): UsageRow[] => (Array.isArray(list) ? list.map(readRow).filter((r): r is UsageRow => r !== null) : []);

/** The usage record (or an older form of it) as a view; null gives the empty view. */
export function toUsageView(value: unknown): UsageView {
  if (value === null || value === undefined) return { ...EMPTY_VIEW };
  if (Array.isArray(value)) return { ...EMPTY_VIEW, rows: rowsOf(value) };
  if (!isObj(value)) return { ...EMPTY_VIEW };
  if (isObj(value.claude)) {
    const c = value.claude;
    const view: UsageView = {
      rows: rowsOf(c.limits),
      updatedAt: readableDate(c.checkedAt) ?? readableDate(value.updatedAt),
      state: typeof c.state === 'string' && STATES.includes(c.state) ? (c.state as UsageState) : null,
      limitedUntil: typeof c.limitedUntil === 'string' ? c.limitedUntil : null,
    };
    if (c.stale === true) view.stale = true;
    return view;
  }
  return {
    rows: rowsOf(value.rows ?? value.limits),
    updatedAt: readableDate(value.updated_at) ?? readableDate(value.updatedAt),
    state: null,
    limitedUntil: null,
  };
}

/** Limited, or a row at 80 % or more. */
export function needsWarning(view: UsageView | null): boolean {
  if (!view) return false;
  return view.state === 'limited' || view.rows.some((r) => r.percent >= 80);
}

export function sessionRow(view: UsageView): UsageRow | undefined {
  return view.rows.find((r) => r.kind === 'session' && r.active);
}

export function weeklyRow(view: UsageView): UsageRow | undefined {
  return view.rows.find((r) => r.kind === 'weekly_all');
}

/** The rows the panel lists after the session and weekly rows. */
export function otherRows(view: UsageView): UsageRow[] {
  const weekly = weeklyRow(view);
  return view.rows.filter((r) => r.kind !== 'session' && r !== weekly);
}

export function rowLabel(r: UsageRow): string {
  if (r.kind === 'session') return '5-hour window';
  if (r.kind === 'weekly_all') return 'This week, all models';
  return `This week, ${r.model ?? 'one model'}`;
}

export function shortLimitName(r: UsageRow): string {
  if (r.kind === 'session') return '5-hour session';
  if (r.kind === 'weekly_all') return 'Weekly, all models';
  return `Weekly, ${r.model ?? 'one model'}`;
}

const DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

function clock(d: Date): string {
  const h = d.getHours();
  const m = d.getMinutes();
  return `${h % 12 === 0 ? 12 : h % 12}:${String(m).padStart(2, '0')} ${h < 12 ? 'am' : 'pm'}`;
}

/** "resets 3:00 pm" within 20 hours (or already past), else "resets Fri 9:30 am". */
export function resetText(iso: string, now: number): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  if (d.getTime() - now < 20 * 3600_000) return `resets ${clock(d)}`;
  return `resets ${DAYS[d.getDay()]} ${clock(d)}`;
}

export function readingAge(iso: string | null, now: number): string {
  if (!iso) return 'not yet';
  const t = Date.parse(iso);
  if (Number.isNaN(t)) return 'not yet';
  const ms = now - t;
  if (ms < 60_000) return 'just now';
  if (ms < 3600_000) return `${Math.floor(ms / 60_000)} min ago`;
  const h = Math.round(ms / 3600_000);
  return `${h} hour${h === 1 ? '' : 's'} ago`;
}

export const UNAVAILABLE_TEXT =
  'Tovrin cannot read your plan usage with this sign-in. Open Terminal, run claude and sign in with your Claude account, then check again.';

export function limitedText(view: UsageView, now: number): string {
  if (view.limitedUntil) {
    const time = resetText(view.limitedUntil, now).replace(/^resets /, '');
    if (time) return `Claude is at its limit until ${time}. Runs start again then.`;
  }
  return 'Claude is at its limit. Runs start again when it lifts.';
}

/** What the meter shows: the session when it is at least the week, else the week. */
export function meterShows(view: UsageView): { word: 'Session' | 'Week'; row: UsageRow | undefined; value: string } {
  const s = sessionRow(view);
  const w = weeklyRow(view);
  if ((s?.percent ?? 0) >= (w?.percent ?? 0)) {
    const value = view.state === 'unavailable' ? '–' : s ? `${Math.round(s.percent)}%` : 'Not started';
    return { word: 'Session', row: s, value };
  }
  return { word: 'Week', row: w, value: w ? `${Math.round(w.percent)}%` : '–' };
}

/** The width of a bar for a percentage: at least 6 % when above 0. */
export function barWidth(percent: number | undefined): number {
  if (percent === undefined || percent <= 0) return 0;
  return Math.max(6, Math.min(100, percent));
}

// ---- run failures caused by a plan limit ----

/** Only texts that speak of a rate or usage limit are plan limits; "429" alone may be anything. */
const LIMIT_WORDS = /rate.?limit|usage limit/i;

export function speaksOfLimit(text: string): boolean {
  return LIMIT_WORDS.test(text);
}

export function limitMessage(view: UsageView | null, now: number): string {
  const rows = view?.rows ?? [];
  const full = rows.filter((r) => r.percent >= 99 && r.resetsAt).sort((a, b) => Date.parse(a.resetsAt!) - Date.parse(b.resetsAt!));
  const row = full[0] ?? rows.find((r) => r.kind === 'session' && r.resetsAt);
  if (!row) return 'Your Claude plan’s limit is reached. Runs start again when the window resets.';
  return `Your Claude plan’s ${shortLimitName(row).toLowerCase()} limit is reached; it ${resetText(row.resetsAt!, now)}.`;
}

/** An event with a plan-limit failure reworded; other events unchanged. */
export function rewordLimit(ev: RunEvent, view: UsageView | null, now: number): RunEvent {
  if (ev.type === 'error' && typeof ev.message === 'string' && speaksOfLimit(ev.message)) {
    return { ...ev, message: limitMessage(view, now) };
  }
  if (ev.type === 'result' && ev.ok !== true && typeof ev.summary === 'string' && speaksOfLimit(ev.summary)) {
    return { ...ev, summary: limitMessage(view, now) };
  }
  return ev;
}
