import { describe, expect, it } from 'vitest';
import { acceptGoto, acceptPageMessage, acceptPresent, editorDocument, editorToken, withBase, withPlay, withPresent } from './inject';

describe('injection', () => {
  it.each([
    ['after the opening head tag', '<html><HEAD lang=x><title>t</title></head></html>', '<html><HEAD lang=x><base href="https://h/n/a&quot;b/"><title>t</title></head></html>'],
    ['at the start without a head', '<p>x</p>', '<base href="https://h/n/a&quot;b/"><p>x</p>'],
    ['not when the page has a base', '<head><base href="/"></head>', '<head><base href="/"></head>'],
    ['not a header element', '<header>h</header>', '<base href="https://h/n/a&quot;b/"><header>h</header>'],
  ])('puts the base %s', (_, html, want) => {
    expect(withBase(html, 'https://h/n/a"b/')).toBe(want);
  });

  it('adds the page script before the last closing body tag, with the token', () => {
    const doc = editorDocument('<body><p>a</p></BODY ><!-- </body> --></body >x', 'tz-1-2');
    const at = doc.indexOf('<script data-tz-editor>');
    expect(doc.slice(0, at)).toBe('<body><p>a</p></BODY ><!-- </body> -->');
    expect(doc.endsWith('("tz-1-2");</script></body >x')).toBe(true);
    expect(doc.slice(at + 1).indexOf('</script')).toBe(doc.length - at - 1 - '</script></body >x'.length);
    expect(editorDocument('<p>a</p>', 't').startsWith('<p>a</p><script data-tz-editor>')).toBe(true);
  });

  it('adds play and present scripts only when needed', () => {
    expect(withPlay('<p>x</p>')).toBe('<p>x</p>');
    expect(withPlay('<a data-link-to="n2">x</a></body></body>')).toMatch(/^<a data-link-to="n2">x<\/a><script data-tz-play>.*<\/script><\/body><\/body>$/s);
    const presented = withPresent('<a data-link-to="n2">x</a></body>');
    expect(presented.indexOf('data-tz-play')).toBeLessThan(presented.indexOf('data-tz-present'));
    expect(withPresent('<p data-tz-present>x</p>')).toBe('<p data-tz-present>x</p>');
  });

  it('makes a new token for every editor', () => {
    const a = editorToken(36);
    const b = editorToken(36);
    expect(a).toMatch(/^tz-10-\d+$/);
    expect(a).not.toBe(b);
  });
});

describe('messages from frames', () => {
  const frame = {} as Window;
  const ok = (data: unknown, source: unknown = frame) => acceptPageMessage({ data, source: source as Window }, 'tz-a', frame);

  it.each([
    ['a ready message', { tz: 'tz-a', t: 'ready' }, true],
    ['another frame', { tz: 'tz-a', t: 'ready' }, false, {}],
    ['a foreign token', { tz: 'tz-b', t: 'ready' }, false],
    ['an unknown type', { tz: 'tz-a', t: 'eval' }, false],
    ['a selection', { tz: 'tz-a', t: 'commit-select', ids: ['a', 'b'] }, true],
    ['ids that are not text', { tz: 'tz-a', t: 'select', ids: [1] }, false],
    ['an overlong id', { tz: 'tz-a', t: 'select', ids: ['x'.repeat(201)] }, false],
    ['a hover off the page', { tz: 'tz-a', t: 'hover', id: null, rect: null, alt: false, pointer: true }, true],
    ['a move without a phase', { tz: 'tz-a', t: 'move', dx: 1, dy: 1 }, false],
    ['a refusal of another kind', { tz: 'tz-a', t: 'move-refused', why: 'other' }, false],
    ['a picture of another type', { tz: 'tz-a', t: 'paste-picture', b64: 'AA==', type: 'text/html' }, false],
    ['a picture', { tz: 'tz-a', t: 'paste-picture', b64: 'AA==', type: 'image/png' }, true],
  ])('%s', (_, data, want, source?: unknown) => {
    expect(ok(data, source) !== null).toBe(want);
  });

  it.each([
    [{ tz: 'goto', to: 'n2' }, 'n2'],
    [{ tz: 'goto', to: 'x'.repeat(120) }, 'x'.repeat(120)],
    [{ tz: 'goto', to: 'x'.repeat(121) }, null],
    [{ tz: 'goto', to: '' }, null],
    [{ tz: 'goto', to: 5 }, null],
  ])('goto %j', (data, want) => {
    expect(acceptGoto(data)).toBe(want);
  });

  it.each([
    [{ tz: 'present-move' }, { kind: 'move' }],
    [{ tz: 'present-key', key: 'ArrowLeft', shift: 'yes' }, { kind: 'key', key: 'ArrowLeft', shift: false }],
    [{ tz: 'present-key', key: 'x'.repeat(21), shift: true }, null],
    [{ tz: 'other' }, null],
  ])('present %j', (data, want) => {
    expect(acceptPresent(data)).toEqual(want);
  });
});
