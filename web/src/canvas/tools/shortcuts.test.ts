import { describe, expect, it } from 'vitest';
import { matchShortcut, SHORTCUTS, showKeys, type KeyPress } from './shortcuts';

const press = (key: string, mods = '', code?: string): KeyPress => ({
  key,
  code,
  ctrlKey: mods.includes('c'),
  metaKey: mods.includes('m'),
  shiftKey: mods.includes('s'),
  altKey: mods.includes('a'),
});

describe('first matching row wins', () => {
  it.each([
    ['Ctrl Z', press('z', 'c'), 'undo'],
    ['Ctrl Shift Z', press('Z', 'cs'), 'redo'],
    ['Ctrl Y', press('y', 'c'), 'redo'],
    ['Command Z counts as Mod', press('z', 'm'), 'undo'],
    ['Ctrl Alt V pastes the style, not the clipboard', press('v', 'ca'), 'pasteStyle'],
    ['Ctrl Alt V by key position on another layout', press('√', 'ca', 'KeyV'), 'pasteStyle'],
    ['Ctrl Shift Alt V is a paste', press('V', 'csa'), 'paste'],
    ['Ctrl V', press('v', 'c'), 'paste'],
    ['Backspace deletes', press('Backspace'), 'delete'],
    ['Ctrl Backspace does not', press('Backspace', 'c'), null],
    ['Shift A is auto layout', press('A', 's'), 'autolayout'],
    ['A is the arrow tool', press('a'), 'tool:arrow'],
    ['Shift P plays', press('P', 's'), 'play'],
    ['P is the pen', press('p'), 'tool:pen'],
    ['Shift I opens the library', press('I', 's'), 'library'],
    ['I is the image tool', press('i'), 'tool:image'],
    ['S is shaders in the library', press('s'), 'libraryShaders'],
    ['Shift V still selects', press('V', 's'), 'tool:select'],
    ['Alt V is nothing', press('v', 'a'), null],
    ['Ctrl ] brings forward', press(']', 'c'), 'forward'],
    ['Ctrl Shift } brings to front', press('}', 'cs'), 'front'],
    ['Ctrl [ by key position', press('ü', 'c', 'BracketLeft'), 'backward'],
    ['Shift 1 fits', press('!', 's'), 'fit'],
    ['Ctrl 0 is 100%', press('0', 'c'), 'zoom100'],
    ['Shift ) is 100%', press(')', 's'), 'zoom100'],
    ['Shift @ zooms to the selection', press('@', 's'), 'zoomSel'],
    ['Ctrl = zooms in', press('=', 'c'), 'zoomIn'],
    ["Ctrl ' toggles the grid", press("'", 'c'), 'grid'],
    ['Ctrl ; toggles guides', press(';', 'c'), 'guides'],
    ['Shift ArrowLeft nudges', press('ArrowLeft', 's'), 'nudge'],
    ['Alt ArrowLeft does not', press('ArrowLeft', 'a'), null],
    ['Enter', press('Enter'), 'enter'],
    ['Ctrl Alt Enter presents', press('Enter', 'ca'), 'present'],
    ['Ctrl Shift L locks', press('L', 'cs'), 'lock'],
    ['Ctrl Shift G ungroups', press('G', 'cs'), 'ungroup'],
    ['Ctrl G groups', press('g', 'c'), 'group'],
    ['? shows the sheet', press('?', 's'), 'help'],
    ['F2 renames', press('F2'), 'rename'],
    ['Space matches nothing (it is held)', press(' '), null],
  ])('%s', (_name, e, id) => {
    expect(matchShortcut(e)?.id ?? null).toBe(id);
  });

  it('has one tool row per tool and no duplicate ids', () => {
    const ids = SHORTCUTS.map((s) => s.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.filter((id) => id.startsWith('tool:'))).toHaveLength(13);
  });
});

describe('key names', () => {
  it('shows Mod as Ctrl on Linux and as the command sign on Apple systems', () => {
    expect(showKeys('Mod Shift Z', false)).toBe('Ctrl Shift Z');
    expect(showKeys('Mod Alt V', true)).toBe('⌘ ⌥ V');
    expect(showKeys('F2', false)).toBe('F2');
  });
});
