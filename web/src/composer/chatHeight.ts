// The docked chat's height: kept in local storage as whole pixels, clamped on display between
// 120 pixels and 40 per cent of the window's height (30 per cent in windows under 600 wide).

export const CHAT_HEIGHT_KEY = 'tovrin.chat.height';
export const CHAT_MIN = 120;
export const CHAT_DEFAULT = 300;

export function chatMax(win: { innerWidth: number; innerHeight: number } | null): number {
  if (!win) return 360;
  return Math.round(win.innerHeight * (win.innerWidth < 600 ? 0.3 : 0.4));
}

/** The stored height: 300 when missing, not a number or under 120. */
export function readChatHeight(stored: string | null): number {
  const n = stored === null ? NaN : Number(stored);
  return Number.isFinite(n) && n >= CHAT_MIN ? n : CHAT_DEFAULT;
}

export function clampChatHeight(h: number, max: number): number {
  return Math.max(CHAT_MIN, Math.min(Math.max(CHAT_MIN, max), h));
}

export function loadChatHeight(): number {
  try {
    return readChatHeight(localStorage.getItem(CHAT_HEIGHT_KEY));
  } catch {
    return CHAT_DEFAULT;
  }
}

export function saveChatHeight(h: number): void {
  try {
    localStorage.setItem(CHAT_HEIGHT_KEY, String(Math.round(h)));
  } catch {
    // storage refused: the height lasts for this page only
  }
}
