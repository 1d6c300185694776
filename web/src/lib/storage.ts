// Guarded local storage: a failed read gives null, a failed write is ignored.

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem?(key: string): void;
}

export function pageStorage(): KeyValueStore | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readKey(key: string, store: KeyValueStore | null = pageStorage()): string | null {
  try {
    return store ? store.getItem(key) : null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string, store: KeyValueStore | null = pageStorage()): void {
  try {
    store?.setItem(key, value);
  } catch {
    // A failed write is ignored.
  }
}
