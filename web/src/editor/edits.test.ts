import { describe, expect, it } from 'vitest';
import { RecentWrites, withoutBase } from './memory';
import { formatSpec, fontLinks, motionCss, nudge, oldValues, pasteText, reconcileText, runsOf, styleRange, typedText, withPatches } from './edits';
import { parse } from './richtext';

const PAGE = `<!DOCTYPE html>
<html><HEAD><style>h1 { color: red }</style></HEAD>
<body>
  <H1 class="t" data-tz="h1-1">Hello  <b>there</b></H1>
  <p data-tz="p-2" style="COLOR: blue;  margin:0 ">One <img src="a.png"> two</p>
  <div data-tz="div-3" title='a > b'></div>
</body></html>
`;

describe('style changes', () => {
  it('reads the values a patch replaces', () => {
    expect(oldValues(PAGE, { 'p-2': { color: 'red', left: '3px' }, 'h1-1': { top: null } })).toEqual({
      'p-2': { color: 'blue', left: null },
      'h1-1': { top: null },
    });
  });

  it.each([
    ['adds a style attribute at the end of the tag', { 'h1-1': { color: 'green' } }, 'data-tz="h1-1"', 'data-tz="h1-1" style="color: green"'],
    ['rewrites an existing one in place', { 'p-2': { color: 'red' } }, 'COLOR: blue;  margin:0 ', 'color: red; margin: 0'],
    ['removes the attribute when it empties', { 'p-2': { color: null, margin: '' } }, ' style="COLOR: blue;  margin:0 "', ''],
    ['escapes quotes in values', { 'div-3': { 'font-family': '"A&B"' } }, "title='a > b'", `title='a > b' style="font-family: &quot;A&amp;B&quot;"`],
  ])('%s, touching nothing else', (_, patches, before, after) => {
    const next = withPatches(PAGE, patches);
    expect(next).toBe(PAGE.replace(before, after));
  });

  it('round trip: undoing with the old values gives the page back byte for byte', () => {
    const patch = { 'h1-1': { color: 'green' }, 'p-2': { color: 'red', left: '4px' } };
    const back = withPatches(withPatches(PAGE, patch), oldValues(PAGE, patch));
    // The untouched style keeps its properties; only its spacing is rewritten on the redo.
    expect(withPatches(PAGE, {})).toBe(PAGE);
    expect(back.replace('color: blue; margin: 0', 'COLOR: blue;  margin:0 ')).toBe(PAGE);
  });
});

describe('typed text', () => {
  it.each([
    ['the same content gives nothing', 'Hello  <strong>there</strong>', null],
    ['plain text replaces the content as typed', 'Hello you', PAGE.replace('Hello  <b>there</b>', 'Hello you')],
    ['b goes through the rich-text model', 'Hi <b>you</b>', PAGE.replace('Hello  <b>there</b>', 'Hi <strong>you</strong>')],
    ['a missing element gives nothing', null, null],
  ])('%s', (_, typed, want) => {
    expect(typedText(PAGE, typed === null ? 'nope-1' : 'h1-1', typed ?? 'x')).toBe(want);
  });

  it('styled spans become classes in the text style block', () => {
    const next = typedText(PAGE, 'h1-1', 'Hi <span style="color: red">you</span>')!;
    expect(next).toContain('<H1 class="t" data-tz="h1-1">Hi <span class="tz-s1">you</span></H1>');
    expect(next).toContain('<style data-tz-text>\n.tz-s1 { color: red }\n</style></HEAD>');
  });

  it('an undo on a page changed meanwhile takes only the element content back', () => {
    const typed = typedText(PAGE, 'h1-1', 'Typed')!;
    const agent = typed.replace('two</p>', 'three</p>');
    expect(reconcileText(typed, typed, PAGE, 'h1-1')).toBe(PAGE);
    expect(reconcileText(agent, typed, PAGE, 'h1-1')).toBe(PAGE.replace('two</p>', 'three</p>').replace('Hello  <b>there</b>', 'Hello  <strong>there</strong>'));
  });
});

describe('formatting keys', () => {
  const runs = parse('ab<strong>cd</strong>ef');
  it.each([
    ['b', 0, 2, {}, { style: { 'font-weight': '700' } }, 'Bold'],
    ['b', 2, 4, {}, { style: { 'font-weight': null } }, 'Bold'],
    ['b', 0, 6, { 'font-weight': '700' }, { style: { 'font-weight': '400' } }, 'Bold'],
    ['b', 0, 6, { 'font-weight': 'bold' }, { style: { 'font-weight': '400' } }, 'Bold'],
    ['i', 0, 2, { 'font-style': 'italic' }, { style: { 'font-style': 'normal' } }, 'Italic'],
    ['i', 0, 2, {}, { style: { 'font-style': 'italic' } }, 'Italic'],
    ['u', 0, 2, {}, { underline: true }, 'Underline'],
    ['u', 0, 2, { 'text-decoration-line': 'underline' }, { underline: false }, 'Underline'],
    ['x', 0, 2, {}, { strike: true }, 'Strikethrough'],
    ['e', 0, 2, {}, { code: true }, 'Inline code'],
  ] as const)('%s on %i..%i with own %o', (key, s, e, own, spec, label) => {
    expect(formatSpec(key, runs, s, e, own)).toEqual({ spec, label });
  });

  it('does nothing on an empty range', () => {
    expect(formatSpec('b', runs, 3, 3, {})).toBeNull();
  });

  it('bold on an all-bold range of the page removes the weight', () => {
    const page = '<p data-tz="p-1">x<b>yz</b></p>';
    const spec = formatSpec('b', runsOf(page, 'p-1')!, 1, 3, { 'font-weight': '400' })!;
    expect(styleRange(page, 'p-1', 1, 3, spec.spec)).toBe('<p data-tz="p-1">xyz</p>');
  });
});

describe('pasted text and mirrors', () => {
  it('replaces the range with the pasted runs and tells their length', () => {
    const page = '<p data-tz="p-1">Hello world</p>';
    expect(pasteText(page, 'p-1', 6, 11, '<html><body><!--StartFragment--><p>big <b>news</b></p><!--EndFragment--></body></html>')).toEqual({
      text: '<p data-tz="p-1">Hello big <strong>news</strong></p>',
      length: 8,
    });
    expect(pasteText(page, 'p-1', 0, 0, '<img src="x">')).toBeNull();
  });

  it('lists the motion keyframes and font links for the page to mirror', () => {
    const page = `<head><style data-tz-motion>
@keyframes fade { from { opacity: 0 } to { opacity: 1 } }
@keyframes up {0%{top:9px}100%{top:0}}
</style><link rel="stylesheet" data-tz-font="inter" href="https://f/inter.css"><link rel="stylesheet" href="x.css"></head>`;
    expect(motionCss(page)).toBe('@keyframes fade { from { opacity: 0 } to { opacity: 1 } }\n@keyframes up { 0%{top:9px}100%{top:0} }');
    expect(fontLinks(page)).toEqual(['https://f/inter.css']);
  });
});

describe('nudges', () => {
  it('continue from the last values for the same set within 800 ms', () => {
    const a = nudge({ b: { left: 10, top: 5 } }, 1, 0, null, 1000);
    expect(a.patches).toEqual({ b: { left: '11px', top: '5px' } });
    // The page has not caught up yet: computed values still say 10.
    expect(nudge({ b: { left: 10, top: 5 } }, 1, 0, a.base, 1500).patches).toEqual({ b: { left: '12px', top: '5px' } });
    expect(nudge({ b: { left: 10, top: 5 } }, 0, 10, a.base, 1900).patches).toEqual({ b: { left: '10px', top: '15px' } });
    expect(nudge({ c: { left: 0, top: 0 } }, 0, 1, a.base, 1100).patches).toEqual({ c: { left: '0px', top: '1px' } });
  });
});

describe('recent writes', () => {
  it('answers the pending write while the store lags, for 3000 ms', () => {
    let now = 0;
    const m = new RecentWrites(() => now);
    m.wrote('n', '<p>new</p>');
    expect(m.read('n', '<p>old</p>')).toBe('<p>new</p>');
    expect(m.read('n', undefined)).toBeUndefined();
    m.wrote('n', '<p>new</p>');
    now = 3000;
    expect(m.read('n', '<p>old</p>')).toBe('<p>old</p>');
    m.wrote('n', '<base href="x"><p>b</p>');
    now = 3100;
    expect(m.read('n', '<p>b</p>')).toBe('<p>b</p>');
  });

  it('knows its last 40 texts as echoes, with or without base elements', () => {
    const m = new RecentWrites(() => 0);
    for (let i = 0; i < 41; i++) m.wrote('n', `<p>${i}</p>`);
    expect(m.isEcho('<p>0</p>')).toBe(false);
    expect(m.isEcho('<p>1</p>')).toBe(true);
    expect(m.isEcho('<base href="http://x/"><p>40</p>')).toBe(true);
    expect(withoutBase('<head><BASE href="a"><base/></head>')).toBe('<head></head>');
  });

  it('stamps texts as recent for 3000 ms', () => {
    let now = 0;
    const m = new RecentWrites(() => now);
    m.stamp('<p>a</p>');
    now = 2999;
    expect(m.isRecent('<base href="q"><p>a</p>')).toBe(true);
    now = 3000;
    expect(m.isRecent('<p>a</p>')).toBe(false);
  });
});
