// The board's tools, in rail order, with their single-key switches and what each one does.

export type ToolId =
  | 'select'
  | 'hand'
  | 'frame'
  | 'text'
  | 'rect'
  | 'ellipse'
  | 'line'
  | 'arrow'
  | 'image'
  | 'pen'
  | 'draw'
  | 'comment'
  | 'link';

export interface Tool {
  id: ToolId;
  key: string;
  name: string;
  how: string;
}

export const TOOLS: readonly Tool[] = [
  { id: 'select', key: 'V', name: 'Select', how: 'Click a node to select it, drag to move it.' },
  { id: 'hand', key: 'H', name: 'Hand', how: 'Drag to move around. Hold Space for it any time.' },
  { id: 'frame', key: 'F', name: 'Frame', how: 'Drag on the canvas to make a new node.' },
  { id: 'text', key: 'T', name: 'Text', how: 'Click a page to add text to it. Click empty canvas for a note.' },
  {
    id: 'rect',
    key: 'R',
    name: 'Rectangle',
    how: 'Drag on a page to add a box to it, or on empty canvas to draw one. Shift for a square.',
  },
  {
    id: 'ellipse',
    key: 'O',
    name: 'Ellipse',
    how: 'Drag on a page or on empty canvas. Drag around things to ring them for the agent.',
  },
  { id: 'line', key: 'N', name: 'Line', how: 'Drag on a page or on empty canvas. Shift snaps to 45°.' },
  {
    id: 'arrow',
    key: 'A',
    name: 'Arrow',
    how: 'Drag from one thing to another to point the agent at it. Inside a page you are editing, it draws an arrow on the page.',
  },
  { id: 'image', key: 'I', name: 'Image', how: 'Click on a page to add a picture, or drag for its width.' },
  {
    id: 'pen',
    key: 'P',
    name: 'Pen',
    how: 'Click for a corner, drag for a curve. Click the first point to close, Enter to finish.',
  },
  {
    id: 'draw',
    key: 'D',
    name: 'Draw',
    how: 'Scribble on a node to mark it up for the agent. Scribble on empty canvas to mark up the board.',
  },
  { id: 'comment', key: 'C', name: 'Comment', how: 'Click a node to pin a comment on it.' },
  { id: 'link', key: 'L', name: 'Link', how: 'Drag from one node to another, or to the composer, to connect them.' },
];

export function toolById(id: string): Tool | undefined {
  return TOOLS.find((t) => t.id === id);
}

/** Tools that come before a gap on the rail. */
export const RAIL_GAP_BEFORE: ReadonlySet<ToolId> = new Set(['frame', 'text', 'pen', 'comment']);

/** The stage's pointer for a tool ("grab" also while Space is held). */
export function toolCursor(tool: ToolId, spaceHeld: boolean): string {
  if (tool === 'hand' || spaceHeld) return 'grab';
  if (['frame', 'pen', 'draw', 'text', 'rect', 'ellipse', 'line', 'image'].includes(tool)) return 'crosshair';
  if (tool === 'comment') return 'cell';
  return 'default';
}

/** The rail button's label. */
export function railLabel(t: Tool): string {
  return `${t.name} (${t.key}): ${t.how}`;
}
