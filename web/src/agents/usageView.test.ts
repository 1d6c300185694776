import { beforeAll, describe, expect, it } from 'vitest';
import { readUsageReport } from '../lib/usage';
import {
  limitedText,
  limitMessage,
  meterShows,
  needsWarning,
  readingAge,
  resetText,
  rewordLimit,
  toUsageView,
  barWidth,
  type UsageView,
} from './usageView';

beforeAll(() => {
  process.env.TZ = 'UTC';
});

const NOW = Date.parse('2026-03-04T12:00:00Z'); // a Wednesday
const record = (limits: unknown[], more: Record<string, unknown> = {}) => ({
  version: 1,
  updatedAt: '2026-03-04T11:00:00Z',
  claude: { state: 'ok', limits, sessionActive: true, checkedAt: '2026-03-04T11:59:30Z', source: 'usage', ...more },
});
const limit = (kind: string, percent: number, more: Record<string, unknown> = {}) => ({
  kind,
  percent,
  resetsAt: null,
  severity: 'normal',
  active: true,
  ...more,
});

describe('usage view', () => {
  it('reads the usage record', () => {
    const v = toUsageView(record([limit('session', 85, { severity: 'warning', resetsAt: '2026-03-04T15:00:00Z' }), limit('weekly_scoped', 10, { scope: 'Opus' }), { kind: 'nope', percent: 1 }], { state: 'warning' }));
    expect(v).toEqual({
      rows: [
        { kind: 'session', percent: 85, resetsAt: '2026-03-04T15:00:00Z', severity: 'warning', model: null, active: true },
        { kind: 'weekly_scoped', percent: 10, resetsAt: null, severity: 'normal', model: 'Opus', active: true },
      ],
      updatedAt: '2026-03-04T11:59:30Z',
      state: 'warning',
      limitedUntil: null,
    });
  });

  it.each([
    ['null', null, { rows: [], updatedAt: null, state: null, limitedUntil: null }],
    ['a list', [{ kind: 'session', percent: 'x', is_active: false, resets_at: 'bad' }], {
      rows: [{ kind: 'session', percent: 0, resetsAt: null, severity: 'normal', model: null, active: false }],
      updatedAt: null,
      state: null,
      limitedUntil: null,
    }],
    ['rows and updated_at', { rows: [{ kind: 'weekly_all', percent: 120, scope: { model: { display_name: 'Sonnet' } } }], updated_at: '2026-03-04T10:00:00Z' }, {
      rows: [{ kind: 'weekly_all', percent: 100, resetsAt: null, severity: 'normal', model: 'Sonnet', active: true }],
      updatedAt: '2026-03-04T10:00:00Z',
      state: null,
      limitedUntil: null,
    }],
    ['a bad state and date', { claude: { state: 'weird', limits: [], checkedAt: 'yesterday' }, updatedAt: 'nope' }, { rows: [], updatedAt: null, state: null, limitedUntil: null }],
  ])('reads %s', (_name, value, view) => {
    expect(toUsageView(value)).toEqual(view);
  });

  it('warns at 85 % from a report with 30, 85 and 10 %; not for an unavailable report', () => {
    const report = JSON.stringify({
      rate_limits: {
        limits: [
          { kind: 'session', percent: 30, severity: 'normal', is_active: true },
          { kind: 'weekly_all', percent: 85, severity: 'warning', is_active: true },
          { kind: 'weekly_scoped', percent: 10, is_active: true },
        ],
      },
    });
    const snap = readUsageReport(report, '2026-03-04T12:00:00Z');
    expect(snap.state).toBe('warning');
    const v = toUsageView({ version: 1, updatedAt: snap.checkedAt, claude: snap });
    expect(needsWarning(v)).toBe(true);
    expect(meterShows(v)).toMatchObject({ word: 'Week', value: '85%' });
    const un = readUsageReport('{"rate_limits":null}', 't');
    expect(needsWarning(toUsageView({ claude: un }))).toBe(false);
    expect(needsWarning(toUsageView({ claude: { state: 'limited', limits: [] } }))).toBe(true);
    expect(needsWarning(null)).toBe(false);
  });

  it.each<[string, UsageView, string, string]>([
    ['session ahead', { rows: [toUsageView([limit('session', 40)]).rows[0]!], updatedAt: null, state: 'ok', limitedUntil: null }, 'Session', '40%'],
    ['no session row', { rows: [], updatedAt: null, state: 'ok', limitedUntil: null }, 'Session', 'Not started'],
    ['unavailable', { rows: [], updatedAt: null, state: 'unavailable', limitedUntil: null }, 'Session', '–'],
  ])('meter: %s', (_name, view, word, value) => {
    expect(meterShows(view)).toMatchObject({ word, value });
  });

  it.each([
    [0, 0],
    [1, 6],
    [42.4, 42.4],
    [130, 100],
  ])('bar for %d %% is %d wide', (p, w) => {
    expect(barWidth(p)).toBe(w);
  });
});

describe('times', () => {
  it.each([
    ['2026-03-04T15:00:00Z', 'resets 3:00 pm'],
    ['2026-03-04T11:00:00Z', 'resets 11:00 am'],
    ['2026-03-05T00:05:00Z', 'resets 12:05 am'],
    ['2026-03-06T09:30:00Z', 'resets Fri 9:30 am'],
  ])('%s %s', (iso, text) => {
    expect(resetText(iso, NOW)).toBe(text);
  });

  it.each([
    [null, 'not yet'],
    ['2026-03-04T11:59:30Z', 'just now'],
    ['2026-03-04T11:35:00Z', '25 min ago'],
    ['2026-03-04T11:00:00Z', '1 hour ago'],
    ['2026-03-04T06:40:00Z', '5 hours ago'],
  ])('age of %s', (iso, text) => {
    expect(readingAge(iso, NOW)).toBe(text);
  });

  it('says the limit with and without a reset time', () => {
    expect(limitedText({ rows: [], updatedAt: null, state: 'limited', limitedUntil: '2026-03-04T15:00:00Z' }, NOW)).toBe(
      'Claude is at its limit until 3:00 pm. Runs start again then.',
    );
    expect(limitedText({ rows: [], updatedAt: null, state: 'limited', limitedUntil: null }, NOW)).toBe(
      'Claude is at its limit. Runs start again when it lifts.',
    );
  });
});

describe('run failures at a limit', () => {
  const view = toUsageView(
    record([
      limit('session', 100, { resetsAt: '2026-03-04T15:00:00Z' }),
      limit('weekly_scoped', 99, { scope: 'Opus', resetsAt: '2026-03-04T14:00:00Z' }),
    ]),
  );
  const err = (message: string) => ({ type: 'error' as const, runId: 'r', message });

  it('names the limit that resets first', () => {
    expect(limitMessage(view, NOW)).toBe('Your Claude plan’s weekly, opus limit is reached; it resets 2:00 pm.');
    expect(limitMessage(toUsageView(record([limit('session', 20, { resetsAt: '2026-03-04T15:00:00Z' })])), NOW)).toBe(
      'Your Claude plan’s 5-hour session limit is reached; it resets 3:00 pm.',
    );
    expect(limitMessage(null, NOW)).toBe('Your Claude plan’s limit is reached. Runs start again when the window resets.');
  });

  it.each([
    ['Rate limit exceeded', true],
    ['rate_limit_error', true],
    ['Claude AI usage limit reached|1700000000', true],
    ['429 Too Many Requests', false],
    ['The model limit reached its end', false],
    ['ratelimited', true],
  ])('%j reworded: %s', (text, reworded) => {
    const out = rewordLimit(err(text), null, NOW);
    expect(out.message !== text).toBe(reworded);
    const res = rewordLimit({ type: 'result', runId: 'r', ok: false, summary: text }, null, NOW);
    expect(res.summary !== text).toBe(reworded);
  });

  it('passes successful results and other events', () => {
    const ok = { type: 'result' as const, runId: 'r', ok: true, summary: 'rate limit handled' };
    expect(rewordLimit(ok, view, NOW)).toBe(ok);
  });
});
