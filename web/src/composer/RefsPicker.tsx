// The references picker: how many references are held, an upload cell that opens a file dialog
// for images and videos, and a field that takes a pasted link (http and https only).

import { useRef, useState } from 'react';
import type { ComposerReference } from './settings';

export const ACCEPT_MEDIA = 'image/*,video/*';

/** True when the text is one http or https address (what the link field accepts). */
export function acceptsLink(text: string): boolean {
  const t = text.trim();
  if (!/^https?:\/\/\S+$/i.test(t)) return false;
  try {
    const u = new URL(t);
    return u.protocol === 'http:' || u.protocol === 'https:';
  } catch {
    return false;
  }
}

export interface RefsPickerProps {
  refs: readonly ComposerReference[];
  onFiles(files: File[]): void;
  onLink(url: string): void;
  onRemove(id: string): void;
}

export function RefsPicker({ refs, onFiles, onLink, onRemove }: RefsPickerProps) {
  const file = useRef<HTMLInputElement>(null);
  const [link, setLink] = useState('');
  const ok = acceptsLink(link);
  const submit = () => {
    if (!ok) return;
    onLink(link.trim());
    setLink('');
  };
  return (
    <div className="cc-refs" data-testid="refs-picker" onPointerDown={(e) => e.stopPropagation()}>
      <div className="cc-refs-head">
        <span>References</span>
        <span className="cc-refs-count">{refs.length} added</span>
      </div>
      <div className="cc-refs-grid">
        {refs.map((r) => (
          <button
            key={r.id}
            type="button"
            className="cc-refs-cell"
            data-testid="reference-item"
            data-chosen=""
            aria-pressed="true"
            aria-label={`Remove ${r.title || r.name || r.host || r.kind}`}
            onClick={() => onRemove(r.id)}
          >
            {r.thumb ? <img src={r.thumb} alt="" /> : <span className="cc-chip-icon" data-kind="ref" />}
            {r.state === 'studying' ? <span className="cc-refs-note">Studying…</span> : r.duration ? <span className="cc-refs-note">{r.duration}</span> : null}
            <span className="cc-refs-tick" aria-hidden="true">
              ✓
            </span>
          </button>
        ))}
        <button type="button" className="cc-refs-cell cc-refs-upload" onClick={() => file.current?.click()}>
          Upload
        </button>
      </div>
      <input
        ref={file}
        type="file"
        accept={ACCEPT_MEDIA}
        multiple
        hidden
        data-testid="refs-file"
        onChange={(e) => {
          const files = Array.from(e.currentTarget.files ?? []);
          e.currentTarget.value = '';
          if (files.length > 0) onFiles(files);
        }}
      />
      <input
        className="cc-refs-link"
        type="url"
        placeholder="Paste a link"
        aria-label="Paste a link"
        value={link}
        onChange={(e) => setLink(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            submit();
          }
        }}
      />
    </div>
  );
}
