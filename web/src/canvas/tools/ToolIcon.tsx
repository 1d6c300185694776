// The tool rail's icons: small line drawings in a 20-unit box, drawn in the current colour.

import type { ReactNode } from 'react';
import type { ToolId } from './tools';

const line = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;

const ICONS: Record<ToolId, ReactNode> = {
  select: <path d="M5 3.5l10 6-4.4 1.2 2.6 4.6-1.8 1-2.6-4.6L5.6 15z" {...line} />,
  hand: (
    <path
      d="M7 10V5.2a1.2 1.2 0 0 1 2.4 0V9.5M9.4 9V4a1.2 1.2 0 0 1 2.4 0v5M11.8 9.2V5a1.2 1.2 0 0 1 2.4 0v5.6M14.2 8.6a1.2 1.2 0 0 1 2.4 0v3.2c0 3-2 5-5 5h-.8c-2 0-3.2-.8-4.4-2.4L4 11.6a1.2 1.2 0 0 1 1.9-1.5L7 11.4"
      {...line}
    />
  ),
  frame: <path d="M6.5 3v14M13.5 3v14M3 6.5h14M3 13.5h14" {...line} />,
  text: <path d="M4.5 5V3.8h11V5M10 3.8v12.4M7.8 16.2h4.4" {...line} />,
  rect: <rect x="3.5" y="5" width="13" height="10" rx="1.5" {...line} />,
  ellipse: <ellipse cx="10" cy="10" rx="6.8" ry="5.4" {...line} />,
  line: <path d="M4 16L16 4" {...line} />,
  arrow: <path d="M4 16L16 4M9.5 4H16v6.5" {...line} />,
  image: (
    <>
      <rect x="3" y="4" width="14" height="12" rx="1.5" {...line} />
      <circle cx="7.5" cy="8.2" r="1.4" {...line} />
      <path d="M3.5 14.5l4.2-3.8 3 2.6 2.4-2 3.4 3" {...line} />
    </>
  ),
  pen: (
    <>
      <path d="M10 3.5l5 8.5-5 4.5-5-4.5z" {...line} />
      <path d="M10 3.5V10" {...line} />
      <circle cx="10" cy="11" r="1.1" fill="currentColor" />
    </>
  ),
  draw: <path d="M3.5 13.5c2-4 3.6-6.5 5-6.2 1.8.4-1 6.4.8 6.7 1.7.3 3-5.8 4.9-5.6 1.4.2.6 3.6 2.3 4.1" {...line} />,
  comment: <path d="M4 5.5A1.5 1.5 0 0 1 5.5 4h9A1.5 1.5 0 0 1 16 5.5v6a1.5 1.5 0 0 1-1.5 1.5H9l-3.5 3v-3h0A1.5 1.5 0 0 1 4 11.5z" {...line} />,
  link: (
    <>
      <path d="M8.6 11.4a3 3 0 0 0 4.2 0l2.4-2.4a3 3 0 0 0-4.2-4.2l-.9.9" {...line} />
      <path d="M11.4 8.6a3 3 0 0 0-4.2 0L4.8 11a3 3 0 0 0 4.2 4.2l.9-.9" {...line} />
    </>
  ),
};

export function ToolIcon({ id, size = 20 }: { id: ToolId; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 20 20" aria-hidden="true" data-icon={id}>
      {ICONS[id]}
    </svg>
  );
}
