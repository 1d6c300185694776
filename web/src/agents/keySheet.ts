// The key sheet's logic: which provider a pasted key is for, what the sheet says, and the connect
// step. A new key is checked with its provider before it is stored, so a refused key never takes
// the place of a key that works, nor changes which provider an agent runs on.

import type { ProviderStatus } from '../model';
import { failureText } from '../host/types';
import { detectKey, keyProvider, savedMask, VUN_MODEL, type KeyProvider, type KeyProviderId } from './providers';

export const KEYRING = 'system keyring';

export const SHEET_TEXT = {
  title: 'Add a key',
  lede: `Paste a key from OpenRouter, Anthropic or OpenAI. It goes to your ${KEYRING} and only ever to that provider.`,
  pick: 'The key does not say whose it is. Pick the provider above.',
  saving: `Saving to your ${KEYRING}`,
};

export type SheetPhase = 'edit' | 'busy' | 'error' | 'done';

export interface SheetState {
  phase: SheetPhase;
  picked: KeyProviderId | null;
  text: string;
  busy: string;
  error: string;
  done: { provider: KeyProviderId; mask: string; checked: boolean } | null;
}

export function openSheet(preselect: unknown): SheetState {
  const picked = typeof preselect === 'string' && keyProvider(preselect) ? (preselect as KeyProviderId) : null;
  return { phase: 'edit', picked, text: '', busy: '', error: '', done: null };
}

/** The provider in use: the detected one, else the picked one. */
export function sheetProvider(s: SheetState): KeyProviderId | null {
  return detectKey(s.text) ?? s.picked;
}

/** Typing: after an error the sheet returns to editing. */
export function typed(s: SheetState, text: string): SheetState {
  return { ...s, text, phase: s.phase === 'error' ? 'edit' : s.phase, error: s.phase === 'error' ? '' : s.error };
}

export function canConnect(s: SheetState): boolean {
  return sheetProvider(s) !== null && s.text.trim() !== '' && s.phase !== 'busy';
}

/** The note line: the busy word, the error, or the hint to pick a provider. */
export function noteLine(s: SheetState): string {
  if (s.phase === 'busy') return s.busy;
  if (s.phase === 'error') return s.error;
  if (s.phase === 'edit' && s.text.trim() !== '' && sheetProvider(s) === null) return SHEET_TEXT.pick;
  return '';
}

export function detectedLine(p: KeyProvider): string {
  return `${p.name} key detected.`;
}

export function refusedText(p: KeyProvider): string {
  return `${p.name} refused that key, so it was not kept. Copy it again from their key page and paste it here.`;
}

export function doneTitle(p: KeyProvider): string {
  return `${p.name} connected`;
}

export function doneLine(p: KeyProvider, mask: string, checked: boolean): string {
  let line = `Key ${mask} is in your ${KEYRING}. ${p.line}.`;
  if (!checked) line += ` ${p.name} did not answer the check just now; the key is kept and the first run will tell.`;
  return line;
}

export interface SheetHost {
  saveProvider(id: string, fields: Record<string, string>, makeActive?: boolean): Promise<ProviderStatus>;
  checkProvider?(id: string, candidate?: { key: string }): Promise<'ok' | 'refused' | 'unclear'>;
}

/**
 * Connects the key in the sheet: checks it with its provider, then stores it and makes it active.
 * `set` receives each state on the way; `keysChanged` is called once the stored keys changed.
 */
export async function connect(
  s: SheetState,
  host: SheetHost,
  set: (s: SheetState) => void,
  keysChanged: () => void,
): Promise<SheetState> {
  const id = sheetProvider(s);
  const key = s.text.trim();
  if (!id || key === '' || s.phase === 'busy') return s;
  const p = keyProvider(id)!;
  let cur: SheetState = { ...s, phase: 'busy', busy: `Checking the key with ${p.name}`, error: '' };
  set(cur);
  try {
    let verdict: 'ok' | 'refused' | 'unclear' = 'unclear';
    if (host.checkProvider) {
      try {
        verdict = await host.checkProvider(id, { key });
      } catch {
        verdict = 'unclear';
      }
    }
    if (verdict === 'refused') {
      cur = { ...cur, text: '', phase: 'error', busy: '', error: refusedText(p) };
      set(cur);
      return cur;
    }
    cur = { ...cur, busy: SHEET_TEXT.saving };
    set(cur);
    const fields: Record<string, string> = { key };
    if (id === 'openrouter') fields.model = VUN_MODEL;
    const status = await host.saveProvider(id, fields, true);
    keysChanged();
    cur = { ...cur, text: '', phase: 'done', busy: '', done: { provider: id, mask: savedMask(status, id), checked: verdict === 'ok' } };
    set(cur);
    return cur;
  } catch (e) {
    cur = { ...cur, phase: 'error', busy: '', error: failureText(e) };
    set(cur);
    return cur;
  }
}
