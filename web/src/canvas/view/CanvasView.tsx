import './canvas.css';
import { Fragment, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import type { Host } from '../../host/types';
import type { Place } from '../../model';
import type { CanvasDoc, CanvasFolder } from '../folder';
import { SessionWriter, sessionRecord } from '../session';
import { composerSessionValue, sessionEchoes } from '../../composer/CanvasComposer';
import { EditHistory, type HistoryEntry } from '../state/history';
import { DocStore, docWithPlaces } from '../state/store';
import { Menu } from '../tools/Menu';
import type { MenuEntry } from '../tools/menu';
import { boardMenu, nodeMenu, selectionMenu, type MenuContext } from '../tools/menus';
import { matchShortcut } from '../tools/shortcuts';
import { ShortcutSheet } from '../tools/ShortcutSheet';
import { ToolRail } from '../tools/ToolRail';
import { toolById, toolCursor, type ToolId } from '../tools/tools';
import { COMPOSER_ID, byStacking, cardLevel, nodesOnPage, openingPage, placeRect } from './board';
import {
  KEEP_IN_VIEW_SPRING,
  fitCamera,
  inverseScale,
  keepInViewCamera,
  nearStage,
  nodeBox,
  intersects,
  pinchZoom,
  safeInsets,
  safeRect,
  toWorld,
  union,
  wheelFactor,
  zoomAt,
  zoomTo,
  type Camera,
  type Point,
  type Rect,
} from './camera';
import { EDITABLE_KINDS } from './display';
import { panelInsets } from '../../inspectors/insets';
import { heroCamera } from './hero';
import { NodeCard } from './NodeCard';
import { TerminalHostContext } from '../../terminal/TerminalNodeView';
import { GRID_KEY, GUIDES_KEY, gridToast, guidesToast, readFlag, writeFlag } from './prefs';
import { NARROW_REFLOW_PX, narrowReflow } from './reflow';
import { CameraRig } from './rig';
import { COMPOSER_EVENT, boardExtensions, type BoardApi, type BoardExtension, type CardDress, type CardLook, type ToolGesture } from './seams';
import { guidesFor, snapPosition, snapSize, SNAP_PX, MIN_H, MIN_W, type Guide } from './snap';
import { Toaster, type Toast } from './toast';
import { hasShader, runningShaders, ShaderGovernor } from '../activity/governor';
import { startLockPoller } from '../activity/locks';
import { PillView, type PillActions } from '../activity/Pill';
import { ActivityTracker } from '../activity/tracker';
import { checkBadge, pillFor, type LockEntry } from '../activity/working';
import { flowDirection, pageLines } from './links';
import { useEngineFor, useShareView } from '../../sharing/useShare';
import { GroupLayer, LinkLayer } from './LinkLayer';

export interface CanvasViewProps {
  folder: CanvasFolder;
  mode: 'host' | 'mock';
  host?: Host;
  project: { root: string; name: string };
  extensions?: readonly BoardExtension[];
}

interface Selection {
  primary: string | null;
  more: string[];
}

type Gesture =
  | { kind: 'pan'; start: Point; cam: Camera; pointer: number }
  | { kind: 'pinch'; dist: number; zoom: number; mid: Point; cam: Camera }
  | {
      kind: 'drag';
      node: string;
      start: Point;
      pos: Point;
      moved: boolean;
      alt: boolean;
      followers: Array<{ id: string; pos: Point }>;
      pointer: number;
    }
  | { kind: 'resize'; node: string; start: Point; size: { w: number; h: number }; pos: Point; moved: boolean; pointer: number }
  | { kind: 'box'; start: Point; base: string[]; moved: boolean; pointer: number }
  | { kind: 'tool'; tool: ToolGesture; pointer: number };

const DRAG_PX = 4;
/** Commands the board runs itself; the rest come from extensions. */
const BOARD_COMMANDS = new Set([
  'undo', 'redo', 'selectAll', 'fit', 'zoomSel', 'zoom100', 'zoomIn', 'zoomOut', 'grid', 'guides', 'help',
  'library', 'libraryShaders', 'nudge', 'editInside', 'nodeMenu',
]);
const selectionIds = (s: Selection) => (s.primary ? [s.primary, ...s.more] : []);
const reducedMotion = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
/** Whole minutes since a time: "just now", "N min ago", "N h ago", "N d ago". */
export function timeAgo(at: number, now = Date.now()): string {
  const min = Math.max(0, Math.round((now - at) / 60000));
  if (min < 1) return 'just now';
  if (min < 60) return `${min} min ago`;
  const h = Math.round(min / 60);
  if (h < 24) return `${h} h ago`;
  return `${Math.round(h / 24)} d ago`;
}
const GROW_MS = 420;
const twoFrames = (fn: () => void) => requestAnimationFrame(() => requestAnimationFrame(fn));

/** The board: pan and zoom, node cards, selection, moving and resizing with guides. */
export function CanvasView({ folder, mode, host, project, extensions }: CanvasViewProps) {
  const exts = extensions ?? boardExtensions();
  const [tracker] = useState(() => new ActivityTracker());
  // Agents of other people on a shared canvas, as their copies report them.
  const shareEngine = useEngineFor(project.root);
  const shareView = useShareView(shareEngine);
  const [store] = useState(() => {
    const made = new DocStore(folder, folder.canvas(), { notePageWrite: (id, page) => tracker.notePageWrite(id, page) });
    if (window.innerWidth < NARROW_REFLOW_PX) made.showUnsaved((d) => narrowReflow(d, window.innerWidth));
    return made;
  });
  useSyncExternalStore(
    (l) => tracker.subscribe(l),
    () => tracker.stamp(),
  );
  const [locks, setLocks] = useState<LockEntry[]>([]);
  const [, setWake] = useState(0);
  const [inv, setInv] = useState(1);
  const doc = useSyncExternalStore(
    (l) => store.subscribe(l),
    () => store.get(),
  );
  const [history] = useState(() => new EditHistory({ onError: (e) => console.warn('[canvas] history step failed', e) }));
  const [toaster] = useState(() => new Toaster());
  const toast = useSyncExternalStore(
    (l) => toaster.subscribe(l),
    () => toaster.get(),
  );
  const [rig] = useState(() => new CameraRig({ x: 0, y: 0, zoom: 1 }, undefined, reducedMotion));
  const [page, setPageState] = useState(() => openingPage(store.get()));
  const [tool, setToolState] = useState<ToolId>('select');
  const [sel, setSel] = useState<Selection>({ primary: null, more: [] });
  const [focused, setFocused] = useState<string | null>(null);
  const [arriving, setArriving] = useState<ReadonlySet<string>>(new Set());
  const [live, setLive] = useState<Record<string, { x: number; y: number; w?: number; h?: number }>>({});
  const [guides, setGuides] = useState<Guide[]>([]);
  const [marquee, setMarquee] = useState<Rect | null>(null);
  const [shown, setShown] = useState<ReadonlySet<string>>(new Set());
  const [gridOn, setGridOn] = useState(() => readFlag(GRID_KEY, false));
  const [guidesOn, setGuidesOn] = useState(() => readFlag(GUIDES_KEY, true));
  const [gestureName, setGestureName] = useState<string | null>(null);
  const [space, setSpace] = useState(false);
  const [hintGone, setHintGone] = useState(false);
  const [sheet, setSheet] = useState(false);
  const [menu, setMenu] = useState<{ title: string; items: MenuEntry[]; at: Point } | null>(null);
  const sheetRef = useRef(sheet);
  sheetRef.current = sheet;
  const menuPoint = useRef<Point | null>(null);
  const nudged = useRef<{ ids: string; at: number; key: string } | null>(null);

  const stageRef = useRef<HTMLElement>(null);
  const worldRef = useRef<HTMLDivElement>(null);
  const bgRef = useRef<HTMLDivElement>(null);
  const zoomLabelRef = useRef<HTMLButtonElement>(null);
  const stageSize = useRef({ w: 1, h: 1 });
  const gesture = useRef<Gesture | null>(null);
  const pointers = useRef(new Map<number, Point>());
  const touched = useRef(false);
  const lastMove = useRef(0);
  const hovered = useRef<string | null>(null);
  const nodeMenuRef = useRef<(id: string | null, at: Point) => void>(() => {});
  const governShaders = useRef<() => void>(() => {});

  // The latest view state, for handlers that outlive a render.
  const S = useRef({ doc, page, tool, sel, focused, guidesOn, space, live });
  S.current = { doc, page, tool, sel, focused, guidesOn, space, live };

  const insets = useCallback(() => {
    const panels = panelInsets();
    return safeInsets({
      stage: stageSize.current,
      windowWidth: window.innerWidth,
      ...(panels.left ? { side: panels.left } : {}),
      ...(panels.right ? { inspector: panels.right } : {}),
    });
  }, []);

  const boxesOf = useCallback((d: CanvasDoc, pg: string, zoom: number) => {
    const out = new Map<string, Rect>();
    for (const n of nodesOnPage(d, pg, true)) out.set(n.meta.id, nodeBox(placeRect(n, d.layout.place[n.meta.id]!), zoom));
    return out;
  }, []);

  // ---- camera ----

  const fit = useCallback(
    (ids: string[], maxZoom = 1, animate = true) => {
      const d = S.current.doc;
      const byId = new Map(d.nodes.map((n) => [n.meta.id, n]));
      const rects = ids.flatMap((id) => {
        const p = d.layout.place[id];
        return p && id !== COMPOSER_ID ? [{ r: placeRect(byId.get(id), p), wire: byId.get(id)?.meta.kind === 'wireframe' }] : [];
      });
      if (rects.length === 0) return;
      const cam = fitCamera(
        (z) => union(rects.map(({ r, wire }) => {
          const b = nodeBox(r, z);
          return wire ? { ...b, h: b.h + 96 * inverseScale(z) } : b;
        })),
        stageSize.current,
        insets(),
        maxZoom,
        rig.get().zoom,
      );
      if (!cam) return;
      if (animate) rig.animate(cam);
      else rig.set(cam);
    },
    [rig, insets],
  );

  const fitPage = useCallback(
    (animate = true) => {
      const ids = nodesOnPage(S.current.doc, S.current.page).map((n) => n.meta.id);
      fit(ids, 1, animate);
    },
    [fit],
  );

  const zoomBy = useCallback(
    (factor: number) => {
      const c = rig.get();
      const { w, h } = stageSize.current;
      rig.animate(zoomAt(c, factor, { x: w / 2, y: h / 2 }));
    },
    [rig],
  );

  const zoom100 = useCallback(() => {
    const { w, h } = stageSize.current;
    rig.animate(zoomTo(rig.get(), 1, { x: w / 2, y: h / 2 }));
  }, [rig]);

  const keepInView = useCallback(
    (id: string) => {
      twoFrames(() => {
        if (gesture.current?.kind === 'drag' && gesture.current.moved) return;
        const d = S.current.doc;
        const p = d.layout.place[id];
        const n = d.nodes.find((x) => x.meta.id === id);
        if (!p || !n) return;
        const cam = rig.get();
        const ins = insets();
        const area = safeRect(stageSize.current, { ...ins, top: ins.top + 44 });
        const next = keepInViewCamera(cam, nodeBox(placeRect(n, p), cam.zoom), area);
        if (next) rig.animate(next, KEEP_IN_VIEW_SPRING);
      });
    },
    [rig, insets],
  );

  // ---- selection and tools ----

  const select = useCallback(
    (ids: string[], scroll = true) => {
      const [primary, ...more] = ids;
      setSel({ primary: primary ?? null, more });
      if (primary && S.current.focused && S.current.focused !== primary) setFocused(null);
      if (primary && ids.length === 1 && scroll) keepInView(primary);
    },
    [keepInView],
  );

  const setTool = useCallback(
    (id: ToolId) => {
      setToolState(id);
      toaster.clear();
      setFocused(null);
    },
    [toaster],
  );

  const setPage = useCallback(
    (id: string) => {
      setPageState(id);
      setSel({ primary: null, more: [] });
      twoFrames(() => fitPage());
    },
    [fitPage],
  );

  const api: BoardApi = useMemo(
    () => ({
      doc: () => store.get(),
      change: (fn) => void store.change(fn),
      page: () => S.current.page,
      showPage: (id) => setPage(id),
      camera: () => rig.get(),
      toWorld: (p) => toWorld(rig.get(), p),
      boxes: () => boxesOf(S.current.doc, S.current.page, rig.get().zoom),
      selection: () => selectionIds(S.current.sel),
      select: (ids) => select(ids),
      tool: () => S.current.tool,
      setTool,
      toast: (text, action) => toaster.show(text, action),
      fit: (ids, maxZoom) => fit(ids, maxZoom ?? 1),
      menuPoint: () => menuPoint.current,
      history,
      root: () => project.root,
      host: () => host,
      redraw: () => setWake((n) => n + 1),
      run: (command, arg) => runCommandRef.current(command, arg),
      focused: () => S.current.focused,
      focus: (id) => setFocused(id),
      stage: () => stageRef.current,
      onCamera: (l) => rig.subscribe(l),
      setCamera: (cam, opts) => (opts?.jump ? rig.set(cam) : rig.animate(cam)),
      runLive: () => tracker.runState().live,
      toComposer: (request) => void stageRef.current?.dispatchEvent(new CustomEvent(COMPOSER_EVENT, { detail: request })),
      folder: () => folder,
      command: (name, arg) => runCommandRef.current(name, arg),
      can: (name) => offeredRef.current(name),
      writeNodeFile: (node, file, text) => folder.writeNodeFile(node, file, text),
    }),
    [store, rig, boxesOf, select, setTool, setPage, toaster, fit, history, project.root, host, tracker, folder],
  );

  // ---- the camera drawn on the world layer ----

  useEffect(() => {
    let settle: ReturnType<typeof setTimeout> | null = null;
    let frame: number | null = null;
    const draw = (cam: Camera) => {
      const world = worldRef.current;
      if (world) {
        world.style.transform = `translate(${cam.x}px, ${cam.y}px) scale(${cam.zoom})`;
        world.style.setProperty('--cv-s', String(inverseScale(cam.zoom)));
        world.toggleAttribute('data-far', cam.zoom < 0.3);
        world.toggleAttribute('data-tiny', cam.zoom < 0.2);
        // No will-change while moving: promoting the world to its own layer makes the compositor
        // re-layerize every card and repaint every page frame on each step of a pan.
        world.toggleAttribute('data-moving', true);
        if (settle !== null) clearTimeout(settle);
        settle = setTimeout(() => {
          worldRef.current?.removeAttribute('data-moving');
        }, 250);
      }
      const bg = bgRef.current;
      if (bg) {
        const step = (S.current.doc && gridOnRef.current ? 24 : 20) * cam.zoom;
        bg.style.backgroundSize = `${step}px ${step}px`;
        bg.style.backgroundPosition = `${cam.x}px ${cam.y}px`;
        const o = gridOnRef.current ? (cam.zoom < 0.3 ? 0 : 1) : Math.max(0, Math.min(1, (cam.zoom - 0.22) / (0.5 - 0.22)));
        bg.style.opacity = String(o);
      }
      const pct = `${Math.round(cam.zoom * 100)}%`;
      if (zoomLabelRef.current && zoomLabelRef.current.textContent !== pct) zoomLabelRef.current.textContent = pct;
      const sNow = Math.round(inverseScale(cam.zoom) * 1000) / 1000;
      setInv((prev) => (prev === sNow ? prev : sNow));
      lastMove.current = performance.now();
      if (frame === null) {
        frame = requestAnimationFrame(() => {
          frame = null;
          recomputeShown();
        });
      }
      writeSessionSoon();
    };
    draw(rig.get());
    const off = rig.subscribe((cam) => draw(cam));
    return () => {
      off();
      if (settle !== null) clearTimeout(settle);
      if (frame !== null) cancelAnimationFrame(frame);
    };
    // Drawing reads the latest state through refs.
  }, [rig]);

  const gridOnRef = useRef(gridOn);
  gridOnRef.current = gridOn;
  useEffect(() => rig.set(rig.get()), [gridOn, rig]);

  // ---- which cards load their page ----

  const recomputeShown = useCallback(() => {
    const { doc: d, page: pg, focused: f } = S.current;
    const cam = rig.get();
    const next = new Set<string>();
    for (const [id, box] of boxesOf(d, pg, cam.zoom)) if (nearStage(cam, stageSize.current, box) || id === f) next.add(id);
    setShown((prev) => (prev.size === next.size && [...next].every((id) => prev.has(id)) ? prev : next));
  }, [rig, boxesOf]);

  useEffect(() => {
    recomputeShown();
    const t = setInterval(recomputeShown, 500);
    return () => clearInterval(t);
  }, [recomputeShown, doc, page, focused]);

  // ---- session ----

  const sessionWriter = useMemo(
    () =>
      new SessionWriter({
        write: (s) => folder.writeSession(s),
        onScreen: () => !!stageRef.current?.isConnected && document.visibilityState !== 'hidden',
        echoes: sessionEchoes(folder),
      }),
    [folder],
  );
  useEffect(() => {
    const back = () => sessionWriter.resume();
    document.addEventListener('visibilitychange', back);
    return () => document.removeEventListener('visibilitychange', back);
  }, [sessionWriter]);
  const writeSessionSoon = useCallback(() => {
    sessionWriter.trigger(() =>
      sessionRecord({
        page: S.current.page,
        selection: selectionIds(S.current.sel),
        focused: S.current.focused,
        camera: rig.get(),
        stage: stageSize.current,
        tool: S.current.tool,
        composer: composerSessionValue(folder),
      }),
    );
  }, [sessionWriter, rig, folder]);
  useEffect(() => () => sessionWriter.dispose(), [sessionWriter]);
  const selKey = selectionIds(sel).join(',');
  const started = useRef(false);
  useEffect(() => {
    if (!started.current) {
      started.current = true;
      return;
    }
    writeSessionSoon();
  }, [page, selKey, focused, tool, writeSessionSoon]);

  // ---- stage size and the opening view ----

  useEffect(() => {
    const stage = stageRef.current!;
    const measure = () => {
      const r = stage.getBoundingClientRect();
      stageSize.current = { w: Math.max(1, r.width), h: Math.max(1, r.height) };
    };
    measure();
    const ro = new ResizeObserver(() => {
      measure();
      recomputeShown();
    });
    ro.observe(stage);
    // The opening view is placed again once the fonts have come (titles change size), unless
    // the camera has moved since by any hand: a fit key, a zoom, the board bringing a node round.
    let placed: Camera | null = null;
    const hero = () => {
      const cam = heroCamera(S.current.doc, S.current.page, stageSize.current, insets());
      if (cam) rig.set(cam);
      else rig.set({ x: stageSize.current.w / 2, y: stageSize.current.h / 2, zoom: 1 });
      placed = rig.get();
    };
    const moved = () => {
      const now = rig.get();
      return placed !== null && (now.x !== placed.x || now.y !== placed.y || now.zoom !== placed.zoom);
    };
    twoFrames(hero);
    let timer: ReturnType<typeof setTimeout> | null = null;
    void document.fonts?.ready.then(() => {
      timer = setTimeout(() => {
        if (!touched.current && !moved()) hero();
      }, 350);
    });
    return () => {
      ro.disconnect();
      if (timer !== null) clearTimeout(timer);
    };
  }, [rig, insets, recomputeShown]);

  // ---- changes from the folder ----

  useEffect(() => {
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const later = (ms: number, fn: () => void) => {
      const t = setTimeout(() => {
        timers.delete(t);
        fn();
      }, ms);
      timers.add(t);
    };
    let pickAt = store.get().session?.pick?.at;
    const off = folder.watchCanvas((incoming) => {
      tracker.docChanged(store.get(), incoming, S.current.focused);
      const a = store.arrive(incoming);
      const pick = a.placed.session?.pick;
      if (pick?.at && pick.at !== pickAt) {
        pickAt = pick.at;
        const id = pick.node;
        if (id && a.placed.nodes.some((n) => n.meta.id === id)) {
          select([id]);
          setFocused(id);
        }
      }
      if (!a.changed) return;
      const before = new Set(a.previous.nodes.map((n) => n.meta.id));
      const fresh = a.placed.nodes.filter((n) => !before.has(n.meta.id));
      if (fresh.length === 0) return;
      const ids = fresh.map((n) => n.meta.id);
      setArriving((prev) => new Set([...prev, ...ids]));
      later(1400, () => setArriving((prev) => new Set([...prev].filter((id) => !ids.includes(id)))));
      const placed = a.placed.layout.place;
      for (const n of fresh) {
        const from = n.meta.from;
        if (typeof from === 'string' && placed[from] && placed[n.meta.id]?.page === S.current.page) {
          later(120, () => fit([from, n.meta.id], 0.6));
        }
      }
      const loose = fresh.filter((n) => !n.meta.from && placed[n.meta.id]?.page === S.current.page);
      if (loose.length === 0) return;
      later(160, () => {
        const cam = rig.get();
        const boxes = boxesOf(S.current.doc, S.current.page, cam.zoom);
        const stage = { x: 0, y: 0, w: stageSize.current.w, h: stageSize.current.h };
        const onStage = loose.some((n) => {
          const b = boxes.get(n.meta.id);
          return b && intersects(stage, { x: b.x * cam.zoom + cam.x, y: b.y * cam.zoom + cam.y, w: b.w * cam.zoom, h: b.h * cam.zoom });
        });
        if (onStage) return;
        const label = loose.length > 1 ? `${loose.length} new pages` : loose[0]!.meta.title || 'New page';
        const looseIds = loose.map((n) => n.meta.id);
        if (gesture.current || S.current.focused) {
          toaster.show(`The agent added ${label}.`, { label: 'Show', run: () => fit(looseIds, 0.6) });
        } else {
          const back = rig.get();
          fit(looseIds, 0.6);
          toaster.show(`The agent added ${label}.`, { label: 'Back', run: () => rig.animate(back) });
        }
      });
    });
    return () => {
      off();
      for (const t of timers) clearTimeout(t);
    };
  }, [folder, store, rig, boxesOf, fit, toaster, tracker, select]);

  // ---- agent activity ----

  useEffect(() => {
    const peek = host?.runs.orchPeek;
    if (mode !== 'host' || !peek) return;
    return startLockPoller({ peek: () => peek.call(host.runs, project.root), onLocks: setLocks, hidden: () => document.hidden });
  }, [host, mode, project.root]);

  const wakeAt = tracker.nextWake();
  useEffect(() => {
    if (wakeAt === null) return;
    const t = setTimeout(() => setWake((n) => n + 1), Math.max(0, wakeAt - Date.now()));
    return () => clearTimeout(t);
  }, [wakeAt]);

  useEffect(() => {
    const onFail = (e: Event) => toaster.show(`Not saved to the folder: ${String((e as CustomEvent).detail ?? '')}`);
    window.addEventListener('tovrin-write-failed', onFail);
    return () => window.removeEventListener('tovrin-write-failed', onFail);
  }, [toaster]);

  // A selection of nodes that left the document is dropped.
  useEffect(() => {
    const ids = new Set(doc.nodes.map((n) => n.meta.id));
    const keep = selectionIds(sel).filter((id) => ids.has(id));
    if (keep.length !== selectionIds(sel).length) select(keep, false);
    if (focused && !ids.has(focused)) setFocused(null);
  }, [doc, sel, focused, select]);

  // ---- moving nodes ----

  const moveNodes = useCallback(
    (label: string, from: Record<string, Partial<Place>>, to: Record<string, Partial<Place>>, key?: string) => {
      store.change((d) => docWithPlaces(d, to));
      const entry: HistoryEntry = {
        label,
        key,
        undo: () => void store.change((d) => docWithPlaces(d, from)),
        redo: () => void store.change((d) => docWithPlaces(d, to)),
      };
      history.record(entry);
    },
    [store, history],
  );

  // ---- pointer gestures ----

  const stagePoint = (e: { clientX: number; clientY: number }): Point => {
    const r = stageRef.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const endGesture = useCallback(() => {
    gesture.current = null;
    setGestureName(null);
    setGuides([]);
    setMarquee(null);
    setLive({});
  }, []);

  const onPointerDown = (e: React.PointerEvent<HTMLElement>) => {
    const target = e.target as Element;
    const grip = target.closest('[data-grip]');
    if (!grip && target.closest('[data-ui]')) return;
    touched.current = true;
    const pt = stagePoint(e);
    pointers.current.set(e.pointerId, pt);
    const cur = S.current;
    const cam = rig.get();
    const world = toWorld(cam, pt);
    const nodeEl = target.closest('[data-node]');
    const nodeId = nodeEl?.getAttribute('data-node') ?? null;

    if (pointers.current.size === 2 && e.pointerType === 'touch') {
      const [a, b] = [...pointers.current.values()] as [Point, Point];
      gesture.current = { kind: 'pinch', dist: Math.hypot(a.x - b.x, a.y - b.y), zoom: cam.zoom, mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, cam };
      return;
    }
    const capture = () => {
      try {
        stageRef.current?.setPointerCapture(e.pointerId);
      } catch {
        // The pointer may already be gone.
      }
    };
    if (e.button === 1 || cur.tool === 'hand' || cur.space || (e.pointerType === 'touch' && !nodeId)) {
      if (e.pointerType === 'touch' && !nodeId) select([]);
      gesture.current = { kind: 'pan', start: pt, cam, pointer: e.pointerId };
      setGestureName('pan');
      capture();
      e.preventDefault();
      return;
    }
    if (e.button !== 0) return;

    if (grip) {
      const id = grip.getAttribute('data-grip')!;
      const p = cur.doc.layout.place[id];
      const n = cur.doc.nodes.find((x) => x.meta.id === id);
      if (!p || !n) return;
      if (p.lock) {
        toaster.show('That node is locked. Unlock it to resize it.');
        return;
      }
      const r = placeRect(n, p);
      gesture.current = { kind: 'resize', node: id, start: world, size: { w: r.w, h: r.h }, pos: { x: r.x, y: r.y }, moved: false, pointer: e.pointerId };
      setGestureName('resize');
      capture();
      e.preventDefault();
      return;
    }

    for (const ext of exts) {
      const g = ext.press?.(api, cur.tool, world, nodeId, e.nativeEvent);
      if (g) {
        gesture.current = { kind: 'tool', tool: g, pointer: e.pointerId };
        capture();
        e.preventDefault();
        return;
      }
    }
    if (cur.tool !== 'select') return;

    const groupLabel = target.closest('[data-group-label]')?.getAttribute('data-group-label');
    const group = groupLabel ? (cur.doc.layout.groups ?? []).find((g) => g.id === groupLabel) : undefined;
    if (group && cur.tool === 'select') {
      const members = group.nodes.filter((m) => cur.doc.layout.place[m]);
      select(members, false);
      const lead = members.find((m) => !cur.doc.layout.place[m]!.lock);
      if (!lead) return;
      const lp = cur.doc.layout.place[lead]!;
      const followers = members
        .filter((m) => m !== lead && !cur.doc.layout.place[m]!.lock)
        .map((m) => ({ id: m, pos: { x: cur.doc.layout.place[m]!.x, y: cur.doc.layout.place[m]!.y } }));
      gesture.current = { kind: 'drag', node: lead, start: world, pos: { x: lp.x, y: lp.y }, moved: false, alt: e.altKey, followers, pointer: e.pointerId };
      capture();
      e.preventDefault();
      return;
    }

    if (nodeId) {
      if (nodeId === cur.focused) return;
      const ids = selectionIds(cur.sel);
      if (e.shiftKey) {
        if (nodeId !== COMPOSER_ID) {
          select(ids.includes(nodeId) ? ids.filter((x) => x !== nodeId) : [...ids, nodeId], false);
        }
      } else if (!(ids.length > 1 && ids.includes(nodeId))) {
        select([nodeId]);
      }
      const place = cur.doc.layout.place[nodeId];
      if (!place || place.lock) return;
      const chosen = e.shiftKey ? (ids.includes(nodeId) ? ids.filter((x) => x !== nodeId) : [...ids, nodeId]) : ids.length > 1 && ids.includes(nodeId) ? ids : [nodeId];
      const followerIds = new Set<string>(chosen.includes(nodeId) ? chosen.filter((x) => x !== nodeId) : []);
      for (const g of cur.doc.layout.groups ?? []) if (g.nodes.includes(nodeId)) for (const m of g.nodes) if (m !== nodeId) followerIds.add(m);
      const followers = [...followerIds].flatMap((id) => {
        const fp = cur.doc.layout.place[id];
        return fp && !fp.lock ? [{ id, pos: { x: fp.x, y: fp.y } }] : [];
      });
      gesture.current = { kind: 'drag', node: nodeId, start: world, pos: { x: place.x, y: place.y }, moved: false, alt: e.altKey, followers, pointer: e.pointerId };
      capture();
      return;
    }

    // Empty canvas: a marquee.
    const base = e.shiftKey ? selectionIds(cur.sel) : [];
    if (!e.shiftKey) select([], false);
    gesture.current = { kind: 'box', start: pt, base, moved: false, pointer: e.pointerId };
    capture();
  };

  const onPointerMove = (e: React.PointerEvent<HTMLElement>) => {
    const pt = stagePoint(e);
    const over = (e.target as Element).closest?.('[data-node]')?.getAttribute('data-node') ?? null;
    if (over !== hovered.current) {
      hovered.current = over;
      governShaders.current();
    }
    if (pointers.current.has(e.pointerId)) pointers.current.set(e.pointerId, pt);
    const g = gesture.current;
    if (!g) return;
    const cam = rig.get();
    const cur = S.current;
    switch (g.kind) {
      case 'pan':
        if (e.pointerId !== g.pointer) return;
        rig.set({ zoom: g.cam.zoom, x: g.cam.x + pt.x - g.start.x, y: g.cam.y + pt.y - g.start.y });
        return;
      case 'pinch': {
        const [a, b] = [...pointers.current.values()] as [Point, Point];
        if (!a || !b) return;
        const zoom = pinchZoom(g.zoom, g.dist, Math.hypot(a.x - b.x, a.y - b.y));
        rig.set(zoomTo(g.cam, zoom, g.mid));
        return;
      }
      case 'tool':
        g.tool.move(toWorld(cam, pt), e.nativeEvent);
        return;
      case 'box': {
        const dx = pt.x - g.start.x;
        const dy = pt.y - g.start.y;
        if (!g.moved && Math.hypot(dx, dy) < DRAG_PX) return;
        g.moved = true;
        const screen = { x: Math.min(pt.x, g.start.x), y: Math.min(pt.y, g.start.y), w: Math.abs(dx), h: Math.abs(dy) };
        setMarquee(screen);
        const a = toWorld(cam, { x: screen.x, y: screen.y });
        const wr = { x: a.x, y: a.y, w: screen.w / cam.zoom, h: screen.h / cam.zoom };
        const hits = nodesOnPage(cur.doc, cur.page)
          .filter((n) => intersects(wr, placeRect(n, cur.doc.layout.place[n.meta.id]!)))
          .map((n) => n.meta.id);
        const ids = [...g.base, ...hits.filter((id) => !g.base.includes(id))];
        select(ids, false);
        return;
      }
      case 'drag': {
        const world = toWorld(cam, pt);
        const dxs = (world.x - g.start.x) * cam.zoom;
        const dys = (world.y - g.start.y) * cam.zoom;
        if (!g.moved && Math.hypot(dxs, dys) < DRAG_PX) return;
        if (!g.moved) {
          g.moved = true;
          setGestureName('drag');
        }
        const n = cur.doc.nodes.find((x) => x.meta.id === g.node);
        const p = cur.doc.layout.place[g.node];
        if (!n || !p) return;
        const rect = { ...placeRect(n, p), x: g.pos.x + world.x - g.start.x, y: g.pos.y + world.y - g.start.y };
        let pos = { x: rect.x, y: rect.y };
        let shownGuides: Guide[] = [];
        if (cur.guidesOn && !e.altKey && g.node !== COMPOSER_ID) {
          const moving = new Set([g.node, ...g.followers.map((f) => f.id)]);
          const others = nodesOnPage(cur.doc, cur.page, true)
            .filter((o) => !moving.has(o.meta.id))
            .map((o) => placeRect(o, cur.doc.layout.place[o.meta.id]!));
          pos = snapPosition(rect, others, SNAP_PX / cam.zoom);
          shownGuides = guidesFor({ ...rect, ...pos }, others);
        }
        const next: Record<string, { x: number; y: number }> = { [g.node]: pos };
        for (const f of g.followers) next[f.id] = { x: f.pos.x + pos.x - g.pos.x, y: f.pos.y + pos.y - g.pos.y };
        setLive(next);
        setGuides(shownGuides);
        return;
      }
      case 'resize': {
        const world = toWorld(cam, pt);
        g.moved = true;
        const rect = {
          x: g.pos.x,
          y: g.pos.y,
          w: Math.max(MIN_W, g.size.w + world.x - g.start.x),
          h: Math.max(MIN_H, g.size.h + world.y - g.start.y),
        };
        let size = { w: rect.w, h: rect.h };
        let shownGuides: Guide[] = [];
        if (cur.guidesOn && !e.altKey) {
          const others = nodesOnPage(cur.doc, cur.page, true)
            .filter((o) => o.meta.id !== g.node)
            .map((o) => placeRect(o, cur.doc.layout.place[o.meta.id]!));
          size = snapSize(rect, others, SNAP_PX / cam.zoom);
          shownGuides = guidesFor({ ...rect, ...size }, others);
        }
        setLive({ [g.node]: { x: g.pos.x, y: g.pos.y, ...size } });
        setGuides(shownGuides);
        return;
      }
    }
  };

  const onPointerUp = (e: React.PointerEvent<HTMLElement>) => {
    pointers.current.delete(e.pointerId);
    const g = gesture.current;
    if (!g) return;
    if (g.kind === 'pinch') {
      if (pointers.current.size < 2) endGesture();
      return;
    }
    if ('pointer' in g && g.pointer !== e.pointerId) return;
    const cur = S.current;
    if (g.kind === 'tool') {
      g.tool.end(toWorld(rig.get(), stagePoint(e)), e.nativeEvent);
    } else if (g.kind === 'drag' && g.moved) {
      const pos = cur.live[g.node];
      if (pos) {
        const from: Record<string, Partial<Place>> = { [g.node]: { x: g.pos.x, y: g.pos.y } };
        const to: Record<string, Partial<Place>> = { [g.node]: { x: Math.round(pos.x), y: Math.round(pos.y) } };
        for (const f of g.followers) {
          const fp = cur.live[f.id];
          if (!fp) continue;
          from[f.id] = { x: f.pos.x, y: f.pos.y };
          to[f.id] = { x: Math.round(fp.x), y: Math.round(fp.y) };
        }
        moveNodes('Move', from, to);
      }
    } else if (g.kind === 'resize' && g.moved) {
      const sz = cur.live[g.node];
      if (sz?.w !== undefined && sz.h !== undefined) {
        const old = cur.doc.layout.place[g.node];
        moveNodes('Resize', { [g.node]: { w: old?.w, h: old?.h } }, { [g.node]: { w: Math.round(sz.w), h: Math.round(sz.h) } });
      }
    }
    endGesture();
  };

  const onPointerCancel = (e: React.PointerEvent<HTMLElement>) => {
    pointers.current.delete(e.pointerId);
    const g = gesture.current;
    if (g?.kind === 'tool') g.tool.cancel?.();
    endGesture();
  };

  useEffect(() => {
    const onBlur = () => {
      pointers.current.clear();
      if (gesture.current?.kind === 'tool') gesture.current.tool.cancel?.();
      endGesture();
      setSpace(false);
    };
    window.addEventListener('blur', onBlur);
    return () => window.removeEventListener('blur', onBlur);
  }, [endGesture]);

  const onDoubleClick = (e: React.MouseEvent<HTMLElement>) => {
    const target = e.target as Element;
    if (target.closest('[data-ui]')) return;
    // The stage captures the pointer on a press, so the double-click names the stage: the node
    // is the one under the pointer.
    const under = target.closest('[data-node]') ?? document.elementFromPoint(e.clientX, e.clientY)?.closest('[data-node]');
    const id = under?.getAttribute('data-node');
    if (!id) return;
    const d = S.current.doc;
    const n = d.nodes.find((x) => x.meta.id === id);
    const p = d.layout.place[id];
    if (!n || !p) return;
    const editable = (n.srcdoc !== undefined && EDITABLE_KINDS.has(n.meta.kind)) || n.meta.kind === 'terminal';
    if (!editable) return;
    if (p.lock) {
      toaster.show('That node is locked. Unlock it to edit inside it.');
      return;
    }
    setFocused(id);
  };

  // ---- wheel ----

  useEffect(() => {
    const stage = stageRef.current!;
    const onWheel = (e: WheelEvent) => {
      const t = e.target as Element | null;
      if (t?.closest?.('[data-ui]')) return;
      e.preventDefault();
      touched.current = true;
      const r = stage.getBoundingClientRect();
      const cam = rig.get();
      rig.stop();
      if (e.ctrlKey || e.metaKey) {
        rig.set(zoomAt(cam, wheelFactor(e.deltaY), { x: e.clientX - r.left, y: e.clientY - r.top }));
      } else {
        rig.set({ ...cam, x: cam.x - e.deltaX, y: cam.y - e.deltaY });
      }
    };
    stage.addEventListener('wheel', onWheel, { passive: false });
    return () => stage.removeEventListener('wheel', onWheel);
  }, [rig]);

  // ---- keys ----

  const toggleGrid = useCallback(() => {
    setGridOn((on) => {
      writeFlag(GRID_KEY, !on);
      toaster.show(gridToast(!on));
      return !on;
    });
  }, [toaster]);
  const toggleGuides = useCallback(() => {
    setGuidesOn((on) => {
      writeFlag(GUIDES_KEY, !on);
      toaster.show(guidesToast(!on));
      if (on) setGuides([]);
      return !on;
    });
  }, [toaster]);

  const offered = useCallback((command: string) => BOARD_COMMANDS.has(command) || exts.some((x) => x.offers?.(command)), [exts]);
  const offeredRef = useRef(offered);
  offeredRef.current = offered;

  /** Runs a board command: the board's own, else the first extension that takes it. */
  const runCommand = useCallback(
    (command: string, arg?: unknown, e?: KeyboardEvent): boolean => {
      const cur = S.current;
      const ids = selectionIds(cur.sel);
      switch (command) {
        case 'undo':
          void history.undo();
          return true;
        case 'redo':
          void history.redo();
          return true;
        case 'selectAll':
          select(nodesOnPage(cur.doc, cur.page).map((n) => n.meta.id).filter((id) => id !== COMPOSER_ID), false);
          return true;
        case 'fit':
          fitPage();
          return true;
        case 'zoomSel':
          if (ids.length) fit(ids, 2);
          return true;
        case 'zoom100':
          zoom100();
          return true;
        case 'zoomIn':
          zoomBy(1.25);
          return true;
        case 'zoomOut':
          zoomBy(0.8);
          return true;
        case 'grid':
          toggleGrid();
          return true;
        case 'guides':
          toggleGuides();
          return true;
        case 'help':
          setSheet((v) => !v);
          return true;
        case 'library':
        case 'libraryShaders':
          window.dispatchEvent(new CustomEvent('tovrin-library', { detail: { kind: command === 'libraryShaders' ? 'shader' : null } }));
          return true;
        case 'editInside':
          if (ids[0]) setFocused(ids[0]);
          return true;
        case 'nodeMenu': {
          // A node's menu opened from elsewhere (a row of the side panel), at a window point.
          const a = arg as { id?: unknown; x?: unknown; y?: unknown } | undefined;
          if (typeof a?.id !== 'string' || typeof a.x !== 'number' || typeof a.y !== 'number') return false;
          menuPoint.current = toWorld(rig.get(), stagePoint({ clientX: a.x, clientY: a.y }));
          nodeMenuRef.current(a.id, { x: a.x, y: a.y });
          return true;
        }
        case 'nudge': {
          if (!e || ids.length === 0) return false;
          const d = e.shiftKey ? 10 : 1;
          const dx = e.key === 'ArrowLeft' ? -d : e.key === 'ArrowRight' ? d : 0;
          const dy = e.key === 'ArrowUp' ? -d : e.key === 'ArrowDown' ? d : 0;
          const from: Record<string, Partial<Place>> = {};
          const to: Record<string, Partial<Place>> = {};
          for (const id of ids) {
            const p = cur.doc.layout.place[id];
            if (!p || p.lock) continue;
            from[id] = { x: p.x, y: p.y };
            to[id] = { x: p.x + dx, y: p.y + dy };
          }
          const moved = Object.keys(to);
          if (moved.length === 0) return true;
          const now = performance.now();
          const same = nudged.current && nudged.current.ids === moved.join(',') && now - nudged.current.at < 800;
          if (!same) nudged.current = { ids: moved.join(','), at: now, key: `nudge:${now}` };
          nudged.current!.at = now;
          moveNodes(moved.length > 1 ? `Nudge ${moved.length} nodes` : 'Nudge', from, to, nudged.current!.key);
          return true;
        }
      }
      if (command.startsWith('tool:')) {
        setTool(command.slice(5) as ToolId);
        return true;
      }
      for (const x of exts) if (x.run?.(api, command, arg)) return true;
      return false;
    },
    [history, select, fitPage, fit, zoom100, zoomBy, toggleGrid, toggleGuides, setTool, moveNodes, exts, api],
  );

  const escape = useCallback(() => {
    if (sheetRef.current) setSheet(false);
    else if (S.current.focused) setFocused(null);
    else {
      setToolState('select');
      select([], false);
    }
  }, [select]);

  const keyHandler = useRef<(e: KeyboardEvent) => void>(() => {});
  keyHandler.current = (e: KeyboardEvent) => {
    const el = e.target as HTMLElement | null;
    const inField = !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);
    if (e.key === ' ' && !inField) {
      if (!S.current.space) setSpace(true);
      e.preventDefault();
      return;
    }
    if (inField) return;
    for (const ext of exts) if (ext.key?.(api, e)) return;
    const row = matchShortcut(e);
    if (!row) return;
    if (row.id === 'nudge' && el?.closest?.('[role="slider"],[role="menu"],[role="listbox"],[role="tablist"],.cc-composer')) return;
    if (row.id === 'paste') return; // left to the page's paste event
    if (row.id === 'escape') {
      escape();
      return;
    }
    const boardKeys = !S.current.focused;
    if (!boardKeys && !['undo', 'redo', 'fit', 'zoom100', 'zoomIn', 'zoomOut', 'grid', 'guides', 'help'].includes(row.id)) {
      // Keys inside a focused node belong to the in-node editor.
      if (exts.some((x) => x.offers?.(`edit:${row.id}`))) runCommand(`edit:${row.id}`, undefined, e) && e.preventDefault();
      return;
    }
    if (runCommand(row.id, undefined, e)) e.preventDefault();
  };
  useEffect(() => {
    const down = (e: KeyboardEvent) => keyHandler.current(e);
    const up = (e: KeyboardEvent) => {
      if (e.key === ' ') setSpace(false);
    };
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    return () => {
      window.removeEventListener('keydown', down);
      window.removeEventListener('keyup', up);
    };
  }, []);

  // ---- activity actions, growing lines, shader pages ----

  const setPageOf = useCallback(
    (id: string, page: string) => store.change((d) => ({ ...d, nodes: d.nodes.map((n) => (n.meta.id === id ? { ...n, srcdoc: page } : n)) })),
    [store],
  );
  const pillActionsRef = useRef<PillActions>(null as unknown as PillActions);
  pillActionsRef.current ??= {
    keep: (id) => tracker.keep(id),
    undo: (id) => {
      const before = tracker.undo(id);
      if (before !== null) setPageOf(id, before);
    },
    compare: (id) => tracker.compare(id),
    resume: (id) => {
      select([id]);
      runCommandRef.current('ask', id);
    },
    clear: (id) =>
      void store.change((d) => ({ ...d, nodes: d.nodes.map((n) => (n.meta.id === id ? { ...n, meta: { ...n.meta, status: 'ready' } } : n)) })),
  };
  const runCommandRef = useRef(runCommand);
  runCommandRef.current = runCommand;

  const lineStarts = useRef<Map<string, number> | null>(null);
  const [, setGrowTick] = useState(0);
  const growingLines = (keys: string[]): ReadonlySet<string> => {
    const now = performance.now();
    const known = lineStarts.current;
    if (!known) {
      lineStarts.current = new Map(keys.map((k) => [k, -Infinity]));
      return new Set();
    }
    const out = new Set<string>();
    for (const k of keys) {
      if (!known.has(k)) {
        known.set(k, now);
        setTimeout(() => setGrowTick((n) => n + 1), GROW_MS + 20);
      }
      if (now - known.get(k)! < GROW_MS) out.add(k);
    }
    return out;
  };

  const frames = useRef(new Map<string, HTMLIFrameElement>());
  const governor = useMemo(
    () =>
      new ShaderGovernor((id, state) => {
        frames.current.get(id)?.contentWindow?.postMessage({ 'tz-shader': state }, '*');
      }),
    [],
  );
  const onFrameLoad = useCallback(
    (id: string, frame: HTMLIFrameElement) => {
      frames.current.set(id, frame);
      governor.reloaded(id);
    },
    [governor],
  );
  const devicesOpen = useRef(false);
  useEffect(() => {
    const onDevices = (e: Event) => {
      devicesOpen.current = (e as CustomEvent).detail === true;
    };
    window.addEventListener('tz-devices-open', onDevices);
    const govern = () => {
      const { doc: d, page: pg } = S.current;
      const stage = stageRef.current?.getBoundingClientRect();
      if (!stage) return;
      const selected = new Set(selectionIds(S.current.sel));
      const shaderIds: string[] = [];
      const cands = [];
      for (const n of nodesOnPage(d, pg)) {
        const id = n.meta.id;
        const el = frames.current.get(id);
        if (!hasShader(n.srcdoc) || !el?.isConnected) continue;
        shaderIds.push(id);
        const r = el.getBoundingClientRect();
        const w = Math.max(0, Math.min(r.right, stage.right) - Math.max(r.left, stage.left));
        const h = Math.max(0, Math.min(r.bottom, stage.bottom) - Math.max(r.top, stage.top));
        cands.push({ id, area: w * h, selected: selected.has(id), hovered: hovered.current === id });
      }
      const g = gesture.current;
      const moving =
        rig.animating() || performance.now() - lastMove.current < 200 || (g?.kind === 'drag' && g.moved) || devicesOpen.current;
      governor.apply(shaderIds, runningShaders(cands, moving));
    };
    governShaders.current = govern;
    const t = setInterval(govern, 500);
    return () => {
      clearInterval(t);
      window.removeEventListener('tz-devices-open', onDevices);
    };
  }, [governor, rig]);

  // ---- menus ----

  const onContextMenu = (e: React.MouseEvent<HTMLElement>) => {
    e.preventDefault();
    const target = e.target as Element;
    if (target.closest('[data-ui]')) return;
    const world = toWorld(rig.get(), stagePoint(e));
    menuPoint.current = world;
    const at = { x: e.clientX, y: e.clientY };
    for (const x of exts) {
      const m = x.menu?.(api, world, e.nativeEvent);
      if (m) {
        setMenu({ ...m, at });
        return;
      }
    }
    const nodeId = target.closest('[data-node]')?.getAttribute('data-node') ?? null;
    openMenu(nodeId, at);
  };

  /** The menu of a node (with the selection it belongs to), or of the board for none, at a window point. */
  const openMenu = (nodeId: string | null, at: Point) => {
    const cur = S.current;
    let ids = selectionIds(cur.sel);
    if (nodeId && !ids.includes(nodeId)) {
      select([nodeId], false);
      ids = [nodeId];
    }
    const order = nodesOnPage(cur.doc, cur.page, true)
      .map((n, i) => ({ id: n.meta.id, z: cur.doc.layout.place[n.meta.id]?.z ?? 0, i }))
      .sort((a, b) => a.z - b.z || a.i - b.i)
      .map((o) => o.id);
    const positions = ids.map((id) => order.indexOf(id)).filter((i) => i >= 0);
    const up = positions.some((i) => i < order.length - 1 && !ids.includes(order[i + 1]!));
    const down = positions.some((i) => i > 0 && !ids.includes(order[i - 1]!));
    const ctx: MenuContext = {
      has: offered,
      run: (command, arg) => void runCommand(command, arg),
      styleCopied: exts.some((x) => x.offers?.('pasteStyle:ready')),
      grid: gridOn,
      guides: guidesOn,
      canMove: { forward: up, backward: down, front: up, back: down },
    };
    const byId = new Map(cur.doc.nodes.map((n) => [n.meta.id, n]));
    if (!nodeId) {
      select([], false);
      setMenu({ ...boardMenu(ctx), at });
      return;
    }
    if (ids.length > 1) {
      const places = ids.map((id) => cur.doc.layout.place[id]);
      const groups = cur.doc.layout.groups ?? [];
      const oneGroup = groups.some((g) => g.nodes.length === ids.length && g.nodes.every((m) => ids.includes(m)));
      setMenu({
        ...selectionMenu(ctx, {
          count: ids.length,
          locked: places.every((p) => !!p?.lock),
          hidden: places.every((p) => !!p?.hide),
          anyPage: ids.some((id) => byId.get(id)?.srcdoc !== undefined),
          oneGroup,
        }),
        at,
      });
      return;
    }
    const n = byId.get(nodeId);
    const p = cur.doc.layout.place[nodeId];
    if (!n || !p) return;
    const size = placeRect(n, p);
    setMenu({
      ...nodeMenu(ctx, {
        id: nodeId,
        title: n.meta.title,
        locked: !!p.lock,
        hidden: !!p.hide,
        hasPage: n.srcdoc !== undefined,
        editable: n.srcdoc !== undefined && EDITABLE_KINDS.has(n.meta.kind),
        linkedFromComposer: cur.doc.layout.links.some((l) => l.from === COMPOSER_ID && l.to === nodeId),
        w: size.w,
        h: size.h,
      }),
      at,
    });
  };
  nodeMenuRef.current = openMenu;
  const closeMenu = useCallback(() => setMenu(null), []);

  // ---- hint ----

  const ids = selectionIds(sel);
  const single = ids.length === 1 ? doc.nodes.find((n) => n.meta.id === ids[0]) : undefined;
  let hint: string | null = null;
  if (tool !== 'select') hint = toolById(tool)?.how ?? null;
  else if (focused) hint = 'Click an element to select it. Double-click goes deeper, Esc goes up.';
  else if (single && single.srcdoc !== undefined && EDITABLE_KINDS.has(single.meta.kind)) {
    hint = single.meta.kind === 'page' ? 'Double-click to edit inside the page.' : 'Double-click to edit inside it.';
  }
  useEffect(() => {
    setHintGone(false);
    if (tool !== 'select') return;
    const t = setTimeout(() => setHintGone(true), 4000);
    return () => clearTimeout(t);
  }, [tool, selKey, hint]);

  // ---- render ----

  const approvals = doc.layout.approvals ?? {};
  const terminalHost = useMemo(() => (mode === 'host' && host ? { host, root: project.root } : null), [mode, host, project.root]);
  const activity = tracker.snapshot(doc, locks, shareEngine && shareView.agents.length ? shareEngine.remoteHolds() : []);
  const pillActions: PillActions = pillActionsRef.current;
  const onPage = nodesOnPage(doc, page);
  const cards = byStacking(onPage, doc.layout.place).map((n) => {
    const id = n.meta.id;
    const pill = pillFor(id, String(n.meta.by ?? 'you'), activity, timeAgo);
    const w = activity.working.get(id);
    const badge = !pill && n.meta.status === 'ready' && approvals[id] !== 'approved' ? checkBadge(n.meta.check) : null;
    let look: CardLook | null = null;
    for (const x of exts) look ??= x.cardLook?.(api, id) ?? null;
    let dress: CardDress | null = null;
    for (const x of exts) if (!dress) dress = x.card?.(api, id) ?? null;
    return (
      <NodeCard
        key={id}
        node={n}
        place={doc.layout.place[id]!}
        live={live[id] ?? null}
        selected={ids.includes(id)}
        primary={sel.primary === id}
        shown={shown.has(id)}
        focused={focused === id}
        focusBody={focused === id ? exts.reduce<ReactNode>((found, x) => found ?? x.focusBody?.(api, n) ?? null, null) : undefined}
        approved={approvals[id] === 'approved'}
        arriving={arriving.has(id)}
        spawn={arriving.has(id) ? (n.meta.by && n.meta.by !== 'you' ? 'agent' : 'you') : undefined}
        gesture={!!live[id]}
        pageOverride={activity.comparing === id ? tracker.comparedPage(id) : dress?.page}
        sandbox={dress?.sandbox}
        plays={dress?.plays}
        pill={
          pill ? (
            <PillView id={id} pill={pill} comparing={activity.comparing === id} actions={pillActions} />
          ) : badge ? (
            <span className="cv-chip" data-testid="node-check" title={badge.tooltip}>
              {badge.label}
            </span>
          ) : null
        }
        edge={w && w.doing !== 'waiting' ? <div className="cv-working-edge" data-testid="node-working-edge" /> : null}
        onFrameLoad={onFrameLoad}
        look={look}
        level={cardLevel(doc.layout.place[id], ids.includes(id), look?.role)}
        extra={
          <>
            {dress?.extra}
            {exts.map((x, i) => (x.cardExtra ? <Fragment key={i}>{x.cardExtra(api, id)}</Fragment> : null))}
          </>
        }
      />
    );
  });

  // Lines and groups follow the cards as they are drawn now (positions during a gesture too).
  const drawnBoxes = new Map<string, Rect>();
  const zoomNow = rig.get().zoom;
  for (const n of nodesOnPage(doc, page, true)) {
    const id = n.meta.id;
    const r = placeRect(n, doc.layout.place[id]!);
    const l = live[id];
    drawnBoxes.set(id, nodeBox(l ? { x: l.x, y: l.y, w: l.w ?? r.w, h: l.h ?? r.h } : r, zoomNow));
  }
  const onPageIds = new Set(onPage.map((n) => n.meta.id));
  const lines = pageLines(doc.layout, onPageIds, new Map(onPage.map((n) => [n.meta.id, typeof n.meta.from === 'string' ? n.meta.from : undefined])));
  const worked = (id: string) => activity.working.has(id);
  const flows = new Map<string, 1 | -1>();
  for (const l of lines) {
    const d = flowDirection(l, worked, tracker.runState().live);
    if (d) flows.set(l.key, d);
  }
  const growing = growingLines(lines.map((l) => l.key));
  const activeGroup =
    (doc.layout.groups ?? []).find((g) => ids.length > 1 && g.nodes.length === ids.length && g.nodes.every((m) => ids.includes(m)))?.id ??
    (doc.layout.groups ?? []).find((g) => sel.primary && g.nodes.includes(sel.primary))?.id;
  const groups = (doc.layout.groups ?? [])
    .map((g) => ({
      id: g.id,
      name: typeof g.name === 'string' && g.name ? g.name : g.id,
      boxes: g.nodes.flatMap((m) => (drawnBoxes.has(m) ? [drawnBoxes.get(m)!] : [])),
      active: g.id === activeGroup,
    }))
    .filter((g) => g.boxes.length > 0);

  const cursor = gestureName === 'pan' ? 'grabbing' : toolCursor(tool, space);
  const layers: ReactNode[] = exts.map((ext, i) => (ext.layer ? <g key={i}>{ext.layer(api, doc, page)}</g> : null));
  const overlays: ReactNode[] = exts.map((ext, i) =>
    ext.overlay ? <Fragment key={i}>{ext.overlay(api, { doc, page, selection: ids, focused, working: activity.working })}</Fragment> : null,
  );

  return (
    <main
      ref={stageRef}
      className="cv-stage"
      data-testid="canvas-stage"
      data-root={project.root}
      data-mode={mode}
      data-tool={tool}
      data-gesture={gestureName ?? undefined}
      data-grid={gridOn ? 'on' : 'off'}
      style={{ cursor }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerCancel}
      onDoubleClick={onDoubleClick}
      onContextMenu={onContextMenu}
    >
      <div ref={bgRef} className={gridOn ? 'cv-bg cv-bg-grid' : 'cv-bg'} aria-hidden />
      <div ref={worldRef} className="cv-world" data-testid="canvas-world">
        <GroupLayer groups={groups} s={inv} />
        <LinkLayer lines={lines} boxes={drawnBoxes} s={inv} growing={growing} flows={flows} />
        <TerminalHostContext.Provider value={terminalHost}>{cards}</TerminalHostContext.Provider>
        {guides.length ? (
          <svg className="cv-guides" data-testid="snap-guides" aria-hidden>
            {guides.map((g, i) =>
              g.axis === 'v' ? (
                <line key={i} x1={g.at} x2={g.at} y1={g.from} y2={g.to} />
              ) : (
                <line key={i} y1={g.at} y2={g.at} x1={g.from} x2={g.to} />
              ),
            )}
          </svg>
        ) : null}
        {layers.some(Boolean) ? (
          <svg className="cv-ext-layer" aria-hidden>
            {layers}
          </svg>
        ) : null}
      </div>
      {marquee ? (
        <div className="cv-marquee" data-testid="marquee" style={{ left: marquee.x, top: marquee.y, width: marquee.w, height: marquee.h }} />
      ) : null}
      <header className="cv-top" data-ui>
        <span className="cv-project">{project.name}</span>
      </header>
      <div className="cv-zoom" data-ui role="group" aria-label="Zoom">
        <button type="button" aria-label="Zoom out" title="Zoom out" onClick={() => zoomBy(0.8)}>
          −
        </button>
        <button type="button" ref={zoomLabelRef} className="cv-zoom-pct" title="Zoom to 100% (Ctrl 0)" onClick={zoom100}>
          100%
        </button>
        <button type="button" aria-label="Zoom in" title="Zoom in" onClick={() => zoomBy(1.25)}>
          +
        </button>
        <button type="button" aria-label="Zoom to fit (Shift 1)" title="Zoom to fit (Shift 1)" onClick={() => fitPage()}>
          ⤢
        </button>
      </div>
      {hint && tool !== 'frame' && !(tool === 'select' && hintGone) ? (
        <div className="cv-hint" data-ui data-testid="canvas-hint">
          <span>{hint}</span>
          {tool !== 'select' ? <kbd>Esc</kbd> : null}
        </div>
      ) : null}
      <ToolRail tool={tool} onPick={setTool} />
      {overlays}
      {sheet ? <ShortcutSheet onClose={() => setSheet(false)} /> : null}
      {menu ? <Menu title={menu.title} items={menu.items} at={menu.at} onClose={closeMenu} /> : null}
      {toast ? <ToastView toast={toast} onAct={() => toaster.act()} /> : null}
    </main>
  );
}

function ToastView({ toast, onAct }: { toast: Toast; onAct(): void }) {
  return (
    <div className="cv-toast" data-ui role="status" data-testid="canvas-toast">
      <span>{toast.text}</span>
      {toast.action ? (
        <button type="button" onClick={onAct}>
          {toast.action.label}
        </button>
      ) : null}
    </div>
  );
}
