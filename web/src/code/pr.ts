// The pull-request card's rules: when to poll again, what the checks line says, which base
// branch a new pull request goes to, and when "Open a pull request" is offered.

import type { PullRequest, PullRequestChecks } from '../model';

/** Milliseconds until the next poll after an answer, or null for no more polling. */
export function nextPoll(pr: PullRequest | null, unknownStreak: number): number | null {
  if (!pr) return 60_000;
  if (pr.state !== 'open') return null;
  if (pr.checks.pending > 0) return 15_000;
  if (pr.mergeable === 'unknown') return Math.min(60_000, 15_000 * 2 ** Math.max(0, unknownStreak - 1));
  return null;
}

/** The count of consecutive polls that saw an open pull request of unknown mergeability. */
export function nextStreak(streak: number, pr: PullRequest | null): number {
  return pr && pr.state === 'open' && pr.mergeable === 'unknown' ? streak + 1 : 0;
}

export function checksLine(c: PullRequestChecks): string {
  if (c.total === 0) return 'No checks';
  if (c.skipped === c.total) return `${c.skipped} ${c.skipped === 1 ? 'check' : 'checks'} skipped`;
  let s = `${c.passed} of ${c.total} ${c.total === 1 ? 'check' : 'checks'} passed`;
  if (c.failed > 0) s += `, ${c.failed} failed`;
  if (c.pending > 0) s += `, ${c.pending} running`;
  if (c.skipped > 0) s += `, ${c.skipped} skipped`;
  return s;
}

/** The base of a new pull request: the default branch, else the project's branch, else "main". */
export function baseBranch(branch: string, defaultBranch: string | undefined, current: string | undefined): string {
  if (defaultBranch && defaultBranch !== branch) return defaultBranch;
  if (current && current !== branch) return current;
  return 'main';
}

export function uncommittedText(n: number): string {
  return n === 1
    ? '1 file has changes that are not committed. Commit them first.'
    : `${n} files have changes that are not committed. Commit them first.`;
}

/** A merged or closed pull request offers a new one when its branch has moved on. */
export function branchMovedOn(pr: PullRequest, tip: string | null | undefined): boolean {
  return pr.state !== 'open' && !!tip && !!pr.head_sha && tip !== pr.head_sha;
}

/** "Merge" is offered for an open, ready, mergeable pull request with no failed or running check. */
export function canMerge(pr: PullRequest): boolean {
  return pr.state === 'open' && !pr.draft && pr.mergeable === 'mergeable' && pr.checks.failed === 0 && pr.checks.pending === 0;
}

/** The note under an open pull request, or null. */
export function openNote(pr: PullRequest): string | null {
  if (pr.draft) return 'Still a draft';
  if (pr.mergeable === 'conflicting') return `Has conflicts with ${pr.base}`;
  if (pr.mergeable === 'unknown' && pr.checks.failed === 0 && pr.checks.pending === 0) return 'Checking if it can merge';
  return null;
}

/** A pull request address on GitHub: https://github.com/<owner>/<repo>/pull/<n> and nothing more. */
export function isGithubPrUrl(url: unknown, number?: unknown): boolean {
  if (typeof url !== 'string') return false;
  const m = /^https:\/\/github\.com\/[A-Za-z0-9_.-]+\/[A-Za-z0-9_.-]+\/pull\/([1-9][0-9]*)$/.exec(url);
  if (!m) return false;
  return number === undefined || String(number) === m[1];
}
