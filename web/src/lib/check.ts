// The design check's records in a run's stream: the line test, the result reader and the summary.

export const CHECK_TOOL = 'tovrin_check';
export const CHECK_RUNNING_TITLE = 'Checking the design';

export interface CheckLine {
  type: 'tovrin.check';
  id: string;
  state: 'running' | 'done';
  fixes?: unknown;
  unavailable?: unknown;
  checked?: unknown;
}

export interface CheckResult {
  fixes: number;
  unavailable: number;
  checked: number;
}

export function isCheckLine(record: unknown): record is CheckLine {
  if (typeof record !== 'object' || record === null || Array.isArray(record)) return false;
  const r = record as Record<string, unknown>;
  return r.type === 'tovrin.check' && typeof r.id === 'string' && (r.state === 'running' || r.state === 'done');
}

/** The result of a "done" line; none when `fixes` is not a number (the check could not run). */
export function readCheckResult(record: { fixes?: unknown; unavailable?: unknown; checked?: unknown }): CheckResult | null {
  if (typeof record.fixes !== 'number') return null;
  return {
    fixes: record.fixes,
    unavailable: typeof record.unavailable === 'number' ? record.unavailable : 0,
    checked: typeof record.checked === 'number' ? record.checked : 1,
  };
}

export function checkSummary(result: CheckResult | null): string {
  if (!result) return 'could not run';
  if (result.fixes > 0) return result.fixes === 1 ? '1 fix' : `${result.fixes} fixes`;
  if (result.unavailable > 0) return 'could not run';
  if (result.checked === 0) return 'nothing to check';
  return 'clean';
}
