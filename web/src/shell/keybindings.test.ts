import { describe, expect, it } from 'vitest';
import { chordLabel, chordMatches, commandFor, commandLabel, parseChord, parseWhen, whenHolds, type KeyEventLike } from './keybindings';

const M = { meta: false, ctrl: false, shift: false, alt: false, mod: false };

describe('chord grammar', () => {
  it.each([
    ['mod+k', { ...M, mod: true, key: 'k' }],
    [' Mod + Shift + [ ', { ...M, mod: true, shift: true, key: '[' }],
    ['cmd+option+esc', { ...M, meta: true, alt: true, key: 'escape' }],
    ['control+space', { ...M, ctrl: true, key: ' ' }],
    ['ctrl+meta+alt+shift+F5', { meta: true, ctrl: true, shift: true, alt: true, mod: false, key: 'f5' }],
    ['mod++', { ...M, mod: true, key: '+' }],
    ['+', { ...M, key: '+' }],
    ['a', { ...M, key: 'a' }],
  ])('%j parses', (text, chord) => expect(parseChord(text)).toEqual(chord));

  it.each(['', '   ', 'mod', 'mod+shift', 'a+b', 'mod++k', 'mod+ +k', 'k+mod++'])('%j is invalid', (text) => {
    expect(parseChord(text)).toBeNull();
  });
});

describe('when-clauses', () => {
  const ctx = { terminalFocus: true, diffOpen: false, 'a.b-c_1': 1, zero: 0 };
  it.each([
    ['terminalFocus', true],
    ['!terminalFocus', false],
    ['!!terminalFocus', true],
    ['diffOpen || terminalFocus', true],
    ['diffOpen || terminalFocus && zero', false],
    ['(diffOpen || terminalFocus) && a.b-c_1', true],
    ['terminalFocus && !(diffOpen || zero)', true],
    ['missing', false],
    ['_x || !missing', true],
    ['terminalFocus terminalFocus', false],
    ['terminalFocus &&', false],
    ['(terminalFocus', false],
    ['terminalFocus)', false],
    ['terminalFocus & diffOpen', false],
    ['1abc', false],
    ['', false],
  ])('%j holds: %s', (clause, holds) => expect(whenHolds(clause, ctx)).toBe(holds));

  it('holds with no clause', () => expect(whenHolds(undefined, {})).toBe(true));

  it('refuses a clause nested deeper than 16 levels', () => {
    const nest = (n: number) => '('.repeat(n) + 'terminalFocus' + ')'.repeat(n);
    expect(parseWhen(nest(16))).not.toBeNull();
    expect(whenHolds(nest(16), ctx)).toBe(true);
    expect(parseWhen(nest(17))).toBeNull();
    expect(whenHolds('!'.repeat(17) + 'x', {})).toBe(false);
    expect(whenHolds('!'.repeat(16) + 'x', {})).toBe(false);
    expect(parseWhen('!'.repeat(16) + 'x')).not.toBeNull();
  });
});

function ev(key: string, code: string, mods: Partial<Omit<KeyEventLike, 'key' | 'code'>> = {}): KeyEventLike {
  return { key, code, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...mods };
}

describe('matching key presses', () => {
  it.each([
    ['mod+shift+[', ev('{', 'BracketLeft', { metaKey: true, shiftKey: true }), true, true],
    ['mod+shift+[', ev('{', 'BracketLeft', { ctrlKey: true, shiftKey: true }), false, true],
    ['mod+shift+[', ev('{', 'BracketLeft', { ctrlKey: true, shiftKey: true }), true, false],
    ['mod+shift+[', ev('{', 'BracketLeft', { ctrlKey: true }), false, false],
    ['mod+k', ev('k', 'KeyK', { ctrlKey: true }), false, true],
    ['mod+k', ev('K', 'KeyK', { ctrlKey: true }), false, true],
    ['mod+k', ev('k', 'KeyK', { ctrlKey: true, metaKey: true }), false, false],
    ['alt+k', ev('˚', 'KeyK', { altKey: true }), false, true],
    ['alt+k', ev('j', 'KeyK', { altKey: true }), false, false],
    ['ctrl+1', ev('&', 'Digit1', { ctrlKey: true }), false, true],
    ['esc', ev('Esc', 'Escape'), false, true],
    ['escape', ev('Escape', 'Escape'), false, true],
    ['mod+/', ev(':', 'Slash', { ctrlKey: true }), false, true],
    ['space', ev(' ', 'Space'), false, true],
  ])('%s against %j (Apple: %s) matches: %s', (chord, e, apple, ok) => {
    expect(chordMatches(parseChord(chord)!, e, apple)).toBe(ok);
  });

  it('takes the last binding that matches and whose clause holds', () => {
    const bindings = [
      { chord: 'mod+n', command: 'first' },
      { chord: 'mod+n', command: 'second', when: 'terminalFocus' },
      { chord: 'mod+n', command: 'broken', when: '((' },
    ];
    const press = ev('n', 'KeyN', { ctrlKey: true });
    expect(commandFor(press, { terminalFocus: true }, false, bindings)).toBe('second');
    expect(commandFor(press, {}, false, bindings)).toBe('first');
    expect(commandFor(ev('d', 'KeyD', { ctrlKey: true }), { terminalFocus: true }, false)).toBeNull();
    expect(commandFor(ev('d', 'KeyD', { ctrlKey: true }), {}, false)).toBe('diff.toggle');
    expect(commandFor(ev('}', 'BracketRight', { ctrlKey: true, shiftKey: true }), {}, false)).toBe('thread.next');
  });
});

describe('labels', () => {
  it.each([
    ['mod+shift+[', false, 'Ctrl+Shift+['],
    ['mod+shift+[', true, '⇧⌘['],
    ['ctrl+alt+shift+meta+escape', true, '⌃⌥⇧⌘Escape'],
    ['ctrl+alt+shift+meta+escape', false, 'Ctrl+Alt+Shift+Win+Escape'],
    ['mod+k', false, 'Ctrl+K'],
    ['alt+space', false, 'Alt+Space'],
    ['nonsense+x+y', false, ''],
  ])('%s (Apple: %s) reads %s', (chord, apple, label) => expect(chordLabel(chord, apple)).toBe(label));

  it('labels a command by its first binding not for the terminal', () => {
    const bindings = [
      { chord: 'mod+n', command: 'terminal.new', when: 'terminalFocus' },
      { chord: 'mod+shift+n', command: 'terminal.new', when: '!terminalFocus' },
    ];
    expect(commandLabel('terminal.new', false, bindings)).toBe('Ctrl+Shift+N');
    expect(commandLabel('terminal.new', false)).toBeNull();
    expect(commandLabel('diff.toggle', true)).toBe('⌘D');
  });
});
