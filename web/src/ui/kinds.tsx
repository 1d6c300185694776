import type { ReactNode } from 'react';
import { PixelIcon } from './PixelIcon';

export const KIND_LABELS: Record<string, string> = {
  wireframe: 'Wireframe',
  frame: 'Frame',
  page: 'Page',
  section: 'Section',
  screen: 'Screen',
  video: 'Video',
  component: 'Component',
  moodboard: 'Mood board',
  scene: '3D scene',
  image: 'Image',
  type: 'Type',
  palette: 'Palette',
  flow: 'Flow',
  note: 'Note',
  terminal: 'Terminal',
};

const PIXEL_NAME: Record<string, string> = {
  flow: 'kind-page',
  palette: 'kind-moodboard',
};

const KIND_COLOUR: Record<string, string> = {
  wireframe: 'var(--text-2)',
  note: 'var(--text-2)',
  terminal: 'var(--text-2)',
  frame: 'var(--k-frame)',
  page: 'var(--k-page)',
  section: 'var(--k-page)',
  screen: 'var(--k-page)',
  flow: 'var(--k-page)',
  video: 'var(--k-scene)',
  scene: 'var(--k-scene)',
  component: 'var(--k-component)',
  moodboard: 'var(--k-mood)',
  image: 'var(--k-mood)',
  palette: 'var(--k-mood)',
  type: 'var(--k-type)',
};

// Small drawings in a 16-unit box, for sizes below 20 px.
const SMALL: Record<string, ReactNode> = {
  wireframe: (
    <>
      <rect x="1.5" y="1.5" width="13" height="13" rx="1.5" fill="none" stroke="currentColor" />
      <path d="M2 2l12 12M14 2L2 14" stroke="currentColor" strokeWidth="0.8" />
    </>
  ),
  frame: <path d="M4 1v14M12 1v14M1 4h14M1 12h14" stroke="currentColor" strokeWidth="1.3" fill="none" />,
  page: (
    <>
      <rect x="3" y="1.5" width="10" height="13" rx="1.5" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <path d="M5.5 5h5M5.5 8h5M5.5 11h3" stroke="currentColor" strokeWidth="1.1" />
    </>
  ),
  section: (
    <>
      <rect x="1.5" y="5" width="13" height="6" rx="1" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <path d="M1.5 2.5h13M1.5 13.5h13" stroke="currentColor" strokeWidth="1.3" />
    </>
  ),
  screen: (
    <>
      <rect x="1.5" y="2" width="13" height="9.5" rx="1.5" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <path d="M5 14.5h6M8 11.5v3" stroke="currentColor" strokeWidth="1.3" />
    </>
  ),
  video: (
    <>
      <rect x="1.5" y="3" width="13" height="10" rx="2" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <path d="M6.5 5.5v5l4-2.5z" fill="currentColor" />
    </>
  ),
  component: <path d="M8 1.5L14.5 8 8 14.5 1.5 8z M8 5L11 8 8 11 5 8z" fill="currentColor" fillRule="evenodd" />,
  moodboard: (
    <path d="M1.5 1.5h5.5v5.5H1.5z M9 1.5h5.5v5.5H9z M1.5 9h5.5v5.5H1.5z M9 9h5.5v5.5H9z" fill="currentColor" />
  ),
  scene: (
    <>
      <path d="M8 1.5l6 3.5v6L8 14.5 2 11V5z" fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinejoin="round" />
      <path d="M2 5l6 3.5L14 5M8 8.5v6" fill="none" stroke="currentColor" strokeWidth="1.1" />
    </>
  ),
  image: (
    <>
      <rect x="1.5" y="2.5" width="13" height="11" rx="1.5" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <circle cx="10.5" cy="6" r="1.4" fill="currentColor" />
      <path d="M2.5 12.5l4-4.5 3.5 4 1.5-1.5 2 2" fill="none" stroke="currentColor" strokeWidth="1.2" />
    </>
  ),
  type: <path d="M2.5 3.5V2h11v1.5M8 2v12M5.5 14h5" fill="none" stroke="currentColor" strokeWidth="1.5" />,
  palette: (
    <>
      <circle cx="8" cy="8" r="6.5" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <circle cx="5.5" cy="6" r="1.2" fill="currentColor" />
      <circle cx="9" cy="4.8" r="1.2" fill="currentColor" />
      <circle cx="11" cy="8.5" r="1.2" fill="currentColor" />
    </>
  ),
  flow: (
    <>
      <rect x="1.5" y="2" width="5" height="5" rx="1" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <rect x="9.5" y="9" width="5" height="5" rx="1" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <path d="M4 7v4.5h5.5" fill="none" stroke="currentColor" strokeWidth="1.3" />
    </>
  ),
  note: (
    <path
      d="M2 2h12v8l-4 4H2z M10 14v-4h4"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.3"
      strokeLinejoin="round"
    />
  ),
  terminal: (
    <>
      <rect x="1.5" y="2.5" width="13" height="11" rx="1.5" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <path d="M4.5 6l2.5 2-2.5 2M8.5 10.5h3" fill="none" stroke="currentColor" strokeWidth="1.3" />
    </>
  ),
};

export function kindLabel(kind: string): string {
  return KIND_LABELS[kind] ?? kind;
}

export interface KindIconProps {
  kind: string;
  size?: number;
}

/** The icon of a node kind: its pixel icon from 20 px up, a small vector drawing below. */
export function KindIcon({ kind, size = 14 }: KindIconProps) {
  if (!(kind in KIND_LABELS)) return null;
  if (size >= 20) {
    return <PixelIcon name={PIXEL_NAME[kind] ?? `kind-${kind}`} cell={Math.max(1, Math.round(size / 14))} />;
  }
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true" style={{ color: KIND_COLOUR[kind] }}>
      {SMALL[kind]}
    </svg>
  );
}
