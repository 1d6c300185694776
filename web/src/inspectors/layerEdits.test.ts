import { describe, expect, it } from 'vitest';
import { moveLayer, setLayerAttribute, withRealIds } from './layerEdits';
import { rowMark } from './panels';

const PAGE = '<body><main><section><h2>Price list</h2><p>Basic price 9</p></section><footer><p>Contact</p></footer></main></body>';

describe('layer changes on a page that is not entered', () => {
  it.each([
    // path id, the element it must land on
    ['@0.0.1', /<p data-tz="p-\d+" hidden="">Basic price 9/],
    ['@0.1.0', /<p data-tz="p-\d+" hidden="">Contact/],
    ['@0', /<main data-tz="main-\d+" hidden="">/],
  ])('resolves %s after giving ids', (id, want) => {
    const out = setLayerAttribute(PAGE, [id], 'hidden', '');
    expect(out).toMatch(want);
    // Every element of the tree has an id afterwards, and only one element is hidden.
    expect(out.match(/hidden=""/g)).toHaveLength(1);
    expect(out.match(/data-tz=/g)).toHaveLength(6);
  });

  it.each([
    ['a path that leads nowhere', ['@3.9']],
    ['no ids at all', []],
  ])('leaves the text alone for %s', (_, ids) => {
    expect(setLayerAttribute(PAGE, ids, 'hidden', '')).toBe(PAGE);
  });

  it('answers the same text when the attribute is already so (ids alone make no change)', () => {
    const page = '<body><p hidden>x</p></body>';
    expect(setLayerAttribute(page, ['@0'], 'data-tz-locked', null)).toBe(page);
  });

  it.each([
    ['onto itself', '@0.1', '@0.1', 'before'],
    ['into its own inside', '@0', '@0.0.1', 'inside'],
    ['to a path that leads nowhere', '@0.1', '@7', 'after'],
  ] as const)('changes nothing for a move %s', (_, moved, target, place) => {
    expect(moveLayer(PAGE, moved, target, place)).toBe(PAGE);
  });

  it('moves the footer before the section, with ids given', () => {
    const out = moveLayer(PAGE, '@0.1', '@0.0', 'before');
    expect(out.indexOf('<footer')).toBeLessThan(out.indexOf('<section'));
    expect(out).toMatch(/<footer data-tz="footer-\d+">/);
  });

  it('keeps existing ids and numbers new ones after them', () => {
    const r = withRealIds('<body><div data-tz="div-7"><p>a</p></div></body>', ['@0', '@0.0']);
    expect(r.ids).toEqual(['div-7', 'p-8']);
  });
});

describe('node row marks', () => {
  const node = (by: string, status = 'ready') => ({ meta: { id: 'n', by, status } });
  it.each([
    ['approved beats everything', node('claude', 'drafting'), 'approved', { who: 'Claude', doing: 'editing' }, { kind: 'approved', title: 'Approved, made by claude' }],
    ['editing agent', node('claude'), undefined, { who: 'Claude', doing: 'editing' }, { kind: 'working', waiting: false, title: 'Claude is editing' }],
    ['waiting agent', node('codex'), 'rejected', { who: 'Codex', doing: 'waiting' }, { kind: 'working', waiting: true, title: 'Codex is waiting' }],
    ['agent draft with no one on it', node('claude', 'drafting'), undefined, undefined, { kind: 'unfinished', title: 'Claude stopped mid-edit' }],
    ['own draft is not unfinished', node('you', 'drafting'), undefined, undefined, { kind: 'author', by: 'you' }],
    ['a person', node('ana'), undefined, undefined, { kind: 'author', by: 'ana' }],
  ])('%s', (_, n, verdict, working, want) => {
    expect(rowMark(n, verdict, working)).toEqual(want);
  });
});
