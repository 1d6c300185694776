// The conversation of a run: events folded into a store, its blocks in a list that follows the
// newest block, renders only what is near the viewport once it grows long, and keeps the
// visible content still when blocks above it change height.

import './Transcript.css';
import {
  startTransition,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { BLOCK_VIEWS } from './blocks';
import { TranscriptContext, type AgentScale, type Density, type TranscriptActions, type TranscriptShared } from './context';
import { blockHeight, visibleWindow } from './layout';
import { TranscriptStore, type Block, type Snapshot } from './store';
import { rewriteDashes } from './dashes';
import { liveClock } from './words';

export interface TranscriptProps {
  events: readonly unknown[];
  density?: Density;
  tone?: 'dark' | 'light';
  actions?: TranscriptActions;
  now?: number;
  maxHeight?: number | string;
  virtualizeAfter?: number;
  className?: string;
  style?: CSSProperties;
  empty?: ReactNode;
}

const NEAR_END = 24;

function useStore(events: readonly unknown[], now: number | undefined): Snapshot {
  const ref = useRef<{ store: TranscriptStore; pushed: number; first: unknown } | null>(null);
  const clock = useRef(now);
  clock.current = now;
  let cur = ref.current;
  if (!cur || events.length < cur.pushed || (events.length > 0 && events[0] !== cur.first)) {
    cur = { store: new TranscriptStore(() => clock.current ?? Date.now()), pushed: 0, first: events[0] };
    ref.current = cur;
  }
  for (; cur.pushed < events.length; cur.pushed++) cur.store.push(events[cur.pushed]);
  const rev = cur.store.snapshot().rev;
  const store = cur.store;
  // A new snapshot only when something was folded in.
  return useMemo(() => store.snapshot(), [store, rev, events.length]);
}

const reducedMotion = () => typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;

export function Transcript({
  events,
  density = 'tab',
  tone,
  actions = {},
  now,
  maxHeight,
  virtualizeAfter = 120,
  className,
  style,
  empty,
}: TranscriptProps) {
  const snap = useStore(events, now);
  const dark = (tone ?? (density === 'composer' ? 'dark' : undefined)) === 'dark';

  // The clock ticks while anything is live, unless a fixed clock was given.
  const anyLive =
    snap.live !== null || [...snap.agents.values()].some((a) => a.state === 'working' || a.state === 'starting' || a.state === 'needs_you');
  const [tick, setTick] = useState(() => Date.now());
  useEffect(() => {
    if (now !== undefined || !anyLive) return;
    setTick(Date.now());
    const t = setInterval(() => setTick(Date.now()), 1000);
    return () => clearInterval(t);
  }, [anyLive, now]);
  const clock = now ?? tick;

  const scale: AgentScale = snap.order.length <= 7 ? 'cards' : snap.order.length < 25 ? 'groups' : 'strip';
  const shared: TranscriptShared = useMemo(
    () => ({ actions, density, dark, agents: snap.agents, order: snap.order, budget: snap.budget, scale, now: clock }),
    [actions, density, dark, snap, scale, clock],
  );

  // ---- layout ----
  const scroller = useRef<HTMLDivElement>(null);
  const [following, setFollowing] = useState(true);
  const followingRef = useRef(true);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(600);
  const measured = useRef(new Map<string, number>());
  const [layoutRev, setLayoutRev] = useState(0);
  const ownScroll = useRef(false);
  const lastTop = useRef(0);

  const blocks = snap.blocks.filter((b) => BLOCK_VIEWS[b.kind] !== undefined);
  const heights = blocks.map((b) => blockHeight(b, density, measured.current));
  const offsets: number[] = [];
  let sum = 0;
  for (const h of heights) {
    offsets.push(sum);
    sum += h;
  }
  const win = visibleWindow(offsets, heights, scrollTop, viewport, following, virtualizeAfter);
  void layoutRev;

  const follow = useCallback((on: boolean) => {
    followingRef.current = on;
    setFollowing(on);
  }, []);

  const scrollToEnd = useCallback((smooth: boolean) => {
    const el = scroller.current;
    if (!el) return;
    ownScroll.current = true;
    if (smooth && !reducedMotion()) el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
    else el.scrollTop = el.scrollHeight;
  }, []);

  // While following, every render ends at the bottom.
  useLayoutEffect(() => {
    if (followingRef.current) scrollToEnd(false);
  });

  // Heights of rendered blocks, measured as they change.
  const observer = useMemo(
    () =>
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver((entries) => {
            let changed = false;
            let shift = 0;
            const el = scroller.current;
            for (const entry of entries) {
              const target = entry.target as HTMLElement;
              const id = target.dataset.block;
              if (!id) continue;
              const h = entry.borderBoxSize?.[0]?.blockSize ?? target.getBoundingClientRect().height;
              const old = measured.current.get(id);
              if (old !== undefined && Math.abs(old - h) < 0.5) continue;
              measured.current.set(id, h);
              changed = true;
              // Content above the viewport that grows or shrinks would move what the person reads.
              if (el && old !== undefined && !followingRef.current && target.offsetTop + old <= el.scrollTop) shift += h - old;
            }
            if (el && Math.abs(shift) >= 0.5) {
              ownScroll.current = true;
              el.scrollTop += shift;
            }
            if (changed) startTransition(() => setLayoutRev((r) => r + 1));
          }),
    [],
  );
  useEffect(() => () => observer?.disconnect(), [observer]);
  const observe = useCallback(
    (el: HTMLDivElement | null) => {
      if (el && observer) observer.observe(el);
    },
    [observer],
  );

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    setViewport(el.clientHeight);
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(() => setViewport(el.clientHeight)) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const top = el.scrollTop;
    const wasOwn = ownScroll.current;
    ownScroll.current = false;
    const distance = el.scrollHeight - el.clientHeight - top;
    if (!wasOwn && top < lastTop.current - 1 && followingRef.current) follow(false);
    else if (!followingRef.current && distance <= NEAR_END) follow(true);
    lastTop.current = top;
    startTransition(() => setScrollTop(top));
  };
  const stopFollowing = () => {
    const el = scroller.current;
    if (el && el.scrollHeight - el.clientHeight > 4 && followingRef.current) follow(false);
  };

  // Blocks that arrive after the list was first shown enter with an animation, once each.
  const seen = useRef<Set<string> | null>(null);
  const entered = useRef(new Set<string>());
  useEffect(() => {
    if (seen.current === null) seen.current = new Set(blocks.map((b) => b.id));
  });

  const live = snap.live;
  const lastBlock = blocks[blocks.length - 1];
  const showLive =
    live !== null &&
    !(lastBlock?.kind === 'prose' && lastBlock.streaming) &&
    !(lastBlock?.kind === 'activity' && lastBlock.tools.some((r) => r.state === 'running'));
  const liveWord = live?.phase === 'tool' ? 'Working' : live?.phase === 'writing' ? 'Writing' : 'Thinking';

  const rows: ReactNode[] = [];
  if (blocks.length > 0)
    for (let i = win.first; i <= win.last; i++) {
      const b = blocks[i]!;
      const View = BLOCK_VIEWS[b.kind]!;
      const fresh = seen.current !== null && !seen.current.has(b.id) && !entered.current.has(b.id);
      if (fresh) entered.current.add(b.id);
      rows.push(
        <div key={b.id} ref={observe} data-block={b.id} data-kind={b.kind} className={fresh ? 'tx-block tx-enter' : 'tx-block'}>
          <View block={b} />
        </div>,
      );
    }

  const classes = ['tx', `tx-${density}`, dark ? 'tx-dark' : 'tx-light', className].filter(Boolean).join(' ');
  return (
    <TranscriptContext.Provider value={shared}>
      <div className={classes} style={{ ...(dark ? { '--tx-dark': '1' } : {}), ...style } as CSSProperties}>
        <div
          ref={scroller}
          className="tx-scroll"
          style={maxHeight !== undefined ? { maxHeight } : undefined}
          onScroll={onScroll}
          onWheel={(e) => e.deltaY < 0 && stopFollowing()}
          onKeyDown={(e) => ['PageUp', 'ArrowUp', 'Home'].includes(e.key) && stopFollowing()}
          onTouchMove={stopFollowing}
          tabIndex={0}
          role="log"
          aria-live="polite"
        >
          {blocks.length === 0 ? (empty ?? null) : null}
          {win.top > 0 ? <div className="tx-spacer" style={{ height: win.top }} /> : null}
          {rows}
          {win.bottom > 0 ? <div className="tx-spacer" style={{ height: win.bottom }} /> : null}
          {showLive && live ? (
            <div className="tx-live-line" aria-live="off">
              <span className="tx-live-dot" />
              {`${liveWord} ${liveClock(clock - live.since)}`}
            </div>
          ) : null}
          {snap.todos.length > 0 ? <TaskList todos={snap.todos} live={snap.todosLive} /> : null}
        </div>
        {!following ? (
          <button
            type="button"
            className="tx-jump"
            onClick={() => {
              follow(true);
              scrollToEnd(true);
            }}
          >
            Jump to the newest message
          </button>
        ) : null}
      </div>
    </TranscriptContext.Provider>
  );
}

function TaskList({ todos, live }: { todos: Snapshot['todos']; live: boolean }) {
  const list = useRef<HTMLOListElement>(null);
  const done = todos.filter((t) => t.status === 'completed').length;
  useEffect(() => {
    list.current?.querySelector('[data-status="in_progress"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [todos]);
  return (
    <div className="tx-tasks">
      {todos.length > 5 ? <div className="tx-tasks-head">{`${done} of ${todos.length} done`}</div> : null}
      <ol ref={list} className="tx-tasks-list" data-scroll={todos.length > 5 ? '' : undefined}>
        {todos.map((t, i) => (
          <li key={i} data-status={t.status} {...(live && t.status === 'in_progress' ? { 'data-live': '' } : {})}>
            {rewriteDashes(t.status === 'in_progress' ? (t.activeForm ?? t.content) : t.content)}
          </li>
        ))}
      </ol>
    </div>
  );
}

export type { Block };
