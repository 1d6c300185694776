// The one event model every view of a run consumes, whatever agent produced the lines.

export type Phase = 'thinking' | 'writing' | 'tool';
export type ToolState = 'running' | 'done' | 'error';
export type SubagentState = 'queued' | 'running' | 'done' | 'error';

export interface TodoItem {
  content: string;
  status: 'pending' | 'in_progress' | 'completed';
  activeForm?: string;
}

export interface Question {
  id: string;
  text: string;
  options: string[];
  multi?: boolean;
}

type Base = {
  runId: string;
};

export type StreamEvent =
  | (Base & { type: 'session'; sessionId: string; model: string; cwd: string })
  | (Base & { type: 'status'; phase: Phase })
  | (Base & { type: 'text'; delta: string })
  | (Base & { type: 'tool'; id: string; name: string; summary: string; state: ToolState; todos?: TodoItem[] })
  | (Base & { type: 'research'; id: string; title: string; url?: string })
  | (Base & {
      type: 'subagent';
      id: string;
      name: string;
      title: string;
      state: SubagentState;
      activity?: string;
      tools?: number;
      ms?: number;
    })
  | (Base & { type: 'node'; nodeId: string; change: 'created' | 'updated' })
  | (Base & { type: 'questions'; items: Question[] })
  | (Base & { type: 'result'; ok: boolean; ms: number; turns: number; costUsd: number; summary?: string })
  | (Base & { type: 'error'; message: string; reason?: 'stopped' | 'failed' });

/** A stateful reader of one agent's output lines. */
export interface LineParser {
  /** The events one line (already parsed as JSON) produces, in order. */
  feed(line: unknown): StreamEvent[];
}
