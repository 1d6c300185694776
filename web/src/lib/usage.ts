// Claude Code plan usage: reading the usage probe's report and merging a run's rate-limit lines
// into the last known snapshot. Pure functions; the desktop adapter keeps the state.

export type LimitKind = 'session' | 'weekly_all' | 'weekly_scoped';
export type Severity = 'normal' | 'warning' | 'critical';
export type UsageState = 'ok' | 'warning' | 'critical' | 'limited' | 'unavailable';

export interface UsageLimit {
  kind: LimitKind;
  percent: number;
  resetsAt: string | null;
  severity: Severity;
  active: boolean;
  scope?: string;
}

export interface UsageExtra {
  enabled: boolean;
  usedCredits?: number;
  monthlyLimit?: number;
  currency?: string;
}

export interface UsageSnapshot {
  state: UsageState;
  limits: UsageLimit[];
  sessionActive: boolean;
  checkedAt: string;
  source: 'usage' | 'event' | 'limit-error';
  limitedUntil?: string;
  extra?: UsageExtra;
  /** The last probe did not answer; the limits are from the reading before it. */
  stale?: boolean;
}

const KINDS: readonly string[] = ['session', 'weekly_all', 'weekly_scoped'];
const SEVERITY_RANK: Record<Severity, number> = { normal: 0, warning: 1, critical: 2 };

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clampPercent = (n: number) => Math.min(100, Math.max(0, n));

export function unavailableSnapshot(checkedAt: string): UsageSnapshot {
  return { state: 'unavailable', limits: [], sessionActive: false, checkedAt, source: 'usage' };
}

/** The state the limits give: "limited" when one is used up, else their highest severity. */
export function stateOfLimits(limits: UsageLimit[]): UsageState {
  if (limits.some((l) => l.percent >= 100)) return 'limited';
  let top: Severity = 'normal';
  for (const l of limits) if (SEVERITY_RANK[l.severity] > SEVERITY_RANK[top]) top = l.severity;
  return top === 'normal' ? 'ok' : top;
}

function latestFullReset(limits: UsageLimit[]): string | undefined {
  let latest: string | undefined;
  for (const l of limits) {
    if (l.percent >= 100 && l.resetsAt !== null && (latest === undefined || l.resetsAt > latest)) latest = l.resetsAt;
  }
  return latest;
}

function rawLimit(raw: unknown): UsageLimit | null {
  if (!isObj(raw) || typeof raw.kind !== 'string' || !KINDS.includes(raw.kind) || !isFiniteNumber(raw.percent)) {
    return null;
  }
  const severity = typeof raw.severity === 'string' && raw.severity in SEVERITY_RANK ? (raw.severity as Severity) : 'normal';
  const limit: UsageLimit = {
    kind: raw.kind as LimitKind,
    percent: clampPercent(raw.percent),
    resetsAt: typeof raw.resets_at === 'string' ? raw.resets_at : null,
    severity,
    active: raw.is_active === true,
  };
  const scope = isObj(raw.scope) && isObj(raw.scope.model) ? raw.scope.model.display_name : undefined;
  if (typeof scope === 'string') limit.scope = scope;
  return limit;
}

/** Reads the usage probe's output (JSON lines) at time `t`; null or nothing usable is "unavailable". */
export function readUsageReport(text: string | null | undefined, t: string): UsageSnapshot {
  if (typeof text !== 'string') return unavailableSnapshot(t);
  for (const line of text.split('\n')) {
    if (!line.trim()) continue;
    let value: unknown;
    try {
      value = JSON.parse(line);
    } catch {
      continue;
    }
    if (!isObj(value)) continue;
    let holder: Obj | null = null;
    if ('rate_limits' in value) holder = value;
    else if (isObj(value.usage_report) && 'rate_limits' in value.usage_report) holder = value.usage_report;
    if (!holder) continue;
    const rl = holder.rate_limits;
    if (rl === null) return unavailableSnapshot(t);
    if (!isObj(rl) || !Array.isArray(rl.limits)) continue;

    const limits = rl.limits.map(rawLimit).filter((l): l is UsageLimit => l !== null);
    const snap: UsageSnapshot = {
      state: stateOfLimits(limits),
      limits,
      sessionActive: limits.some((l) => l.kind === 'session'),
      checkedAt: t,
      source: 'usage',
    };
    if (snap.state === 'limited') {
      const until = latestFullReset(limits);
      if (until !== undefined) snap.limitedUntil = until;
    }
    if (isObj(rl.extra_usage)) {
      const x = rl.extra_usage;
      const extra: UsageExtra = { enabled: x.is_enabled === true };
      if (isFiniteNumber(x.used_credits)) extra.usedCredits = x.used_credits;
      if (isFiniteNumber(x.monthly_limit)) extra.monthlyLimit = x.monthly_limit;
      if (typeof x.currency === 'string') extra.currency = x.currency;
      snap.extra = extra;
    }
    return snap;
  }
  return unavailableSnapshot(t);
}

const EVENT_TYPES: Record<string, { kind: LimitKind; scope?: string }> = {
  five_hour: { kind: 'session' },
  seven_day: { kind: 'weekly_all' },
  seven_day_opus: { kind: 'weekly_scoped', scope: 'Opus' },
  seven_day_sonnet: { kind: 'weekly_scoped', scope: 'Sonnet' },
};

/** A reset time from a rate-limit event: ISO text, seconds, or milliseconds from 10^12 on. */
function readResetTime(v: unknown): string | null {
  if (typeof v === 'string') {
    const ms = Date.parse(v);
    return Number.isNaN(ms) ? null : new Date(ms).toISOString();
  }
  if (isFiniteNumber(v)) {
    const ms = v >= 1e12 ? v : v * 1000;
    const d = new Date(ms);
    return Number.isNaN(d.getTime()) ? null : d.toISOString();
  }
  return null;
}

/** A run line that carries plan usage: a rate-limit event or a rate-limit error. */
export function isRateLimitRecord(record: unknown): boolean {
  if (!isObj(record)) return false;
  return record.type === 'rate_limit_event' || (record.type === 'assistant' && record.error === 'rate_limit');
}

/** The snapshot after one rate-limit line of a Claude Code run, or null for any other line. */
export function mergeRunLine(last: UsageSnapshot | null, record: unknown, now: string): UsageSnapshot | null {
  if (!isObj(record)) return null;
  if (record.type === 'rate_limit_event') return mergeRateLimitEvent(last, record, now);
  if (record.type === 'assistant' && record.error === 'rate_limit') return mergeRateLimitError(last, now);
  return null;
}

export function mergeRateLimitEvent(last: UsageSnapshot | null, record: Obj, now: string): UsageSnapshot {
  const base: UsageSnapshot = last ?? { state: 'ok', limits: [], sessionActive: false, checkedAt: now, source: 'event' };
  const limits = base.limits.map((l) => ({ ...l }));
  const info = isObj(record.rate_limit_info) ? record.rate_limit_info : {};
  const status = info.status;
  const reset = readResetTime(info.resetsAt);
  const type = typeof info.rateLimitType === 'string' ? EVENT_TYPES[info.rateLimitType] : undefined;
  if (type) {
    let limit = limits.find((l) => l.kind === type.kind && l.scope === type.scope);
    if (!limit) {
      limit = { kind: type.kind, percent: 0, resetsAt: null, severity: 'normal', active: true };
      if (type.scope !== undefined) limit.scope = type.scope;
      limits.push(limit);
    }
    if (isFiniteNumber(info.utilization)) {
      const u = info.utilization;
      limit.percent = Math.min(100, Math.round(u <= 1 ? u * 100 : u));
    }
    if (reset !== null) limit.resetsAt = reset;
    if (status === 'allowed_warning' && limit.severity !== 'critical') limit.severity = 'warning';
    if (status === 'rejected') {
      limit.percent = 100;
      limit.severity = 'critical';
    }
  }
  const next: UsageSnapshot = {
    ...base,
    limits,
    sessionActive: limits.some((l) => l.kind === 'session'),
    checkedAt: now,
    source: 'event',
  };
  delete next.stale;
  if (status === 'rejected') {
    next.state = 'limited';
    const until = reset ?? latestFullReset(limits);
    if (until !== undefined) next.limitedUntil = until;
    else delete next.limitedUntil;
  } else {
    next.state = stateOfLimits(limits);
    if (next.state !== 'limited') delete next.limitedUntil;
  }
  return next;
}

export function mergeRateLimitError(last: UsageSnapshot | null, now: string): UsageSnapshot {
  const base: UsageSnapshot = last ?? {
    state: 'limited',
    limits: [],
    sessionActive: false,
    checkedAt: now,
    source: 'limit-error',
  };
  const next: UsageSnapshot = { ...base, limits: base.limits.map((l) => ({ ...l })), state: 'limited', checkedAt: now, source: 'limit-error' };
  if (next.limitedUntil === undefined) {
    let earliest: string | undefined;
    for (const l of next.limits) {
      if ((l.active || l.percent >= 100) && l.resetsAt !== null && (earliest === undefined || l.resetsAt < earliest)) {
        earliest = l.resetsAt;
      }
    }
    if (earliest !== undefined) next.limitedUntil = earliest;
  }
  return next;
}
