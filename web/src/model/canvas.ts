// The canvas records: the layout of canvas.json, node.json, comments, the session and the
// document the `canvas` command answers. Only the fields the interface relies on are typed;
// records with an index signature pass further keys through unchanged.

export interface Page {
  id: string;
  name: string;
}

export interface Place {
  page: string;
  x: number;
  y: number;
  w?: number;
  h?: number;
  r?: number;
  o?: number;
  z?: number;
  lock?: boolean;
  hide?: boolean;
}

export interface Link {
  from: string;
  to: string;
}

export interface Group {
  id: string;
  name?: string;
  nodes: string[];
  [key: string]: unknown;
}

export interface CanvasLayout {
  version: number;
  pages: Page[];
  place: Record<string, Place>;
  links: Link[];
  approvals?: Record<string, string>;
  groups?: Group[];
  marks?: unknown[];
  [key: string]: unknown;
}

export interface NodeCheck {
  at: string;
  ran: string[];
  clean: boolean;
  fixes: number;
  tells: unknown[];
}

export interface NodeMeta {
  id: string;
  title: string;
  kind: string;
  w: number;
  h: number;
  entry: string;
  status: string;
  by: string;
  updatedAt: string;
  note?: string;
  group?: string;
  from?: string;
  brief?: string;
  terminal?: unknown;
  check?: unknown;
  [key: string]: unknown;
}

export interface NodeComment {
  id: string;
  x: number;
  y: number;
  text: string;
  author: string;
  state: string;
  at: string;
  [key: string]: unknown;
}

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
  w: number;
  h: number;
}

export interface Session {
  page?: string;
  selection?: string[];
  focused?: string | null;
  viewport: Viewport;
  tool?: string;
  at?: string;
  composer?: unknown;
  /** Sent with every session; the backend drops it. */
  edit?: { node: string; elements: string[] } | null;
  /** Read when another writer put it into session.json; the backend does not pass it on. */
  pick?: { at?: string; node?: string; elements?: string[] };
  [key: string]: unknown;
}

/** A node as the backend's `canvas` command answers it. */
export interface CanvasNode {
  meta: NodeMeta;
  comments: NodeComment[];
  annotations: string | null;
  url: string;
}

/** The backend's canvas document. */
export interface HostCanvasDoc {
  layout: CanvasLayout;
  nodes: CanvasNode[];
  session?: Session | null;
}
