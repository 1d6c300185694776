import { useMemo, type CSSProperties } from 'react';
import { orbFallbackStyle, orbOf } from '../lib/orb';

export interface OrbProps {
  seed: string;
  /** CSS pixels; 20 by default. */
  size?: number;
  className?: string;
  title?: string;
}

/** A static orb picture for a seed. */
export function Orb({ seed, size = 20, className, title }: OrbProps) {
  const style = useMemo<CSSProperties>(() => {
    const f = orbFallbackStyle(orbOf(seed));
    return { width: size, height: size, borderRadius: '50%', flex: 'none', display: 'inline-block', ...f };
  }, [seed, size]);
  return <span className={className ? `orb ${className}` : 'orb'} data-orb={seed} style={style} title={title} aria-hidden={title ? undefined : true} />;
}
