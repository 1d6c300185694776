import { describe, expect, it } from 'vitest';
import { elementText, inlineStyle } from './html';
import {
  type Described,
  SAY,
  assetNames,
  autoLayout,
  canMoveInStack,
  copyElements,
  duplicate,
  elementCode,
  elementDocument,
  freshId,
  group,
  measure,
  moveElement,
  paste,
  refused,
  removeElements,
  renameAssets,
  stackingOrder,
  ungroup,
} from './structure';

const abs = (id: string, l: number, t: number, w: number, h: number) =>
  `<div data-tz="${id}" style="position: absolute; left: ${l}px; top: ${t}px; width: ${w}px; height: ${h}px">${id}</div>`;

describe('group and ungroup', () => {
  const page = `<body>${abs('a', 10, 10, 100, 50)}\n${abs('b', 200, 10, 100, 50)}<p data-tz="p">flow</p></body>`;

  it('groups placed elements in the union of their boxes and ungroups back', () => {
    const g = group(page, ['b', 'a'], 'group', 'group-x');
    if (refused(g)) throw new Error(g.refusal);
    expect(elementText(g.text, 'group-x')).toMatch(
      /^<div data-tz="group-x" data-tz-kind="group" data-name="Group" style="position:absolute;left:10px;top:10px;width:290px;height:50px">/,
    );
    expect([inlineStyle(g.text, 'a').left, inlineStyle(g.text, 'b').left, inlineStyle(g.text, 'b').top]).toEqual(['0px', '190px', '0px']);
    const u = ungroup(g.text, 'group-x');
    if (refused(u)) throw new Error(u.refusal);
    expect(u.ids).toEqual(['a', 'b']);
    expect(u.text).toBe(page);
  });

  it('keeps fractions exact', () => {
    const g = group(`${abs('a', 0.1, 0.2, 1, 1)}${abs('b', 0.3, 0.7, 1, 1)}`, ['a', 'b'], 'group', 'g');
    if (refused(g)) throw new Error(g.refusal);
    expect(inlineStyle(g.text, 'g')).toMatchObject({ left: '0.1px', top: '0.2px', width: '1.2px', height: '1.5px' });
    expect(inlineStyle(g.text, 'b')).toMatchObject({ left: '0.2px', top: '0.5px' });
  });

  it.each([
    ['nothing found', ['zz'], 'group', SAY.selectToGroup],
    ['an element in the flow', ['a', 'p'], 'group', SAY.onlyPlaced],
    ['elements with another between them', ['a', 'p2'], 'stack', SAY.notNextToEachOther],
  ] as const)('refuses %s', (_, ids, kind, refusal) => {
    const t = `${page}<p data-tz="p2">x</p>`.replace('</body>', '');
    expect(group(t, [...ids], kind)).toEqual({ refusal });
  });

  it('stacks elements in the flow', () => {
    const g = group('<p data-tz="a">1</p> <p data-tz="b">2</p>', ['a', 'b'], 'stack', 'stack-1');
    expect(g).toEqual({
      text: '<div data-tz="stack-1" data-tz-kind="stack" data-name="Stack"><p data-tz="a">1</p> <p data-tz="b">2</p></div>',
      id: 'stack-1',
    });
    expect(ungroup((g as { text: string }).text, 'stack-1')).toMatchObject({ text: '<p data-tz="a">1</p> <p data-tz="b">2</p>', ids: ['a', 'b'] });
  });

  it('refuses to ungroup what is not a group', () => {
    expect(ungroup(page, 'a')).toEqual({ refusal: SAY.notAGroup });
    expect(ungroup('<div data-tz="g" data-tz-kind="group">x</div>', 'g')).toEqual({ refusal: SAY.notAGroup });
  });

  it('gives fresh ids that rise and avoid taken ones', () => {
    const now = Date.now() + 1e9;
    const a = freshId('', 'group', now);
    const b = freshId(`<div data-tz="group-${(now + 1).toString(36)}">`, 'group', now);
    expect(a).toBe(`group-${now.toString(36)}`);
    expect(b).toBe(`group-${(now + 1).toString(36)}-2`);
  });
});

describe('copy, paste, duplicate and delete', () => {
  const page = '<body>\n<div data-tz="card-1"><img data-tz="img-2" src="assets/a.png"><p data-tz="p-3">x</p></div>\n<p data-tz="p-4" style="background:url(./assets/b%20c.jpg)">y</p>\n</body>';

  it('copies top-level elements without ids, with the assets they name', () => {
    const clip = copyElements(page, ['p-3', 'card-1', 'p-4'], 'n1')!;
    expect(clip.fragments).toEqual(['<div><img src="assets/a.png"><p>x</p></div>', '<p style="background:url(./assets/b%20c.jpg)">y</p>']);
    expect(clip.assets).toEqual(['a.png', 'b%20c.jpg']);
    expect(copyElements(page, ['none'], 'n1')).toBeNull();
  });

  it.each([
    ['src="assets/a.png" href=\'./assets/b.svg\' x=assets/c.gif', ['a.png', 'b.svg', 'c.gif']],
    ['url(&quot;assets/d.png&quot;), url( assets/e.png), f, assets/g.png', ['d.png', 'e.png', 'g.png']],
    ['notassets/h.png /assets/i.png assets/j.png?x=1', []],
  ])('finds asset names in %s', (html, names) => {
    expect(assetNames(html)).toEqual(names);
  });

  it('points asset references at their copies', () => {
    expect(renameAssets('<img src="assets/a.png"><i style="background:url(./assets/a.png)">', { 'a.png': 'a-2.png' })).toBe(
      '<img src="assets/a-2.png"><i style="background:url(./assets/a-2.png)">',
    );
  });

  it('pastes after an element or before the end of the body, giving fresh ids', () => {
    const clip = copyElements(page, ['card-1'], 'n1')!;
    const after = paste(page, clip, 'p-3', { 'a.png': 'a-2.png' });
    expect(after.ids).toEqual(['div-5']);
    expect(after.text).toContain('<p data-tz="p-3">x</p>\n<div data-tz="div-5"><img src="assets/a-2.png" data-tz="img-6"><p data-tz="p-7">x</p></div></div>');
    const atEnd = paste(page, { fragments: ['<p>a</p>', '<br>', '<p>b</p>'] }, null);
    expect(atEnd.ids).toEqual(['p-5', 'p-6']);
    expect(atEnd.text.endsWith('y</p>\n<p data-tz="p-5">a</p>\n<br>\n<p data-tz="p-6">b</p>\n</body>')).toBe(true);
  });

  it('undoing a paste after other edits removes only the pasted elements', () => {
    const pasted = paste(page, { fragments: ['<p>new</p>'] }, 'card-1');
    const edited = pasted.text.replace('>y</p>', '>changed by an agent</p>');
    const undone = removeElements(edited, pasted.ids);
    expect(undone).toBe(page.replace('>y</p>', '>changed by an agent</p>').replace('</div>\n<p data-tz="p-4"', '</div>\n\n<p data-tz="p-4"'));
  });

  it('duplicates each element right after itself and deletes top-level ranges', () => {
    const d = duplicate(page, ['p-3', 'p-4']);
    expect(d.ids).toEqual(['p-5', 'p-6']);
    expect(d.text).toContain('<p data-tz="p-3">x</p>\n<p data-tz="p-5">x</p>');
    expect(d.text).toContain('y</p>\n<p style="background:url(./assets/b%20c.jpg)" data-tz="p-6">y</p>');
    expect(removeElements(page, ['img-2', 'card-1'])).toBe('<body>\n\n<p data-tz="p-4" style="background:url(./assets/b%20c.jpg)">y</p>\n</body>');
  });
});

describe('element document and code', () => {
  const page =
    '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><style>.a{color:red}</style><style data-tz-editor>x{}</style></head>' +
    '<body class="dark"><section data-tz="s-1" class="a"><p data-tz="p-2">x</p></section><style>.b{}</style></body></html>';

  it('makes a stand-alone page of one element', () => {
    expect(elementDocument(page, 's-1')).toEqual({
      html:
        '<!DOCTYPE html>\n<html>\n<head><meta charset="utf-8"><style>.a{color:red}</style><style data-tz-editor>x{}</style></head>\n' +
        '<body class="dark">\n<section class="a"><p>x</p></section>\n</body>\n</html>\n',
      tag: 'section',
    });
    expect(elementDocument('<p data-tz="p">x</p>', 'p')?.html).toBe(
      '<!doctype html>\n<html>\n<head><meta charset="utf-8"></head>\n<body>\n<p>x</p>\n</body>\n</html>\n',
    );
    expect(elementDocument(page, 'zz')).toBeNull();
  });

  it('copies the page styles and the element as code', () => {
    expect(elementCode(page, 'p-2')).toBe('<style>\n.a{color:red}\n.b{}\n</style>\n<p>x</p>\n');
    expect(elementCode('<p data-tz="p">x</p>', 'p')).toBe('<p>x</p>\n');
  });
});

describe('stacking order and reorder', () => {
  const list = '<ul data-tz="u"><li data-tz="a">A</li> <li data-tz="b">B</li>\n<li data-tz="c">C</li></ul>';
  const order = (t: string) => [...t.matchAll(/<li data-tz="(\w)">/g)].map((m) => m[1]).join('');

  it.each([
    [['a'], 'forward', 'bac'],
    [['a', 'b'], 'forward', 'cab'],
    [['c'], 'backward', 'acb'],
    [['a', 'b'], 'front', 'cab'],
    [['b', 'c'], 'back', 'bca'],
    [['a'], 'backward', 'abc'],
  ] as const)('%j %s → %s', (ids, move, want) => {
    const t = stackingOrder(list, [...ids], move);
    expect(order(t)).toBe(want);
    expect(t.replace(/<li[^]*?<\/li>/g, '')).toBe('<ul data-tz="u"> \n</ul>');
  });

  it('says when nothing selected can move', () => {
    expect(canMoveInStack(list, ['a'], 'backward')).toBe(false);
    expect(canMoveInStack(list, ['a', 'b'], 'back')).toBe(true);
    expect(canMoveInStack(list, ['c'], 'front')).toBe(false);
  });

  it.each([
    ['a', 'c', 'after', 'bca'],
    ['c', 'a', 'before', 'cab'],
    ['a', 'a', 'before', 'abc'],
    ['u', 'a', 'inside', 'abc'],
  ] as const)('moves %s %s %s', (id, target, place, want) => {
    expect(order(moveElement(list, id, target, place))).toBe(want);
  });

  it('moves inside as the last child, never into a void element', () => {
    const t = '<div data-tz="d"><p data-tz="p">x</p></div><img data-tz="i"><span data-tz="s">s</span>';
    expect(moveElement(t, 's', 'd', 'inside')).toBe('<div data-tz="d"><p data-tz="p">x</p><span data-tz="s">s</span></div><img data-tz="i">');
    expect(moveElement(t, 's', 'i', 'inside')).toBe(t);
  });
});

const d = (id: string, x: number, y: number, w = 100, h = 40, more: Partial<Described> = {}): Described => ({
  id, parent: 'root', x, y, w, h, absolute: false, layout: false, offsetLeft: x, offsetTop: y, ...more,
});

describe('auto layout', () => {
  it.each([
    ['side by side', [d('a', 0, 0), d('b', 110, 0), d('c', 230, 2)], 'row', 'abc', 15],
    ['stacked, out of order', [d('b', 0, 60), d('a', 0, 0), d('c', 0, 130)], 'column', 'abc', 25],
    ['overlapping', [d('a', 0, 0), d('b', 50, 0)], 'row', 'ab', 0],
    ['none', [], 'column', '', 0],
  ])('measures %s', (_, els, direction, order, gap) => {
    const m = measure(els);
    expect([m.direction, m.order.map((e) => e.id).join(''), m.gap]).toEqual([direction, order, gap]);
  });

  const box = '<div data-tz="g" data-tz-kind="group" style="position:absolute;left:5px;top:5px;width:300px;height:50px">' +
    `${abs('a', 0, 0, 100, 40)}${abs('b', 120, 0, 100, 40)}</div>`;

  it('lays out one box and turns a group into a stack; undo turns it back', () => {
    const r = autoLayout(box, [d('g', 5, 5, 300, 50)], [d('a', 0, 0), d('b', 120, 0)]);
    if (refused(r)) throw new Error(r.refusal);
    expect(inlineStyle(r.text, 'g')).toMatchObject({ display: 'flex', 'flex-direction': 'row', gap: '20px' });
    expect(inlineStyle(r.text, 'a')).toEqual({ position: 'static', width: '100px', height: '40px' });
    expect(r.text).toContain('data-tz-kind="stack"');
    const back = r.reverse(r.text);
    expect(back).toContain('data-tz-kind="group"');
    expect(inlineStyle(back, 'a')).toMatchObject({ position: 'absolute', left: '0px', top: '0px' });
    expect(inlineStyle(back, 'g').display).toBeUndefined();
  });

  it.each([
    ['nothing selected', [], [], SAY.selectFirst],
    ['a laid-out box', [d('g', 0, 0, 1, 1, { layout: true })], [d('a', 0, 0)], SAY.alreadyLaidOut],
    ['a box without children', [d('g', 0, 0)], [], SAY.noChildren],
    ['61 children', [d('g', 0, 0)], Array.from({ length: 61 }, (_, i) => d(`c${i}`, i * 10, 0)), SAY.tooManyChildren],
    ['different parents', [d('a', 0, 0), d('b', 0, 0, 1, 1, { parent: 'other' })], [], SAY.parentsDiffer],
    ['an element not in the page', [d('a', 0, 0), d('zz', 0, 0)], [], SAY.notInPage],
  ])('refuses %s', (_, sel, children, refusal) => {
    expect(autoLayout(box, sel, children)).toEqual({ refusal });
  });

  it('wraps elements in the flow in a stack in measured order; undo unwraps', () => {
    const page = '<body><p data-tz="b">B</p><p data-tz="a">A</p></body>';
    const r = autoLayout(page, [d('b', 0, 50), d('a', 0, 0)], [], () => 'stack-1');
    if (refused(r)) throw new Error(r.refusal);
    expect(r.select).toEqual(['stack-1']);
    expect(r.text).toBe(
      '<body><div data-tz="stack-1" data-tz-kind="stack" data-name="Stack" style="display: flex; flex-direction: column; gap: 10px; align-items: flex-start">' +
        '<p data-tz="a" style="position: static">A</p><p data-tz="b" style="position: static">B</p></div></body>',
    );
    expect(r.reverse(r.text)).toBe('<body><p data-tz="a">A</p><p data-tz="b">B</p></body>');
    expect(r.repeat(r.reverse(r.text))).toBe(r.text);
  });

  it('places a stack of absolute elements at their union', () => {
    const page = `<body>${abs('a', 10, 10, 100, 50)}${abs('b', 200, 10, 100, 50)}</body>`;
    const sel = [d('a', 10, 10, 100, 50, { absolute: true }), d('b', 200, 10, 100, 50, { absolute: true })];
    const r = autoLayout(page, sel, [], () => 's');
    if (refused(r)) throw new Error(r.refusal);
    expect(inlineStyle(r.text, 's')).toMatchObject({ position: 'absolute', left: '10px', top: '10px', width: '290px', height: '50px', gap: '90px' });
  });
});
