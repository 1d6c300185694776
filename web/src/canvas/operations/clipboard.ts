// Copying nodes: the clipboard record (the text other windows paste), reading one back strictly,
// and the copies a record makes at a point of a page (new ids, titles, places and links), plus
// the spot a paste or a duplicate lands on. All pure; the board applies the insertion.

import type { Link, NodeMeta, Place } from '../../model';
import type { CanvasDoc, DocNode } from '../folder';
import { cleanDrawing } from '../shapes/clean';
import { COMPOSER, placeRect, type Point, type Rect } from './frames';

export const CLIP_PREFIX = '{"tovrin":"nodes"';

export interface ClipEntry {
  id: string;
  meta: NodeMeta;
  brief?: string;
  html?: string;
  annotations: string | null;
  place: Place;
}

export interface ClipRecord {
  tovrin: 'nodes';
  v: 1;
  nodes: ClipEntry[];
  links: Link[];
}

/** Nodes to insert: the nodes with their pages, their places, the links among them and the new ids. */
export interface Insertion {
  nodes: DocNode[];
  places: Record<string, Place>;
  links: Link[];
  ids: string[];
  /** New id to the id it was copied from, for the files that travel with a copy. */
  sources: Record<string, string>;
}

const nodeById = (doc: CanvasDoc, id: string) => doc.nodes.find((n) => n.meta.id === id);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const text = (v: unknown): v is string => typeof v === 'string';

/** The record for the chosen nodes that exist and have a place (the composer never); null when none. */
export function makeClipRecord(doc: CanvasDoc, ids: string[]): ClipRecord | null {
  const nodes: ClipEntry[] = [];
  for (const id of ids) {
    const n = nodeById(doc, id);
    const p = doc.layout.place[id];
    if (id === COMPOSER || !n || !p || n.meta.kind === 'terminal') continue;
    const entry: ClipEntry = { id, meta: { ...n.meta }, annotations: n.annotations ?? null, place: { ...p } };
    if (n.brief !== undefined) entry.brief = n.brief;
    if (n.srcdoc !== undefined) entry.html = n.srcdoc;
    nodes.push(entry);
  }
  if (!nodes.length) return null;
  const copied = new Set(nodes.map((n) => n.id));
  const links = doc.layout.links.filter((l) => copied.has(l.from) && copied.has(l.to)).map((l) => ({ from: l.from, to: l.to }));
  return { tovrin: 'nodes', v: 1, nodes, links };
}

/** The record as clipboard text: `tovrin` first, so the text begins with CLIP_PREFIX. */
export function clipText(record: ClipRecord): string {
  return JSON.stringify({ tovrin: 'nodes', v: 1, nodes: record.nodes, links: record.links });
}

const ID_RE = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;
const META_TEXTS = ['id', 'title', 'kind', 'entry', 'status', 'by', 'updatedAt'] as const;

/** A relative path inside a node folder: 1 to 200 characters, no "\", no empty, "." or ".." segment. */
export function safeEntry(entry: string): boolean {
  if (entry.length < 1 || entry.length > 200 || entry.startsWith('/') || entry.includes('\\')) return false;
  return entry.split('/').every((s) => s !== '' && s !== '.' && s !== '..');
}

function readEntry(raw: unknown): ClipEntry | null {
  if (!raw || typeof raw !== 'object') return null;
  const e = raw as Record<string, unknown>;
  if (!text(e.id) || !ID_RE.test(e.id)) return null;
  const m = e.meta as Record<string, unknown> | null;
  if (!m || typeof m !== 'object') return null;
  if (!META_TEXTS.every((k) => text(m[k])) || !finite(m.w) || !finite(m.h)) return null;
  if (!safeEntry(m.entry as string) || m.kind === 'terminal') return null;
  if (e.html !== undefined && !text(e.html)) return null;
  if (e.brief !== undefined && !text(e.brief)) return null;
  if (e.annotations !== undefined && e.annotations !== null && !text(e.annotations)) return null;
  const p = e.place as Record<string, unknown> | null;
  if (!p || typeof p !== 'object' || !text(p.page) || !finite(p.x) || !finite(p.y)) return null;
  for (const k of ['w', 'h', 'r', 'o'] as const) if (p[k] !== undefined && !finite(p[k])) return null;

  const meta: NodeMeta = { id: m.id as string, title: m.title as string, kind: m.kind as string, w: m.w as number, h: m.h as number, entry: m.entry as string, status: m.status as string, by: m.by as string, updatedAt: m.updatedAt as string };
  for (const k of ['note', 'group', 'from'] as const) if (text(m[k])) meta[k] = m[k] as string;
  const place: Place = { page: p.page, x: p.x, y: p.y };
  for (const k of ['w', 'h', 'r', 'o'] as const) if (finite(p[k])) place[k] = p[k] as number;
  const out: ClipEntry = { id: e.id, meta, annotations: text(e.annotations) ? cleanDrawing(e.annotations) : null, place };
  if (text(e.brief)) out.brief = e.brief;
  if (text(e.html)) out.html = e.html;
  return out;
}

/** A node clipboard record read back from text; null unless every part of it is sound. */
export function readClipRecord(input: string): ClipRecord | null {
  if (!input.startsWith(CLIP_PREFIX)) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(input);
  } catch {
    return null;
  }
  const r = raw as Record<string, unknown>;
  if (!r || r.tovrin !== 'nodes' || r.v !== 1 || !Array.isArray(r.nodes) || r.nodes.length === 0) return null;
  const nodes: ClipEntry[] = [];
  for (const e of r.nodes) {
    const entry = readEntry(e);
    // One unsound entry and the text is no node clipboard at all.
    if (!entry) return null;
    nodes.push(entry);
  }
  const links: Link[] = [];
  if (Array.isArray(r.links)) {
    for (const l of r.links) {
      const k = l as Record<string, unknown> | null;
      if (k && text(k.from) && text(k.to)) links.push({ from: k.from, to: k.to });
    }
  }
  return { tovrin: 'nodes', v: 1, nodes, links };
}

/** The copy's id: the source without "-copy"/"-copy-N", then "-copy", "-copy-2", ... the first not taken. */
export function copyId(source: string, taken: (id: string) => boolean): string {
  const base = source.replace(/-copy(?:-\d+)?$/, '');
  if (!taken(`${base}-copy`)) return `${base}-copy`;
  for (let n = 2; ; n++) if (!taken(`${base}-copy-${n}`)) return `${base}-copy-${n}`;
}

/** A copy's title: kept when it already says "copy", else "<title> copy". */
export function copyTitle(title: string): string {
  return /\bcopy\b/i.test(title) ? title : `${title} copy`;
}

/** The rectangle around the copied places (each place's size, else its node's). */
export function clipBounds(record: ClipRecord): Rect {
  const rects = record.nodes.map((e) => placeRect({ meta: e.meta }, e.place));
  const x = Math.min(...rects.map((r) => r.x));
  const y = Math.min(...rects.map((r) => r.y));
  const r = Math.max(...rects.map((q) => q.x + q.w));
  const b = Math.max(...rects.map((q) => q.y + q.h));
  return { x, y, w: r - x, h: b - y };
}

/** The copies a record makes with their top-left corner at `at` on `page`. */
export function makeCopies(doc: CanvasDoc, record: ClipRecord, o: { at: Point; page: string; now: number; duplicate?: boolean }): Insertion {
  const bounds = clipBounds(record);
  const given = new Set<string>();
  const taken = (id: string) => given.has(id) || !!nodeById(doc, id) || !!doc.layout.place[id];
  const idOf = new Map<string, string>();
  const out: Insertion = { nodes: [], places: {}, links: [], ids: [], sources: {} };
  const updatedAt = new Date(o.now).toISOString();
  for (const e of record.nodes) {
    const id = copyId(e.id, taken);
    given.add(id);
    idOf.set(e.id, id);
    const { group: _g, deploys: _d, from: _f, ...rest } = e.meta;
    const meta: NodeMeta = {
      ...rest,
      id,
      title: copyTitle(e.meta.title),
      status: e.meta.kind === 'frame' && e.html === undefined ? 'drafting' : 'ready',
      by: 'you',
      updatedAt,
    };
    if (o.duplicate) meta.from = e.id;
    const url = `/.tovrin/nodes/${id}/${meta.entry}`;
    const node: DocNode = { meta, comments: [], annotations: e.annotations, url, src: '' };
    if (e.brief !== undefined) node.brief = e.brief;
    if (e.html !== undefined) node.srcdoc = e.html;
    out.nodes.push(node);
    const place: Place = { ...e.place, page: o.page, x: Math.round(o.at.x + e.place.x - bounds.x), y: Math.round(o.at.y + e.place.y - bounds.y) };
    out.places[id] = place;
    out.ids.push(id);
    out.sources[id] = e.id;
  }
  for (const l of record.links) {
    const from = idOf.get(l.from);
    const to = idOf.get(l.to);
    if (from && to) out.links.push({ from, to });
  }
  return out;
}

/**
 * Where a paste lands: `at` (else the safe area's centre minus half the bounds), moved by 40 and
 * 40 while a place of the page has its top-left corner within 4 units of it (at most 40 times).
 */
export function pasteTarget(doc: CanvasDoc, page: string, at: Point): Point {
  const corners = Object.values(doc.layout.place).filter((p) => p.page === page);
  let p = { x: Math.round(at.x), y: Math.round(at.y) };
  for (let i = 0; i < 40; i++) {
    if (!corners.some((c) => Math.abs(c.x - p.x) <= 4 && Math.abs(c.y - p.y) <= 4)) break;
    p = { x: p.x + 40, y: p.y + 40 };
  }
  return p;
}

/**
 * Where duplicates go: right of the sources' bounds (right edge + 80, at its top); while that
 * rectangle grown by 80 overlaps a placed node of the page, x moves past that node (at most 40 times).
 */
export function duplicateTarget(doc: CanvasDoc, page: string, bounds: Rect): Point {
  const others = doc.nodes
    .filter((n) => n.meta.id !== COMPOSER && doc.layout.place[n.meta.id]?.page === page)
    .map((n) => placeRect(n, doc.layout.place[n.meta.id]!));
  let x = bounds.x + bounds.w + 80;
  for (let i = 0; i < 40; i++) {
    const g = { x: x - 80, y: bounds.y - 80, w: bounds.w + 160, h: bounds.h + 160 };
    const hit = others.find((r) => r.x < g.x + g.w && g.x < r.x + r.w && r.y < g.y + g.h && g.y < r.y + r.h && r.x + r.w + 80 > x);
    if (!hit) break;
    x = hit.x + hit.w + 80;
  }
  return { x: Math.round(x), y: Math.round(bounds.y) };
}

/** The document with an insertion added: nodes, places and the links not there yet. */
export function insertInto(doc: CanvasDoc, ins: Insertion): CanvasDoc {
  const links = [...doc.layout.links];
  for (const l of ins.links) if (!links.some((k) => k.from === l.from && k.to === l.to)) links.push(l);
  return {
    ...doc,
    nodes: [...doc.nodes, ...ins.nodes],
    layout: { ...doc.layout, place: { ...doc.layout.place, ...ins.places }, links },
  };
}
