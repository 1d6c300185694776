// Media and links taken into a composer as references, from a picker, a drop or a paste; each is
// then studied (a video gets its poster, a link its title).

import type { ClipboardEvent } from 'react';
import type { Composer } from './composer';
import { fileKind, isSingleUrl, type ComposerReference } from './settings';
import { study } from './study';

/**
 * Attaches the files of a kind the composer takes, with the paths the window gave for them where
 * known. Answers the references added, or null when none of the files was of such a kind.
 */
export function attachFiles(composer: Composer, files: File[], paths: Array<string | undefined> = []): ComposerReference[] | null {
  const media = files.map((f, i) => ({ f, path: paths[i] })).filter(({ f }) => fileKind(f) !== null);
  if (media.length === 0) return null;
  const urls = media.map(({ f }) => URL.createObjectURL(f));
  const added = composer.addFiles(media.map(({ f, path }, i) => ({ type: f.type, name: f.name, ...(path ? { path } : {}), objectUrl: urls[i]! })));
  study(added, new Map(added.map((r, i) => [r.id, urls[i]!])), (id, change) => composer.updateRef(id, change));
  return added;
}

/** Attaches the links in `text`; answers the references added. */
export function attachLinks(composer: Composer, text: string): ComposerReference[] {
  const added = composer.addLinks(text);
  study(added, new Map(), (id, change) => composer.updateRef(id, change));
  return added;
}

/** A paste into the composer's field: files are attached and a lone link is taken as a reference; anything else is pasted as text. */
export function pasteInto(e: ClipboardEvent<HTMLTextAreaElement>, addFiles: (files: File[]) => void, addLinks: (text: string) => void): void {
  const files = Array.from(e.clipboardData.files);
  if (files.length > 0) {
    e.preventDefault();
    addFiles(files);
    return;
  }
  const text = e.clipboardData.getData('text/plain');
  if (isSingleUrl(text)) {
    e.preventDefault();
    addLinks(text);
  }
}
