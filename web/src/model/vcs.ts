// Version control: branch status, pull requests, checkpoints and the repository facts.

export interface GitStatus {
  branch: string;
  checkedOut: boolean;
  ahead: number;
  behind: number;
  dirty: number;
  upstream?: string;
  sha: string;
  defaultBranch?: string;
}

export interface PullRequestCheck {
  name: string;
  state: 'passed' | 'failed' | 'pending' | 'skipped';
  url?: string;
}

export interface PullRequestChecks {
  passed: number;
  failed: number;
  pending: number;
  skipped: number;
  total: number;
  list: PullRequestCheck[];
}

export interface PullRequest {
  number: number;
  url: string;
  title: string;
  state: 'open' | 'closed' | 'merged';
  draft: boolean;
  mergeable: 'mergeable' | 'conflicting' | 'unknown';
  head: string;
  head_sha: string;
  base: string;
  checks: PullRequestChecks;
}

export interface MergeResult {
  merged: boolean;
  message: string;
}

export interface Checkpoint {
  ref: string;
  thread: string;
  turn: string;
  sha: string;
  at: string;
  label: string;
}

export interface RestoreOutcome {
  ref: string;
  /** The reference of the checkpoint taken just before the restore, when one was taken. */
  backup: string | null;
  removed: string[];
}

export interface Sha {
  sha: string;
}

export interface Pushed {
  remote: string;
  branch: string;
}

export interface Worktree {
  path: string;
  branch: string;
}

export interface FolderEntry {
  path: string;
  files: number;
}

export interface Head {
  sha: string;
  subject: string;
}

export interface RepoInfo {
  isRepo: boolean;
  name: string;
  branch: string;
  branches: string[];
  /** null when the repository has no commit yet. */
  head: Head | null;
  dirty: number;
}
