// The checks every name from the sharing service passes before it reaches the folder, and the
// signature that tells whether a node's files changed since they were last sent or received.

import type { NodeMeta } from '../../model';
import { canonicalJson } from '../../canvas/json';
import type { LayoutOp } from '../../canvas/layout';

const NODE_ID = /^[A-Za-z0-9_-]{1,80}$/;

export function validNodeId(id: unknown): id is string {
  return typeof id === 'string' && NODE_ID.test(id);
}

/** A relative path inside a node folder: no leading "/", no "\", no empty, "." or ".." segment. */
export function safeEntryPath(p: unknown): p is string {
  if (typeof p !== 'string' || p.length < 1 || p.length > 200) return false;
  if (p.startsWith('/') || p.includes('\\')) return false;
  return p.split('/').every((s) => s !== '' && s !== '.' && s !== '..');
}

/** "assets/<one segment>". */
export function assetPath(p: unknown): p is string {
  if (typeof p !== 'string' || !p.startsWith('assets/')) return false;
  const name = p.slice('assets/'.length);
  return name.length > 0 && !name.includes('/') && !name.includes('\\') && name !== '.' && name !== '..';
}

/** Meta equality that ignores `updatedAt`. */
export function sameMeta(a: NodeMeta | undefined, b: NodeMeta | undefined): boolean {
  if (!a || !b) return a === b;
  const { updatedAt: _a, ...ra } = a;
  const { updatedAt: _b, ...rb } = b;
  return canonicalJson(ra) === canonicalJson(rb);
}

export function same(a: unknown, b: unknown): boolean {
  return canonicalJson(a) === canonicalJson(b);
}

/** The current time as a file-name stamp: ISO with ":" and "." turned into "-". */
export function conflictStamp(now: Date = new Date()): string {
  return now.toISOString().replace(/[:.]/g, '-');
}

/** 32-bit FNV-1a in lower-case hexadecimal. */
export function fnv1a(bytes: Uint8Array): string {
  let h = 2166136261;
  for (const b of bytes) {
    h ^= b;
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(16);
}

export interface NodeFile {
  path: string;
  bytes: Uint8Array;
  /** The file as text, for pages. */
  text?: string;
}

/** "<file>=<length>:<hash>" per file, sorted, joined by "|". */
export function signature(files: readonly NodeFile[]): string {
  return files
    .map((f) => `${f.path}=${f.bytes.length}:${fnv1a(f.bytes)}`)
    .sort()
    .join('|');
}

export const NEVER_SENT = 'reconnect';

export function isPage(path: string): boolean {
  return /\.html?$/i.test(path);
}

/** Upload order: assets and other files first, pages last. */
export function uploadOrder(files: readonly NodeFile[]): NodeFile[] {
  return [...files.filter((f) => !isPage(f.path)), ...files.filter((f) => isPage(f.path))];
}

/** The node ids a layout operation names. */
export function opNodes(op: LayoutOp): string[] {
  switch (op.kind) {
    case 'place':
    case 'approval':
      return [op.node];
    case 'link+':
    case 'link-':
      return [op.from, op.to];
    case 'group':
      return op.nodes ?? [];
    default:
      return [];
  }
}
