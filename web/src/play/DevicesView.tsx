import './play.css';
import { createPortal } from 'react-dom';
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { readProbeReport, statusLine, type Facts } from '../checks/judge';
import { withProbe } from '../checks/probe';
import { CARRY_PX, carriedSize, clampWidth, DEVICES, deviceUnder, dragWidth, layoutDevices, type Device, type ScreenSpot } from './devices';
import { withBase } from './prepare';
import { STOP_BOARD_EVENTS } from './portal';

export interface DevicesViewProps {
  title: string;
  html: string;
  base: string;
  onClose(): void;
}

const HINT = 'Drag a screen onto another device. Drag the edge of a device to resize it.';

/** One node's page on a desktop, a tablet and a phone, with the responsive checks under each. */
export function DevicesView({ title, html, base, onClose }: DevicesViewProps) {
  const [stage, setStage] = useState({ w: window.innerWidth, h: window.innerHeight });
  const [widths, setWidths] = useState<Record<string, number>>({});
  const [active, setActive] = useState<string | null>(null);
  const [facts, setFacts] = useState<Record<string, Facts>>({});
  const [dragging, setDragging] = useState<{ id: string; snap: string | null } | null>(null);
  const [hinted, setHinted] = useState(true);
  // A screen being carried onto another device: the device it came from, the pointer, the one under it.
  // Once released it flies to `landing`, the device that takes it (or back to its own).
  const [carry, setCarry] = useState<Carry | null>(null);
  const carried = useRef(false);
  const frames = useRef(new Map<string, HTMLIFrameElement>());
  const rootRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const page = withProbe(withBase(html, base));

  const { narrow, boxes } = layoutDevices(stage, widths, active);
  const widthOf = (d: Device) => widths[d.id] ?? d.w;

  useEffect(() => {
    window.dispatchEvent(new CustomEvent('tz-devices-open', { detail: true }));
    const before = document.activeElement as HTMLElement | null;
    rootRef.current?.focus();
    const onResize = () => setStage({ w: window.innerWidth, h: window.innerHeight });
    // Keys pressed outside the dialog do not reach the canvas.
    const onKey = (e: KeyboardEvent) => {
      if (rootRef.current?.contains(e.target as Node)) return;
      e.stopPropagation();
      if (e.key === 'Escape') closeRef.current();
    };
    window.addEventListener('resize', onResize);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.dispatchEvent(new CustomEvent('tz-devices-open', { detail: false }));
      window.removeEventListener('resize', onResize);
      window.removeEventListener('keydown', onKey, true);
      before?.focus?.();
    };
  }, []);

  // Facts from the device frames only.
  useEffect(() => {
    const onMessage = (e: MessageEvent) => {
      if (!e.source) return;
      const id = [...frames.current].find(([, f]) => f.contentWindow === e.source)?.[0];
      if (!id) return;
      const f = readProbeReport(e.data);
      if (f) setFacts((all) => ({ ...all, [id]: f }));
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, []);

  // The active device animates its shaders; with none active all do.
  const tellShaders = (only?: string) => {
    for (const [id, f] of frames.current) {
      if (only && id !== only) continue;
      f.contentWindow?.postMessage({ 'tz-shader': !active || active === id ? 'run' : 'still' }, '*');
    }
  };
  useEffect(() => tellShaders(), [active]); // eslint-disable-line react-hooks/exhaustive-deps

  const setWidth = (id: string, w: number) => {
    setWidths((all) => ({ ...all, [id]: w }));
    // Measurements of the old width no longer hold.
    setFacts((all) => {
      const next = { ...all };
      delete next[id];
      return next;
    });
  };

  const startEdge = (d: Device, scale: number, e: ReactPointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.stopPropagation();
    const el = e.currentTarget;
    el.setPointerCapture(e.pointerId);
    const x0 = e.clientX;
    const w0 = widthOf(d);
    const moveTo = (ev: PointerEvent) => {
      const { w, snap } = dragWidth(w0, ev.clientX - x0, scale);
      setWidth(d.id, w);
      setDragging({ id: d.id, snap });
    };
    const end = () => {
      el.removeEventListener('pointermove', moveTo);
      el.removeEventListener('pointerup', end);
      el.removeEventListener('pointercancel', end);
      setDragging(null);
      setHinted(false);
    };
    el.addEventListener('pointermove', moveTo);
    el.addEventListener('pointerup', end);
    el.addEventListener('pointercancel', end);
  };

  const edgeKey = (d: Device, e: ReactKeyboardEvent<HTMLDivElement>) => {
    const step = e.shiftKey ? 64 : 8;
    if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
      e.preventDefault();
      setWidth(d.id, clampWidth(widthOf(d) + (e.key === 'ArrowRight' ? step : -step)));
      setHinted(false);
    }
  };

  /** Where one device's screen stands now (it may still be moving as the row settles). */
  const targetSpot = (id: string): ScreenSpot | null => screenSpots().find((s) => s.id === id) ?? null;

  /** Where every device screen stands now. */
  const screenSpots = (): ScreenSpot[] =>
    DEVICES.flatMap((d) => {
      const el = rootRef.current?.querySelector<HTMLElement>(`[data-device="${d.id}"] .pl-dev-screen`);
      const box = boxes.find((b) => b.id === d.id);
      if (!el || !box) return [];
      const r = el.getBoundingClientRect();
      return [{ id: d.id, cx: r.left + r.width / 2, cy: r.top + r.height / 2, w: widthOf(d), h: d.h, scale: box.scale, rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } }];
    });

  // Dragging a screen (wide layout) lifts a copy of the page that follows the pointer; let go
  // over a device, that device becomes the active one.
  const startCarry = (d: Device, e: ReactPointerEvent<HTMLDivElement>) => {
    if (narrow || e.button !== 0) return;
    const el = e.currentTarget;
    const x0 = e.clientX;
    const y0 = e.clientY;
    carried.current = false;
    // Held from the press on, so a quick fling that leaves the screen at its first move still carries.
    el.setPointerCapture(e.pointerId);
    const moveTo = (ev: PointerEvent) => {
      if (!carried.current && Math.hypot(ev.clientX - x0, ev.clientY - y0) <= CARRY_PX) return;
      carried.current = true;
      const spots = screenSpots();
      setCarry({ from: d.id, x: ev.clientX, y: ev.clientY, over: deviceUnder(spots, ev.clientX, ev.clientY), spots });
    };
    const end = (ev: PointerEvent) => {
      el.removeEventListener('pointermove', moveTo);
      el.removeEventListener('pointerup', end);
      el.removeEventListener('pointercancel', end);
      if (!carried.current) return;
      const over = ev.type === 'pointerup' ? deviceUnder(screenSpots(), ev.clientX, ev.clientY) : null;
      const to = over ?? d.id;
      setHinted(false);
      setActive(to);
      // The copy flies to the screen that takes it; with reduced motion it is there at once.
      if (reducedMotion()) setCarry(null);
      else setCarry((c) => (c ? { ...c, over: to, landing: to } : null));
    };
    el.addEventListener('pointermove', moveTo);
    el.addEventListener('pointerup', end);
    el.addEventListener('pointercancel', end);
  };

  const onKeyDown = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    // Keys inside the dialog stay in it.
    e.stopPropagation();
    if (e.key === 'Escape') onClose();
  };

  const changed = DEVICES.some((d) => widths[d.id] !== undefined && widths[d.id] !== d.w);

  return createPortal(
    <div
      ref={rootRef}
      className="pl-devices"
      role="dialog"
      aria-label={`${title} on devices`}
      data-testid="devices-view"
      data-layout={narrow ? 'narrow' : 'wide'}
      tabIndex={-1}
      onKeyDown={onKeyDown}
      onPointerMove={(e) => e.stopPropagation()}
      onPointerDown={(e) => {
        e.stopPropagation();
        if (e.target === e.currentTarget || (e.target as Element).classList.contains('pl-dev-row')) setActive(null);
      }}
      data-ui
      {...STOP_BOARD_EVENTS}
    >
      <header className="pl-dev-head">
        <h2>
          {title} <span>on desktop, tablet and phone</span>
        </h2>
        {changed ? (
          <button type="button" onClick={() => setWidths({})} data-testid="devices-reset">
            Reset sizes
          </button>
        ) : null}
        <button type="button" className="pl-dev-done" onClick={onClose} data-testid="devices-done">
          Done
        </button>
      </header>
      <div className="pl-dev-row">
        {DEVICES.map((d) => {
          const box = boxes.find((b) => b.id === d.id)!;
          const w = widthOf(d);
          const snap = dragging?.id === d.id ? dragging.snap : null;
          return (
            <section
              key={d.id}
              className="pl-device"
              data-device={d.id}
              data-active={active === d.id ? '' : undefined}
              data-target={carry?.over === d.id ? '' : undefined}
              data-testid={`device-${d.id}`}
            >
              {dragging?.id === d.id ? (
                <div className="pl-dev-size" data-testid="device-drag-size">
                  {w} × {d.h}
                  {snap ? <span> {snap}</span> : null}
                </div>
              ) : null}
              <div
                className="pl-dev-frame"
                style={{ padding: `${d.top}px ${d.pad}px ${d.pad}px`, borderRadius: d.radius, width: w * box.scale }}
              >
                <div
                  className="pl-dev-screen"
                  style={{ width: w * box.scale, height: d.h * box.scale, borderRadius: Math.max(0, d.radius - d.pad) }}
                  title="Drag onto another device"
                  onPointerDown={(e) => startCarry(d, e)}
                  onClick={() => {
                    // A carry ends in its own way; only a press without a drag picks the device.
                    if (carried.current) {
                      carried.current = false;
                      return;
                    }
                    setActive((a) => (a === d.id ? null : d.id));
                  }}
                >
                  <iframe
                    ref={(el) => {
                      if (el) frames.current.set(d.id, el);
                      else frames.current.delete(d.id);
                    }}
                    title={`${title} at ${w} px`}
                    sandbox="allow-scripts"
                    srcDoc={page}
                    tabIndex={-1}
                    onLoad={() => tellShaders(d.id)}
                    style={{ width: w, height: d.h, transform: `scale(${box.scale})` }}
                  />
                </div>
                <div
                  className="pl-dev-edge"
                  role="slider"
                  tabIndex={0}
                  aria-label={`${d.name} width`}
                  aria-valuemin={320}
                  aria-valuemax={2560}
                  aria-valuenow={w}
                  data-testid={`device-edge-${d.id}`}
                  onPointerDown={(e) => startEdge(d, box.scale, e)}
                  onKeyDown={(e) => edgeKey(d, e)}
                  onDoubleClick={() => setWidth(d.id, d.w)}
                />
              </div>
              <button type="button" className="pl-dev-name" onClick={() => setActive((a) => (a === d.id ? null : d.id))}>
                {d.name} <span>{w} × {d.h}</span>
              </button>
              <p className="pl-dev-status" data-testid={`device-status-${d.id}`}>
                {statusLine(facts[d.id] ?? null, w)}
              </p>
            </section>
          );
        })}
      </div>
      {!narrow && hinted ? <p className="pl-dev-hint">{HINT}</p> : null}
      {carry ? <CarriedCopy carry={carry} title={title} page={page} target={targetSpot} onLanded={() => setCarry(null)} /> : null}
    </div>,
    document.body,
  );
}


interface Carry {
  from: string;
  x: number;
  y: number;
  over: string | null;
  spots: ScreenSpot[];
  landing?: string;
}

const FLIGHT_MS = 320;
const reducedMotion = () => typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
const easeOut = (t: number) => 1 - (1 - t) ** 3;

/**
 * The copy of the page that follows the pointer while a screen is carried. Once released it
 * flies to the screen of the device that takes it, following that screen while the row
 * settles around the newly active device, and goes when it is there.
 */
function CarriedCopy({
  carry,
  title,
  page,
  target,
  onLanded,
}: {
  carry: Carry;
  title: string;
  page: string;
  target(id: string): ScreenSpot | null;
  onLanded(): void;
}) {
  const held = carriedSize(carry.spots, carry.x);
  const [flight, setFlight] = useState<{ left: number; top: number; w: number; h: number; scale: number } | null>(null);
  const targetRef = useRef(target);
  targetRef.current = target;
  const landedRef = useRef(onLanded);
  landedRef.current = onLanded;
  const { landing } = carry;
  const start = useRef({ left: 0, top: 0, w: 0, h: 0, scale: 1 });
  start.current = flight ?? { left: carry.x - (held.w * held.scale) / 2, top: carry.y - (held.h * held.scale) / 2, ...held };

  useEffect(() => {
    if (!landing) return;
    const from = start.current;
    let t0: number | null = null;
    let raf = 0;
    const step = (now: number) => {
      t0 ??= now;
      const t = Math.min(1, (now - t0) / FLIGHT_MS);
      const to = targetRef.current(landing);
      if (!to || t >= 1) {
        landedRef.current();
        return;
      }
      const k = easeOut(t);
      const mix = (a: number, b: number) => a + (b - a) * k;
      setFlight({
        left: mix(from.left, to.rect.left),
        top: mix(from.top, to.rect.top),
        w: mix(from.w, to.w),
        h: mix(from.h, to.h),
        scale: mix(from.scale, to.scale),
      });
      raf = requestAnimationFrame(step);
    };
    raf = requestAnimationFrame(step);
    return () => cancelAnimationFrame(raf);
  }, [landing]);

  const { left, top, w, h, scale } = start.current;
  const width = Math.round(w);
  return (
    <div
      className="pl-dev-carried"
      data-testid="device-carried"
      data-landing={landing}
      aria-label={`${title}, carried`}
      style={{ left, top, width: w * scale, height: h * scale }}
    >
      <iframe title={`${title}, carried`} sandbox="allow-scripts" srcDoc={page} tabIndex={-1} style={{ width: w, height: h, transform: `scale(${scale})` }} />
      <span className="pl-dev-carried-width">{width} px</span>
    </div>
  );
}
