// The board's two view preferences in local storage ("1" or "0"); a storage that cannot be read
// gives the default and a failing write is ignored.

export const GRID_KEY = 'tovrin-canvas-grid';
export const GUIDES_KEY = 'tovrin-canvas-guides';

type Store = Pick<Storage, 'getItem' | 'setItem'>;

function storage(): Store | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readFlag(key: string, fallback: boolean, s: Store | null = storage()): boolean {
  try {
    const v = s?.getItem(key);
    return v === '1' ? true : v === '0' ? false : fallback;
  } catch {
    return fallback;
  }
}

export function writeFlag(key: string, on: boolean, s: Store | null = storage()): void {
  try {
    s?.setItem(key, on ? '1' : '0');
  } catch {
    // A failed write is ignored.
  }
}

export const gridToast = (on: boolean) => (on ? 'Grid on.' : 'Grid off.');
export const guidesToast = (on: boolean) => (on ? 'Guides on. Dragging snaps to neighbours.' : 'Guides off. Dragging is free.');
