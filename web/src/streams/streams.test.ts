import { describe, expect, it } from 'vitest';
import { claudeParser } from './claude';
import { changedFiles, codexParser, unwrapShell } from './codex';
import { readQuestions } from './questions';

const fence = (body: string, info = 'tovrin-questions', nl = '\n') => '```' + info + nl + body + nl + '```';
const q = (id: string, options: unknown[] = ['a', 'b']) => ({ id, text: `${id}?`, options });

describe('questions fence', () => {
  it.each([
    ['no fence', 'plain reply', []],
    ['the last of two fences', fence(JSON.stringify([q('one')])) + '\n' + fence(JSON.stringify([q('two')])), ['two']],
    ['an object body', fence(JSON.stringify({ items: [q('x')] })), []],
    ['items without options', fence(JSON.stringify([q('x', []), q('y', [' ', 3])])), []],
    ['invalid JSON', fence('[{"id":'), []],
    ['CRLF and trailing blanks after the info', fence(JSON.stringify([q('crlf')]), 'tovrin-questions \t', '\r\n'), ['crlf']],
    ['closing fence right after the body', '```tovrin-questions\n' + JSON.stringify([q('tight')]) + '```', ['tight']],
    ['another info string', fence(JSON.stringify([q('x')]), 'tovrin-questionsx'), []],
  ])('%s', (_label, text, ids) => {
    expect(readQuestions(text).map((x) => x.id)).toEqual(ids);
  });

  it('keeps only non-blank string options and a boolean multi', () => {
    const text = fence(JSON.stringify([{ id: 'm', text: 'Pick', options: ['A', '', 'B', null], multi: 'yes' }]));
    expect(readQuestions(text)).toEqual([{ id: 'm', text: 'Pick', options: ['A', 'B'] }]);
  });
});

describe('shell wrapper', () => {
  it.each([
    ["/bin/zsh -lc 'npm test'", 'npm test'],
    ['bash -c "ls -la  "', 'ls -la'],
    ['  sh -c \'echo "hi"\'  ', 'echo "hi"'],
    ['bash -c ls -la', 'bash -c ls -la'],
    ["bash -c 'a' && b", "bash -c 'a' && b"],
    ['fish -c \'ls\'', "fish -c 'ls'"],
    ['bash -c \'mixed"', 'bash -c \'mixed"'],
    ['  git status ', 'git status'],
  ])('%s', (command, shown) => expect(unwrapShell(command)).toBe(shown));
});

describe('changed files', () => {
  const change = (path: string) => ({ path, kind: 'update' });
  it.each([
    [[], '/p', 'files'],
    [[{ kind: 'add' }, 'x'], '/p', 'files'],
    [[change('/p/a.ts')], '/p', 'a.ts'],
    [[change('/p/a.ts'), change('/q/b.ts')], '/p/', 'a.ts, /q/b.ts'],
    [[change('/p/a'), change('/p/b'), change('/p/c'), change('/p/d')], '/p', 'a, b +2'],
    [[change('/pa/x')], '/p', '/pa/x'],
  ])('%j in %s', (changes, cwd, summary) => expect(changedFiles(changes, cwd)).toBe(summary));
});

describe('codex parser', () => {
  it('prefixes tool ids with the turn so two turns never share one', () => {
    const item = { type: 'item.started', item: { id: 'item_1', type: 'command_execution', command: 'ls' } };
    const ids = [1, 2].map((turn) => codexParser('r', { turn, now: () => 0 }).feed(item)[0]);
    expect(ids.map((e) => e && 'id' in e && e.id)).toEqual(['t1-item_1', 't2-item_1']);
  });

  it('measures the turn from turn.started and forgets the summary after the result', () => {
    let clock = 100;
    const p = codexParser('r', { now: () => clock });
    clock = 400;
    p.feed({ type: 'turn.started' });
    p.feed({ type: 'item.completed', item: { id: 'm', type: 'agent_message', text: 'hi' } });
    clock = 1400;
    expect(p.feed({ type: 'turn.completed' })).toEqual([{ type: 'result', runId: 'r', ok: true, ms: 1000, turns: 1, costUsd: 0, summary: 'hi' }]);
    expect(p.feed({ type: 'turn.completed' })).toEqual([{ type: 'result', runId: 'r', ok: true, ms: 1000, turns: 1, costUsd: 0 }]);
  });

  it('names mcp tools from what is present and says why a failed turn stopped', () => {
    const p = codexParser('r', { now: () => 0 });
    const mcp = (extra: object) => p.feed({ type: 'item.started', item: { id: JSON.stringify(extra), type: 'mcp_tool_call', ...extra } })[0];
    expect(mcp({ server: 's' })).toMatchObject({ name: 's', summary: 's' });
    expect(mcp({})).toMatchObject({ name: 'mcp', summary: 'tool call' });
    expect(p.feed({ type: 'turn.failed' })).toEqual([{ type: 'error', runId: 'r', message: 'Codex stopped without saying why.' }]);
  });

  it.each([null, 3, 'text', [1]])('ignores a line that is not an object: %j', (line) => {
    expect(codexParser('r').feed(line)).toEqual([]);
    expect(claudeParser('r').feed(line)).toEqual([]);
  });
});

describe('claude parser', () => {
  it('reads the questions of the whole turn and starts afresh after the result', () => {
    const p = claudeParser('r');
    const delta = (text: string) => ({ type: 'stream_event', event: { type: 'content_block_delta', delta: { type: 'text_delta', text } } });
    p.feed(delta('```tovrin-questions\n[{"id":"a","text":"A?",'));
    p.feed(delta('"options":["x"]}]\n```'));
    expect(p.feed({ type: 'result', subtype: 'success' }).map((e) => e.type)).toEqual(['questions', 'result']);
    expect(p.feed({ type: 'result', subtype: 'error_max_turns' })).toEqual([
      { type: 'result', runId: 'r', ok: false, ms: 0, turns: 0, costUsd: 0 },
    ]);
  });

  it('gives no todos field when the list is not an array, and sends a phase only when it changes', () => {
    const p = claudeParser('r');
    const tool = (id: string, input: object) => ({ type: 'assistant', message: { content: [{ type: 'tool_use', id, name: 'TodoWrite', input }] } });
    expect(p.feed(tool('a', { todos: 'no' }))).toEqual([
      { type: 'tool', runId: 'r', id: 'a', name: 'TodoWrite', summary: 'TodoWrite', state: 'running' },
      { type: 'status', runId: 'r', phase: 'tool' },
    ]);
    expect(p.feed(tool('b', { todos: [] }))).toEqual([
      { type: 'tool', runId: 'r', id: 'b', name: 'TodoWrite', summary: 'TodoWrite', state: 'running', todos: [] },
    ]);
  });

  it('takes the first non-empty of description, command and file path as the summary', () => {
    const p = claudeParser('r');
    const feed = (input: object) =>
      p.feed({ type: 'assistant', message: { content: [{ type: 'tool_use', id: JSON.stringify(input), name: 'Bash', input }] } })[0];
    expect(feed({ description: '', command: 'ls' })).toMatchObject({ summary: 'ls' });
    expect(feed({ file_path: '/a' })).toMatchObject({ summary: '/a' });
    expect(feed({})).toMatchObject({ summary: 'Bash' });
  });
});
