// Claude Code's streaming JSON output turned into run events. One parser lives as long as its
// run: the subagent and tool tables span every turn; only the reply text is reset at a result.

import type { LineParser, Phase, StreamEvent, TodoItem } from './events';
import { readQuestions } from './questions';
import { isObj, list, num, obj, str, type Obj } from './read';

interface Subagent {
  name: string;
  title: string;
  done: boolean;
}

interface Tool {
  name: string;
  summary: string;
  done: boolean;
}

const TODO_STATES = new Set(['pending', 'in_progress', 'completed']);
const FAILED_TASK = new Set(['failed', 'error', 'killed', 'stopped']);

export function readTodos(value: unknown): TodoItem[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const out: TodoItem[] = [];
  for (const item of value) {
    if (!isObj(item)) continue;
    const { content, status, activeForm } = item;
    if (typeof content !== 'string' || content === '' || typeof status !== 'string' || !TODO_STATES.has(status)) continue;
    const todo: TodoItem = { content, status: status as TodoItem['status'] };
    if (typeof activeForm === 'string') todo.activeForm = activeForm;
    out.push(todo);
  }
  return out;
}

/** "host/path" of a URL without a trailing "/", or the text itself when it does not parse. */
export function pageTitle(url: string): string {
  try {
    const u = new URL(url);
    return (u.host + u.pathname).replace(/\/$/, '');
  } catch {
    return url;
  }
}

export function claudeParser(runId: string): LineParser {
  let phase: Phase | null = null;
  let reply = '';
  const subagents = new Map<string, Subagent>();
  const tasks = new Map<string, string>();
  const tools = new Map<string, Tool>();

  const setPhase = (out: StreamEvent[], next: Phase) => {
    if (phase === next) return;
    phase = next;
    out.push({ type: 'status', runId, phase: next });
  };

  const finishSubagent = (out: StreamEvent[], id: string, failed: boolean) => {
    const sub = subagents.get(id);
    if (!sub || sub.done) return;
    sub.done = true;
    out.push({ type: 'subagent', runId, id, name: sub.name, title: sub.title, state: failed ? 'error' : 'done' });
  };

  const system = (line: Obj, out: StreamEvent[]) => {
    const subtype = str(line, 'subtype');
    if (subtype === 'init') {
      const sessionId = str(line, 'session_id');
      if (sessionId !== undefined)
        out.push({ type: 'session', runId, sessionId, model: str(line, 'model') ?? '', cwd: str(line, 'cwd') ?? '' });
      return;
    }
    if (subtype === 'task_started') {
      const id = str(line, 'tool_use_id');
      if (id === undefined) return;
      const taskId = str(line, 'task_id');
      if (taskId !== undefined) tasks.set(taskId, id);
      let sub = subagents.get(id);
      if (!sub) {
        sub = { name: str(line, 'subagent_type') ?? 'general-purpose', title: str(line, 'description') ?? '', done: false };
        subagents.set(id, sub);
      }
      if (!sub.done) out.push({ type: 'subagent', runId, id, name: sub.name, title: sub.title, state: 'running' });
      return;
    }
    if (subtype === 'task_progress') {
      const id = str(line, 'tool_use_id');
      const sub = id === undefined ? undefined : subagents.get(id);
      if (id === undefined || !sub || sub.done) return;
      const ev: StreamEvent = { type: 'subagent', runId, id, name: sub.name, title: sub.title, state: 'running' };
      const activity = str(line, 'description');
      const usage = obj(line, 'usage');
      const toolUses = num(usage, 'tool_uses');
      const ms = num(usage, 'duration_ms');
      if (activity !== undefined) ev.activity = activity;
      if (toolUses !== undefined) ev.tools = toolUses;
      if (ms !== undefined) ev.ms = ms;
      out.push(ev);
      return;
    }
    if (subtype === 'task_updated') {
      const taskId = str(line, 'task_id');
      const id = taskId === undefined ? undefined : tasks.get(taskId);
      const status = str(obj(line, 'patch'), 'status');
      if (id === undefined || status === undefined) return;
      if (status === 'completed') finishSubagent(out, id, false);
      else if (FAILED_TASK.has(status)) finishSubagent(out, id, true);
      return;
    }
    if (subtype === 'task_notification') {
      const id = str(line, 'tool_use_id');
      if (id !== undefined) finishSubagent(out, id, str(line, 'status') !== 'completed');
    }
  };

  const streamEvent = (line: Obj, out: StreamEvent[]) => {
    const event = obj(line, 'event');
    const type = str(event, 'type');
    if (type === 'content_block_start') {
      if (str(obj(event, 'content_block'), 'type') === 'thinking') setPhase(out, 'thinking');
    } else if (type === 'content_block_delta') {
      const delta = obj(event, 'delta');
      const text = str(delta, 'text');
      if (str(delta, 'type') !== 'text_delta' || text === undefined) return;
      reply += text;
      out.push({ type: 'text', runId, delta: text });
      setPhase(out, 'writing');
    }
  };

  const assistant = (line: Obj, out: StreamEvent[]) => {
    for (const item of list(obj(line, 'message'), 'content')) {
      if (!isObj(item) || item.type !== 'tool_use') continue;
      const id = str(item, 'id');
      const name = str(item, 'name');
      if (id === undefined || name === undefined) continue;
      const input = obj(item, 'input');
      if (name === 'Task' || name === 'Agent') {
        if (subagents.has(id)) continue;
        const sub = { name: str(input, 'subagent_type') ?? 'general-purpose', title: str(input, 'description') ?? '', done: false };
        subagents.set(id, sub);
        out.push({ type: 'subagent', runId, id, name: sub.name, title: sub.title, state: 'queued' });
      } else if (name === 'WebSearch') {
        out.push({ type: 'research', runId, id, title: str(input, 'query') ?? '' });
      } else if (name === 'WebFetch') {
        const url = str(input, 'url');
        if (url === undefined) out.push({ type: 'research', runId, id, title: 'WebFetch' });
        else out.push({ type: 'research', runId, id, url, title: pageTitle(url) });
      } else {
        const summary =
          [str(input, 'description'), str(input, 'command'), str(input, 'file_path')].find((s) => s !== undefined && s !== '') ??
          name;
        tools.set(id, { name, summary, done: false });
        const ev: StreamEvent = { type: 'tool', runId, id, name, summary, state: 'running' };
        if (name === 'TodoWrite') {
          const todos = readTodos(input?.todos);
          if (todos) ev.todos = todos;
        }
        out.push(ev);
        setPhase(out, 'tool');
      }
    }
  };

  const user = (line: Obj, out: StreamEvent[]) => {
    for (const item of list(obj(line, 'message'), 'content')) {
      if (!isObj(item) || item.type !== 'tool_result') continue;
      const id = str(item, 'tool_use_id');
      if (id === undefined) continue;
      const failed = item.is_error === true;
      if (subagents.has(id)) finishSubagent(out, id, failed);
      const tool = tools.get(id);
      if (!tool || tool.done) continue;
      tool.done = true;
      out.push({ type: 'tool', runId, id, name: tool.name, summary: tool.summary, state: failed ? 'error' : 'done' });
    }
  };

  const result = (line: Obj, out: StreamEvent[]) => {
    const items = readQuestions(reply);
    reply = '';
    if (items.length > 0) out.push({ type: 'questions', runId, items });
    const ev: StreamEvent = {
      type: 'result',
      runId,
      ok: str(line, 'subtype') === 'success' && line.is_error !== true,
      ms: num(line, 'duration_ms') ?? 0,
      turns: num(line, 'num_turns') ?? 0,
      costUsd: num(line, 'total_cost_usd') ?? 0,
    };
    const summary = str(line, 'result');
    if (summary !== undefined) ev.summary = summary;
    out.push(ev);
  };

  return {
    feed(line: unknown): StreamEvent[] {
      if (!isObj(line)) return [];
      const out: StreamEvent[] = [];
      const type = str(line, 'type');
      const topLevel = line.parent_tool_use_id === null || line.parent_tool_use_id === undefined;
      if (type === 'system') system(line, out);
      else if (type === 'result') result(line, out);
      else if (!topLevel) return out;
      else if (type === 'stream_event') streamEvent(line, out);
      else if (type === 'assistant') assistant(line, out);
      else if (type === 'user') user(line, out);
      return out;
    },
  };
}
