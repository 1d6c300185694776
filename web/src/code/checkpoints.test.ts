import { describe, expect, it, vi } from 'vitest';
import type { Checkpoint } from '../model';
import { beforeMessage, confirmBody, paletteCheckpoints, quotedLabel, restore, restoredNote, unsavedCount, type CheckpointConfirm, type CheckpointNote } from './checkpoints';

const cp = (turn: string, label = turn): Checkpoint => ({ ref: `refs/tovrin/${turn}`, thread: 't', turn, sha: 's', at: '', label });

describe('checkpoint texts', () => {
  it.each([
    ['Make the header blue', 't1', 't1'],
    ['Hello', null, 'start'],
    ['Hello', '', 'start'],
  ])('a message %j in thread %j is checkpointed in %s', (text, thread, want) => {
    expect(beforeMessage(text, thread, 1_700_000_000_000)).toEqual({ thread: want, turn: 'before-' + (1_700_000_000_000).toString(36), label: text });
  });

  it('labels keep the first 120 characters', () => {
    expect(beforeMessage('x'.repeat(200), 't', 0).label).toHaveLength(120);
  });

  it('the palette leaves out backups and keeps 12', () => {
    const list = [cp('before-restore-1'), ...Array.from({ length: 14 }, (_, i) => cp(`before-${i}`))];
    const shown = paletteCheckpoints(list);
    expect(shown).toHaveLength(12);
    expect(shown[0]!.turn).toBe('before-0');
  });

  it.each([
    ['  Make   the\nheader ', 'Make the header'],
    ['', 'that point'],
    ['a'.repeat(48), 'a'.repeat(48)],
    ['a'.repeat(49), 'a'.repeat(47) + '…'],
  ])('%j is quoted as %j', (label, q) => expect(quotedLabel(label)).toBe(q));

  it.each([
    ['Fix it', 0, 'Files back to “Fix it”'],
    ['Fix it', 1, 'Files back to “Fix it”, 1 later file put aside'],
    ['Fix it', 3, 'Files back to “Fix it”, 3 later files put aside'],
    ['  ', 0, 'Files back to that point'],
  ])('restoring %j with %i set aside', (label, n, note) => expect(restoredNote(label, n)).toBe(note));

  it.each([
    ['unsaved changes: 1 file differs from the last commit', 1],
    ['unsaved changes: 12 files', 12],
    ['no such checkpoint', null],
  ])('%s', (err, n) => expect(unsavedCount(err)).toBe(n));

  it('the confirmation counts the files', () => {
    expect(confirmBody(1, 'Fix it')).toBe(
      '1 file has changed since the last commit. The files go back to “Fix it”. What is there now is saved first, so you can undo this.',
    );
    expect(confirmBody(2, 'Fix it')).toMatch(/^2 files have changed since the last commit\./);
  });
});

describe('restore', () => {
  function harness(answers: Array<() => Promise<unknown>>) {
    const calls: Array<[string, boolean]> = [];
    const notes: Array<CheckpointNote | null> = [];
    const confirms: CheckpointConfirm[] = [];
    const reload = vi.fn();
    const h = {
      vcs: {
        restoreCheckpoint: (_root: string, ref: string, o?: { force?: boolean }) => {
          calls.push([ref, o?.force === true]);
          return answers.shift()!() as never;
        },
      },
      root: '/p',
      list: () => [cp('before-restore-x', 'before the restore (listed)')].map((c) => ({ ...c, ref: 'refs/backup' })),
      reload,
      note: (n: CheckpointNote | null) => notes.push(n),
      confirm: (c: CheckpointConfirm) => confirms.push(c),
    };
    return { h, calls, notes, confirms, reload };
  }

  it('asks before replacing unsaved changes, restores with force, and Undo restores the backup with force', async () => {
    const t = harness([
      () => Promise.reject(new Error('unsaved changes: 1 file')),
      () => Promise.resolve({ ref: 'refs/cp', backup: 'refs/backup', removed: ['later.txt'] }),
      () => Promise.resolve({ ref: 'refs/backup', backup: null, removed: [] }),
    ]);
    await restore(t.h, 'refs/cp', 'Make it blue');
    expect(t.confirms).toHaveLength(1);
    expect(t.confirms[0]!.title).toBe('Replace your unsaved changes?');
    expect(t.confirms[0]!.body.startsWith('1 file has changed since the last commit.')).toBe(true);
    t.confirms[0]!.run();
    await vi.waitFor(() => expect(t.notes.length).toBe(1));
    expect(t.notes[0]!.text).toBe('Files back to “Make it blue”, 1 later file put aside');
    t.notes[0]!.undo!();
    await vi.waitFor(() => expect(t.notes.length).toBe(3));
    expect(t.notes[1]).toBeNull();
    expect(t.notes[2]!.text).toBe('Files back to “before the restore (listed)”');
    expect(t.notes[2]!.undo).toBeUndefined();
    expect(t.calls).toEqual([
      ['refs/cp', false],
      ['refs/cp', true],
      ['refs/backup', true],
    ]);
    expect(t.reload).toHaveBeenCalledTimes(2);
  });

  it('shows any other failure as the note, and a forced refusal too', async () => {
    const t = harness([() => Promise.reject(new Error('no such checkpoint')), () => Promise.reject(new Error('unsaved changes: 2 files'))]);
    await restore(t.h, 'refs/a', 'x');
    await restore(t.h, 'refs/a', 'x', true);
    expect(t.notes.map((n) => n?.text)).toEqual(['no such checkpoint', 'unsaved changes: 2 files']);
    expect(t.confirms).toEqual([]);
  });
});
