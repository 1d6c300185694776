import { describe, expect, it } from 'vitest';
import { defaultLayout, normalizeLayout, parseLayout, resetLayout, resolveTheme, sidebarIsDefault, writeLayout, LAYOUT_KEY } from './layout';

describe('layout preferences', () => {
  it.each([
    [150, 200],
    [500, 360],
    [263.6, 264],
    ['wide', 264],
    [Infinity, 264],
    [null, 264],
  ])('a stored sidebar width of %j reads as %i', (width, read) => {
    expect(normalizeLayout({ sidebar: { width } }).sidebar.width).toBe(read);
  });

  it.each([
    [{ theme: 'system' }, 'dark', undefined],
    [{ theme: 'system', themeChosen: true }, 'system', true],
    [{ theme: 'light' }, 'light', undefined],
    [{ theme: 'sepia', themeChosen: true }, 'dark', true],
    [{}, 'dark', undefined],
  ])('theme of %j reads as %s', (input, theme, chosen) => {
    const l = normalizeLayout(input);
    expect(l.theme).toBe(theme);
    expect(l.themeChosen).toBe(chosen);
  });

  it('normalises the sections: bare ids, unknown and repeated ids dropped, missing ones appended visible', () => {
    const l = normalizeLayout({
      sidebar: { sections: ['settings', { id: 'repositories', visible: false }, 'bogus', 'settings', { id: 'repositories' }, { visible: false }] },
    });
    expect(l.sidebar.sections).toEqual([
      { id: 'settings', visible: true },
      { id: 'repositories', visible: false },
      { id: 'design-system', visible: true },
    ]);
  });

  it('reads side and visibility only when said explicitly', () => {
    expect(normalizeLayout({ sidebar: { side: 'RIGHT', visible: 0 } }).sidebar).toMatchObject({ side: 'left', visible: true });
    expect(normalizeLayout({ sidebar: { side: 'right', visible: false } }).sidebar).toMatchObject({ side: 'right', visible: false });
  });

  it.each([null, '', '{', '[1,2]', '"dark"'])('an unreadable stored value %j gives the defaults', (text) => {
    expect(parseLayout(text)).toEqual(defaultLayout());
  });

  it('resets the sidebar and keeps the theme choice, so a system theme keeps following the system', () => {
    const l = normalizeLayout({ theme: 'system', themeChosen: true, sidebar: { side: 'right', width: 300 } });
    expect(sidebarIsDefault(l)).toBe(false);
    const r = resetLayout(l);
    expect(sidebarIsDefault(r)).toBe(true);
    expect(normalizeLayout(r)).toMatchObject({ theme: 'system', themeChosen: true });
    expect(resolveTheme(r, false)).toBe('light');
    expect(resolveTheme(r, true)).toBe('dark');
  });

  it('writes the normalised record and announces it', () => {
    const m = new Map<string, string>();
    const store = { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
    const target = new EventTarget();
    let told: unknown = null;
    target.addEventListener('tovrin-layout', (e) => (told = (e as CustomEvent).detail));
    const written = writeLayout({ ...defaultLayout(), sidebar: { ...defaultLayout().sidebar, width: 999 } }, store, target);
    expect(written.sidebar.width).toBe(360);
    expect(JSON.parse(m.get(LAYOUT_KEY)!)).toEqual(written);
    expect(told).toEqual(written);
  });

  it('ignores a store that throws', () => {
    const store = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    expect(() => writeLayout(defaultLayout(), store, null)).not.toThrow();
  });
});
