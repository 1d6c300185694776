// The hand-edit record: `hand.json` beside a node's page tells agents which elements the person
// changed by hand (drew, styled, typed). Changes in the history carry hand notes; recording,
// undoing and redoing a change applies its notes to the node's record, which is kept in memory
// per node and written after every application, one write after another per node.

import type { EditHistory, HistoryEntry } from '../canvas/state/history';

export interface HandEntry {
  /** ISO 8601 time of the last hand change. */
  at: string;
  added?: true;
  /** Property names the person set. */
  style?: string[];
  text?: true;
}

export interface HandRecord {
  v: 1;
  touched: Record<string, HandEntry>;
}

/** What one change did to one element. */
export interface HandNote {
  id: string;
  /** The person drew the element. */
  added?: true;
  /** The person typed its text. */
  text?: true;
  /** Property names the person set. */
  style?: string[];
  /** The element is gone: forget it. */
  drop?: true;
}

export const HAND_FILE = 'hand.json';

const ID_RULE = /^[A-Za-z0-9_-]+$/;
const STYLE_NAME = /^(--)?[a-z-]+$/;

export const isHandId = (id: unknown): id is string => typeof id === 'string' && ID_RULE.test(id) && id !== '__proto__';
export const isStyleName = (name: unknown): name is string => typeof name === 'string' && STYLE_NAME.test(name);

export const emptyHand = (): HandRecord => ({ v: 1, touched: {} });

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Reads the file's text leniently: anything unusable reads as an empty record, bad entries are dropped. */
export function readHand(text: string | null | undefined): HandRecord {
  if (typeof text !== 'string') return emptyHand();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return emptyHand();
  }
  if (!isObject(parsed) || parsed.v !== 1 || !isObject(parsed.touched)) return emptyHand();
  const out = emptyHand();
  for (const [id, value] of Object.entries(parsed.touched)) {
    if (!isHandId(id) || !isObject(value)) continue;
    const entry: HandEntry = { at: typeof value.at === 'string' ? value.at : '' };
    if (value.added === true) entry.added = true;
    if (Array.isArray(value.style)) {
      const names = [...new Set(value.style.filter(isStyleName))];
      if (names.length) entry.style = names;
    }
    if (value.text === true) entry.text = true;
    out.touched[id] = entry;
  }
  return out;
}

/** The record with the notes applied at a time; the record given is left as it was. */
export function applyNotes(record: HandRecord, notes: readonly HandNote[], at: string): HandRecord {
  const touched: Record<string, HandEntry> = {};
  for (const [id, e] of Object.entries(record.touched)) touched[id] = { ...e, ...(e.style ? { style: [...e.style] } : {}) };
  for (const note of notes) {
    if (!isHandId(note.id)) continue;
    if (note.drop) {
      delete touched[note.id];
      continue;
    }
    const old = touched[note.id];
    const entry: HandEntry = { at };
    if (old?.added || note.added) entry.added = true;
    const names = [...(old?.style ?? []), ...(note.style ?? []).filter(isStyleName)];
    if (names.length) entry.style = [...new Set(names)];
    if (old?.text || note.text) entry.text = true;
    touched[note.id] = entry;
  }
  return { v: 1, touched };
}

/** The notes an undo applies: elements the person drew are forgotten, the rest noted again. */
export function undoNotes(notes: readonly HandNote[]): HandNote[] {
  return notes.map((n) => (n.added ? { id: n.id, drop: true } : n));
}

/** The file's text: two-space JSON and one newline. */
export function handText(record: HandRecord): string {
  return JSON.stringify(record, null, 2) + '\n';
}

/** Only well-formed notes are taken from a history entry (its `hand` is open to every part). */
export function notesOf(entry: Pick<HistoryEntry, 'hand'>): HandNote[] {
  return (entry.hand ?? []).filter((n): n is HandNote => isObject(n) && isHandId((n as { id?: unknown }).id));
}

export interface HandBookOptions {
  /** The node's hand.json text as the canvas loaded it, or undefined. */
  loaded(node: string): string | undefined;
  /** Writes the node's hand.json (the folder adapter queues writes per node). */
  write(node: string, text: string): void;
  now?: () => Date;
}

/** The hand records of a canvas's nodes: read once from the loaded text, then kept in memory. */
export class HandBook {
  private readonly records = new Map<string, HandRecord>();
  private readonly now: () => Date;

  constructor(private readonly opts: HandBookOptions) {
    this.now = opts.now ?? (() => new Date());
  }

  record(node: string): HandRecord {
    let r = this.records.get(node);
    if (!r) {
      r = readHand(this.opts.loaded(node));
      this.records.set(node, r);
    }
    return r;
  }

  apply(node: string, notes: readonly HandNote[]): void {
    if (!notes.length) return;
    const next = applyNotes(this.record(node), notes, this.now().toISOString());
    this.records.set(node, next);
    this.opts.write(node, handText(next));
  }

  /** Applies the notes of every change the history records, undoes and redoes. */
  follow(history: EditHistory): () => void {
    const offRecord = history.onRecord((e) => {
      if (e.where?.node) this.apply(e.where.node, notesOf(e));
    });
    const offStep = history.subscribe((c) => {
      const e = c.entry;
      if (!c.direction || !e?.where?.node) return;
      const notes = notesOf(e);
      this.apply(e.where.node, c.direction === 'undo' ? undoNotes(notes) : notes);
    });
    return () => {
      offRecord();
      offStep();
    };
  }
}

/** How the composer tells an agent what the person touched: at most 20 elements. */
export function describeHand(record: HandRecord): string {
  const parts = Object.entries(record.touched).map(([id, e]) => {
    const did: string[] = [];
    if (e.added) did.push('drew it');
    if (e.style?.length) did.push(`set ${e.style.join(', ')}`);
    if (e.text) did.push('typed the text');
    return did.length ? `${id} ${did.join(', ')}` : id;
  });
  const shown = parts.slice(0, 20).join('; ');
  return parts.length > 20 ? `${shown}, and ${parts.length - 20} more` : shown;
}
