import { describe, expect, it } from 'vitest';
import { filesSummary, groupFiles, listOrder, parseDiff } from './diff';

const modified = [
  'diff --git a/src/app.sql b/src/app.sql',
  'index 1111111..2222222 100644',
  '--- a/src/app.sql',
  '+++ b/src/app.sql',
  '@@ -1,4 +1,4 @@',
  ' select 1;',
  '--- x',
  '+++x',
  ' ---',
  ' end;',
  '@@ -10,2 +10,3 @@',
  ' ten',
  '+eleven',
  ' twelve',
  '\\ No newline at end of file',
].join('\n');

const created = [
  'diff --git a/notes.md b/notes.md',
  'new file mode 100644',
  'index 0000000..3333333',
  '--- /dev/null',
  '+++ b/notes.md',
  '@@ -0,0 +1,2 @@',
  '+# Notes',
  '+-- a dash line',
  '',
].join('\n');

describe('parseDiff', () => {
  it('numbers lines and treats "+++" and "---" inside a hunk as content', () => {
    const [f] = parseDiff(modified);
    expect(f!.path).toBe('src/app.sql');
    expect(f!.created).toBe(false);
    expect([f!.added, f!.removed]).toEqual([2, 1]);
    expect(f!.lines).toEqual([
      { t: ' ', s: 'select 1;', a: 1, b: 1 },
      { t: '-', s: '-- x', a: 2 },
      { t: '+', s: '++x', b: 2 },
      { t: ' ', s: '---', a: 3, b: 3 },
      { t: ' ', s: 'end;', a: 4, b: 4 },
      { t: ' ', s: '…' },
      { t: ' ', s: 'ten', a: 10, b: 10 },
      { t: '+', s: 'eleven', b: 11 },
      { t: ' ', s: 'twelve', a: 11, b: 12 },
    ]);
  });

  it('marks a new file and numbers its lines from 1', () => {
    const [f] = parseDiff(created);
    expect(f).toMatchObject({ path: 'notes.md', created: true, added: 2, removed: 0 });
    expect(f!.lines.map((l) => [l.t, l.s, l.b])).toEqual([
      ['+', '# Notes', 1],
      ['+', '-- a dash line', 2],
    ]);
  });

  it.each([
    ['an empty answer', '', 0],
    ['text before the first file', 'warning: something\n+not a file\n', 0],
    ['two files', modified + '\n' + created, 2],
  ])('%s gives %i files', (_n, text, count) => {
    expect(parseDiff(text)).toHaveLength(count);
  });

  it('a file renamed takes its new path', () => {
    const [f] = parseDiff('diff --git a/old.txt b/new.txt\nsimilarity index 100%\nrename from old.txt\nrename to new.txt\n');
    expect(f!.path).toBe('new.txt');
    expect(f!.lines).toEqual([]);
  });
});

describe('the file list', () => {
  const files = parseDiff(
    ['b.txt', 'web/z.ts', 'a.txt', 'src/k.ts', 'src/b.ts', 'web/a.ts']
      .map((p) => `diff --git a/${p} b/${p}\n@@ -1 +1 @@\n-x\n+y`)
      .join('\n'),
  );

  it('groups top-level files first, then folders, each sorted', () => {
    expect(groupFiles(files).map((g) => [g.folder, g.files.map((f) => f.name)])).toEqual([
      ['', ['a.txt', 'b.txt']],
      ['src', ['b.ts', 'k.ts']],
      ['web', ['a.ts', 'z.ts']],
    ]);
    expect(listOrder(files).map((i) => files[i]!.path)).toEqual(['a.txt', 'b.txt', 'src/b.ts', 'src/k.ts', 'web/a.ts', 'web/z.ts']);
  });

  it('sums the changes', () => {
    expect(filesSummary(files)).toEqual({ count: '6 files', added: 6, removed: 6 });
    expect(filesSummary(files.slice(0, 1)).count).toBe('1 file');
  });
});
