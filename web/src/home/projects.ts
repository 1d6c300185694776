// The project list: summaries of projects built from their canvases, the Scratchpad, and the
// texts around them (display names, ages, editing lines, people, short paths), plus the canvas
// region a thumbnail shows.

import type { HostCanvasDoc, Project } from '../model';
import type { Host } from '../host/types';
import { readKey, writeKey, type KeyValueStore } from '../lib/storage';

export const SCRATCHPAD_KEY = 'tovrin-scratchpad';
export const SCRATCHPAD = 'Scratchpad';
export const WELCOME = 'Welcome to Tovrin';

export interface ThumbNode {
  id: string;
  title: string;
  kind: string;
  x: number;
  y: number;
  w: number;
  h: number;
  url: string | null;
  still: string | null;
}

export interface ProjectSummary extends Project {
  archived: boolean;
  branch: string;
  editedAt: string;
  openedAt: string | null;
  working: string[];
  thumb: ThumbNode[];
  by?: string[];
}

export interface ProjectListing {
  projects: ProjectSummary[];
  editors: Record<string, string[]>;
  open: Project | null;
}

export function isWelcomeName(name: string): boolean {
  return name.trim().toLowerCase() === WELCOME.toLowerCase();
}

export function displayName(name: string): string {
  if (isWelcomeName(name)) return WELCOME;
  const t = name.trim();
  if (t.toLowerCase() === SCRATCHPAD.toLowerCase()) return SCRATCHPAD;
  if (t === '') return 'Untitled';
  return t.charAt(0).toUpperCase() + t.slice(1);
}

/** "just now", "5 minutes ago", "yesterday", "3 months ago", ...; "a while ago" for an unreadable time. */
export function timeAgo(iso: string, now: number = Date.now()): string {
  const t = Date.parse(iso);
  if (!Number.isFinite(t)) return 'a while ago';
  const minutes = Math.max(0, Math.round((now - t) / 60000));
  if (minutes < 1) return 'just now';
  if (minutes < 60) return minutes === 1 ? '1 minute ago' : `${minutes} minutes ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return hours === 1 ? '1 hour ago' : `${hours} hours ago`;
  const days = Math.round(hours / 24);
  if (days === 1) return 'yesterday';
  if (days < 60) return `${days} days ago`;
  const months = Math.round(days / 30);
  if (months < 12) return `${months} months ago`;
  const years = Math.round(days / 365);
  return years <= 1 ? 'a year ago' : `${years} years ago`;
}

export function shortTimeAgo(ms: number): string {
  const minutes = Math.floor(Math.max(0, ms) / 60000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} h ago`;
  return `${Math.floor(hours / 24)} d ago`;
}

function capitalise(s: string): string {
  return s.charAt(0).toUpperCase() + s.slice(1);
}

/** Who is editing: named authors first, else a count of agents; null when nobody is. */
export function editingLine(authors: readonly string[], count: number): string | null {
  const names: string[] = [];
  for (const a of authors) {
    const t = a.trim();
    if (t === '' || t.toLowerCase() === 'you') continue;
    const c = capitalise(t);
    if (!names.includes(c)) names.push(c);
  }
  if (names.length === 1) return `${names[0]} is editing`;
  if (names.length === 2) return `${names[0]} and ${names[1]} are editing`;
  if (names.length > 2) return `${names.length} agents are editing`;
  if (count === 1) return 'An agent is editing';
  if (count > 1) return `${count} agents are editing`;
  return null;
}

export interface Person {
  id: string;
  name: string;
  kind: 'you' | 'claude' | 'codex' | 'agent';
}

/** The signed-in person first, then each distinct author, Claude before Codex before others. */
export function people(you: { id: string; name: string } | null, authors: readonly string[]): Person[] {
  const out: Person[] = you ? [{ id: you.id, name: you.name, kind: 'you' }] : [];
  const seen = new Set<string>();
  const rank = (k: Person['kind']) => (k === 'claude' ? 0 : k === 'codex' ? 1 : 2);
  const others: Person[] = [];
  for (const a of authors) {
    const id = a.trim().toLowerCase();
    if (id === '' || id === 'you' || seen.has(id)) continue;
    seen.add(id);
    const kind: Person['kind'] = id === 'claude' ? 'claude' : id === 'codex' ? 'codex' : 'agent';
    others.push({ id, name: id === 'agent' ? 'An agent' : capitalise(id), kind });
  }
  others.sort((a, b) => rank(a.kind) - rank(b.kind));
  return out.concat(others);
}

export function peopleLine(list: readonly Person[]): string {
  const names = list.map((p) => (p.kind === 'you' ? `${p.name} (you)` : p.name));
  if (names.length === 0) return 'In this project: ';
  const joined = names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
  return `In this project: ${joined}`;
}

export function workState(who: string, state: 'needs' | 'waiting' | 'editing'): string {
  if (state === 'needs') return `${who} needs you`;
  if (state === 'waiting') return `${who} is waiting`;
  return `${who} is editing`;
}

/** A folder path for people: "~" for the home folder, else "…/" and the last three parts. */
export function shortPath(path: string): string {
  let p = path.replace(/\/+$/, '');
  p = p.replace(/^\/(?:Users|home)\/[^/]+(?=\/|$)/, '~');
  if (p.startsWith('~')) return p;
  const parts = p.split('/').filter((s) => s !== '');
  if (parts.length > 3) return `…/${parts.slice(-3).join('/')}`;
  return p === '' ? '/' : p;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The bounding box of the largest cluster of boxes; null without boxes. */
export function thumbnailRegion(boxes: readonly Box[]): { x0: number; y0: number; x1: number; y1: number } | null {
  if (boxes.length === 0) return null;
  const sides = boxes.map((b) => Math.max(b.w, b.h)).sort((a, b) => a - b);
  const margin = 0.6 * sides[Math.floor(sides.length / 2)]!;
  const parent = boxes.map((_, i) => i);
  const find = (i: number): number => {
    while (parent[i] !== i) {
      parent[i] = parent[parent[i]!]!;
      i = parent[i]!;
    }
    return i;
  };
  const near = (a: Box, b: Box) =>
    a.x - margin < b.x + b.w + margin &&
    b.x - margin < a.x + a.w + margin &&
    a.y - margin < b.y + b.h + margin &&
    b.y - margin < a.y + a.h + margin;
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      if (near(boxes[i]!, boxes[j]!)) parent[find(i)] = find(j);
    }
  }
  const area = new Map<number, number>();
  boxes.forEach((b, i) => area.set(find(i), (area.get(find(i)) ?? 0) + b.w * b.h));
  let best = find(0);
  for (const [g, a] of area) if (a > (area.get(best) ?? 0)) best = g;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  boxes.forEach((b, i) => {
    if (find(i) !== best) return;
    x0 = Math.min(x0, b.x);
    y0 = Math.min(y0, b.y);
    x1 = Math.max(x1, b.x + b.w);
    y1 = Math.max(y1, b.y + b.h);
  });
  return { x0, y0, x1, y1 };
}

/** The node's snapshot picture: its URL with the last path part (and query, fragment) replaced. */
export function snapshotAddress(url: string): string {
  const bare = url.replace(/[?#].*$/, '');
  const slash = bare.lastIndexOf('/');
  return `${slash >= 0 ? bare.slice(0, slash + 1) : ''}.snapshot.png`;
}

/** A project's summary from its canvas document (none: an empty canvas). */
export function summarize(project: Project, doc: HostCanvasDoc | null, now: number = Date.now()): ProjectSummary {
  const nodes = doc?.nodes ?? [];
  let latest = -Infinity;
  const working: string[] = [];
  const by: string[] = [];
  for (const n of nodes) {
    const t = Date.parse(n.meta.updatedAt);
    if (Number.isFinite(t) && t > latest) latest = t;
    if (n.meta.status === 'drafting') {
      working.push(n.meta.id);
      if (typeof n.meta.by === 'string') by.push(n.meta.by);
    }
  }
  const thumb: ThumbNode[] = [];
  const firstPage = doc?.layout.pages[0]?.id;
  if (doc && firstPage !== undefined) {
    for (const n of nodes) {
      if (thumb.length >= 24) break;
      const place = doc.layout.place[n.meta.id];
      if (!place || place.page !== firstPage) continue;
      const url = typeof n.url === 'string' && n.url !== '' ? n.url : null;
      thumb.push({
        id: n.meta.id,
        title: n.meta.title,
        kind: n.meta.kind,
        x: place.x,
        y: place.y,
        w: place.w ?? n.meta.w,
        h: place.h ?? n.meta.h,
        url,
        still: url ? snapshotAddress(url) : null,
      });
    }
  }
  return {
    root: project.root,
    name: project.name,
    archived: false,
    branch: '',
    editedAt: Number.isFinite(latest) ? new Date(latest).toISOString() : new Date(now).toISOString(),
    openedAt: null,
    working,
    thumb,
    by,
  };
}

export function sortByEdit(list: readonly ProjectSummary[]): ProjectSummary[] {
  return [...list].sort((a, b) => (Date.parse(b.editedAt) || 0) - (Date.parse(a.editedAt) || 0));
}

// ---- the Scratchpad ----

export function rememberedScratchpad(store?: KeyValueStore | null): string | null {
  return readKey(SCRATCHPAD_KEY, store);
}

export function scratchpadLookup(projects: readonly Project[], remembered: string | null): Project | null {
  if (remembered) {
    const byRoot = projects.find((p) => p.root === remembered);
    if (byRoot) return byRoot;
  }
  return projects.find((p) => p.name.trim().toLowerCase() === SCRATCHPAD.toLowerCase()) ?? null;
}

export function isScratchpad(project: Project, remembered: string | null): boolean {
  if (remembered) return project.root === remembered;
  return project.name.trim().toLowerCase() === SCRATCHPAD.toLowerCase();
}

/** Finds or makes the Scratchpad; one creation however many callers ask at once. */
export class ScratchpadKeeper {
  private made: Project | null = null;
  private making: Promise<Project | null> | null = null;

  constructor(private readonly store?: KeyValueStore | null) {}

  async ensure(host: Host, projects: readonly Project[]): Promise<Project | null> {
    const remembered = rememberedScratchpad(this.store);
    const found = scratchpadLookup(projects, remembered);
    if (found) {
      writeKey(SCRATCHPAD_KEY, found.root, this.store);
      return found;
    }
    if (this.made && this.made.root === remembered) return this.made;
    const create = host.projects.createProject;
    if (!create) return null;
    if (!this.making) {
      this.making = create({ name: SCRATCHPAD })
        .then((p) => {
          const project = { root: p.root, name: p.name };
          this.made = project;
          writeKey(SCRATCHPAD_KEY, project.root, this.store);
          return project;
        })
        .finally(() => {
          this.making = null;
        });
    }
    return this.making;
  }
}

export const scratchpadKeeper = new ScratchpadKeeper();

// ---- the listing ----

/** The listing of a host without its own project list: recent projects and the Scratchpad, summarised. */
export async function projectListing(host: Host, store?: KeyValueStore | null, now: () => number = Date.now): Promise<ProjectListing> {
  const recent = await host.projects.recentProjects();
  const list: Array<{ project: Project; added: boolean }> = recent.map((p) => ({ project: p, added: false }));
  const remembered = rememberedScratchpad(store);
  if (remembered && !recent.some((p) => p.root === remembered)) {
    list.push({ project: { root: remembered, name: SCRATCHPAD }, added: true });
  }
  const read = await Promise.all(list.map(({ project }) => host.canvas.read(project.root).then((d) => d, () => null)));
  const projects: ProjectSummary[] = [];
  const editors: Record<string, string[]> = {};
  list.forEach(({ project, added }, i) => {
    const doc = read[i] ?? null;
    if (added && !doc) return;
    const s = summarize(project, doc, now());
    if (s.by && s.by.length) editors[s.root] = [...new Set(s.by)];
    delete s.by;
    projects.push(s);
  });
  return { projects, editors, open: null };
}
