// The shell's keyboard: which action a key press asks for. "mod" is Command on Apple platforms
// and Control elsewhere; digits are read by their physical key, so Alt and Shift layouts match.

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type ShellAction =
  | { do: 'cycle'; step: 1 | -1 }
  | { do: 'sidebar' }
  | { do: 'view'; view: 'design' | 'code' }
  | { do: 'digit'; n: number }
  | { do: 'home' }
  | { do: 'flip' }
  | { do: 'settings' };

export function isApple(platform: string): boolean {
  return /mac|iphone|ipad|ipod/i.test(platform);
}

function digitOf(e: KeyPress): number | null {
  const m = /^Digit([0-9])$/.exec(e.code);
  if (m) return Number(m[1]);
  return /^[0-9]$/.test(e.key) ? Number(e.key) : null;
}

export function shellKeyAction(e: KeyPress, apple: boolean): ShellAction | null {
  const mod = apple ? e.metaKey : e.ctrlKey;
  if (e.key === 'Tab' && e.ctrlKey && !e.metaKey && !e.altKey) return { do: 'cycle', step: e.shiftKey ? -1 : 1 };
  if (!mod) return null;
  if (e.code === 'Comma' || e.key === ',') return { do: 'settings' };
  if ((e.code === 'Backslash' || e.key === '\\') && !e.shiftKey) return { do: 'sidebar' };
  const digit = digitOf(e);
  if (e.altKey) {
    if (digit === 1) return { do: 'view', view: 'design' };
    if (digit === 2) return { do: 'view', view: 'code' };
    return null;
  }
  if (digit !== null && digit >= 1 && !e.shiftKey) return { do: 'digit', n: digit };
  const letter = /^Key([A-Z])$/.exec(e.code)?.[1] ?? e.key.toUpperCase();
  if ((letter === 'D' && e.shiftKey) || (letter === 'T' && !e.shiftKey)) return { do: 'home' };
  if (letter === 'E' && !e.shiftKey) return { do: 'flip' };
  return null;
}
