// The chat state: the composer's own record of a conversation with one agent (the person's
// messages, the replies with their phase, timing and questions, subagent cards, research rows
// and shell blocks), changed only through `chatReducer`.

import type { Question, StreamEvent } from '../streams/events';

export interface UserMessage {
  id: string;
  role: 'user';
  text: string;
  images: string[];
  branch: string;
  /** Sent while a run was live; waiting for the next turn. */
  queued?: boolean;
  /** Held for a turn that ended in an error: it never reached the agent and went back to the field. */
  unsent?: boolean;
}

export type ReplyPhase = 'thinking' | 'tool' | 'writing' | 'done' | 'stopped' | 'error';

export interface Reply {
  id: string;
  role: 'assistant';
  text: string;
  phase: ReplyPhase;
  startedAt: number;
  endedAt?: number;
  steps: number;
  effort?: string;
  model?: string;
  error?: string;
  questions?: Question[];
  answers?: Record<string, string[]>;
  answered?: boolean;
  nodes?: string[];
}

export type ChatMessage = UserMessage | Reply;

export interface AgentCard {
  key: string;
  name: string;
  activity: string;
  state: 'ready' | 'queued' | 'running' | 'done' | 'error';
  toolId?: string;
  startedAt?: number;
  ms?: number;
}

export interface ResearchRow {
  id: string;
  title: string;
  url?: string;
}

export interface ShellBlock {
  id: string;
  command: string;
  output: string;
  state: 'running' | 'done' | 'error';
  code?: number;
  nodeId?: string;
  /** The number of messages when it started: it stands before the message of that index. */
  after: number;
}

export interface ChatState {
  msgs: ChatMessage[];
  running: boolean;
  agents: AgentCard[];
  research: ResearchRow[];
  shells: ShellBlock[];
  runId?: string;
  sessionId?: string;
  lastTool?: string;
}

export type ChatAction =
  | { type: 'send'; user: UserMessage; replyId: string; at: number; effort?: string; model?: string }
  | { type: 'shell-start'; id: string; command: string }
  | { type: 'shell-out'; id: string; chunk: string; nodeId?: string }
  | { type: 'shell-end'; id: string; code: number; nodeId?: string; error?: string }
  | { type: 'close-agent'; key: string }
  | { type: 'answer'; msgId: string; qid: string; option: string }
  | { type: 'answered'; msgId: string }
  | { type: 'failed'; message: string; at: number }
  | { type: 'event'; e: StreamEvent; at: number };

export const SHELL_OUTPUT_KEEP = 20_000;
/** The error of a turn that ended with a failed result and said nothing more. */
export const FAILED_TURN_TEXT = 'The turn failed.';

export const initialChat: ChatState = { msgs: [], running: false, agents: [], research: [], shells: [] };

const SLOTS: Array<[string, string]> = [
  ['Explorer', 'Mapping the codebase'],
  ['Builder', 'Drafting the change'],
  ['Reviewer', 'Checking the result'],
];

/** The name and activity of an empty card in slot `n`. */
export function slotName(n: number): { name: string; activity: string } {
  const s = SLOTS[n];
  return s ? { name: s[0], activity: s[1] } : { name: `Agent ${n + 1}`, activity: 'Ready for a task' };
}

/** A subagent type as a person reads it: empty for "general-purpose". */
export function readableAgentName(name: string): string {
  if (!name || name === 'general-purpose') return '';
  const spaced = name.replace(/[-_]/g, ' ');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

function latestReplyIndex(msgs: readonly ChatMessage[]): number {
  for (let i = msgs.length - 1; i >= 0; i--) if (msgs[i]!.role === 'assistant') return i;
  return -1;
}

function withLatestReply(state: ChatState, change: (r: Reply) => Reply): ChatState {
  const i = latestReplyIndex(state.msgs);
  if (i < 0) return state;
  const msgs = state.msgs.slice();
  msgs[i] = change(msgs[i] as Reply);
  return { ...state, msgs };
}

function withReply(state: ChatState, id: string, change: (r: Reply) => Reply): ChatState {
  const i = state.msgs.findIndex((m) => m.id === id && m.role === 'assistant');
  if (i < 0) return state;
  const msgs = state.msgs.slice();
  msgs[i] = change(msgs[i] as Reply);
  return { ...state, msgs };
}

const keep = (text: string) => (text.length > SHELL_OUTPUT_KEEP ? text.slice(-SHELL_OUTPUT_KEEP) : text);

/**
 * Queued messages of a turn that will not run: they are marked unsent (the composer gives their
 * text back to the field), never shown as delivered.
 */
function returnQueued(msgs: ChatMessage[]): ChatMessage[] {
  return msgs.map((m) => (m.role === 'user' && m.queued ? { ...m, queued: false, unsent: true } : m));
}

function endCards(agents: AgentCard[], to: 'done' | 'error'): AgentCard[] {
  return agents.map((c) => (c.state === 'running' || c.state === 'queued' ? { ...c, state: to } : c));
}

function onEvent(state: ChatState, e: StreamEvent, at: number): ChatState {
  switch (e.type) {
    case 'session':
      return { ...state, runId: e.runId, sessionId: e.sessionId };
    case 'status':
      return withLatestReply(state, (r) => (r.phase === 'done' ? r : { ...r, phase: e.phase }));
    case 'text':
      return withLatestReply(state, (r) => ({ ...r, text: r.text + e.delta, phase: 'writing' }));
    case 'tool': {
      const next = { ...state, lastTool: e.summary || e.name };
      if (e.state !== 'running') return next;
      return withLatestReply(next, (r) => ({ ...r, steps: r.steps + 1, phase: r.phase === 'writing' ? r.phase : 'tool' }));
    }
    case 'research':
      if (state.research.some((r) => r.id === e.id)) return state;
      return { ...state, research: [...state.research, { id: e.id, title: e.title, ...(e.url ? { url: e.url } : {}) }] };
    case 'subagent': {
      const agents = state.agents.slice();
      let i = agents.findIndex((c) => c.toolId === e.id);
      let next = state;
      if (i < 0) {
        i = agents.findIndex((c) => c.toolId === undefined);
        if (i < 0) {
          agents.push({ key: `sub-${e.id}`, name: '', activity: '', state: 'queued' });
          i = agents.length - 1;
        }
        next = withLatestReply(state, (r) => ({ ...r, steps: r.steps + 1 }));
      }
      const card = agents[i]!;
      const slot = slotName(i);
      const name = readableAgentName(e.name) || card.name || slot.name;
      const activity =
        e.state === 'queued'
          ? 'Waiting its turn'
          : e.activity || (e.state === 'done' ? 'Done' : '') || e.title || card.activity;
      const startedAt = card.startedAt ?? (e.state === 'running' ? at : undefined);
      const ms = e.ms !== undefined ? e.ms : e.state === 'done' && startedAt !== undefined ? at - startedAt : card.ms;
      agents[i] = {
        ...card,
        toolId: e.id,
        name,
        activity,
        state: e.state,
        ...(startedAt !== undefined ? { startedAt } : {}),
        ...(ms !== undefined ? { ms } : {}),
      };
      return { ...next, agents };
    }
    case 'questions':
      return withLatestReply(state, (r) => ({ ...r, questions: e.items, answers: {} }));
    case 'node':
      return withLatestReply(state, (r) =>
        (r.nodes ?? []).includes(e.nodeId) ? r : { ...r, nodes: [...(r.nodes ?? []), e.nodeId] },
      );
    case 'result': {
      let next = withLatestReply(state, (r) => ({
        ...r,
        // A failed result is an error with its own sentence, not a stop.
        phase: e.ok ? 'done' : 'error',
        ...(e.ok ? {} : { error: e.summary?.trim() || FAILED_TURN_TEXT }),
        endedAt: at,
        steps: Math.max(1, r.steps),
      }));
      next = { ...next, agents: endCards(next.agents, e.ok ? 'done' : 'error') };
      // A queued message went to the agent as the next turn (the host holds follow-ups until a
      // turn ends, whatever its outcome): it moves after this reply with a reply of its own.
      const qi = next.msgs.findIndex((m) => m.role === 'user' && m.queued);
      if (qi >= 0) {
        const queued = next.msgs[qi] as UserMessage;
        const msgs = next.msgs.filter((_, i) => i !== qi);
        const { queued: _q, ...user } = queued;
        msgs.push(user, { id: `a${queued.id}`, role: 'assistant', text: '', phase: 'thinking', startedAt: at, steps: 0 });
        return { ...next, msgs, running: true };
      }
      return { ...next, running: false };
    }
    case 'error': {
      if (!state.running) return state;
      const stopped = e.reason === 'stopped';
      const next = withLatestReply(state, (r) => ({
        ...r,
        phase: stopped ? 'stopped' : 'error',
        ...(stopped ? {} : { error: e.message }),
        endedAt: at,
      }));
      return { ...next, msgs: returnQueued(next.msgs), agents: endCards(next.agents, stopped ? 'done' : 'error'), running: false };
    }
  }
  return state;
}

export function chatReducer(state: ChatState, action: ChatAction): ChatState {
  switch (action.type) {
    case 'send': {
      if (state.running) return { ...state, msgs: [...state.msgs, { ...action.user, queued: true }] };
      const reply: Reply = {
        id: action.replyId,
        role: 'assistant',
        text: '',
        phase: 'thinking',
        startedAt: action.at,
        steps: 0,
        ...(action.effort !== undefined ? { effort: action.effort } : {}),
        ...(action.model !== undefined ? { model: action.model } : {}),
      };
      const { lastTool: _t, ...rest } = state;
      return {
        ...rest,
        msgs: [...state.msgs, action.user, reply],
        running: true,
        agents: state.agents.map((c, i) => ({ key: c.key, ...slotName(i), state: 'ready' })),
      };
    }
    case 'shell-start':
      return {
        ...state,
        shells: [...state.shells, { id: action.id, command: action.command, output: '', state: 'running', after: state.msgs.length }],
      };
    case 'shell-out':
      return {
        ...state,
        shells: state.shells.map((s) =>
          s.id === action.id ? { ...s, output: keep(s.output + action.chunk), ...(action.nodeId ? { nodeId: action.nodeId } : {}) } : s,
        ),
      };
    case 'shell-end':
      return {
        ...state,
        shells: state.shells.map((s) => {
          if (s.id !== action.id) return s;
          const failed = action.error !== undefined || action.code !== 0;
          const output = action.error !== undefined ? (s.output ? `${s.output}\n${action.error}` : action.error) : s.output;
          return {
            ...s,
            state: failed ? 'error' : 'done',
            code: action.code,
            output: keep(output),
            ...(action.nodeId ? { nodeId: action.nodeId } : {}),
          };
        }),
      };
    case 'close-agent':
      return { ...state, agents: state.agents.filter((c) => c.key !== action.key) };
    case 'answer':
      return withReply(state, action.msgId, (r) => {
        const q = r.questions?.find((x) => x.id === action.qid);
        if (!q) return r;
        const current = r.answers?.[q.id] ?? [];
        const chosen = q.multi
          ? current.includes(action.option)
            ? current.filter((o) => o !== action.option)
            : [...current, action.option]
          : [action.option];
        return { ...r, answers: { ...r.answers, [q.id]: chosen } };
      });
    case 'answered':
      return withReply(state, action.msgId, (r) => ({ ...r, answered: true }));
    case 'failed': {
      const next = withLatestReply(state, (r) => ({ ...r, phase: 'error', error: action.message, endedAt: action.at }));
      return { ...next, msgs: returnQueued(next.msgs), running: false };
    }
    case 'event':
      return onEvent(state, action.e, action.at);
  }
  return state;
}

/** The latest reply, or none. */
export function latestReply(state: ChatState): Reply | undefined {
  const i = latestReplyIndex(state.msgs);
  return i < 0 ? undefined : (state.msgs[i] as Reply);
}

/** The composer's state word. */
export function stateWord(state: ChatState): 'idle' | 'thinking' | 'writing' | 'needs-you' {
  const r = latestReply(state);
  if (r?.questions && r.questions.length > 0 && r.questions.some((q) => (r.answers?.[q.id] ?? []).length === 0) && !r.answered)
    return 'needs-you';
  if (state.running) return r?.phase === 'writing' ? 'writing' : 'thinking';
  return 'idle';
}
