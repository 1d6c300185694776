// Version control facet: git status, diffs, commits, branches, pull requests and checkpoints.

import type { VcsFacet } from '../types';
import type { Adapter } from './common';

export function vcsFacet({ inv, nothing }: Adapter): VcsFacet {
  return {
    repoInfo: (root) => inv('repo_info', { root }),
    gitStatus: (root, o) => inv('git_status', { root, branch: o?.branch ?? null }),
    gitDiff: (root, o) => inv<string>('git_diff', { root, branch: o?.branch ?? null, base: o?.base ?? null }),
    gitCommit: (root, o) =>
      inv('git_commit', { root, message: o.message, all: o.all === true, branch: o.branch ?? null }),
    gitPush: (root, o) => inv('git_push', { root, branch: o.branch }),
    folders: (root) => inv('folders', { root }),
    checkout: (root, branch) => nothing('checkout', { root, branch }),
    worktree: (root, branch) => inv('worktree', { root, branch }),

    prFor: (root, o) => inv('pr_for', { root, branch: o.branch }),
    prCreate: (root, o) =>
      inv('pr_create', { root, branch: o.branch, base: o.base, title: o.title, body: o.body, draft: o.draft === true }),
    prMerge: (root, o) => inv('pr_merge', { root, number: o.number, method: o.method }),

    checkpoints: (root, thread) => inv('list_checkpoints', { root, thread: thread ?? null }),
    checkpoint: (root, o) =>
      inv('create_checkpoint', { root, thread: o.thread, turn: o.turn, label: o.label ?? null }),
    restoreCheckpoint: (root, ref, o) =>
      inv('restore_checkpoint', { root, checkpoint: ref, force: o?.force === true }),
  };
}
