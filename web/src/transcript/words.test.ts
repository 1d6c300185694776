import { describe, expect, it } from 'vitest';
import {
  commandWord,
  cost,
  duration,
  groupSentence,
  liveClock,
  modelName,
  numberWord,
  roleName,
  testCounts,
  timesWord,
  toolKind,
  toolTarget,
  toolTime,
  toolVerb,
  type ToolRow,
} from './words';

let seq = 0;
const row = (name: string, summary = '', extra: Partial<ToolRow> = {}): ToolRow => ({
  id: `t${++seq}`,
  name,
  summary,
  state: 'done',
  at: 0,
  ...extra,
});
const bash = (command: string, extra: Partial<ToolRow> = {}) => row('Bash', command, extra);
const read = (path: string) => row('Read', path);

describe('tool kinds', () => {
  it.each([
    [row('tovrin_check', 'Checking the design'), 'check'],
    [row('mcp__tovrin__create_node'), 'node'],
    [row('mcp__x__restore_version'), 'node'],
    [row('mcp__tovrin__update_styles'), 'element'],
    [row('mcp__tovrin__screenshot_node'), 'shot'],
    [row('Write', '/p/.tovrin/nodes/hero/index.html'), 'node'],
    [row('Edit', 'x', { input: { file_path: '/p/.tovrin/nodes/a/b.css' } }), 'node'],
    [row('Write', '/p/src/a.ts'), 'edit'],
    [row('NotebookRead'), 'read'],
    [bash('tovrin tells nodes/hero'), 'tells'],
    [bash('cd x && tells'), 'tells'],
    [bash('npx tovrin icon search arrow'), 'library'],
    [bash('tovrin shot nodes/hero'), 'shot'],
    [bash('npm test'), 'test'],
    [bash('cd web; npx vitest run'), 'test'],
    [bash('Run the tests', { input: { command: 'pytest -q' } }), 'test'],
    [bash('npm testing'), 'run'],
    [bash('mytells x'), 'run'],
    [bash('ls -la'), 'run'],
    [row('Glob'), 'search'],
    [row('WebFetch'), 'web'],
    [row('TodoWrite'), 'plan'],
    [row('Skill'), 'other'],
  ])('%j is %s', (r, kind) => expect(toolKind(r)).toBe(kind));
});

describe('command words', () => {
  it.each([
    ['', 'a command'],
    ['ls -la', 'ls'],
    ['sudo /usr/bin/git status', 'git status'],
    ['time npm run build --prod', 'npm run build'],
    ['FOO=1 BAR=2 npx vite build', 'npx vite'],
    ['git -C x status', 'git'],
    ['node ./scripts/build.mjs', 'node build.mjs'],
    ['python3', 'python3'],
  ])('%s → %s', (line, word) => expect(commandWord(line)).toBe(word));
});

describe('targets and verbs', () => {
  it.each([
    [row('Read', '/a/b/index.html', { state: 'running' }), 'Reading', { label: 'index.html' }],
    [row('mcp__tovrin__create_node', 'make it', { input: { id: 'hero', title: 'Hero' } }), 'Added', { label: 'Hero', nodeId: 'hero' }],
    [row('Write', '/p/.tovrin/nodes/card/index.html'), 'Wrote', { label: 'card', nodeId: 'card' }],
    [row('mcp__tovrin__update_styles', 'x', { input: { node: 'n1', ids: ['a', 'b'] } }), 'Edited 2 elements in', { label: 'n1', nodeId: 'n1' }],
    [row('mcp__tovrin__update_styles', ''), 'Edited an element', null],
    [row('Grep', 'x', { input: { pattern: 'a'.repeat(40) } }), 'Searched for', { label: 'a'.repeat(34) + '…', quoted: true }],
    [row('WebSearch', 'a'.repeat(36)), 'Looked up', { label: 'a'.repeat(36), quoted: true }],
    [bash('tovrin library search "hero cards"\nmore'), 'Searched the library for', { label: 'hero cards', quoted: true }],
    [bash('tovrin tells nodes/hero', { state: 'running' }), 'Running the tells gate on', { label: 'hero', nodeId: 'hero' }],
    [bash('tovrin shot nodes/hero/'), 'Took a still of', { label: 'hero', nodeId: 'hero' }],
    [bash('npm run test -- --watch=false'), 'Ran tests', { label: 'npm run test', code: true }],
    [bash('git status'), 'Ran', { label: 'git status', code: true }],
    [row('TodoWrite', 'TodoWrite', { state: 'running' }), 'Updating the plan', null],
    [row('tovrin_check', 'clean'), 'Checked the design', null],
    [row('mcp__other__do_thing', 'x', { state: 'running' }), 'Using do thing', null],
  ])('%j', (r, verb, target) => {
    expect(toolVerb(r)).toBe(verb);
    expect(toolTarget(r)).toEqual(target);
  });
});

describe('group sentences', () => {
  const files = ['a.ts', 'b.ts', 'c.ts'];
  it.each([
    ['23 reads of three files', Array.from({ length: 23 }, (_, i) => read(`/p/${files[i % 3]}`)), 'Read three files'],
    ['one file read three times', [read('/p/a.ts'), read('/p/a.ts'), read('/p/a.ts')], 'Read a.ts'],
    ['tests twice with a count', [bash('npm test'), bash('npm test', { output: 'ok\n4 passed\n' })], 'Ran tests twice: 4 passed'],
    ['tests with failures', [bash('npm test', { state: 'error', output: '# pass 3\n# fail 1' })], 'Ran tests: 3 passed, 1 failed'],
    ['a failed test run that tells nothing', [bash('npm test', { state: 'error', output: 'boom' })], 'Ran tests, failed'],
    ['tests still running', [bash('npm test'), bash('npm test', { state: 'running' })], 'Running tests'],
    ['reads, a command and edits', [read('/a'), bash('git status'), row('Edit', '/p/x.ts'), row('Edit', '/p/y.ts')], 'Read a, ran git status and edited two files'],
    ['commands and searches', [bash('ls'), bash('pwd'), row('Grep', 'x'), row('Grep', 'y'), row('Grep', 'z')], 'Ran two commands and searched the code three times'],
    ['one search', [row('Grep', 'x', { input: { pattern: 'p'.repeat(33) } })], `Searched for "${'p'.repeat(30)}…"`],
    ['pages', [row('WebFetch', 'example.com'), row('WebSearch', 'q')], 'Looked up two pages'],
    ['one page without a summary', [row('WebFetch', '')], 'Looked up a page'],
    ['created nodes', [row('mcp__t__create_node', '', { input: { id: 'a' } }), row('mcp__t__create_node', '', { input: { id: 'b' } })], 'Added two nodes'],
    ['a written node', [row('mcp__t__update_node', 'x', { input: { id: 'a', title: 'Card' } })], 'Wrote Card'],
    ['elements in one node', [row('mcp__t__update_styles', '', { input: { node: 'n', ids: [1, 2] } }), row('mcp__t__link_element', '', { input: { node: 'n' } })], 'Edited three elements in n'],
    ['the tells gate found tells', [bash('tells nodes/a'), bash('tells nodes/a', { state: 'error' })], 'Ran the tells gate twice, tells found'],
    ['library searches', [bash('kit search a'), bash('kit search b')], 'Searched the library twice'],
    ['stills', [bash('shot nodes/a'), bash('shot nodes/b')], 'Took two stills'],
    ['a finished design check', [row('tovrin_check', '1 fix')], 'Checking the design… 1 fix'],
    ['a running design check', [row('tovrin_check', 'Checking the design', { state: 'running' })], 'Checking the design…'],
    ['one other tool used twice', [row('Skill'), row('Skill')], 'Used Skill twice'],
    ['other tools', [row('Skill'), row('mcp__x__y_z')], 'Used two tools'],
    ['the plan after a read', [read('/a'), row('TodoWrite')], 'Read a and updated the plan'],
  ])('%s', (_label, rows, sentence) => expect(groupSentence(rows)).toBe(sentence));
});

describe('counts and formats', () => {
  it.each([
    ['# pass 4\n10 passed', { passed: 4 }],
    ['3 passed, 1 failed\n5 passed', { passed: 5, failed: 1 }],
    ['# fail 2\n3 failed', { failed: 2 }],
    ['nothing here', null],
    ['', null],
  ])('test counts of %j', (out, counts) => expect(testCounts(out)).toEqual(counts));

  it.each([
    [0, '0s'],
    [59_400, '59s'],
    [65_000, '1m 05s'],
    [3_700_000, '1h 01m'],
  ])('duration %i', (ms, text) => expect(duration(ms)).toBe(text));

  it.each([
    [40, '0.1s'],
    [100, '0.1s'],
    [2_345, '2.3s'],
    [9_940, '9.9s'],
    [12_000, '12s'],
  ])('tool time %i', (ms, text) => expect(toolTime(ms)).toBe(text));

  it.each([
    [5_000, '0:05'],
    [605_000, '10:05'],
    [3_725_000, '1:02:05'],
  ])('live clock %i', (ms, text) => expect(liveClock(ms)).toBe(text));

  it.each([
    [0, 'no'],
    [9, 'nine'],
    [10, '10'],
  ])('number %i', (n, w) => expect(numberWord(n)).toBe(w));

  it('repetitions, costs, models and roles', () => {
    expect([1, 2, 3, 12].map(timesWord)).toEqual(['once', 'twice', 'three times', '12 times']);
    expect([0.5, 9.999, 10, 12.6].map(cost)).toEqual(['$0.50', '$10.00', '$10', '$13']);
    expect(['claude-opus-4', 'Sonnet', 'haiku', 'gpt-5'].map(modelName)).toEqual(['Opus', 'Sonnet', 'Haiku', 'gpt-5']);
    expect(['front-end_builder', 'critic'].map(roleName)).toEqual(['Front end builder', 'Critic']);
  });
});
