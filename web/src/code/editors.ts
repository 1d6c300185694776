// Outside editors the code view opens the project in, by their URL schemes.

import { readKey, writeKey } from '../lib/storage';

export type EditorId = 'cursor' | 'vscode' | 'zed';

export const EDITORS: Record<EditorId, { name: string; scheme: string }> = {
  cursor: { name: 'Cursor', scheme: 'cursor' },
  vscode: { name: 'VS Code', scheme: 'vscode' },
  zed: { name: 'Zed', scheme: 'zed' },
};

const KEY = 'tovrin.code.editor';

export function readEditor(): EditorId {
  const v = readKey(KEY);
  return v === 'cursor' || v === 'vscode' || v === 'zed' ? v : 'cursor';
}

export function writeEditor(id: EditorId): void {
  writeKey(KEY, id);
}

/** "cursor://file/home/me/site": the absolute path, each segment percent-encoded. */
export function editorUrl(id: EditorId, path: string): string {
  const encoded = path
    .split('/')
    .map((s) => encodeURIComponent(s))
    .join('/');
  return `${EDITORS[id].scheme}://file${encoded.startsWith('/') ? '' : '/'}${encoded}`;
}
