// The docked composer: the chat panel at the bottom of the canvas, the transcript of the page in
// view above the composer card, the model menu inside the card, and the layer's focus keys.

import './DockedComposer.css';
import { forwardRef, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Host } from '../host/types';
import { Transcript } from '../transcript/Transcript';
import { ComposerCard, StateMark, type CardChip } from './ComposerCard';
import { chatMax, clampChatHeight, loadChatHeight, saveChatHeight } from './chatHeight';
import type { ComposerTarget } from './composer';
import type { NodeDescription } from './prompts';
import {
  menuAgents,
  modelLabel,
  modelsOf,
  STATE_LABELS,
  topEffort,
  type ComposerSettings,
} from './settings';
import { useComposer } from './useComposer';
import { registerComposerSeat } from './seat';
import { chatTitle, chatView } from './layer';
import { TabBar } from './TabBar';
import { ACCEPT_MEDIA, RefsPicker } from './RefsPicker';
import { ModelMenuLists } from './ModelMenu';
import { attachFiles, attachLinks, pasteInto } from './attach';
import { useVoice, VoiceOverlay } from '../voice/useVoice';
import { addSpoken } from '../voice/controller';
import { voiceTarget } from '../voice/session';

/** The nodes selected on the board. */
const selectedNodes = () => [...document.querySelectorAll('[data-node][data-selected]')].map((el) => el.getAttribute('data-node')!).filter((id) => id !== 'composer');

export interface DockedComposerProps {
  host: Host;
  project: { root: string; name: string } | null;
  settings?: ComposerSettings | null;
  onSettings?(s: ComposerSettings): void;
  /** The canvas page in view: each page has its own conversation. */
  page?: string;
  /** The page in view has no nodes. */
  empty?: boolean;
  target?: ComposerTarget | null;
  onClearTarget?(): void;
  contextNodes?: string[];
  describeNode?(id: string): NodeDescription | undefined;
  onSelectNode?(id: string): void;
  onHoverNode?(id: string | null): void;
  /** The talk key is on (the canvas): spoken requests go to the agent at once, aimed at nodes. */
  talkKey?: boolean;
  /** Folded into the tab bar. */
  collapsed?: boolean;
  onOpenTab?(): void;
  /** The chat: open, hidden for a moment by a canvas gesture, folded (peek) while another node is selected. */
  chat?: { open: boolean; hidden: boolean; peek: boolean; onOpen(open: boolean): void };
  onLive?(live: boolean): void;
  /** The canvas's drawing tool is on; `onDraw` turns it on or off. */
  drawing?: boolean;
  onDraw?(): void;
  /** The canvas's frame tool, offered on an empty page. */
  onDrawFrame?(): void;
  /** Something was attached (the layer unfolds the composer). */
  onAttached?(): void;
  /** The paths of dropped files, where the window reports them (absent in a plain browser). */
  dropPaths?(files: File[]): Array<string | undefined>;
  /** The files the window reported for a drop that brought the page no File objects. */
  droppedFiles?(): Array<{ name: string; path: string; type: string }>;
}

export interface DockedComposerApi {
  focus(openChat?: boolean): void;
  /** Puts text at the end of the field (keys typed before it was on screen). */
  type(text: string): void;
  /** Sends a request the canvas wrote as an ordinary message. */
  push(text: string): void;
  /** Whether the field holds text, has the focus, and a run is live. */
  facts(): { text: boolean; focused: boolean; live: boolean };
  /** The field is on screen. */
  fieldShown(): boolean;
}

const STARTERS: Array<{ id: string; label: string; text: string }> = [
  { id: 'landing', label: 'Landing page', text: 'A landing page for ' },
  { id: 'app', label: 'App screen', text: 'A phone app screen for ' },
  { id: 'dashboard', label: 'Dashboard', text: 'A dashboard that shows ' },
  { id: 'poster', label: 'Poster', text: 'A poster for ' },
];

function useWindowSize() {
  const [size, setSize] = useState(() => ({ w: window.innerWidth, h: window.innerHeight }));
  useEffect(() => {
    const on = () => setSize({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return size;
}

function useTheme(): 'dark' | 'light' {
  const read = (): 'dark' | 'light' => (document.documentElement.dataset.theme === 'dark' ? 'dark' : 'light');
  const [tone, setTone] = useState(read);
  useEffect(() => {
    const mo = new MutationObserver(() => setTone(read()));
    mo.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    return () => mo.disconnect();
  }, []);
  return tone;
}

export const DockedComposer = forwardRef<DockedComposerApi, DockedComposerProps>(function DockedComposer(props, api) {
  const page = props.page ?? 'p1';
  const { composer, snap, agents } = useComposer({
    host: props.host,
    project: props.project,
    settings: props.settings ?? null,
    ...(props.onSettings ? { onSettings: props.onSettings } : {}),
    ...(props.describeNode ? { describeNode: props.describeNode } : {}),
    page: () => page,
    onExpand: () => setChatOpen(true),
    onLive: (l) => props.onLive?.(l),
    onTurnEnd: (e) => {
      for (const fn of [...turnEnds.current]) fn(e);
    },
  });
  const turnEnds = useRef(new Set<(e: { ok: boolean; reply: string }) => void>());
  const seatRoot = props.project?.root ?? null;
  useEffect(() => {
    if (!seatRoot) return;
    return registerComposerSeat(seatRoot, {
      busy: () => composer.snapshot().running,
      push: (text, opts) => composer.push(text, opts),
      onTurnEnd: (fn) => {
        turnEnds.current.add(fn);
        return () => turnEnds.current.delete(fn);
      },
    });
  }, [composer, seatRoot]);
  const field = useRef<HTMLTextAreaElement>(null);
  const [ownOpen, setOwnOpen] = useState(true);
  const chatOpen = props.chat ? props.chat.open : ownOpen;
  const setChatOpen = (open: boolean) => (props.chat ? props.chat.onOpen(open) : setOwnOpen(open));
  const [menuOpen, setMenuOpenState] = useState(false);
  const [attachOpen, setAttachOpen] = useState(false);
  const [dragging, setDragging] = useState(false);
  const setMenuOpen = (open: boolean | ((o: boolean) => boolean)) =>
    setMenuOpenState((o) => {
      const next = typeof open === 'function' ? open(o) : open;
      if (next) setAttachOpen(false);
      return next;
    });
  const fileInput = useRef<HTMLInputElement>(null);

  // Escape or a press outside the composer closes its model menu or its references.
  useEffect(() => {
    if (!menuOpen && !attachOpen) return;
    const close = () => {
      setMenuOpenState(false);
      setAttachOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    const onDown = (e: PointerEvent) => {
      if (!(e.target as HTMLElement | null)?.closest?.('.cc-dock-card')) close();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onDown);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onDown);
    };
  }, [menuOpen, attachOpen]);

  /** Files chosen, pasted or dropped: images and videos become references, then are studied. */
  const addFiles = (files: File[], paths: Array<string | undefined> = []) => {
    if (attachFiles(composer, files, paths)) props.onAttached?.();
  };
  /** Files the window reported for a drop that brought no File objects: attached by path. */
  const addDropped = (files: Array<{ name: string; path: string; type: string }>) => {
    if (files.length === 0) return false;
    if (composer.addFiles(files).length > 0) props.onAttached?.();
    return true;
  };
  const addLinks = (text: string) => {
    if (attachLinks(composer, text).length > 0) props.onAttached?.();
  };
  const dropProps = {
    onDragOver: (e: React.DragEvent) => {
      const types = Array.from(e.dataTransfer.types);
      if (!types.some((t) => t === 'Files' || t === 'text/uri-list' || t === 'text/plain')) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
      if (!dragging) setDragging(true);
    },
    onDragLeave: (e: React.DragEvent) => {
      if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDragging(false);
    },
    onDrop: (e: React.DragEvent) => {
      e.preventDefault();
      setDragging(false);
      const files = Array.from(e.dataTransfer.files);
      if (files.length > 0) addFiles(files, props.dropPaths?.(files) ?? []);
      else if (!addDropped(props.droppedFiles?.() ?? [])) addLinks(e.dataTransfer.getData('text/uri-list') || e.dataTransfer.getData('text/plain'));
    },
  };
  const [height, setHeight] = useState(loadChatHeight);
  const size = useWindowSize();
  const tone = useTheme();
  const compact = size.w < 600;

  const voice = useVoice({
    host: props.host,
    hold: !!props.talkKey,
    selection: selectedNodes,
    // On the canvas what was said goes to the agent at once; elsewhere it joins the field.
    onUtterance: (text, t) => {
      if (props.talkKey) composer.sendSpoken(text, voiceTarget(text, t.hovered, t.selected).ids);
      else composer.setText(addSpoken(composer.snapshot().text, text));
    },
  });
  useEffect(() => composer.setTarget(props.target ?? null), [composer, props.target]);
  useEffect(() => composer.setContextNodes(props.contextNodes ?? []), [composer, props.contextNodes]);

  useImperativeHandle(api, () => ({
    focus(openChat) {
      if (openChat) setChatOpen(true);
      field.current?.focus();
    },
    type(text) {
      composer.setText(composer.snapshot().text + text);
      field.current?.focus();
    },
    push(text) {
      composer.push(text);
    },
    facts() {
      const s = composer.snapshot();
      return { text: s.text.trim() !== '', focused: !!field.current && document.activeElement === field.current, live: s.running };
    },
    fieldShown() {
      return !!field.current?.isConnected;
    },
  }));

  const v = snap.values;
  const models = modelsOf(agents, v.agent);
  const menuList = menuAgents(agents, v.agent);
  const currentModels = menuList.find((a) => a.kind === v.agent)?.models ?? models;
  const label = modelLabel(currentModels, v.model);
  const chosenModel = currentModels.find((m) => m.id === v.model);
  const reply = [...snap.chat.msgs].reverse().find((m) => m.role === 'assistant');
  const thinking =
    snap.running &&
    reply?.role === 'assistant' &&
    (reply.phase === 'thinking' || reply.phase === 'tool') &&
    !snap.chat.agents.some((a) => a.state === 'running');

  const items = useMemo(() => snap.items.filter((i) => i.page === page).map((i) => i.item), [snap.items, page]);
  const conversation = items.length > 0;
  const view = chatView({
    empty: !!props.empty,
    open: chatOpen,
    collapsed: !!props.collapsed,
    hidden: !!props.chat?.hidden,
    peek: !!props.chat?.peek,
    conversation,
  });
  const folded = view === 'folded';
  const showChat = view === 'open' || folded;
  const max = chatMax(size.w > 0 ? { innerWidth: size.w, innerHeight: size.h } : null);
  const shownHeight = clampChatHeight(height, max);

  const chips: CardChip[] = [
    ...v.attachments.map((id) => {
      const d = props.describeNode?.(id);
      return {
        id,
        kind: 'node' as const,
        title: d?.title || id,
        ...(d?.still ? { still: d.still } : {}),
        drawn: !!d?.drawing && d.drawing.svg.trim() !== '',
      };
    }),
    ...v.refs.map((r) => ({
      id: r.id,
      kind: 'ref' as const,
      title: r.title || r.host || (r.kind === 'video' ? 'Video' : r.kind === 'link' ? 'Link' : 'Image'),
      ...(r.thumb ? { still: r.thumb } : {}),
    })),
  ];

  const resize = useCallback(
    (h: number) => {
      const next = clampChatHeight(Math.round(h), max);
      setHeight(next);
      saveChatHeight(next);
    },
    [max],
  );

  const startDrag = (e: React.PointerEvent) => {
    const y0 = e.clientY;
    const h0 = shownHeight;
    const move = (ev: PointerEvent) => resize(h0 + (y0 - ev.clientY));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const onKeyDownRoot = (e: React.KeyboardEvent) => {
    if (e.key !== 'Escape') return;
    if (snap.running || menuOpen || attachOpen || snap.text.trimStart().startsWith('!')) {
      if (menuOpen) setMenuOpen(false);
      if (attachOpen) setAttachOpen(false);
      return;
    }
    setChatOpen(false);
    field.current?.blur();
  };

  const refsPicker: ReactNode = attachOpen ? (
    <RefsPicker refs={v.refs} onFiles={(f) => addFiles(f)} onLink={addLinks} onRemove={(id) => composer.removeChip(id)} />
  ) : null;

  const menu: ReactNode = menuOpen ? (
    <div className="cc-menu" data-testid="model-menu" onPointerDown={(e) => e.stopPropagation()}>
      <ModelMenuLists composer={composer} values={v} agents={menuList} models={currentModels} onModel={() => setMenuOpen(false)} effortBars />
    </div>
  ) : null;

  const layout = props.empty ? 'empty' : props.collapsed ? 'tab' : 'docked';
  return (
    <div
      className="cc-dock-root"
      data-testid="composer-dock"
      data-layout={layout}
      data-ui=""
      data-node="composer"
      {...(compact ? { 'data-compact': '' } : {})}
      {...(props.empty ? dropProps : {})}
      {...(dragging && props.empty ? { 'data-dragging': '' } : {})}
      onKeyDown={onKeyDownRoot}
    >
      <VoiceOverlay ui={voice.ui} />
      {showChat ? (
        <section
          className="cc-chat"
          data-testid="composer-chat"
          data-tone={tone}
          {...(folded ? { 'data-folded': '' } : {})}
          style={(props.empty && !conversation) || folded ? undefined : { height: shownHeight }}
        >
          {!props.empty && !folded ? (
            <div
              className="cc-chat-grip"
              data-testid="chat-grip"
              role="separator"
              aria-orientation="horizontal"
              aria-label="Chat height"
              tabIndex={0}
              onPointerDown={startDrag}
              onKeyDown={(e) => {
                if (e.key === 'ArrowUp') resize(shownHeight + 24);
                else if (e.key === 'ArrowDown') resize(shownHeight - 24);
                else return;
                e.preventDefault();
              }}
            />
          ) : null}
          <header className="cc-chat-head">
            <StateMark state={snap.state} size={14} />
            <span>{chatTitle(folded, snap.state === 'idle' ? null : STATE_LABELS[snap.state])}</span>
            {props.empty ? null : folded ? (
              <button type="button" className="cc-chat-hide" data-testid="chat-show" onClick={() => setChatOpen(true)}>
                Show
              </button>
            ) : (
              <button type="button" className="cc-chat-hide" data-testid="chat-hide" aria-label="Hide the chat (Esc)" onClick={() => setChatOpen(false)}>
                Hide
              </button>
            )}
          </header>
          {folded ? null : conversation ? (
            <Transcript
              events={items}
              density="composer"
              tone={tone}
              className="cc-transcript"
              actions={{
                ...(props.onSelectNode ? { selectNode: props.onSelectNode } : {}),
                ...(props.onHoverNode ? { hoverNode: props.onHoverNode } : {}),
                answer: (_blockId, answers) => composer.sendAnswers(answers),
                openUrl: (url) => void props.host.shell.openUrl(url).catch(() => undefined),
              }}
            />
          ) : (
            <div className="cc-start" data-testid="composer-start">
              <h2>What would you like to make?</h2>
              <div className="cc-starters">
                {STARTERS.map((s) => (
                  <button
                    key={s.id}
                    type="button"
                    data-testid={`starter-${s.id}`}
                    onClick={() => {
                      composer.setText(s.text);
                      requestAnimationFrame(() => {
                        const f = field.current;
                        if (!f) return;
                        f.focus();
                        f.setSelectionRange(s.text.length, s.text.length);
                      });
                    }}
                  >
                    {s.label}
                  </button>
                ))}
              </div>
              <p className="cc-drop-line">
                Drop images, video or a link here, or{' '}
                <button type="button" className="cc-text-button" onClick={() => fileInput.current?.click()}>
                  choose files
                </button>
                {props.onDrawFrame ? (
                  <>
                    . Or{' '}
                    <button type="button" className="cc-text-button" onClick={props.onDrawFrame}>
                      draw a frame
                    </button>{' '}
                    yourself
                  </>
                ) : null}
                .
              </p>
              <input
                ref={fileInput}
                type="file"
                accept={ACCEPT_MEDIA}
                multiple
                hidden
                onChange={(e) => {
                  const files = Array.from(e.currentTarget.files ?? []);
                  e.currentTarget.value = '';
                  addFiles(files);
                }}
              />
            </div>
          )}
        </section>
      ) : view === 'pill' || view === 'pill-hidden' ? (
        <button type="button" className="cc-chat-pill" data-testid="chat-open" disabled={view === 'pill-hidden'} onClick={() => setChatOpen(true)}>
          {view === 'pill' ? 'Show the chat' : 'Chat is out of your way'}
        </button>
      ) : null}
      {props.collapsed ? (
        <TabBar
          state={snap.state}
          agent={v.agent}
          model={label}
          text={snap.text}
          effort={v.effort}
          running={snap.running}
          onOpen={() => props.onOpenTab?.()}
          onStop={() => composer.stop()}
          onEffort={(e) => composer.chooseEffort(e)}
        />
      ) : (
      <div className="cc-dock-card" {...(props.empty ? {} : dropProps)} {...(dragging && !props.empty ? { 'data-dragging': '' } : {})}>
        <ComposerCard
          ref={field}
          docked
          compact={compact}
          text={snap.text}
          placeholder={composer.placeholder()}
          state={snap.state}
          agent={v.agent}
          model={label}
          effort={v.effort}
          runEffort={snap.runningEffort}
          topEffort={topEffort(chosenModel)}
          permission={v.permission}
          wireframes={v.flow === 'directions'}
          target={props.target ?? null}
          attachments={chips}
          running={snap.running}
          thinking={thinking}
          menu={menu ?? refsPicker}
          attachOpen={attachOpen}
          onAttach={() => {
            setMenuOpenState(false);
            setAttachOpen((o) => !o);
          }}
          {...(props.onDraw ? { onDraw: props.onDraw, drawing: !!props.drawing } : {})}
          {...(voice.available ? { mic: { listening: voice.ui.phase === 'listening', onToggle: voice.toggle } } : {})}
          onText={(t) => composer.setText(t)}
          onSend={() => composer.sendTyped()}
          onStop={() => composer.stop()}
          onModel={() => setMenuOpen((o) => !o)}
          onEffort={(e) => composer.chooseEffort(e)}
          onPermission={(p) => composer.choosePermission(p)}
          onWireframes={(on) => composer.setWireframes(on)}
          {...(props.onClearTarget ? { onClearTarget: props.onClearTarget } : {})}
          onRemoveAttachment={(id) => composer.removeChip(id)}
          onPaste={(e) => pasteInto(e, addFiles, addLinks)}
        />
      </div>
      )}
    </div>
  );
});
