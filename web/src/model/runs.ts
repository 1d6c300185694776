// Agent runs: what starts a run, a turn sent into it, and the events it delivers.

export interface RunContext {
  folders?: string[];
  skills?: string[];
  images?: string[];
  nodes?: string[];
  flow?: 'direct' | 'directions';
  [key: string]: unknown;
}

export interface RunRequest {
  agent: string;
  cwd: string;
  prompt: string;
  model?: string;
  effort?: string;
  permission?: string;
  resume?: string;
  context?: RunContext;
  [key: string]: unknown;
}

export interface MediaRef {
  kind: string;
  path?: string;
  url?: string;
  note?: string;
}

export interface TurnInput {
  text: string;
  media: MediaRef[];
  flow?: string;
  model?: string;
  effort?: string;
}

/** One record of a run's stream. The fields beyond `type` and `runId` depend on the type. */
export interface RunEvent {
  type:
    | 'session'
    | 'status'
    | 'text'
    | 'tool'
    | 'research'
    | 'subagent'
    | 'node'
    | 'questions'
    | 'result'
    | 'error';
  runId: string;
  [key: string]: unknown;
}

export interface RunHandle {
  runId: string;
  send(turn: string | TurnInput): Promise<void>;
  stop(): Promise<void>;
}
