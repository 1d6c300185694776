// Terminals: the request that opens one and the events of a project's terminals.

export interface TerminalEvent {
  type: 'data' | 'state' | 'removed' | 'approval' | 'approval-resolved';
  root: string;
  [key: string]: unknown;
}

export interface TerminalOpenRequest {
  id?: string;
  title?: string;
  cwd?: string;
  command?: string;
  cols?: number;
  rows?: number;
  by?: string;
}

/** The tail of a terminal's log and the log offset just after it. */
export interface Replay {
  data: string;
  offset: number;
}
