import { describe, expect, it } from 'vitest';
import { hasOtherContent, isImageRef, lineMentions, mentionName, parseReply, parseReplyInline, seconds, snapshotNode, statusOf, words } from './markdown';

describe('reply blocks', () => {
  it.each([
    ['a fenced mermaid diagram', '```mermaid\ngraph TD\nA-->B\n```', [{ type: 'diagram', source: 'graph TD\nA-->B' }]],
    ['mermaid in any case', '```Mermaid\nx\n```', [{ type: 'diagram', source: 'x' }]],
    ['a mermaid fence left open shows as code', '```mermaid\ngraph TD', [{ type: 'code', lang: 'mermaid', code: 'graph TD' }]],
    ['a code fence with its language lower-cased', '```TS title\nlet a = 1\n```', [{ type: 'code', lang: 'ts', code: 'let a = 1' }]],
    [
      'a questions fence shows as code',
      'Pick one\n```tovrin-questions\n[]\n```',
      [
        { type: 'para', text: 'Pick one', rest: 'Pick one' },
        { type: 'code', lang: 'tovrin-questions', code: '[]' },
      ],
    ],
    ['rules', '---\n- - -', [{ type: 'rule' }, { type: 'rule' }]],
    ['headings up to three spaces in', '   ## Plan\n    # not', [{ type: 'heading', text: 'Plan' }, { type: 'para', text: '# not', rest: '# not' }]],
    ['quotes join', '> one\n> two\n\n> three', [{ type: 'quote', text: 'one two' }, { type: 'quote', text: 'three' }]],
    [
      'lists join across blank lines and split by kind',
      '- a\n  * b\n\n- c\n1. d\n2) e',
      [
        {
          type: 'list',
          ordered: false,
          items: [
            { depth: 0, text: 'a', rest: 'a' },
            { depth: 1, text: 'b', rest: 'b' },
            { depth: 0, text: 'c', rest: 'c' },
          ],
        },
        {
          type: 'list',
          ordered: true,
          items: [
            { depth: 0, text: 'd', rest: 'd' },
            { depth: 0, text: 'e', rest: 'e' },
          ],
        },
      ],
    ],
    ['blank lines are skipped and paragraphs trimmed', '\n  hello  \n\n', [{ type: 'para', text: 'hello', rest: 'hello' }]],
    [
      'a status word on a list item',
      '• Failed: the build',
      [{ type: 'list', ordered: false, items: [{ depth: 0, text: 'Failed: the build', status: { word: 'Failed', kind: 'fail' }, rest: 'the build' }] }],
    ],
  ])('%s', (_name, text, want) => {
    expect(parseReply(text)).toEqual(want);
  });
});

describe('status words', () => {
  it.each([
    ['Done: shipped', 'Done', 'ok', 'shipped'],
    ['**Done:** shipped', 'Done', 'ok', 'shipped'],
    ['**Done**: shipped', 'Done', 'ok', 'shipped'],
    ['Passed:ok', 'Passed', 'ok', 'ok'],
    ['Error: no', 'Error', 'fail', 'no'],
    ['Waiting: you', 'Waiting', 'warn', 'you'],
    ['Next: the footer', 'Next', 'note', 'the footer'],
  ])('%s', (text, word, kind, rest) => {
    expect(statusOf(text)).toEqual({ status: { word, kind }, rest });
  });
  it.each(['Done shipped', 'done: lower case', 'Finished: no', '**Done** shipped'])('%s has none', (text) => {
    expect(statusOf(text).status).toBeUndefined();
  });
});

describe('inline', () => {
  it.each([
    ['plain', 'just words', [{ t: 'text', text: 'just words' }]],
    ['image syntax', '![hero](shots/a.png)', [{ t: 'mention', ref: 'shots/a.png', name: 'a.png', alt: 'hero' }]],
    ['link', 'see [docs](https://x.dev/a)', [{ t: 'text', text: 'see ' }, { t: 'link', text: 'docs', href: 'https://x.dev/a' }]],
    ['bold read again', '**a `b`**', [{ t: 'bold', parts: [{ t: 'text', text: 'a ' }, { t: 'code', text: 'b' }] }]],
    ['code that is a picture', '`out/shot.PNG`', [{ t: 'mention', ref: 'out/shot.PNG', name: 'shot.PNG' }]],
    ['code', 'run `npm test`', [{ t: 'text', text: 'run ' }, { t: 'code', text: 'npm test' }]],
    ['muted underscores', 'a _quiet_ word', [{ t: 'text', text: 'a ' }, { t: 'muted', text: 'quiet' }, { t: 'text', text: ' word' }]],
    ['muted asterisk', 'a *quiet* word', [{ t: 'text', text: 'a ' }, { t: 'muted', text: 'quiet' }, { t: 'text', text: ' word' }]],
    ['snake_case is not muted', 'snake_case_name', [{ t: 'text', text: 'snake_case_name' }]],
    ['a space inside is not muted', 'a _ b _ c', [{ t: 'text', text: 'a _ b _ c' }]],
    [
      'a bare picture path',
      'saved to .tovrin/nodes/hero/.snapshot.png now',
      [{ t: 'text', text: 'saved to ' }, { t: 'mention', ref: '.tovrin/nodes/hero/.snapshot.png', name: 'hero' }, { t: 'text', text: ' now' }],
    ],
    ['a bare URL picture with a query', 'https://x.dev/p%20q.jpg?w=2', [{ t: 'mention', ref: 'https://x.dev/p%20q.jpg?w=2', name: 'p q.jpg' }]],
    ['not after a colon', 'see x:a.png', [{ t: 'text', text: 'see x:a.png' }]],
    ['not a longer name', 'a.png.bak', [{ t: 'text', text: 'a.png.bak' }]],
  ])('%s', (_name, text, want) => {
    expect(parseReplyInline(text)).toEqual(want);
  });

  it('a line of one image shows no inline name; a picture named twice shows once', () => {
    const lone = parseReplyInline('![x](a.png)');
    expect(hasOtherContent(lone)).toBe(false);
    const twice = parseReplyInline('a.png and again a.png');
    expect(hasOtherContent(twice)).toBe(true);
    expect(lineMentions(twice).map((m) => m.ref)).toEqual(['a.png']);
  });

  it.each([
    ['shot.png', true],
    ['https://x.dev/a.webp', true],
    ['dir/a-b.GIF?x=1', true],
    ['a.svg', false],
    ['.png', false],
    ['a b.png', false],
  ])('image reference %s → %s', (text, want) => {
    expect(isImageRef(text)).toBe(want);
  });

  it.each([
    ['.tovrin/nodes/n-1/.snapshot.png', 'n-1', 'n-1'],
    ['https://h/x/y%C3%A9.png?z', 'yé.png', null],
    ['bad%E0.png', 'bad%E0.png', null],
  ])('mention name of %s', (ref, name, node) => {
    expect(mentionName(ref)).toBe(name);
    expect(snapshotNode(ref)).toBe(node);
  });
});

describe('small values', () => {
  it('words keep their spaces', () => {
    expect(words('a  bc d')).toEqual(['a  ', 'bc ', 'd']);
  });
  it.each([
    [0, '0s'],
    [1499, '1s'],
    [1500, '2s'],
    [-800, '0s'],
  ])('%d ms → %s', (ms, want) => {
    expect(seconds(ms)).toBe(want);
  });
});
