import { describe, expect, it } from 'vitest';
import {
  LINE_BREAK,
  OBJECT,
  type TextRun,
  apply,
  blockContent,
  clipboardImport,
  decodeText,
  everyRun,
  normalise,
  parse,
  putBack,
  query,
  readClasses,
  replaceRange,
  sameContent,
  writeBack,
} from './richtext';

const round = (html: string, rules = {}) => writeBack(normalise(parse(html, rules)), rules).html;

describe('parse and write back', () => {
  it.each([
    ['b comes back as strong, i as em', 'a <b>bold</b> <i>it</i>', 'a <strong>bold</strong> <em>it</em>'],
    ['ins, del and strike become u and s', '<ins>x</ins><del>y</del><strike><u>z</u></strike>', '<u>x</u><s>y</s><u><s>z</s></u>'],
    ['kbd and samp become code', '<kbd>k</kbd><samp>s</samp>', '<code>ks</code>'],
    ['a transparent span adds its styles', '<span style="color: red; font-weight: bold">r</span>', '<strong><span class="tz-s1">r</span></strong>'],
    ['a span with another attribute stays around its text', '<span data-x="1" data-tz="span-3">t</span>', '<span data-x="1">t</span>'],
    ['a font gives colour and family', '<font color="#f00" face="Inter">f</font>', '<span class="tz-s1">f</span>'],
    ['br is a line break', 'a<br>b<br/>', 'a<br>b<br>'],
    ['an image stays as it is, without ids', 'x<img data-tz="img-2" src="a.png">y', 'x<img src="a.png">y'],
    ['scripts and styles go with their content', 'a<script>x()</script><style>p{}</style>b', 'ab'],
    ['text is escaped, nbsp kept', 'a &lt; b&nbsp;&amp; c', 'a &lt; b&nbsp;&amp; c'],
    ['links keep their address', '<a href="/x?a=1&amp;b=&quot;2&quot;">go</a>', '<a href="/x?a=1&amp;b=&quot;2&quot;">go</a>'],
    ['decorations are stored in reverse order', '<span style="text-decoration: line-through underline overline">d</span>', '<span class="tz-s1">d</span>'],
  ])('%s', (_, html, want) => {
    expect(round(html)).toBe(want);
  });

  it('reads text style classes and inline objects', () => {
    const rules = { 'tz-s4': { color: 'blue' } };
    expect(parse('<span class="tz-s4">b</span><svg data-tz="svg-1"><path d="M0"/></svg><video src=v></video>', rules)).toEqual([
      { text: 'b', style: { color: 'blue' } },
      { text: OBJECT, style: {}, inline: '<svg><path d="M0"/></svg>' },
      { text: OBJECT, style: {}, inline: '<video src=v></video>' },
    ]);
    expect(parse('<span class="tz-s4 hero">b</span>', rules)).toEqual([{ text: 'b', style: {}, keep: ['<span class="tz-s4 hero">'] }]);
  });

  it.each([
    ['&#x1F600;', '\u{1F600}'],
    ['&#65;&mdash;&Prime;', 'A\u2014\u2033'],
    ['&unknown; &#xD800; &#0;', '&unknown; &#xD800; &#0;'],
  ])('decodes %s', (text, want) => {
    expect(decodeText(text)).toBe(want);
  });
});

describe('ranges', () => {
  const runs = parse('Hello <a href="https://x.io">big world</a>!');

  it('bold on the first half of a link keeps one link around the whole', () => {
    const r = apply(runs, 6, 9, { style: { 'font-weight': '700' } });
    expect(writeBack(r).html).toBe('Hello <a href="https://x.io"><strong>big</strong> world</a>!');
  });

  it('two ranges with the same colour share one class', () => {
    let r = apply(runs, 0, 5, { style: { color: '#f00' } });
    r = apply(r, 10, 15, { style: { color: '#f00' } });
    const out = writeBack(r);
    expect(out.html).toBe('<span class="tz-s1">Hello</span> <a href="https://x.io">big <span class="tz-s1">world</span></a>!');
    expect(out.rules).toEqual({ 'tz-s1': { color: '#f00' } });
  });

  it('adds and removes decorations, links and code', () => {
    let r = apply(runs, 0, 5, { underline: true, strike: true });
    expect(r[0]).toMatchObject({ text: 'Hello', style: { 'text-decoration-line': 'underline line-through' } });
    r = apply(r, 0, 5, { underline: false, strike: false, link: 'https://y', code: true });
    expect(r[0]).toEqual({ text: 'Hello', style: {}, link: 'https://y', code: true });
    r = apply(r, 0, 100, { link: null, code: false });
    expect(writeBack(r).html).toBe('Hello big world!');
  });

  it('never splits an inline object and clamps the range', () => {
    const withImg = parse(`a<img src=x>b`);
    const r = apply(withImg, 1, 2, { style: { color: 'red' } });
    expect(r.map((x) => x.text)).toEqual(['a', OBJECT, 'b']);
    expect(r[1]).toMatchObject({ style: { color: 'red' }, inline: '<img src=x>' });
    expect(apply(withImg, -5, 99, { code: true }).every((x) => x.code)).toBe(true);
  });

  it('queries common values or "mixed", looking before the caret for an empty range', () => {
    const r = apply(runs, 0, 5, { style: { color: 'red' } });
    expect(query(r, 0, 5, ['color'])).toEqual({ style: { color: 'red' }, link: null, code: false });
    expect(query(r, 3, 8, ['color']).style.color).toBe('mixed');
    expect(query(r, 7, 8, ['color']).link).toBe('https://x.io');
    expect(query(r, 5, 5, ['color']).style.color).toBe('red');
    expect(query(r, 0, 0, ['color']).style.color).toBe('red');
    expect(query([], 0, 0, ['color'])).toEqual({ style: { color: null }, link: null, code: false });
  });

  it('tests every run, line breaks aside', () => {
    const r: TextRun[] = [{ text: 'ab', style: { 'font-weight': '700' } }, { text: LINE_BREAK, style: {} }, { text: 'c', style: { 'font-weight': '700' } }];
    const bold = (x: TextRun) => x.style['font-weight'] === '700';
    expect(everyRun(r, 0, 4, bold)).toBe(true);
    expect(everyRun(r, 2, 3, bold)).toBe(false);
    expect(everyRun([{ text: 'x', style: {} }], 0, 1, bold)).toBe(false);
  });

  it('replaces a range with other runs', () => {
    const r = replaceRange(runs, 6, 15, [{ text: 'there', style: { 'font-style': 'italic' } }]);
    expect(writeBack(r).html).toBe('Hello <em>there</em>!');
  });
});

describe('the page', () => {
  const doc = '<html><head><title>t</title><style data-tz-text>\n.tz-s1 { color: red }\n.tz-s2 { color: blue }\n</style>\n</head><body>' +
    '<p data-tz="p-1"><span class="tz-s1">a</span></p><p data-tz="p-2"><span class="tz-s2">b</span></p></body></html>';

  it('reads the rules of the block', () => {
    expect(readClasses(doc)).toEqual({ 'tz-s1': { color: 'red' }, 'tz-s2': { color: 'blue' } });
    expect(blockContent(doc)).toBe('.tz-s1 { color: red }\n.tz-s2 { color: blue }');
  });

  it('drops rules no longer used and reuses rules with the same properties', () => {
    const runs = apply(parse('<span class="tz-s2">b</span>', readClasses(doc)), 0, 1, { style: { color: 'red' } });
    const out = putBack(doc, 'p-2', runs);
    expect(out).toContain('<p data-tz="p-2"><span class="tz-s1">b</span></p>');
    expect(blockContent(out)).toBe('.tz-s1 { color: red }');
  });

  it('removes an emptied block with its newline and adds a missing one before </head>', () => {
    let out = putBack(doc, 'p-1', parse('a'));
    out = putBack(out, 'p-2', parse('b'));
    expect(out).toBe('<html><head><title>t</title></head><body><p data-tz="p-1">a</p><p data-tz="p-2">b</p></body></html>');
    const again = putBack(out, 'p-1', [{ text: 'a', style: { 'font-size': '20px', color: 'red' } }]);
    expect(again).toContain('<title>t</title><style data-tz-text>\n.tz-s1 { font-size: 20px; color: red }\n</style></head>');
    expect(putBack('<p data-tz="p">x</p>', 'p', [{ text: 'x', style: { color: 'red' } }])).toBe(
      '<style data-tz-text>\n.tz-s1 { color: red }\n</style><p data-tz="p"><span class="tz-s1">x</span></p>',
    );
  });

  it('compares contents by what they write back', () => {
    expect(sameContent('<b>x</b>', '<strong>x</strong>')).toBe(true);
    expect(sameContent('<b>x</b>y', '<strong>xy</strong>')).toBe(false);
  });
});

describe('clipboard import', () => {
  it('turns paragraphs into line breaks and keeps only text styles', () => {
    const clip = '<html><body><!--StartFragment--><h1 style="font-weight: 400">Title</h1>' +
      '<p><span style="font-weight: 700; background-color: transparent; color: #333; margin: 4px">Bold</span>\n  text<img src=x></p>' +
      '<ul><li>one</li><li><a href="https://a">two</a></li></ul><!--EndFragment--></body></html>';
    expect(clipboardImport(clip)).toEqual([
      { text: `Title${LINE_BREAK}`, style: {} },
      { text: 'Bold', style: { 'font-weight': '700', color: '#333' } },
      { text: ` text${LINE_BREAK}one${LINE_BREAK}`, style: {} },
      { text: 'two', style: {}, link: 'https://a' },
    ]);
  });

  it('takes the body without fragment markers and drops scripts', () => {
    expect(clipboardImport('<head><title>x</title></head><body><script>a()</script>plain</body>')).toEqual([{ text: 'plain', style: {} }]);
  });
});

describe('links pasted from other programs', () => {
  it.each([
    ['https://example.com/a', true],
    ['http://x.test', true],
    ['mailto:a@b.c', true],
    ['/relative/page.html', true],
    ['#top', true],
    ['javascript:alert(1)', false],
    [' JaVa\tScript:alert(1)', false],
    ['data:text/html,<b>x</b>', false],
    ['file:///etc/passwd', false],
  ])('%j may stay: %s', (href, ok) => {
    const runs = clipboardImport(`<a href="${href}">go</a>`);
    expect(runs[0]!.link !== undefined).toBe(ok);
  });
});
