import { describe, expect, it } from 'vitest';
import { readStoredTheme, themeOf } from './theme';

describe('theme', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['Light', 'dark'],
    ['solarized', 'dark'],
    [null, 'dark'],
  ])('stored %s paints %s', (stored, theme) => {
    expect(themeOf(stored)).toBe(theme);
  });

  it('storage that cannot be read reads as no theme', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    expect(readStoredTheme(broken)).toBeNull();
  });
});
