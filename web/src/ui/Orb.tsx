import { useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { orbFallbackStyle, orbOf } from '../lib/orb';
import { cachedOrbPicture, drawOrb, orbPicture } from '../lib/orbGl';

export interface OrbProps {
  seed: string;
  /** CSS pixels; 20 by default. */
  size?: number;
  className?: string;
  title?: string;
}

function box(size: number): CSSProperties {
  return { width: size, height: size, borderRadius: '50%', flex: 'none', display: 'inline-block' };
}

/** Runs `fn` once the page has painted its next frame; answers the cancel. */
function afterPaint(fn: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const raf = requestAnimationFrame(() => {
    timer = setTimeout(fn, 0);
  });
  return () => {
    cancelAnimationFrame(raf);
    if (timer !== undefined) clearTimeout(timer);
  };
}

/**
 * A static orb picture for a seed: shaded by WebGL 2, else painted with CSS. A picture not drawn
 * yet is drawn after the page has painted, so the screen shows before the GPU context starts;
 * until then the orb shows its CSS picture.
 */
export function Orb({ seed, size = 20, className, title }: OrbProps) {
  const cached = cachedOrbPicture(seed, size);
  const [drawn, setDrawn] = useState<{ key: string; picture: string | null } | null>(null);
  const key = `${seed}\n${size}`;
  useEffect(() => {
    if (cached !== undefined) return;
    return afterPaint(() => setDrawn({ key, picture: orbPicture(seed, size) }));
  }, [cached, key, seed, size]);
  const picture = cached !== undefined ? cached : drawn?.key === key ? drawn.picture : null;
  const style = useMemo<CSSProperties>(() => (picture ? box(size) : { ...box(size), ...orbFallbackStyle(orbOf(seed)) }), [picture, seed, size]);
  const cls = className ? `orb ${className}` : 'orb';
  if (picture) return <img className={cls} data-orb={seed} src={picture} style={style} alt="" title={title} aria-hidden={title ? undefined : true} draggable={false} />;
  return <span className={cls} data-orb={seed} data-orb-fallback="" style={style} title={title} aria-hidden={title ? undefined : true} />;
}

const reduced = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

/** An orb whose light slowly turns, drawn at most every 33 ms while on screen and visible. */
export function MovingOrb({ seed, size = 96, className }: OrbProps) {
  const ref = useRef<HTMLCanvasElement>(null);
  const [fallback, setFallback] = useState(false);
  const orb = useMemo(() => orbOf(seed), [seed]);

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const px = Math.round(size * Math.min(devicePixelRatio || 1, 2));
    el.width = px;
    el.height = px;
    const ctx = el.getContext('2d');
    const paint = (t: number) => {
      const src = drawOrb(orb, px, Math.sin(t * 0.21) * 0.7);
      if (!src || !ctx) return false;
      ctx.clearRect(0, 0, px, px);
      ctx.drawImage(src, 0, 0);
      return true;
    };
    if (!paint(0)) {
      setFallback(true);
      return;
    }
    let visible = false;
    let raf = 0;
    let last = 0;
    const start = performance.now();
    const frame = (now: number) => {
      raf = 0;
      if (!visible || document.hidden || reduced()) return;
      if (now - last >= 33) {
        last = now;
        paint((now - start) / 1000);
      }
      raf = requestAnimationFrame(frame);
    };
    const kick = () => {
      if (reduced()) paint(0);
      if (!raf && visible && !document.hidden && !reduced()) raf = requestAnimationFrame(frame);
    };
    const io = new IntersectionObserver((entries) => {
      visible = entries.some((e) => e.isIntersecting);
      kick();
    });
    io.observe(el);
    document.addEventListener('visibilitychange', kick);
    return () => {
      io.disconnect();
      document.removeEventListener('visibilitychange', kick);
      if (raf) cancelAnimationFrame(raf);
    };
  }, [orb, size]);

  const cls = className ? `orb ${className}` : 'orb';
  if (fallback) return <span className={cls} data-orb={seed} data-orb-fallback="" style={{ ...box(size), ...orbFallbackStyle(orb) }} aria-hidden="true" />;
  return <canvas ref={ref} className={cls} data-orb={seed} style={box(size)} aria-hidden="true" />;
}
