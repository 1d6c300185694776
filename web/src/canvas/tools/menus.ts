// The board's right-click menus: one node, several nodes, and the board itself. Each entry names
// a board command; the board runs it, or the part of the canvas that offers it (node operations,
// exports, the composer). An entry whose command nothing offers is shown disabled.

import { cleanMenu, type MenuEntry, type MenuItem } from './menu';
import { showKeys } from './shortcuts';

export const DEVICE_SIZES = [
  { key: 'phone', label: 'Phone', w: 390, h: 844 },
  { key: 'tablet', label: 'Tablet', w: 820, h: 1180 },
  { key: 'desktop', label: 'Desktop', w: 1440, h: 900 },
] as const;

export interface MenuNode {
  id: string;
  title: string;
  locked: boolean;
  hidden: boolean;
  hasPage: boolean;
  editable: boolean;
  linkedFromComposer: boolean;
  w: number;
  h: number;
}

export interface MenuContext {
  has(command: string): boolean;
  run(command: string, arg?: unknown): void;
  /** Whether a node's style was copied (for "Paste style"). */
  styleCopied: boolean;
  grid: boolean;
  guides: boolean;
  /** Which stacking moves would change anything for the chosen nodes. */
  canMove: { forward: boolean; backward: boolean; front: boolean; back: boolean };
  apple?: boolean;
}

function item(ctx: MenuContext, command: string, label: string, extra: Partial<MenuItem> = {}, arg?: unknown): MenuItem {
  const offered = ctx.has(command);
  return {
    label,
    testid: `menu-${command}`,
    ...extra,
    hint: extra.hint !== undefined ? showKeys(extra.hint, ctx.apple ?? false) : undefined,
    disabled: !!extra.disabled || !offered,
    run: () => ctx.run(command, arg),
  };
}

function arrange(ctx: MenuContext): MenuItem {
  return {
    label: 'Arrange',
    testid: 'menu-arrange',
    items: [
      item(ctx, 'forward', 'Bring forward', { hint: 'Mod ]', disabled: !ctx.canMove.forward }),
      item(ctx, 'backward', 'Send backward', { hint: 'Mod [', disabled: !ctx.canMove.backward }),
      item(ctx, 'front', 'Bring to front', { hint: 'Mod Shift ]', disabled: !ctx.canMove.front }),
      item(ctx, 'back', 'Send to back', { hint: 'Mod Shift [', disabled: !ctx.canMove.back }),
    ],
  };
}

export function nodeMenu(ctx: MenuContext, n: MenuNode): { title: string; items: MenuEntry[] } {
  const sizes: MenuEntry[] = DEVICE_SIZES.map((d) =>
    item(ctx, 'frameSize', d.label, { hint: `${d.w} × ${d.h}`, checked: n.w === d.w && n.h === d.h }, d.key),
  );
  const exports: MenuEntry[] = [
    item(ctx, 'export', 'Save PNG 1x', {}, 'png1'),
    item(ctx, 'export', 'Save PNG 2x', {}, 'png2'),
    item(ctx, 'export', 'Save PNG 3x', {}, 'png3'),
    item(ctx, 'export', 'Save SVG', {}, 'svg'),
    item(ctx, 'export', 'Save React', {}, 'react'),
    'sep',
    item(ctx, 'export', 'Copy as PNG', {}, 'copyPng'),
    item(ctx, 'export', 'Copy as React', {}, 'copyReact'),
    item(ctx, 'export', 'Copy as prompt', {}, 'copyPrompt'),
  ];
  const items: MenuEntry[] = [
    item(ctx, 'ask', 'Ask the agent about this node', { hint: '↵', agent: true }),
    item(ctx, 'variations', 'Make 3 variations', { agent: true }),
    item(ctx, 'critique', 'Critique', { agent: true }),
    ...(n.linkedFromComposer ? [] : [item(ctx, 'linkComposer', 'Link to the composer')]),
    'sep',
    ...(n.editable ? [item(ctx, 'editInside', 'Edit inside', { hint: 'Double-click', disabled: n.locked })] : []),
    item(ctx, 'comment', 'Comment here'),
    'sep',
    item(ctx, 'duplicate', 'Duplicate', { hint: 'Mod D' }),
    item(ctx, 'copy', 'Copy', { hint: 'Mod C' }),
    item(ctx, 'paste', 'Paste', { hint: 'Mod V' }),
    item(ctx, 'pasteStyle', 'Paste style', { hint: 'Mod Alt V', disabled: !ctx.styleCopied }),
    item(ctx, 'rename', 'Rename', { hint: 'F2' }),
    'sep',
    { label: 'Frame size', testid: 'menu-frame-size', disabled: n.locked, items: sizes },
    arrange(ctx),
    item(ctx, 'lock', n.locked ? 'Unlock' : 'Lock', { hint: 'Mod Shift L' }),
    item(ctx, 'hide', n.hidden ? 'Show' : 'Hide', { hint: 'Mod Shift H' }),
    'sep',
    { label: 'Export', testid: 'menu-export', disabled: !n.hasPage, items: exports },
    ...(ctx.has('versions') ? [item(ctx, 'versions', 'Version history')] : []),
    'sep',
    ...(n.hasPage
      ? [
          item(ctx, 'openBrowser', 'Open in browser'),
          item(ctx, 'play', 'Play', { hint: 'Shift P' }),
          item(ctx, 'present', 'Present from here', { hint: 'Mod Alt ↵' }),
        ]
      : []),
    ...(ctx.has('deploy') ? [item(ctx, 'deploy', 'Deploy a preview')] : []),
    'sep',
    item(ctx, 'delete', 'Delete', { hint: '⌫', danger: true, disabled: n.locked }),
  ];
  return { title: n.title, items: cleanMenu(items) };
}

export interface MenuSelection {
  count: number;
  locked: boolean;
  hidden: boolean;
  anyPage: boolean;
  /** The selection is exactly one group. */
  oneGroup: boolean;
}

export function selectionMenu(ctx: MenuContext, s: MenuSelection): { title: string; items: MenuEntry[] } {
  const items: MenuEntry[] = [
    item(ctx, 'present', 'Present selection', { hint: 'Mod Alt ↵' }),
    'sep',
    item(ctx, 'duplicate', 'Duplicate'),
    item(ctx, 'copy', 'Copy'),
    item(ctx, 'pasteStyle', 'Paste style', { disabled: !ctx.styleCopied }),
    'sep',
    s.oneGroup ? item(ctx, 'ungroup', 'Ungroup', { hint: 'Mod Shift G' }) : item(ctx, 'group', 'Group', { hint: 'Mod G' }),
    arrange(ctx),
    item(ctx, 'lock', s.locked ? 'Unlock' : 'Lock'),
    item(ctx, 'hide', s.hidden ? 'Show' : 'Hide'),
    item(ctx, 'exportPdf', 'Export as PDF', { disabled: !s.anyPage }),
    'sep',
    item(ctx, 'delete', `Delete ${s.count} nodes`, { hint: '⌫', danger: true, disabled: s.locked }),
  ];
  return { title: `${s.count} nodes`, items: cleanMenu(items) };
}

export function boardMenu(ctx: MenuContext): { title: string; items: MenuEntry[] } {
  const items: MenuEntry[] = [
    item(ctx, 'designHere', 'Ask the agent to design here', { agent: true }),
    {
      label: 'New frame here',
      testid: 'menu-new-frame',
      hint: 'F',
      items: DEVICE_SIZES.map((d) => item(ctx, 'newFrame', d.label, { hint: `${d.w} × ${d.h}` }, d.key)),
    },
    'sep',
    {
      label: 'Add here',
      testid: 'menu-add-here',
      items: [item(ctx, 'addShape', 'Text', {}, 'text'), item(ctx, 'addShape', 'Rectangle', {}, 'rect'), item(ctx, 'addImage', 'Image')],
    },
    item(ctx, 'paste', 'Paste here', { hint: 'Mod V' }),
    item(ctx, 'import', 'Import SVG or HTML'),
    'sep',
    item(ctx, 'selectAll', 'Select all', { hint: 'Mod A' }),
    item(ctx, 'fit', 'Zoom to fit', { hint: 'Shift 1' }),
    item(ctx, 'zoom100', 'Zoom to 100%', { hint: 'Mod 0' }),
    'sep',
    item(ctx, 'grid', ctx.grid ? 'Hide grid' : 'Show grid', { hint: "Mod '" }),
    item(ctx, 'guides', ctx.guides ? 'Hide guides' : 'Show guides', { hint: 'Mod ;' }),
  ];
  return { title: 'Canvas', items: cleanMenu(items) };
}
