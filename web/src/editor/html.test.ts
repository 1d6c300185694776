import { describe, expect, it } from 'vitest';
import {
  attributes,
  balance,
  elementContent,
  elementText,
  giveIds,
  inlineStyle,
  parseStyle,
  patchStyles,
  replaceContent,
  setAttribute,
  setTagAttribute,
  tokenize,
} from './html';

/** Tokens written compactly: "p" opens, "/p" closes, "/p*" is an implied close, "br/" self-closes. */
const shape = (text: string) =>
  balance(text).map((t) => (t.close ? `/${t.name}${t.implied ? '*' : ''}` : `${t.name}${t.selfClosing ? '/' : ''}`));

describe('tokenize', () => {
  it.each([
    ['comments and doctype are skipped', '<!doctype html><!-- <div> --><p>x</p>', ['p', '/p']],
    ['an unterminated comment hides the rest', '<p><!-- <div>', ['p']],
    ['"<" without a name is text', 'a < b <3 <p>', ['p']],
    ['a quoted ">" stays inside the tag', '<a title="x>y">t</a>', ['a', '/a']],
    ['void and "/>" tags self-close', '<img src=x><rect/><br>', ['img/', 'rect/', 'br/']],
    ['script content is not tags', '<script>if (a<b) document.write("</div>")</script ><p>', ['script', '/script', 'p']],
    ['an unclosed raw-text element stops tokenizing', '<style>p{}<div>', ['style']],
    ['names are lower-cased', '<DIV></Div>', ['div', '/div']],
  ])('%s', (_, text, want) => {
    expect(tokenize(text).map((t) => (t.close ? `/${t.name}` : `${t.name}${t.selfClosing ? '/' : ''}`))).toEqual(want);
  });

  it('gives tag offsets, end exclusive', () => {
    const text = 'ab<p class="x">c</p>';
    expect(tokenize(text).map((t) => text.slice(t.start, t.end))).toEqual(['<p class="x">', '</p>']);
  });
});

describe('balance', () => {
  it.each([
    ['list items without closing tags', '<ul><li>a<li>b</ul>', ['ul', 'li', '/li*', 'li', '/li*', '/ul']],
    ['a paragraph is closed before a div', '<p>a<div>b</div></p>', ['p', '/p*', 'div', '/div', '/p']],
    ['a script holding "</div>" closes nothing', '<div><script>"</div>"</script></div>', ['div', 'script', '/script', '/div']],
    ['a closing tag closes what opened inside it', '<div><span><b>x</div>', ['div', 'span', 'b', '/b*', '/span*', '/div']],
    ['a stray closing tag passes through', '<p>a</span></p>', ['p', '/span', '/p']],
    ['a table cell stops the paragraph rule', '<p><table><td><div>x', ['p', '/p*', 'table', 'td', 'div', '/div*', '/td*', '/table*']],
    ['rows close rows, cells close cells', '<table><tr><td>a<td>b<tr><td>c</table>',
      ['table', 'tr', 'td', '/td*', 'td', '/td*', '/tr*', 'tr', 'td', '/td*', '/tr*', '/table']],
    ['dt and dd end each other', '<dl><dt>a<dd>b<dt>c</dl>', ['dl', 'dt', '/dt*', 'dd', '/dd*', 'dt', '/dt*', '/dl']],
    ['unclosed elements close at the end', '<section><div>', ['section', 'div', '/div*', '/section*']],
  ])('%s', (_, text, want) => {
    expect(shape(text)).toEqual(want);
  });

  it('puts implied closing tokens where the new tag starts', () => {
    const text = '<p>a<div>';
    const implied = balance(text).find((t) => t.implied && t.name === 'p')!;
    expect([implied.start, implied.end]).toEqual([4, 4]);
  });
});

describe('attributes', () => {
  it.each([
    ['<div class="a b" id=x hidden>', { class: 'a b', id: 'x', hidden: '' }],
    ["<a title='it&#39;s &quot;q&quot; &lt;&amp;&gt;'>", { title: `it's "q" <&>` }],
    ['<input VALUE = "1" value="2"/>', { value: '2' }],
    ['<img src=a.png alt="">', { src: 'a.png', alt: '' }],
  ])('%s', (tag, want) => {
    expect(attributes(tag)).toEqual(want);
  });
});

describe('setTagAttribute', () => {
  it.each([
    ['<div class="a">', 'data-tz', 'div-1', '<div class="a" data-tz="div-1">'],
    ['<div class="a"  >', 'data-tz', 'div-1', '<div class="a" data-tz="div-1">'],
    ['<img src=x />', 'alt', 'a"b<c&', '<img src=x alt="a&quot;b&lt;c&amp;"/>'],
    ['<p data-name=old class=k>', 'data-name', 'New', '<p data-name="New" class=k>'],
    ['<p class=k  hidden>', 'hidden', null, '<p class=k>'],
    ['<p class=k>', 'hidden', null, '<p class=k>'],
  ])('%s set %s', (tag, name, value, want) => {
    expect(setTagAttribute(tag, name, value)).toBe(want);
  });
});

const page = `<!doctype html><html><head><title>T</title></head><body>
<div data-tz="card-1" class="card"><h2 data-tz="h2-2">Title</h2><img data-tz="img-3" src="a.png">
<ul data-tz="ul-4"><li data-tz="li-5">one<li data-tz="li-6">two</ul></div>
<p data-tz="p-7">open
</body></html>`;

describe('element lookups', () => {
  it('finds outer HTML and content by id', () => {
    expect(elementText(page, 'h2-2')).toBe('<h2 data-tz="h2-2">Title</h2>');
    expect(elementText(page, 'img-3')).toBe('<img data-tz="img-3" src="a.png">');
    expect(elementText(page, 'li-5')).toBe('<li data-tz="li-5">one');
    expect(elementContent(page, 'ul-4')).toBe('<li data-tz="li-5">one<li data-tz="li-6">two');
    expect(elementContent(page, 'img-3')).toBeNull();
    expect(elementContent(page, 'nope')).toBeNull();
    expect(elementText(page, 'card')).toBeNull();
  });

  it('replaces content only when the closing tag is written', () => {
    expect(replaceContent(page, 'h2-2', 'New')).toContain('<h2 data-tz="h2-2">New</h2>');
    expect(replaceContent(page, 'li-5', 'x')).toBe(page);
    expect(replaceContent(page, 'img-3', 'x')).toBe(page);
  });

  it('sets and removes attributes on the first element of each id', () => {
    const t = '<b data-tz="a-1">x</b><i data-tz="a-1">y</i><u data-tz="u-2">z</u>';
    expect(setAttribute(t, ['a-1', 'u-2', 'a-1'], 'hidden', '')).toBe(
      '<b data-tz="a-1" hidden="">x</b><i data-tz="a-1">y</i><u data-tz="u-2" hidden="">z</u>',
    );
    expect(setAttribute('<b data-tz="a-1" hidden>x</b>', ['a-1'], 'hidden', null)).toBe('<b data-tz="a-1">x</b>');
  });
});

describe('inline style', () => {
  it('splits on semicolons outside quotes, parentheses and brackets', () => {
    expect(parseStyle(`Color: red; background: url("a;b.png"); --Gap: 4px;; font-family: 'x;y' ; grid-area: [a;b]`)).toEqual({
      color: 'red',
      background: 'url("a;b.png")',
      '--Gap': '4px',
      'font-family': "'x;y'",
      'grid-area': '[a;b]',
    });
  });

  it('patches properties in place and reports missing ids', () => {
    const t = '<div data-tz="d-1" style="left: 1px; top: 2px">x</div>';
    const r = patchStyles(t, { 'd-1': { top: '5px', left: null, width: '3px' }, 'd-9': { top: '1px' } });
    expect(r.text).toBe('<div data-tz="d-1" style="top: 5px; width: 3px">x</div>');
    expect(r.missing).toEqual(['d-9']);
    expect(inlineStyle(r.text, 'd-1')).toEqual({ top: '5px', width: '3px' });
    expect(patchStyles(t, { 'd-1': { top: '', left: null } }).text).toBe('<div data-tz="d-1">x</div>');
  });
});

describe('giveIds', () => {
  it.each([
    ['a paragraph with a bold word: only the paragraph', '<p>Hello <b>you</b></p>', '<p data-tz="p-1">Hello <b>you</b></p>', 1],
    ['a div holding only a span: both', '<div><span>x</span></div>', '<div data-tz="div-1"><span data-tz="span-2">x</span></div>', 2],
    ['inline inside inline inside running text: none', '<p>a <a href=#><b>b</b></a></p>', '<p data-tz="p-1">a <a href=#><b>b</b></a></p>', 1],
    ['comments are not running text', '<div><!-- note --><em>x</em></div>', '<div data-tz="div-1"><!-- note --><em data-tz="em-2">x</em></div>', 2],
    ['never-id tags and raw text are left alone', '<div><br><script>x</script><img src=a></div>', '<div data-tz="div-1"><br><script>x</script><img src=a data-tz="img-2"></div>', 2],
    ['numbers continue after the largest, skipping taken ids', '<i data-tz="x-7"></i><i data-tz="i-13"></i><i data-tz="y-12"></i><i></i>',
      '<i data-tz="x-7"></i><i data-tz="i-13"></i><i data-tz="y-12"></i><i data-tz="i-14"></i>', 1],
    ['nothing to add leaves the text', '<p data-tz="p-1">x</p>', '<p data-tz="p-1">x</p>', 0],
  ])('%s', (_, text, want, added) => {
    expect(giveIds(text)).toMatchObject({ text: want, added });
  });

  it('gives ids only inside the body', () => {
    const t = '<html><head><meta charset=utf-8><div>h</div></head><body><section></section></body><div></div></html>';
    expect(giveIds(t).text).toBe(
      '<html><head><meta charset=utf-8><div>h</div></head><body><section data-tz="section-1"></section></body><div></div></html>',
    );
  });

  it('starts after -7 and -12 at 13', () => {
    const t = '<div data-tz="card-7"></div><div data-tz="div-12"></div><p>x</p>';
    expect(giveIds(t).text).toContain('<p data-tz="p-13">');
  });
});
