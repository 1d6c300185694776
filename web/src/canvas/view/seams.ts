// What the board offers to the parts laid over it (board marks, shapes and drawings, node
// operations): the document and its changes, the camera, selection, toasts and the history; and
// what they can add to it: gestures for their tools, layers in the world, menu entries.

import type { ReactNode } from 'react';
import type { Host } from '../../host/types';
import type { CanvasDoc, CanvasFolder, DocNode } from '../folder';
import type { EditHistory } from '../state/history';
import type { MenuEntry } from '../tools/menu';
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
  /** Where the last context menu opened (world units): menu actions insert things there. */
  menuPoint(): Point | null;
  history: EditHistory;
  /** The project's root folder, and the host the board runs on (none on a mock board). */
  root(): string;
  host(): Host | undefined;
  /** Draws the board again (after an extension's own state changed what its cards show). */
  redraw(): void;
  /** Runs a board command as the menus and keys do; false when nothing offers it. */
  run(command: string, arg?: unknown): boolean;
  /** The node being edited inside, or null; `focus` enters (or with null leaves) a node. */
  focused(): string | null;
  focus(id: string | null): void;
  /** The board's stage element, for positions on screen and listeners kept while it is shown. */
  stage(): HTMLElement | null;
  /** Told after every camera change; answers the unsubscribe. */
  onCamera(listener: (cam: Camera) => void): () => void;
  /** Moves the camera: with its spring (a jump when motion is reduced), or at once. */
  setCamera(cam: Camera, opts?: { jump?: boolean }): void;
  /** Whether the composer's run is live. */
  runLive(): boolean;
  /** Hands a request to the composer mounted over this board (see ComposerRequest). */
  toComposer(request: ComposerRequest): void;
  /** The folder's trash, for deleting nodes. */
  folder(): Pick<CanvasFolder, 'trashNode' | 'restoreNode'>;
  /** Runs a board command as a key or menu entry would (true when something ran it). */
  command(name: string, arg?: unknown): boolean;
  /** Whether the board or one of its extensions offers a command. */
  can(name: string): boolean;
  /** Writes a file of a node's folder that is not part of the document (such as hand.json). */
  writeNodeFile(node: string, file: string, text: string): void;
}

/**
 * What the board asks of the composer: aim it at a node (and take the focus), or send a text to
 * the agent aimed at a node. The board dispatches each as the event "tovrin-composer" on its
 * stage element with the request as detail; the composer mounted over the board listens there.
 */
export type ComposerRequest =
  | { kind: 'aim'; node: string | null; focus: boolean; frame?: boolean }
  | { kind: 'send'; text: string; node?: string };

export const COMPOSER_EVENT = 'tovrin-composer';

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
  /**
   * Board commands the extension offers (shortcut ids and menu commands such as "delete",
   * "duplicate", "lock", "forward", "newFrame"); `run` answers true when it handled one.
   */
  offers?(command: string): boolean;
  /** A menu for a right-click at this point (a mark under the pointer), before the node and board menus. */
  menu?(api: BoardApi, world: Point, e: MouseEvent): { title: string; items: MenuEntry[] } | null;
  run?(api: BoardApi, command: string, arg?: unknown): boolean;
  /** How a card shows instead of its usual self (a page being played); null leaves it alone. */
  card?(api: BoardApi, id: string): CardDress | null;
  /** What the focused node's card shows in place of its page frame (the in-node editor), or null. */
  focusBody?(api: BoardApi, node: DocNode): ReactNode | null;
  /** How a card stands apart from its place (a direction stack tucks, dims or lifts it); null for plain. */
  cardLook?(api: BoardApi, id: string): CardLook | null;
  /** Furniture drawn inside a node's card (world units): handles, pins, fields. */
  cardExtra?(api: BoardApi, id: string): ReactNode;
  /** Drawn over the stage in screen units (toolbars, bubbles, dialogs, the entered node's layers); called on every render. */
  overlay?(api: BoardApi, view: BoardView): ReactNode;
}

/** A card's look beside its place: offset (world units), scale, opacity, dimming, its stack role. */
export interface CardLook {
  dx?: number;
  dy?: number;
  scale?: number;
  opacity?: number;
  dim?: boolean;
  role?: 'lead' | 'tucked' | 'dim';
}

export interface CardDress {
  /** The page text the card's frame shows instead of loading the node's own address. */
  page?: string;
  /** The frame's sandbox; "allow-scripts" otherwise. */
  sandbox?: string;
  /** Changing it reloads the frame. */
  plays?: number;
  /** Furniture on the card (a Back button). */
  extra?: ReactNode;
}

/** What the board shows now, for overlays that follow it. */
export interface BoardView {
  doc: CanvasDoc;
  page: string;
  selection: string[];
  focused: string | null;
  /** Which agent works on which node (one entry per node). */
  working?: ReadonlyMap<string, { node: string; by: string; who: string; doing: string; since: number }>;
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
