// Cursors over the canvas: the avatar of a person, the cursor mark, and the layer of agent cursors
// that hop around the nodes the local agents are working on. Cursors move by style transforms in
// animation frames, never by drawing the board again. Each cursor names its node in data-on-node:
// data-node belongs to the cards the board hit-tests.

import './Cursors.css';
import { useEffect, useRef, useState } from 'react';
import { toScreen } from '../canvas/view/camera';
import type { BoardApi, BoardView } from '../canvas/view/seams';
import { AgentMark } from '../ui/marks';
import { agentCursors, avatarSpec, cursorLabel, hopDelay, hopPoint, springStep, tagFlipped, tilt, type WorkingLike } from './cursors';

export function Avatar({ seed, size = 24, title }: { seed: string; size?: number; title?: string }) {
  const a = avatarSpec(seed);
  const name = title || 'Person';
  return (
    <svg className="mp-avatar" width={size} height={size} viewBox="0 0 32 32" role="img" aria-label={name}>
      <title>{name}</title>
      <defs>
        <clipPath id={a.clipId}>
          <circle cx="16" cy="16" r="16" />
        </clipPath>
      </defs>
      <g clipPath={`url(#${a.clipId})`}>
        <rect width="32" height="32" fill={a.background} />
        {a.discs.map((d, i) => (
          <circle key={i} cx={d.cx} cy={d.cy} r={d.r} fill={d.fill} opacity={0.9} />
        ))}
      </g>
    </svg>
  );
}

/** A four-pointed star for an agent of unknown kind. */
function Star({ size }: { size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true">
      <path d="M8 0C8.6 5 11 7.4 16 8 11 8.6 8.6 11 8 16 7.4 11 5 8.6 0 8 5 7.4 7.4 5 8 0Z" fill="currentColor" />
    </svg>
  );
}

export function CursorMark({ tone, face, label, live }: { tone: 'agent' | 'person'; face: React.ReactNode; label: string; live?: boolean }) {
  return (
    <div className="mp-cursor" data-tone={tone}>
      <svg className="mp-arrow" width="18" height="22" viewBox="0 0 18 22" aria-hidden="true">
        <path d="M1.5 1.5 16 12.2l-6.6.8-3.8 6.8z" />
      </svg>
      <span className="mp-ring" aria-hidden="true" />
      <span className="mp-tag">
        <span className="mp-face" {...(live ? { 'data-live': '' } : {})}>
          {face}
        </span>
        <span className="mp-label">{label}</span>
      </span>
    </div>
  );
}

const reducedMotion = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
const NEW_MS = 3500;

interface Motion {
  x: number;
  y: number;
  vx: number;
  vy: number;
  node: string;
  hop: number;
  nextHop: number;
  fast: boolean;
  flipped: boolean;
}

/** Where each agent's cursor last was, by key (a new cursor of the same key starts there). */
const lastAt = new Map<string, { x: number; y: number }>();

export function AgentCursorLayer({ api, view }: { api: BoardApi; view: BoardView }) {
  const working: WorkingLike[] = view.working ? [...view.working.values()] : [];
  const cursors = agentCursors(working);
  const els = useRef(new Map<string, HTMLDivElement>());
  const motion = useRef(new Map<string, Motion>());
  const firstSeen = useRef(new Map<string, { at: number; placed: boolean }>());
  const latest = useRef(cursors);
  latest.current = cursors;
  const [, setTick] = useState(0);

  // Nodes seen for the first time: "new" when they had no place then, for 3.5 s.
  const now = performance.now();
  for (const c of cursors) {
    if (!firstSeen.current.has(c.entry.node)) firstSeen.current.set(c.entry.node, { at: now, placed: !!view.doc.layout.place[c.entry.node] });
  }
  const newIds = cursors.filter((c) => {
    const s = firstSeen.current.get(c.entry.node)!;
    return !s.placed && now - s.at < NEW_MS;
  });
  useEffect(() => {
    if (newIds.length === 0) return;
    const t = setTimeout(() => setTick((n) => n + 1), NEW_MS);
    return () => clearTimeout(t);
  }, [newIds.length]);

  useEffect(() => {
    let frame = 0;
    let last = performance.now();
    const step = (t: number) => {
      const dt = (t - last) / 1000;
      last = t;
      const still = reducedMotion();
      const cam = api.camera();
      const boxes = api.boxes();
      const stage = api.stage()?.getBoundingClientRect();
      for (const c of latest.current) {
        const el = els.current.get(c.key);
        const box = boxes.get(c.entry.node);
        if (!el || !box) continue;
        let m = motion.current.get(c.key);
        if (!m || m.node !== c.entry.node) {
          const start = m ?? lastAt.get(c.key);
          m = { x: 0, y: 0, vx: 0, vy: 0, node: c.entry.node, hop: 0, nextHop: t + hopDelay(c.key, 0), fast: false, flipped: m?.flipped ?? false };
          const p0 = hopPoint(c.key, c.entry.node, 0);
          const target = toScreen(cam, { x: box.x + box.w * p0.fx, y: box.y + box.h * p0.fy });
          if (start) {
            m.x = start.x;
            m.y = start.y;
          } else {
            m.x = target.x - 60;
            m.y = target.y - 40;
          }
          motion.current.set(c.key, m);
        }
        if (!still && t >= m.nextHop) {
          m.hop += 1;
          m.nextHop = t + hopDelay(c.key, m.hop);
        }
        const p = hopPoint(c.key, c.entry.node, still ? 0 : m.hop);
        const target = toScreen(cam, { x: box.x + box.w * p.fx, y: box.y + box.h * p.fy });
        if (still) {
          m.x = target.x;
          m.y = target.y;
          m.vx = m.vy = 0;
        } else {
          const sx = springStep(m.x - target.x, m.vx, dt);
          const sy = springStep(m.y - target.y, m.vy, dt);
          m.x = target.x + sx.d;
          m.y = target.y + sy.d;
          m.vx = sx.v;
          m.vy = sy.v;
        }
        lastAt.set(c.key, { x: m.x, y: m.y });
        const speed = Math.hypot(m.vx, m.vy);
        if (speed > 40) m.fast = true;
        else if (speed < 6 && m.fast) {
          m.fast = false;
          el.querySelector('.mp-arrow')?.animate?.([{ transform: 'scale(1)' }, { transform: 'scale(0.82)' }, { transform: 'scale(1)' }], { duration: 260 });
        }
        const tag = el.querySelector<HTMLElement>('.mp-tag');
        const right = (stage?.left ?? 0) + m.x + 22 + (tag?.offsetWidth ?? 0);
        m.flipped = tagFlipped(right, window.innerWidth, m.flipped);
        el.toggleAttribute('data-flipped', m.flipped);
        el.style.transform = `translate(${m.x.toFixed(1)}px, ${m.y.toFixed(1)}px) rotate(${still ? 0 : tilt(m.vx).toFixed(2)}deg)`;
      }
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [api]);

  const titleOf = (id: string) => view.doc.nodes.find((n) => n.meta.id === id)?.meta.title || id;
  return (
    <div className="mp-agent-cursors" data-testid="agent-cursors" aria-hidden="true">
      {cursors.map((c) => (
        <div
          key={c.key}
          className="mp-agent-cursor"
          data-testid="agent-cursor"
          data-by={c.entry.by}
          data-on-node={c.entry.node}
          ref={(el) => {
            if (el) els.current.set(c.key, el);
            else els.current.delete(c.key);
          }}
        >
          <CursorMark
            tone="agent"
            live
            face={c.entry.by === 'claude' || c.entry.by === 'codex' ? <AgentMark by={c.entry.by} size={13} title={false} /> : <Star size={13} />}
            label={cursorLabel(c.entry.doing, titleOf(c.entry.node), newIds.some((n) => n.key === c.key))}
          />
        </div>
      ))}
    </div>
  );
}
