// The docked composer layer's rules, without the DOM: which keys focus the composer, when it
// folds into its tab bar, what the chat area shows, and the aim requests of the board turned into
// a composer target.

/** A page is crowded (the composer may fold away while the person works) from this many visible nodes. */
export const CROWDED_NODES = 4;
/** A drag of the canvas background further than this (screen pixels) folds the composer. */
export const COLLAPSE_DRAG_PX = 12;
/** The chat shows again this long after the last canvas gesture that hid it. */
export const CHAT_HIDE_MS = 700;
/** Keys typed before the field is on screen are held at most this long. */
export const HOLD_KEYS_MS = 600;

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/**
 * What a key press does to the docked composer: "/" outside fields focuses it and opens its chat,
 * Ctrl+L (or Cmd+L) focuses it; anything else is left alone.
 */
export function dockKey(e: KeyLike, typing: boolean): 'focus-chat' | 'focus' | null {
  if (e.key === '/' && !e.ctrlKey && !e.metaKey && !e.altKey && !typing) return 'focus-chat';
  if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'l') return 'focus';
  return null;
}

/** A key that types one character (held back while the field is not on screen yet). */
export function printable(e: KeyLike): boolean {
  return e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey;
}

export interface CollapseFacts {
  /** Visible nodes on the page in view. */
  visible: number;
  docked: boolean;
  live: boolean;
  /** The field holds text. */
  text: boolean;
  focused: boolean;
}

/** Whether a wheel or a background drag on the canvas folds the composer into its tab bar. */
export function mayCollapse(f: CollapseFacts): boolean {
  return f.visible >= CROWDED_NODES && f.docked && !f.live && !f.text && !f.focused;
}

export interface ChatFacts {
  /** The page in view has no nodes. */
  empty: boolean;
  open: boolean;
  collapsed: boolean;
  /** Hidden for a moment by a canvas gesture or the pen. */
  hidden: boolean;
  /** Folded because another node was selected than when the chat was opened. */
  peek: boolean;
  /** The page in view has a conversation. */
  conversation: boolean;
}

/**
 * What stands above the card: the chat ("open"), its header alone ("folded"), the pill that opens
 * it ("pill", or "pill-hidden" disabled while a gesture hides the chat), or nothing.
 */
export function chatView(f: ChatFacts): 'open' | 'folded' | 'pill' | 'pill-hidden' | 'none' {
  if (f.empty) return 'open';
  if (f.collapsed || !f.conversation) return 'none';
  if (f.open && !f.hidden) return f.peek ? 'folded' : 'open';
  return f.hidden ? 'pill-hidden' : 'pill';
}

/** The header title of the chat. */
export function chatTitle(folded: boolean, stateLabel: string | null): string {
  if (stateLabel) return stateLabel;
  return folded ? 'Chat, folded while you work' : 'Chat';
}

/** The open button's text in the tab bar: the field text, the model when idle, else the state. */
export function tabText(text: string, idle: boolean, model: string, stateLabel: string): string {
  const t = text.trim();
  if (t) return t;
  return idle ? model : stateLabel;
}

export interface AimNode {
  id: string;
  title: string;
  kind?: string;
  from?: string;
}

export interface AimTarget {
  id: string;
  title: string;
  frame?: boolean;
  from?: string;
}

/**
 * The composer's target for an aim request of the board: the node's title (else its id), marked
 * as a frame when the board says so, with the title of the node it branched from.
 */
export function aimTarget(id: string | null, frame: boolean | undefined, nodeOf: (id: string) => AimNode | undefined): AimTarget | null {
  if (!id) return null;
  const n = nodeOf(id);
  const from = n?.from ? nodeOf(n.from) : undefined;
  return {
    id,
    title: n?.title || id,
    ...(frame ? { frame: true } : {}),
    ...(from ? { from: from.title || from.id } : {}),
  };
}
