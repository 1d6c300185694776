// Checkpoints of the project's files: the one made before every message from the code view, the
// list the palette offers, and the texts of a restore (its note, its confirmation).

import type { Checkpoint, RestoreOutcome } from '../model';
import type { VcsFacet } from '../host/types';
import { failureText } from '../host/types';

/** The checkpoint made before a message: thread (else "start"), turn and label. */
export function beforeMessage(text: string, thread: string | null | undefined, now: number): { thread: string; turn: string; label: string } {
  return { thread: thread || 'start', turn: 'before-' + now.toString(36), label: text.slice(0, 120) };
}

/** The checkpoints the palette offers: at most 12, without the backups made by restores. */
export function paletteCheckpoints(list: Checkpoint[]): Checkpoint[] {
  return list.filter((c) => !c.turn.startsWith('before-restore-')).slice(0, 12);
}

/** A checkpoint's label as notes quote it. */
export function quotedLabel(label: string): string {
  const l = label.replace(/\s+/g, ' ').trim();
  if (!l) return 'that point';
  return l.length > 48 ? l.slice(0, 47) + '…' : l;
}

export function restoredNote(label: string, removed: number): string {
  const quoted = label.replace(/\s+/g, ' ').trim() ? `“${quotedLabel(label)}”` : 'that point';
  const aside = removed > 0 ? `, ${removed} later ${removed === 1 ? 'file' : 'files'} put aside` : '';
  return `Files back to ${quoted}${aside}`;
}

/** The number of changed files when a restore was refused for unsaved changes, else null. */
export function unsavedCount(error: string): number | null {
  const m = /^unsaved changes: (\d+)/.exec(error);
  return m ? Number(m[1]) : null;
}

export function confirmBody(n: number, label: string): string {
  const files = n === 1 ? '1 file has' : `${n} files have`;
  const to = label.replace(/\s+/g, ' ').trim() ? `“${quotedLabel(label)}”` : 'that point';
  return `${files} changed since the last commit. The files go back to ${to}. What is there now is saved first, so you can undo this.`;
}

export interface CheckpointNote {
  text: string;
  undo?: () => void;
}

export interface CheckpointConfirm {
  title: string;
  body: string;
  yes: string;
  run(): void;
}

export interface RestoreHandlers {
  vcs: Pick<VcsFacet, 'restoreCheckpoint'>;
  root: string;
  list(): Checkpoint[];
  reload(): void;
  note(n: CheckpointNote | null): void;
  confirm(c: CheckpointConfirm): void;
}

/** Restores a checkpoint; a refusal for unsaved changes asks first, and a backup offers Undo. */
export function restore(h: RestoreHandlers, ref: string, label: string, force = false): Promise<void> {
  if (!h.vcs.restoreCheckpoint) return Promise.resolve();
  return h.vcs.restoreCheckpoint(h.root, ref, { force }).then(
    (out: RestoreOutcome) => {
      h.reload();
      const backup = out && typeof out.backup === 'string' && out.backup ? out.backup : null;
      const note: CheckpointNote = { text: restoredNote(label, Array.isArray(out?.removed) ? out.removed.length : 0) };
      if (backup) {
        note.undo = () => {
          h.note(null);
          const known = h.list().find((c) => c.ref === backup);
          void restore(h, backup, known ? known.label : 'before the restore', true);
        };
      }
      h.note(note);
    },
    (e) => {
      const text = failureText(e);
      const n = unsavedCount(text);
      if (n !== null && !force) {
        h.confirm({
          title: 'Replace your unsaved changes?',
          body: confirmBody(n, label),
          yes: 'Restore',
          run: () => void restore(h, ref, label, true),
        });
      } else {
        h.note({ text });
      }
    },
  );
}
