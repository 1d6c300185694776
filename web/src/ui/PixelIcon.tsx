import { iconPaths } from './icons';

export interface PixelIconProps {
  name: string;
  /** Screen pixels per icon pixel (rounded, at least 1). */
  cell?: number;
  /** Draws the icon's live pixels in the fire colour. */
  hot?: boolean;
  className?: string;
}

export function PixelIcon({ name, cell = 1, hot = false, className }: PixelIconProps) {
  const paths = iconPaths(name);
  if (!paths) return null;
  const c = Math.max(1, Math.round(cell));
  return (
    <svg
      className={className}
      data-dither={name}
      aria-hidden="true"
      width={paths.w * c}
      height={paths.h * c}
      viewBox={`0 0 ${paths.w} ${paths.h}`}
      shapeRendering="crispEdges"
    >
      {hot ? (
        <>
          <path d={paths.ink} fill="currentColor" />
          <path d={paths.live} fill="var(--fire)" />
        </>
      ) : (
        <path d={paths.all} fill="currentColor" />
      )}
    </svg>
  );
}
