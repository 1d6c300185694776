// Terminals facet: a project's terminals, their input, log replay and the agents' approvals.

import type { TerminalEvent } from '../../model';
import type { TerminalsFacet } from '../types';
import { countedWatch, type Adapter } from './common';

export function terminalsFacet(a: Adapter): TerminalsFacet {
  const { inv, nothing } = a;
  return {
    list: (root) => inv('terminals', { root }),
    open: (root, req) => inv('terminal_open', { root, req }),
    input: (root, id, data) => nothing('terminal_input', { root, id, data }),
    resize: (root, id, cols, rows) => nothing('terminal_resize', { root, id, cols, rows }),
    kill: (root, id) => nothing('terminal_kill', { root, id }),
    replay: (root, id) => inv('terminal_replay', { root, id }),
    approvals: (root) => inv('terminal_approvals', { root }),
    approve: (root, requestId, allow, scope) =>
      nothing('terminal_approve', { root, requestId, allow, scope: scope ?? 'once' }),
    watch: (root, onEvent) =>
      countedWatch(a, 'terminal_watch', 'terminal_unwatch', root, 'terminal', (payload) => {
        if (typeof payload === 'object' && payload !== null && (payload as TerminalEvent).root === root) {
          onEvent(payload as TerminalEvent);
        }
      }),
  };
}
