import { useEffect, useMemo, useRef, useState } from 'react';
import { thumbnailRegion, type ThumbNode } from './projects';
import { Orb } from '../ui/Orb';

/** Up to this many nodes whose still is missing show their live page instead. */
const LIVE_MAX = 10;

function stillFlag(url: string): string {
  return url + (url.includes('?') ? '&' : '?') + 'still';
}

/** A project's canvas, scaled to fit its well: stills where they load, else the live pages. */
export function Thumbnail({ nodes, seed }: { nodes: ThumbNode[]; seed: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ w: number; h: number } | null>(null);
  const [failed, setFailed] = useState<ReadonlySet<string>>(() => new Set());

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setSize({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const live = useMemo(() => {
    const candidates = nodes.filter((n) => n.url && (!n.still || failed.has(n.id)));
    candidates.sort((a, b) => b.w * b.h - a.w * a.h);
    return new Set(candidates.slice(0, LIVE_MAX).map((n) => n.id));
  }, [nodes, failed]);

  const view = useMemo(() => {
    if (!size || size.w === 0 || nodes.length === 0) return null;
    const box = thumbnailRegion(nodes);
    if (!box) return null;
    const margin = size.w < 200 ? 4 : Math.max(14, 0.07 * Math.min(size.w, size.h));
    const bw = Math.max(1, box.x1 - box.x0);
    const bh = Math.max(1, box.y1 - box.y0);
    const scale = Math.min((size.w - 2 * margin) / bw, (size.h - 2 * margin) / bh);
    const ox = (size.w - bw * scale) / 2 - box.x0 * scale;
    const oy = (size.h - bh * scale) / 2 - box.y0 * scale;
    return { scale, ox, oy };
  }, [size, nodes]);

  return (
    <div ref={ref} className="hm-thumb" aria-hidden="true">
      {nodes.length === 0 ? (
        <span className="hm-thumb-empty">
          <Orb seed={seed} size={28} />
        </span>
      ) : null}
      {view
        ? nodes.map((n) => {
            const left = view.ox + n.x * view.scale;
            const top = view.oy + n.y * view.scale;
            const w = n.w * view.scale;
            const h = n.h * view.scale;
            if (left + w < 0 || top + h < 0 || left > size!.w || top > size!.h) return null;
            const style = { left, top, width: w, height: h };
            if (n.still && !failed.has(n.id)) {
              return (
                <img
                  key={n.id}
                  className="hm-thumb-node"
                  style={style}
                  src={n.still}
                  alt=""
                  draggable={false}
                  onError={() => setFailed((f) => new Set(f).add(n.id))}
                />
              );
            }
            if (n.url && live.has(n.id)) {
              return (
                <div key={n.id} className="hm-thumb-node" style={style}>
                  <iframe
                    title={n.title}
                    src={stillFlag(n.url)}
                    sandbox="allow-scripts"
                    loading="lazy"
                    tabIndex={-1}
                    style={{ width: n.w, height: n.h, transform: `scale(${view.scale})` }}
                  />
                </div>
              );
            }
            return <div key={n.id} className="hm-thumb-node hm-thumb-blank" style={style} />;
          })
        : null}
    </div>
  );
}
