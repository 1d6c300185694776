// The theme mark on the document element: "light" only for exactly "light", else "dark".

export const THEME_KEY = 'tovrin-theme';

export function readStoredTheme(storage: Pick<Storage, 'getItem'> | null = safeStorage()): string | null {
  try {
    return storage ? storage.getItem(THEME_KEY) : null;
  } catch {
    return null;
  }
}

export function storeTheme(value: string, storage: Pick<Storage, 'setItem'> | null = safeStorage()): void {
  try {
    storage?.setItem(THEME_KEY, value);
  } catch {
    // A failed write is ignored.
  }
}

export function themeOf(value: string | null): 'light' | 'dark' {
  return value === 'light' ? 'light' : 'dark';
}

export function applyTheme(value: string | null, el: HTMLElement = document.documentElement): void {
  el.setAttribute('data-theme', themeOf(value));
}

/** The canvas root's theme: the query's "theme" is stored when present, else the stored value is read. */
export function applyCanvasTheme(query: URLSearchParams): void {
  const fromQuery = query.get('theme');
  if (fromQuery !== null) storeTheme(fromQuery);
  applyTheme(fromQuery ?? readStoredTheme());
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
