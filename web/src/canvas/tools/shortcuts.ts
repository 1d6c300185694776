// The board's keyboard shortcuts: one table that also fills the shortcut sheet, and the rule
// that the first row matching a key press wins. "Mod" is Control (or Command where there is one).

import { TOOLS } from './tools';

export type ShortcutGroup = 'Tools' | 'Edit' | 'Arrange' | 'View' | 'Nodes';

/** What the matcher needs of a key press. */
export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
}

export interface Shortcut {
  id: string;
  group: ShortcutGroup;
  label: string;
  keys: string;
  /** Rows that only describe a held key never match a press. */
  held?: boolean;
  match(k: Norm): boolean;
}

interface Norm {
  key: string;
  code: string;
  mod: boolean;
  shift: boolean;
  alt: boolean;
}

const norm = (e: KeyPress): Norm => ({
  key: e.key.length === 1 ? e.key.toLowerCase() : e.key,
  code: e.code ?? '',
  mod: !!(e.ctrlKey || e.metaKey),
  shift: !!e.shiftKey,
  alt: !!e.altKey,
});

const ARROWS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']);
const NEVER = () => false;

export const SHORTCUTS: readonly Shortcut[] = [
  { id: 'undo', group: 'Edit', label: 'Undo', keys: 'Mod Z', match: (k) => k.mod && !k.shift && k.key === 'z' },
  { id: 'redo', group: 'Edit', label: 'Redo', keys: 'Mod Shift Z', match: (k) => (k.mod && k.shift && k.key === 'z') || (k.mod && k.key === 'y') },
  { id: 'copy', group: 'Edit', label: 'Copy', keys: 'Mod C', match: (k) => k.mod && k.key === 'c' },
  { id: 'cut', group: 'Edit', label: 'Cut', keys: 'Mod X', match: (k) => k.mod && k.key === 'x' },
  {
    id: 'pasteStyle',
    group: 'Edit',
    label: 'Paste style of the copied node',
    keys: 'Mod Alt V',
    match: (k) => k.mod && k.alt && !k.shift && (k.key === 'v' || k.code === 'KeyV'),
  },
  { id: 'paste', group: 'Edit', label: 'Paste', keys: 'Mod V', match: (k) => k.mod && k.key === 'v' },
  { id: 'duplicate', group: 'Edit', label: 'Duplicate', keys: 'Mod D', match: (k) => k.mod && k.key === 'd' },
  { id: 'delete', group: 'Edit', label: 'Delete', keys: 'Delete', match: (k) => !k.mod && (k.key === 'Delete' || k.key === 'Backspace') },
  { id: 'selectAll', group: 'Edit', label: 'Select all nodes', keys: 'Mod A', match: (k) => k.mod && k.key === 'a' },
  { id: 'find', group: 'Edit', label: 'Find in titles and text', keys: 'Mod F', match: (k) => k.mod && !k.shift && k.key === 'f' },
  { id: 'ask', group: 'Nodes', label: 'Ask the composer', keys: 'Mod K', match: (k) => k.mod && k.key === 'k' },
  {
    id: 'enter',
    group: 'Nodes',
    label: 'Ask about the selected node, or go into the selected element',
    keys: 'Enter',
    match: (k) => k.key === 'Enter' && !k.mod,
  },
  { id: 'escape', group: 'Nodes', label: 'Leave, stop, or deselect', keys: 'Esc', match: (k) => k.key === 'Escape' },
  { id: 'group', group: 'Nodes', label: 'Group nodes or elements', keys: 'Mod G', match: (k) => k.mod && !k.shift && k.key === 'g' },
  { id: 'ungroup', group: 'Nodes', label: 'Ungroup nodes or elements', keys: 'Mod Shift G', match: (k) => k.mod && k.shift && k.key === 'g' },
  { id: 'rename', group: 'Nodes', label: 'Rename the selected node', keys: 'F2', match: (k) => k.key === 'F2' && !k.mod },
  {
    id: 'lock',
    group: 'Nodes',
    label: 'Lock or unlock the selected nodes',
    keys: 'Mod Shift L',
    match: (k) => k.mod && k.shift && !k.alt && k.key === 'l',
  },
  {
    id: 'hide',
    group: 'Nodes',
    label: 'Hide or show the selected nodes',
    keys: 'Mod Shift H',
    match: (k) => k.mod && k.shift && !k.alt && k.key === 'h',
  },
  { id: 'play', group: 'Nodes', label: 'Play the page, or stop', keys: 'Shift P', match: (k) => k.shift && !k.mod && !k.alt && k.key === 'p' },
  {
    id: 'present',
    group: 'Nodes',
    label: 'Present the chosen frames, or the page from the selected one',
    keys: 'Mod Alt Enter',
    match: (k) => k.mod && k.alt && !k.shift && k.key === 'Enter',
  },
  { id: 'dragDuplicate', group: 'Arrange', label: 'Duplicate while dragging', keys: 'Alt Drag', held: true, match: NEVER },
  { id: 'dragNoSnap', group: 'Arrange', label: 'Move without snapping', keys: 'Mod Drag', held: true, match: NEVER },
  {
    id: 'nudge',
    group: 'Arrange',
    label: 'Nudge the selection 1 px, or 10 px with Shift',
    keys: 'Arrows',
    match: (k) => !k.mod && !k.alt && ARROWS.has(k.key),
  },
  {
    id: 'autolayout',
    group: 'Arrange',
    label: 'Auto layout the selection, or the children of one box',
    keys: 'Shift A',
    match: (k) => !k.mod && !k.alt && k.shift && k.key === 'a',
  },
  {
    id: 'forward',
    group: 'Arrange',
    label: 'Bring forward',
    keys: 'Mod ]',
    match: (k) => k.mod && !k.shift && (k.key === ']' || k.code === 'BracketRight'),
  },
  {
    id: 'backward',
    group: 'Arrange',
    label: 'Send backward',
    keys: 'Mod [',
    match: (k) => k.mod && !k.shift && (k.key === '[' || k.code === 'BracketLeft'),
  },
  {
    id: 'front',
    group: 'Arrange',
    label: 'Bring to front',
    keys: 'Mod Shift ]',
    match: (k) => k.mod && k.shift && (k.key === ']' || k.key === '}' || k.code === 'BracketRight'),
  },
  {
    id: 'back',
    group: 'Arrange',
    label: 'Send to back',
    keys: 'Mod Shift [',
    match: (k) => k.mod && k.shift && (k.key === '[' || k.key === '{' || k.code === 'BracketLeft'),
  },
  { id: 'fit', group: 'View', label: 'Zoom to fit', keys: 'Shift 1', match: (k) => (k.shift && k.key === '1') || k.key === '!' },
  {
    id: 'zoom100',
    group: 'View',
    label: 'Zoom to 100%',
    keys: 'Shift 0',
    match: (k) => (k.mod && k.key === '0') || (k.shift && !k.mod && !k.alt && (k.key === '0' || k.key === ')')),
  },
  {
    id: 'zoomSel',
    group: 'View',
    label: 'Zoom to the selection',
    keys: 'Shift 2',
    match: (k) => k.shift && !k.mod && !k.alt && (k.key === '2' || k.key === '@'),
  },
  { id: 'zoomIn', group: 'View', label: 'Zoom in', keys: 'Mod +', match: (k) => k.mod && (k.key === '=' || k.key === '+') },
  { id: 'zoomOut', group: 'View', label: 'Zoom out', keys: 'Mod -', match: (k) => k.mod && k.key === '-' },
  { id: 'grid', group: 'View', label: 'Show or hide the grid', keys: "Mod '", match: (k) => k.mod && !k.shift && !k.alt && k.key === "'" },
  {
    id: 'guides',
    group: 'View',
    label: 'Show or hide snapping guides',
    keys: 'Mod ;',
    match: (k) => k.mod && !k.shift && !k.alt && k.key === ';',
  },
  {
    id: 'speak',
    group: 'Nodes',
    label: 'Speak to the agent: hold Alt still (Right Alt anywhere), let go to send, Esc cancels. Moving first measures instead',
    keys: 'Alt',
    held: true,
    match: NEVER,
  },
  { id: 'pan', group: 'View', label: 'Pan while held', keys: 'Space', held: true, match: NEVER },
  { id: 'library', group: 'View', label: 'Open the library', keys: 'Shift I', match: (k) => k.shift && !k.mod && !k.alt && k.key === 'i' },
  {
    id: 'libraryShaders',
    group: 'View',
    label: 'Shaders in the library',
    keys: 'S',
    match: (k) => !k.mod && !k.alt && !k.shift && k.key === 's',
  },
  { id: 'help', group: 'View', label: 'Show this sheet', keys: '?', match: (k) => k.key === '?' && !k.mod },
  ...TOOLS.map(
    (t): Shortcut => ({
      id: `tool:${t.id}`,
      group: 'Tools',
      label: t.name,
      keys: t.key,
      match: (k) => !k.mod && !k.alt && k.key === t.key.toLowerCase() && !(k.shift && k.key === 'p'),
    }),
  ),
];

/** The first row that matches a key press, or null. */
export function matchShortcut(e: KeyPress, table: readonly Shortcut[] = SHORTCUTS): Shortcut | null {
  const k = norm(e);
  for (const row of table) if (!row.held && row.match(k)) return row;
  return null;
}

/** Key names as shown on this platform: "Mod" is "Ctrl" here, "⌘" on Apple systems. */
export function showKeys(keys: string, apple = isApple()): string {
  return keys
    .split(' ')
    .map((part) => {
      if (part === 'Mod') return apple ? '⌘' : 'Ctrl';
      if (part === 'Shift') return apple ? '⇧' : 'Shift';
      if (part === 'Alt') return apple ? '⌥' : 'Alt';
      return part;
    })
    .join(' ');
}

export function isApple(): boolean {
  return typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform ?? '');
}

export const SHEET_GROUPS: readonly ShortcutGroup[] = ['Tools', 'Edit', 'Arrange', 'View', 'Nodes'];
