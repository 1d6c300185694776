// What the board offers to the parts laid over it (board marks, shapes and drawings, node
// operations): the document and its changes, the camera, selection, toasts and the history; and
// what they can add to it: gestures for their tools, layers in the world, menu entries.

import type { ReactNode } from 'react';
import type { CanvasDoc } from '../folder';
import type { EditHistory } from '../state/history';
import type { ToolId } from '../tools/tools';
import type { Camera, Point, Rect } from './camera';
import type { ToastAction } from './toast';

export interface BoardApi {
  doc(): CanvasDoc;
  /** Changes the document; the changed files are written by the document sync. */
  change(fn: (doc: CanvasDoc) => CanvasDoc): void;
  page(): string;
  /** Shows another page: clears the selection and fits the page. */
  showPage(id: string): void;
  camera(): Camera;
  toWorld(screen: Point): Point;
  /** Node boxes on screen (world units), by id. */
  boxes(): Map<string, Rect>;
  selection(): string[];
  select(ids: string[]): void;
  tool(): ToolId;
  setTool(id: ToolId): void;
  toast(text: string, action?: ToastAction): void;
  fit(ids: string[], maxZoom?: number): void;
  history: EditHistory;
}

export interface ToolGesture {
  move(world: Point, e: PointerEvent): void;
  end(world: Point, e: PointerEvent): void;
  cancel?(): void;
}

export interface BoardExtension {
  /** A press on the board with a tool the board does not handle itself; null leaves it alone. */
  press?(api: BoardApi, tool: ToolId, world: Point, node: string | null, e: PointerEvent): ToolGesture | null;
  /** SVG drawn inside the world layer (world units), over the cards. */
  layer?(api: BoardApi, doc: CanvasDoc, page: string): ReactNode;
  /** Keys the extension handles before the board's own table; true when handled. */
  key?(api: BoardApi, e: KeyboardEvent): boolean;
}

const registered: BoardExtension[] = [];

/** Adds an extension to every board shown from now on. */
export function registerBoardExtension(ext: BoardExtension): () => void {
  registered.push(ext);
  return () => {
    const i = registered.indexOf(ext);
    if (i >= 0) registered.splice(i, 1);
  };
}

export function boardExtensions(): readonly BoardExtension[] {
  return registered;
}
