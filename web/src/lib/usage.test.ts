import { describe, expect, it } from 'vitest';
import { mergeRateLimitError, mergeRateLimitEvent, mergeRunLine, readUsageReport, type UsageSnapshot } from './usage';

const T = '2025-01-01T00:00:00.000Z';
const lim = (kind: string, percent: number, extra: Record<string, unknown> = {}) => ({ kind, percent, is_active: true, ...extra });
const report = (limits: unknown[], more: Record<string, unknown> = {}) => JSON.stringify({ rate_limits: { limits, ...more } });

describe('reading the usage report', () => {
  it.each([
    { name: 'null probe output', text: null, state: 'unavailable' },
    { name: 'rate_limits null', text: JSON.stringify({ rate_limits: null }), state: 'unavailable' },
    { name: 'no counting line', text: 'hello\n{"other":1}\n[1]', state: 'unavailable' },
    {
      name: 'a warning among others',
      text: report([lim('session', 30), lim('weekly_all', 85, { severity: 'warning' }), lim('weekly_scoped', 10)]),
      state: 'warning',
    },
    { name: 'critical beats warning', text: report([lim('session', 1, { severity: 'warning' }), lim('weekly_all', 2, { severity: 'critical' })]), state: 'critical' },
    { name: 'all normal', text: report([lim('session', 10)]), state: 'ok' },
  ])('$name gives $state', ({ text, state }) => {
    const s = readUsageReport(text, T);
    expect(s.state).toBe(state);
    expect(s.checkedAt).toBe(T);
    expect(s.source).toBe('usage');
  });

  it('a limit at 100 % limits the plan until the latest reset of the full limits', () => {
    const s = readUsageReport(
      report([
        lim('session', 100, { resets_at: '2025-01-01T05:00:00Z' }),
        lim('weekly_all', 120, { resets_at: '2025-01-03T00:00:00Z' }),
        lim('weekly_scoped', 50, { resets_at: '2025-02-01T00:00:00Z' }),
      ]),
      T,
    );
    expect(s.state).toBe('limited');
    expect(s.limitedUntil).toBe('2025-01-03T00:00:00Z');
    expect(s.limits[1]!.percent).toBe(100);
  });

  it('skips broken lines, reads the report inside usage_report, drops unusable limits and reads extra usage', () => {
    const line = JSON.stringify({
      usage_report: {
        rate_limits: {
          limits: [
            lim('session', 12, { severity: 'odd', scope: { model: { display_name: 'Opus' } } }),
            lim('monthly', 50),
            { kind: 'weekly_all', percent: 'lots' },
            { kind: 'weekly_all', percent: -5, is_active: false },
          ],
          extra_usage: { is_enabled: true, used_credits: 3, monthly_limit: 'x', currency: 'USD' },
        },
      },
    });
    const s = readUsageReport(`garbage\n{"rate_limits":{"limits":"no"}}\n${line}`, T);
    expect(s.limits).toEqual([
      { kind: 'session', percent: 12, resetsAt: null, severity: 'normal', active: true, scope: 'Opus' },
      { kind: 'weekly_all', percent: 0, resetsAt: null, severity: 'normal', active: false },
    ]);
    expect(s.sessionActive).toBe(true);
    expect(s.extra).toEqual({ enabled: true, usedCredits: 3, currency: 'USD' });
  });
});

describe('merging run lines', () => {
  const base: UsageSnapshot = {
    state: 'ok',
    limits: [{ kind: 'session', percent: 20, resetsAt: '2025-01-01T04:00:00.000Z', severity: 'normal', active: true }],
    sessionActive: true,
    checkedAt: T,
    source: 'usage',
  };
  const ev = (info: Record<string, unknown>) => ({ type: 'rate_limit_event', rate_limit_info: info });

  it('a seven_day_opus warning at 0.92 adds the weekly Opus limit at 92 % with a warning', () => {
    const s = mergeRateLimitEvent(base, ev({ rateLimitType: 'seven_day_opus', utilization: 0.92, status: 'allowed_warning' }), 'now');
    expect(s.limits[1]).toEqual({ kind: 'weekly_scoped', percent: 92, resetsAt: null, severity: 'warning', active: true, scope: 'Opus' });
    expect(s.state).toBe('warning');
    expect(s.source).toBe('event');
    expect(s.checkedAt).toBe('now');
    expect(base.limits).toHaveLength(1);
  });

  it.each([
    { resetsAt: 1735700000, iso: '2025-01-01T02:53:20.000Z' },
    { resetsAt: 1735700000000, iso: '2025-01-01T02:53:20.000Z' },
    { resetsAt: '2025-01-01T02:53:20Z', iso: '2025-01-01T02:53:20.000Z' },
  ])('reads the reset time $resetsAt', ({ resetsAt, iso }) => {
    const s = mergeRateLimitEvent(null, ev({ rateLimitType: 'five_hour', resetsAt, utilization: 45 }), 'now');
    expect(s.limits).toEqual([{ kind: 'session', percent: 45, resetsAt: iso, severity: 'normal', active: true }]);
  });

  it('rejected without a reset time and no full limit with one gives limited without limitedUntil', () => {
    const s = mergeRateLimitEvent(base, ev({ rateLimitType: 'seven_day', status: 'rejected' }), 'now');
    expect(s.state).toBe('limited');
    expect(s.limitedUntil).toBeUndefined();
    expect(s.limits[1]).toMatchObject({ kind: 'weekly_all', percent: 100, severity: 'critical' });
  });

  it('a later allowed event below 100 % ends the limit (the severity stays) and drops limitedUntil', () => {
    const limited = mergeRateLimitEvent(base, ev({ rateLimitType: 'five_hour', status: 'rejected', resetsAt: 1735700000 }), 'a');
    expect(limited.limitedUntil).toBe('2025-01-01T02:53:20.000Z');
    const lifted = mergeRateLimitEvent(limited, ev({ rateLimitType: 'five_hour', status: 'allowed', utilization: 0.1 }), 'b');
    expect(lifted.state).toBe('critical');
    expect(lifted.limits[0]!.percent).toBe(10);
    expect(lifted.limitedUntil).toBeUndefined();
  });

  it('a rate-limit error limits the plan until the earliest reset of active limits', () => {
    const s = mergeRateLimitError(base, 'now');
    expect(s).toMatchObject({ state: 'limited', source: 'limit-error', limitedUntil: '2025-01-01T04:00:00.000Z', checkedAt: 'now' });
    expect(mergeRateLimitError(null, 'now')).toEqual({ state: 'limited', limits: [], sessionActive: false, checkedAt: 'now', source: 'limit-error' });
  });

  it('other lines change nothing', () => {
    expect(mergeRunLine(base, { type: 'assistant' }, 'now')).toBeNull();
    expect(mergeRunLine(base, 'text', 'now')).toBeNull();
  });
});
