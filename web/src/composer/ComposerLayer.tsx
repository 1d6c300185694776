// The docked composer layer over the canvas: "/" and Ctrl+L focus the composer (keys typed before
// its field is on screen go into it), it folds into its tab bar while the person works on a
// crowded page, its chat hides for a moment during canvas gestures and folds while another node is
// selected than when it was opened, and the board's requests (aim at a node, send a text) reach it.

import { useCallback, useEffect, useRef, useState } from 'react';
import { COMPOSER_EVENT, type ComposerRequest } from '../canvas/view/seams';
import { DockedComposer, type DockedComposerApi, type DockedComposerProps } from './DockedComposer';
import { useDroppedPaths } from './dropPaths';
import type { ComposerTarget } from './composer';
import { aimTarget, CHAT_HIDE_MS, COLLAPSE_DRAG_PX, dockKey, HOLD_KEYS_MS, mayCollapse, printable, type AimNode } from './layer';

/** True when a key press is typing into a field (the "/" key then types itself). */
export function typingInField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable;
}

/** The first selected node on the stage (the board marks its cards). */
function firstSelected(stage: HTMLElement | null): string | null {
  const el = stage?.querySelector('[data-node][data-selected="primary"]') ?? stage?.querySelector('[data-node][data-selected]');
  const id = el?.getAttribute('data-node') ?? null;
  return id === 'composer' ? null : id;
}

/** Switches the board's tool as its tool rail does. */
function pickTool(stage: HTMLElement, tool: string): void {
  const root = stage.closest('[data-testid="canvas-stage"]') ?? stage;
  root.querySelector<HTMLButtonElement>(`[data-testid="tool-${tool}"]`)?.click();
}

export interface ComposerLayerProps extends DockedComposerProps {
  /** The canvas stage: its gestures fold the composer, its requests reach it. */
  stage?: HTMLElement | null;
  /** Visible nodes on the page in view. */
  visible?: number;
  /** A node of the document, for the target of an aim request. */
  nodeOf?(id: string): AimNode | undefined;
}

export function ComposerLayer({ stage = null, visible = 0, nodeOf, ...props }: ComposerLayerProps) {
  const dock = useRef<DockedComposerApi>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [chatOpen, setChatOpen] = useState(true);
  const [hidden, setHidden] = useState(false);
  const [aimed, setAimed] = useState<ComposerTarget | null>(null);
  const dropped = useDroppedPaths(props.host);
  const [selected, setSelected] = useState<string | null>(null);
  const [openedWith, setOpenedWith] = useState<string | null>(null);
  const [linking, setLinking] = useState(false);
  const [penDrawing, setPenDrawing] = useState(false);
  const [drawTool, setDrawTool] = useState(false);
  const held = useRef<{ until: number; text: string } | null>(null);
  const focusWanted = useRef(false);
  const latest = useRef({ visible, collapsed, selected });
  latest.current = { visible, collapsed, selected };

  const openChat = useCallback((open: boolean) => {
    setChatOpen(open);
    if (open) setOpenedWith(firstSelected(stage));
  }, [stage]);

  /** Focuses the field, unfolding the composer first; keys typed meanwhile are held. */
  const focus = useCallback(
    (withChat: boolean) => {
      if (withChat) openChat(true);
      if (dock.current?.fieldShown() && !latest.current.collapsed) {
        dock.current.focus(withChat);
        return;
      }
      setCollapsed(false);
      focusWanted.current = true;
      held.current = { until: performance.now() + HOLD_KEYS_MS, text: '' };
    },
    [openChat],
  );

  // Once the field is on screen after unfolding: focus it and put in what was typed meanwhile.
  useEffect(() => {
    if (collapsed || !focusWanted.current) return;
    const id = requestAnimationFrame(() => {
      focusWanted.current = false;
      const h = held.current;
      held.current = null;
      if (h && h.text) dock.current?.type(h.text);
      else dock.current?.focus(false);
    });
    return () => cancelAnimationFrame(id);
  }, [collapsed]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const h = held.current;
      // Held until the unfolded field has the focus and what was held: a key in between would be lost.
      if (h && performance.now() <= h.until && printable(e)) {
        e.preventDefault();
        h.text += e.key;
        return;
      }
      const what = dockKey(e, typingInField(e.target));
      if (!what) return;
      e.preventDefault();
      focus(what === 'focus-chat');
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [focus]);

  // Canvas gestures: a wheel or a background drag folds the composer on a crowded page; any wheel
  // or drag outside the composer hides its chat until 700 ms after the last one.
  useEffect(() => {
    if (!stage) return;
    let timer = 0;
    const hideBriefly = () => {
      setHidden(true);
      clearTimeout(timer);
      timer = window.setTimeout(() => setHidden(false), CHAT_HIDE_MS);
    };
    const tryCollapse = () => {
      const f = dock.current?.facts();
      if (!f) return;
      if (mayCollapse({ visible: latest.current.visible, docked: true, live: f.live, text: f.text, focused: f.focused })) setCollapsed(true);
    };
    const onWheel = () => {
      hideBriefly();
      tryCollapse();
    };
    let press: { x: number; y: number; background: boolean; folded: boolean } | null = null;
    const onDown = (e: PointerEvent) => {
      const t = e.target as HTMLElement | null;
      if (t?.closest?.('[data-ui]')) return;
      press = { x: e.clientX, y: e.clientY, background: !t?.closest?.('[data-node]'), folded: false };
    };
    const onMove = (e: PointerEvent) => {
      if (!press || e.buttons === 0) return;
      hideBriefly();
      const tool = stage.dataset.tool;
      if (!press.folded && press.background && (tool === 'select' || tool === 'hand') && Math.hypot(e.clientX - press.x, e.clientY - press.y) > COLLAPSE_DRAG_PX) {
        press.folded = true;
        tryCollapse();
      }
    };
    const onUp = () => {
      press = null;
    };
    stage.addEventListener('wheel', onWheel, { passive: true });
    stage.addEventListener('pointerdown', onDown);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    return () => {
      clearTimeout(timer);
      stage.removeEventListener('wheel', onWheel);
      stage.removeEventListener('pointerdown', onDown);
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
    };
  }, [stage]);

  // The selection (for peek), a link being drawn and the pen at work, read from the stage.
  useEffect(() => {
    if (!stage) return;
    const read = () => {
      setSelected(firstSelected(stage));
      setLinking(stage.dataset.tool === 'link' && !!stage.dataset.gesture);
      setPenDrawing(stage.dataset.tool === 'pen' && !!stage.dataset.gesture);
      setDrawTool(stage.dataset.tool === 'draw');
    };
    read();
    const mo = new MutationObserver(read);
    mo.observe(stage, { subtree: true, attributes: true, attributeFilter: ['data-selected', 'data-tool', 'data-gesture'] });
    return () => mo.disconnect();
  }, [stage]);

  // The board's requests: aim at a node (and take the focus), or send a text.
  useEffect(() => {
    if (!stage) return;
    const onRequest = (e: Event) => {
      const r = (e as CustomEvent<ComposerRequest>).detail;
      if (!r || typeof r !== 'object') return;
      if (r.kind === 'aim') {
        setAimed(aimTarget(r.node, r.frame, (id) => nodeOf?.(id)));
        if (r.focus) focus(false);
      } else if (r.kind === 'send' && typeof r.text === 'string') {
        dock.current?.push(r.text);
      }
    };
    stage.addEventListener(COMPOSER_EVENT, onRequest);
    return () => stage.removeEventListener(COMPOSER_EVENT, onRequest);
  }, [stage, nodeOf, focus]);

  const target = props.target !== undefined ? props.target : aimed;
  const peek = selected !== null && selected !== openedWith;
  return (
    <div
      className="cc-layer"
      data-testid="composer-layer"
      {...(linking ? { 'data-link-target': '' } : {})}
      {...(props.empty ? { 'data-empty': '' } : {})}
    >
      <DockedComposer
        ref={dock}
        {...props}
        dropPaths={props.dropPaths ?? ((files) => dropped.pathsFor(files))}
        droppedFiles={props.droppedFiles ?? (() => dropped.files())}
        target={target}
        onClearTarget={props.onClearTarget ?? (() => setAimed(null))}
        collapsed={collapsed && !props.empty}
        {...(stage
          ? {
              drawing: drawTool,
              onDraw: () => pickTool(stage, drawTool ? 'select' : 'draw'),
              onDrawFrame: () => pickTool(stage, 'frame'),
            }
          : {})}
        onAttached={() => setCollapsed(false)}
        onOpenTab={() => {
          setCollapsed(false);
          focusWanted.current = true;
        }}
        chat={{ open: chatOpen, hidden: hidden || penDrawing, peek, onOpen: openChat }}
        onLive={(live) => {
          if (live) {
            setCollapsed(false);
            openChat(true);
          }
          props.onLive?.(live);
        }}
      />
    </div>
  );
}
