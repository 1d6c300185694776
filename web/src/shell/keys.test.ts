import { describe, expect, it } from 'vitest';
import { isApple, shellKeyAction, type KeyPress } from './keys';

function press(spec: string, code?: string): KeyPress {
  const parts = spec.split('+');
  const key = parts.pop()!;
  const has = (m: string) => parts.includes(m);
  return {
    key,
    code: code ?? (/^[0-9]$/.test(key) ? `Digit${key}` : /^[a-z]$/i.test(key) ? `Key${key.toUpperCase()}` : ''),
    ctrlKey: has('Ctrl'),
    metaKey: has('Meta'),
    altKey: has('Alt'),
    shiftKey: has('Shift'),
  };
}

describe('shell keys', () => {
  it.each([
    ['Ctrl+Tab', '', { do: 'cycle', step: 1 }],
    ['Ctrl+Shift+Tab', '', { do: 'cycle', step: -1 }],
    ['Ctrl+\\', 'Backslash', { do: 'sidebar' }],
    ['Ctrl+Shift+|', 'Backslash', null],
    ['Ctrl+Alt+1', 'Digit1', { do: 'view', view: 'design' }],
    ['Ctrl+Alt+¡', 'Digit1', { do: 'view', view: 'design' }],
    ['Ctrl+Alt+2', 'Digit2', { do: 'view', view: 'code' }],
    ['Ctrl+Alt+3', 'Digit3', null],
    ['Ctrl+1', 'Digit1', { do: 'digit', n: 1 }],
    ['Ctrl+9', 'Digit9', { do: 'digit', n: 9 }],
    ['Ctrl+Shift+!', 'Digit1', null],
    ['Ctrl+0', 'Digit0', null],
    ['Ctrl+Shift+D', 'KeyD', { do: 'home' }],
    ['Ctrl+d', 'KeyD', null],
    ['Ctrl+t', 'KeyT', { do: 'home' }],
    ['Ctrl+e', 'KeyE', { do: 'flip' }],
    ['Ctrl+Shift+E', 'KeyE', null],
    ['Ctrl+,', 'Comma', { do: 'settings' }],
    ['e', 'KeyE', null],
    ['Meta+1', 'Digit1', null],
    ['Alt+1', 'Digit1', null],
  ])('%s (%s) on Linux', (spec, code, action) => {
    expect(shellKeyAction(press(spec, code), false)).toEqual(action);
  });

  it('uses Command as mod on Apple platforms, and Control+Tab on both', () => {
    expect(shellKeyAction(press('Meta+1', 'Digit1'), true)).toEqual({ do: 'digit', n: 1 });
    expect(shellKeyAction(press('Ctrl+1', 'Digit1'), true)).toBeNull();
    expect(shellKeyAction(press('Ctrl+Tab', ''), true)).toEqual({ do: 'cycle', step: 1 });
    expect(isApple('MacIntel')).toBe(true);
    expect(isApple('iPhone')).toBe(true);
    expect(isApple('Linux x86_64')).toBe(false);
  });
});
