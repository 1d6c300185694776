// Codex's JSON event stream turned into run events. One parser serves one turn; tool ids carry
// the turn number so that items of different turns never share an id.

import type { LineParser, Phase, StreamEvent, ToolState } from './events';
import { readQuestions } from './questions';
import { isObj, list, num, obj, str, type Obj } from './read';

export interface CodexOptions {
  turn?: number;
  cwd?: string;
  model?: string;
  now?: () => number;
}

export const CODEX_NO_REASON = 'Codex stopped without saying why.';

const WRAPPER = /^(?:\/\S*\/)?(?:sh|bash|zsh|dash|ksh)\s+-l?c\s+(['"])([\s\S]*)\1$/;

/** A command as a person reads it: the script of a `sh -c '…'` wrapper, else the command, trimmed. */
export function unwrapShell(command: string): string {
  const trimmed = command.trim();
  const m = WRAPPER.exec(trimmed);
  return m ? (m[2] ?? '').trim() : trimmed;
}

/** The changed files of a change list, relative to `cwd`: "a, b", "a, b +3" or "files". */
export function changedFiles(changes: unknown[], cwd: string): string {
  const base = cwd === '' ? '' : cwd.endsWith('/') ? cwd : cwd + '/';
  const paths: string[] = [];
  for (const c of changes) {
    const path = isObj(c) ? str(c, 'path') : undefined;
    if (path === undefined) continue;
    paths.push(base !== '' && path.startsWith(base) ? path.slice(base.length) : path);
  }
  if (paths.length === 0) return 'files';
  if (paths.length <= 2) return paths.join(', ');
  return `${paths.slice(0, 2).join(', ')} +${paths.length - 2}`;
}

export function codexParser(runId: string, options: CodexOptions = {}): LineParser {
  const turn = options.turn ?? 1;
  const cwd = options.cwd ?? '';
  const now = options.now ?? (() => Date.now());
  let phase: Phase | null = null;
  let started = now();
  let reply = '';
  let lastMessage: string | null = null;
  const sent = new Map<string, ToolState>();
  const searches = new Set<string>();

  const setPhase = (out: StreamEvent[], next: Phase) => {
    if (phase === next) return;
    phase = next;
    out.push({ type: 'status', runId, phase: next });
  };

  const itemState = (item: Obj, completed: boolean): ToolState => {
    const status = str(item, 'status');
    if (status === 'failed' || status === 'declined') return 'error';
    return completed ? 'done' : 'running';
  };

  const tool = (out: StreamEvent[], id: string, name: string, summary: string, state: ToolState) => {
    const last = sent.get(id);
    if (last === undefined && state !== 'running') {
      out.push({ type: 'tool', runId, id, name, summary, state: 'running' });
      sent.set(id, 'running');
      setPhase(out, 'tool');
    }
    if (sent.get(id) === state) return;
    sent.set(id, state);
    out.push({ type: 'tool', runId, id, name, summary, state });
    if (state === 'running') setPhase(out, 'tool');
  };

  const item = (it: Obj, completed: boolean, out: StreamEvent[]) => {
    const type = str(it, 'type');
    const rawId = str(it, 'id');
    const id = `t${turn}-${rawId ?? ''}`;
    switch (type) {
      case 'reasoning':
        setPhase(out, 'thinking');
        return;
      case 'agent_message': {
        const text = str(it, 'text');
        if (!completed || text === undefined || text === '') return;
        const piece = reply === '' && lastMessage === null ? text : `\n\n${text}`;
        reply += piece;
        lastMessage = text;
        out.push({ type: 'text', runId, delta: piece });
        setPhase(out, 'writing');
        return;
      }
      case 'command_execution': {
        const summary = unwrapShell(str(it, 'command') ?? 'command');
        const exit = num(it, 'exit_code');
        const state = completed && exit !== undefined && exit !== 0 ? 'error' : itemState(it, completed);
        tool(out, id, 'Bash', summary, state);
        return;
      }
      case 'file_change': {
        const changes = list(it, 'changes');
        const allAdded = changes.length > 0 && changes.every((c) => isObj(c) && c.kind === 'add');
        tool(out, id, allAdded ? 'Write' : 'Edit', changedFiles(changes, cwd), itemState(it, completed));
        return;
      }
      case 'mcp_tool_call': {
        const parts = [str(it, 'server'), str(it, 'tool')].filter((p): p is string => p !== undefined);
        const name = parts.length > 0 ? parts.join('.') : 'mcp';
        tool(out, id, name, parts.length > 0 ? name : 'tool call', itemState(it, completed));
        return;
      }
      case 'web_search': {
        if (rawId === undefined || searches.has(id)) return;
        searches.add(id);
        out.push({ type: 'research', runId, id, title: str(it, 'query') ?? 'web search' });
        return;
      }
      default:
        return;
    }
  };

  return {
    feed(line: unknown): StreamEvent[] {
      if (!isObj(line)) return [];
      const out: StreamEvent[] = [];
      switch (str(line, 'type')) {
        case 'thread.started': {
          const sessionId = str(line, 'thread_id');
          if (sessionId !== undefined) out.push({ type: 'session', runId, sessionId, model: options.model ?? '', cwd });
          break;
        }
        case 'turn.started':
          started = now();
          setPhase(out, 'thinking');
          break;
        case 'item.started':
        case 'item.updated':
        case 'item.completed': {
          const it = obj(line, 'item');
          if (it) item(it, line.type === 'item.completed', out);
          break;
        }
        case 'turn.completed': {
          const items = readQuestions(reply);
          reply = '';
          if (items.length > 0) out.push({ type: 'questions', runId, items });
          const ev: StreamEvent = { type: 'result', runId, ok: true, ms: Math.max(0, now() - started), turns: 1, costUsd: 0 };
          if (lastMessage !== null) ev.summary = lastMessage;
          lastMessage = null;
          out.push(ev);
          break;
        }
        case 'turn.failed':
          out.push({ type: 'error', runId, message: str(obj(line, 'error'), 'message') ?? CODEX_NO_REASON });
          break;
        default:
          break;
      }
      return out;
    },
  };
}
