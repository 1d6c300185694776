import { describe, expect, it } from 'vitest';
import { evaluateArithmetic } from './arith';
import {
  alphaText,
  colourTokens,
  hexCommit,
  opacityInput,
  pickerPosition,
  sectionActions,
  selectEntries,
  shownColour,
  useCountTip,
  withOpacity,
} from './choices';
import { MIXED, Stepper, committedText, scrubValue, shownText } from './numeric';
import { tokenShown, tokenWritten } from './tokens';

describe('arithmetic', () => {
  it.each([
    ['12*2', 24],
    ['1 + 2 * 3', 7],
    ['(1 + 2) * 3', 9],
    ['-4 / 2', -2],
    ['10 - -2', 12],
    ['.5 * 4', 2],
    ['1/0', null],
    ['1 +', null],
    ['(1', null],
    ['2 3', null],
    ['alert(1)', null],
    ['1..2', null],
  ])('%j', (text, v) => expect(evaluateArithmetic(text)).toBe(v));
  it('refuses deep nesting without failing', () => {
    expect(evaluateArithmetic('('.repeat(500) + '1' + ')'.repeat(500))).toBeNull();
  });
});

describe('token expressions', () => {
  it.each([
    ['var(--space)', '--space'],
    ['calc(var(--space) * 2)', '--space*2'],
    ['calc(var(--a) + var(--b) / 2)', '--a+--b/2'],
    ['calc(100% - 2px)', 'calc(100% - 2px)'],
    ['12px', '12px'],
  ])('shown %j', (v, shown) => expect(tokenShown(v)).toBe(shown));
  it.each([
    ['--space', 'var(--space)'],
    ['--space*2', 'calc(var(--space) * 2)'],
    ['--a + --b/2', 'calc(var(--a) + var(--b) / 2)'],
    ['10-2+--x', 'calc(10 - 2 + var(--x))'],
    ['var(--x) * 3', 'var(--x) * 3'],
  ])('written %j', (typed, css) => expect(tokenWritten(typed)).toBe(css));
});

describe('numeric field text', () => {
  it.each<[number | null, string, string]>([
    [12, '12px', '12'],
    [12.345, '12.345px', '12.35'],
    [null, '', MIXED],
    [0, 'auto', 'auto'],
    [1, 'fit-content', 'fit-content'],
    [3, '3em', '3'],
    [50, '50%', '50'],
    [4, 'calc(100% - 8px)', '4'],
    [1, 'var(--space)', '--space'],
    [null, 'calc(var(--s) * 2)', '--s*2'],
    [7, '', '7'],
    [100, 'a-very-long-keyword', '100'],
  ])('value %j css %j shows %j', (value, css, shown) => expect(shownText(value, css)).toBe(shown));

  it.each<[string, string, { min?: number; max?: number; unit?: string }, string | null]>([
    ['12*2', '10', { max: 20 }, '20px'],
    ['auto', '10', {}, 'auto'],
    ['3em', '10', {}, '3em'],
    ['abc', '10', {}, null],
    ['', '10', {}, null],
    ['10', '10', {}, null],
    ['-5', '10', { min: 0 }, '0px'],
    ['12.345', '10', {}, '12.35px'],
    ['45', '0', { unit: 'deg' }, '45deg'],
    ['50', '100', { unit: '', min: 0, max: 100 }, '50'],
    ['--space*2', '10', {}, 'calc(var(--space) * 2)'],
    ['(2+3)*4', '1', {}, '20px'],
    ['1/0', '1', {}, null],
    ['window.x', '1', {}, null],
    ['50%', '1', {}, '50%'],
  ])('typed %j over %j %j commits %j', (typed, shown, lim, css) => expect(committedText(typed, shown, lim)).toBe(css));

  it('three up steps build on the last step even when the caller echoes late', () => {
    const s = new Stepper();
    const out = [s.step(10, 1, false, {}), s.step(10, 1, false, {})];
    s.seen(11);
    out.push(s.step(11, 1, false, {}));
    expect(out.map((o) => o?.css)).toEqual(['11px', '12px', '13px']);
    expect(new Set(out.map(() => s.key)).size).toBe(1);
    expect(new Stepper().key).not.toBe(s.key);
  });

  it('steps by ten with shift, clamp, and start over after an outside value', () => {
    const s = new Stepper();
    expect(s.step(95, 1, true, { max: 100 })?.value).toBe(100);
    s.seen(3);
    expect(s.step(3, -1, true, { min: 0, step: 0.5 })?.value).toBe(0);
    expect(s.step(null, 1, false, {})).toBeNull();
  });

  it.each<[number, boolean, { step?: number; max?: number }, number | null]>([
    [10, false, {}, 15],
    [10, true, {}, 60],
    [-10, false, {}, 5],
    [1, false, {}, null],
    [10, false, { step: 0.1 }, 10.5],
    [400, false, { max: 50 }, 50],
  ])('scrub %d px (shift %j, %j) from 10', (dx, shift, lim, v) => expect(scrubValue(10, dx, shift, lim)).toBe(v));
});

describe('small controls', () => {
  it.each([
    [{ title: 'Shadow', on: false, canAdd: true, canRemove: true }, { add: 'Add shadow', remove: null }],
    [{ title: 'Shadow', on: true, canAdd: true, canRemove: true }, { add: null, remove: 'Remove shadow' }],
    [{ title: 'Fill', on: true, canAdd: true, canRemove: false, several: true }, { add: 'Add fill', remove: null }],
  ])('section actions %j', (s, out) => expect(sectionActions(s)).toEqual(out));

  it('select entries: Mixed first, groups only when several', () => {
    const flat = [{ value: 'a', label: 'A' }, { value: 'b', label: 'B' }];
    expect(selectEntries('', flat).map((e) => e.label)).toEqual(['Mixed', 'A', 'B']);
    expect(selectEntries('a', flat.map((o) => ({ ...o, group: 'one' }))).map((e) => e.kind)).toEqual(['option', 'option']);
    const grouped = selectEntries('a', [
      { value: 'a', label: 'A', group: 'Sans' },
      { value: 'b', label: 'B', group: 'Serif' },
      { value: 'c', label: 'C', group: 'Sans' },
    ]);
    expect(grouped).toEqual([
      { kind: 'group', label: 'Sans', options: [{ value: 'a', label: 'A', group: 'Sans' }, { value: 'c', label: 'C', group: 'Sans' }] },
      { kind: 'group', label: 'Serif', options: [{ value: 'b', label: 'B', group: 'Serif' }] },
    ]);
  });

  it('colour row hex: commits different valid input with the current alpha', () => {
    const half = { r: 0, g: 0, b: 0, a: 0.5 };
    expect(hexCommit('abc', half)).toBe('rgb(170 187 204 / 0.5)');
    expect(hexCommit('#000000', half)).toBeNull();
    expect(hexCommit('zz', half)).toBeNull();
    expect(hexCommit('FF0000', { r: 0, g: 0, b: 0, a: 1 })).toBe('#ff0000');
  });

  it('colour row: unparsable colours show black; opacity sets alpha; use count tips', () => {
    expect(shownColour('var(--x)')).toEqual({ r: 0, g: 0, b: 0, a: 1 });
    expect(withOpacity({ r: 255, g: 0, b: 0, a: 1 }, 40)).toBe('rgb(255 0 0 / 0.4)');
    expect(withOpacity({ r: 255, g: 0, b: 0, a: 0.2 }, 140)).toBe('#ff0000');
    expect([useCountTip(1), useCountTip(3)]).toEqual(['Used 1 time', 'Used 3 times']);
  });

  it.each([
    [{ left: 10, top: 4 }, 800, { left: 8, top: 8 }],
    [{ left: 600, top: 300 }, 800, { left: 352, top: 288 }],
    [{ left: 600, top: 780 }, 800, { left: 352, top: 470 }],
  ])('picker beside %j', (anchor, h, pos) => expect(pickerPosition(anchor, h)).toEqual(pos));

  it('picker fields and tokens', () => {
    expect(alphaText({ r: 0, g: 0, b: 0, a: 0.456 })).toBe('46%');
    expect([opacityInput('55'), opacityInput('120%'), opacityInput('x')]).toEqual([55, 100, null]);
    expect(colourTokens([{ name: '--ink', value: '#111' }, { name: '--gap', value: '8px' }]).map((t) => t.name)).toEqual(['--ink']);
  });
});
