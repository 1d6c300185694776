import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { findBrands } from './brands';
import { highlight } from './highlight';
import { columnAlign, parseMarkdown, type MdBlock } from './markdown';
import { Markdown } from './Markdown';
import { readPlan } from './plan';
import { revealStep } from './reveal';

const html = (text: string) => renderToStaticMarkup(<Markdown text={text} />).replace(/^<div class="tx-md">|<\/div>$/g, '');

describe('markdown to HTML', () => {
  it.each([
    ['a paragraph over two lines', 'one\ntwo', '<p>one\ntwo</p>'],
    ['headings by level', '# A\n## B\n### C\n###### D', '<h3>A</h3><h3>B</h3><h4>C</h4><h4>D</h4>'],
    ['a rule as a gap', 'a\n\n* * *\n\nb', '<p>a</p><div class="tx-gap" role="separator"></div><p>b</p>'],
    ['bold, emphasis and code', '**b** *e* _u_ `c*d`', '<p><strong>b</strong> <em>e</em> <em>u</em> <code class="tx-inline-code">c*d</code></p>'],
    ['underscores inside words', 'snake_case_name and 2*3*4', '<p>snake_case_name and 2<em>3</em>4</p>'],
    ['an emphasis mark before a space', 'a * b * c', '<p>a * b * c</p>'],
    ['escapes', '\\*not\\* \\# \\|', '<p>*not* # |</p>'],
    ['a numbered list keeps its start', '3. c\n4. d', '<ol start="3"><li><p>c</p></li><li><p>d</p></li></ol>'],
    ['a nested list', '- a\n  - b\n- c', '<ul><li><p>a</p><ul><li><p>b</p></li></ul></li><li><p>c</p></li></ul>'],
    ['a blank line inside an item', '- a\n\n  more\n- b', '<ul><li><p>a</p><p>more</p></li><li><p>b</p></li></ul>'],
    ['a blank line ends the list', '- a\n\nafter', '<ul><li><p>a</p></li></ul><p>after</p>'],
    ['a quote', '> quoted\n> more', '<blockquote><p>quoted\nmore</p></blockquote>'],
    ['javascript and file links stay text', '[run](javascript:alert(1)) [f](file:///etc/passwd) [d](data:text/html,x)', '<p><span class="tx-link-text">run</span> <span class="tx-link-text">f</span> <span class="tx-link-text">d</span></p>'],
    ['a web link', '[docs](https://example.com/a)', '<p><a class="tx-link" href="https://example.com/a" target="_blank" rel="noreferrer noopener">docs</a></p>'],
    ['a mail link', '[write](mailto:a@b.c)', '<p><a class="tx-link" href="mailto:a@b.c" target="_blank" rel="noreferrer noopener">write</a></p>'],
    ['a bare link without its scheme and trailing stop', 'see https://example.com/x.', '<p>see <a class="tx-link" href="https://example.com/x" target="_blank" rel="noreferrer noopener">example.com/x</a>.</p>'],
    ['a node link in prose', 'look at node:hero-1 now', '<p>look at <button type="button" class="tx-node-chip" data-node="hero-1" title="Select hero-1 on the canvas" disabled="">hero-1</button> now</p>'],
    ['node after a letter stays text', 'xnode:hero', '<p>xnode:hero</p>'],
    ['a labelled node link to an element', '[the card](node:card#title)', '<p><button type="button" class="tx-node-chip" data-node="card" data-element="title" title="Select the card on the canvas" disabled="">the card</button></p>'],
    ['the questions fence is hidden', 'Pick one.\n```tovrin-questions\n[{"id":"a"}]\n```', '<p>Pick one.</p>'],
    ['the report fence is hidden', 'Done.\n```tovrin-report\n{}\n```\nBye.', '<p>Done.</p><p>Bye.</p>'],
    ['a closed json fence with the questions key is hidden', '```json\n{"tovrin-questions" : []}\n```', ''],
    ['an open json fence with the questions key shows', '```json\n{"tovrin-questions": [', '<div class="tx-code" data-language="json"><div class="tx-code-head"><span class="tx-code-lang">json</span><button type="button" class="tx-code-copy" aria-label="Copy code" title="Copy code">Copy</button></div><pre class="tx-code-body"><code>{<span class="tx-hl-attr">&quot;tovrin-questions&quot;</span>: [</code></pre></div>'],
    ['dashes are rewritten', 'It works — mostly.', '<p>It works: mostly.</p>'],
  ])('%s', (_label, input, output) => expect(html(input)).toBe(output));

  it('shows an unclosed fence as code to the end of the text', () => {
    const blocks = parseMarkdown('Here:\n```ts\nconst a = 1;\nmore');
    expect(blocks.at(-1)).toEqual({ type: 'code', language: 'ts', text: 'const a = 1;\nmore', open: true });
  });

  it('reads a table with alignment, escaped pipes and numeric columns', () => {
    const [t] = parseMarkdown('| Item | Cost | Note |\n|:--|--|:--:|\n| a \\| b | $4.50 | x |\n| c | -3% | y |\n| d | 1,200 | z |') as [Extract<MdBlock, { type: 'table' }>];
    expect(t.headText).toEqual(['Item', 'Cost', 'Note']);
    expect(t.rowText[0]).toEqual(['a | b', '$4.50', 'x']);
    expect([0, 1, 2].map((c) => columnAlign(t, c))).toEqual(['l', 'r', 'c']);
    const [words] = parseMarkdown('a | b\n--|--\n1 | $2\nx | many') as [Extract<MdBlock, { type: 'table' }>];
    expect([0, 1].map((c) => columnAlign(words, c))).toEqual(['l', 'l']);
    expect(html('a | b\n--|--\n1 | 2')).toContain('<td style="text-align:right" data-label="b">2</td>');
  });

  it('folds code of more than 22 lines to 18', () => {
    const code = (n: number) => '```\n' + Array.from({ length: n }, (_, i) => `line ${i + 1}`).join('\n') + '\n```';
    expect(html(code(22))).not.toContain('Show all');
    const folded = html(code(23));
    expect(folded).toContain('Show all 23 lines');
    expect(folded).toContain('line 18');
    expect(folded).not.toContain('line 19');
  });

  it('shows an open mermaid fence as code and a closed one as a diagram', () => {
    expect(html('```mermaid\ngraph LR\nA-->B')).toContain('data-language="mermaid"');
    expect(html('```mermaid\ngraph LR\nA-->B\n```')).toContain('<div class="tx-diagram-wait">2 line diagram</div>');
  });

  it('shows a closed plan fence as a plan and an open one as code', () => {
    const plan = '```tovrin-plan\n1. Sketch the layout (designer)\n2. Build it after 1\n```';
    expect(html(plan)).toContain('data-testid="plan-block"');
    expect(html(plan.slice(0, -4))).toContain('data-language="tovrin-plan"');
  });
});

describe('brands', () => {
  it.each([
    ['Claude Code wrote it', ['Claude Code']],
    ['Ask Claude, then OpenAI and v0.', ['Claude', 'OpenAI', 'v0']],
    ['claude in lower case, Claude.ai, @Figma, my-Linear, Notion/x', []],
    ['Figma. Next', ['Figma']],
  ])('%s', (text, names) => expect(findBrands(text).map((b) => b.name)).toEqual(names));
});

describe('highlighter', () => {
  const classes = (text: string, lang: string) => highlight(text, lang).map((t) => [t.class, t.text]);
  it.each([
    ['const x = f(1); // hi', 'ts', [['kw', 'const'], ['', ' x = '], ['fn', 'f'], ['', '('], ['num', '1'], ['', '); '], ['com', '// hi']]],
    ['def go(): return "a"', 'python', [['kw', 'def'], ['', ' '], ['fn', 'go'], ['', '(): '], ['kw', 'return'], ['', ' '], ['str', '"a"']]],
    ['echo "hi" # note', 'bash', [['kw', 'echo'], ['', ' '], ['str', '"hi"'], ['', ' '], ['com', '# note']]],
    ['a { color: #fff; margin: 2px }', 'css', [['', 'a { '], ['attr', 'color'], ['', ': '], ['num', '#fff'], ['', '; '], ['attr', 'margin'], ['', ': '], ['num', '2px'], ['', ' }']]],
    ['{"a": 1, "b": true}', 'json', [['', '{'], ['attr', '"a"'], ['', ': '], ['num', '1'], ['', ', '], ['attr', '"b"'], ['', ': '], ['kw', 'true'], ['', '}']]],
    ['<a href="x"><!-- c --></a>', 'html', [['', '<'], ['tag', 'a'], ['', ' '], ['attr', 'href'], ['', '='], ['str', '"x"'], ['', '>'], ['com', '<!-- c -->'], ['', '</'], ['tag', 'a'], ['', '>']]],
    ['@@ -1 +1 @@\n-a\n+b\n c', 'diff', [['com', '@@ -1 +1 @@\n'], ['del', '-a\n'], ['add', '+b\n'], ['', ' c']]],
    ['whatever 1', 'brainfuck', [['', 'whatever 1']]],
  ])('%s (%s)', (text, lang, tokens) => expect(classes(text, lang)).toEqual(tokens));
});

describe('reveal', () => {
  it('moves on at least 90 characters a second and stops at whitespace', () => {
    const text = 'word '.repeat(20);
    expect(revealStep(text, 0, 16)).toBe(4);
    expect(revealStep(text, 0, 1000)).toBe(14); // frames count at most 64 ms
    expect(revealStep('x'.repeat(600) + ' y', 0, 16)).toBe(600);
    expect(revealStep('done', 4, 16)).toBe(4);
  });
});

describe('plans', () => {
  it('reads JSON steps and numbered lines', () => {
    expect(readPlan('{"title":"Ship","steps":[{"title":"Build","agent":"a1 and builder","needs":"2"},"**Review**"]}')).toEqual({
      title: 'Ship',
      steps: [
        { id: '1', title: 'Build', agents: ['a1'], roles: ['builder'], needs: ['2'] },
        { id: '2', title: 'Review', agents: [], roles: [], needs: [] },
      ],
    });
    const lines = readPlan('Plan: The page\n1. Sketch — designer\n1. Build it after 1');
    expect(lines?.title).toBe('The page');
    expect(lines?.steps.map((s) => [s.id, s.title, s.roles, s.needs])).toEqual([
      ['1', 'Sketch', ['designer'], []],
      ['2', 'Build it', [], ['1']],
    ]);
    expect(readPlan('just words')).toBeNull();
  });
});
