// The docked composer: the chat panel at the bottom of the canvas, the transcript of the page in
// view above the composer card, the model menu inside the card, and the layer's focus keys.

import './DockedComposer.css';
import { forwardRef, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Host } from '../host/types';
import { Transcript } from '../transcript/Transcript';
import { AgentMark, agentName } from '../ui/marks';
import { ComposerCard, StateMark, type CardChip } from './ComposerCard';
import { chatMax, clampChatHeight, loadChatHeight, saveChatHeight } from './chatHeight';
import type { ComposerTarget } from './composer';
import type { NodeDescription } from './prompts';
import {
  EFFORT_INFO,
  EFFORTS,
  menuAgents,
  modelLabel,
  modelsOf,
  STATE_LABELS,
  topEffort,
  type AgentKind,
  type ComposerSettings,
} from './settings';
import { useComposer } from './useComposer';
import { useVoice, VoiceOverlay } from '../voice/useVoice';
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
}

export interface DockedComposerApi {
  focus(openChat?: boolean): void;
  /** Puts text at the end of the field (keys typed before it was on screen). */
  type(text: string): void;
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
  });
  const field = useRef<HTMLTextAreaElement>(null);
  const [chatOpen, setChatOpen] = useState(true);
  const [menuOpen, setMenuOpen] = useState(false);
  const [height, setHeight] = useState(loadChatHeight);
  const size = useWindowSize();
  const tone = useTheme();
  const compact = size.w < 600;

  const voice = useVoice({
    host: props.host,
    hold: !!props.talkKey,
    selection: selectedNodes,
    onUtterance: (text, t) => composer.sendSpoken(text, voiceTarget(text, t.hovered, t.selected).ids),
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
  const showChat = props.empty || (chatOpen && conversation);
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
    if (snap.running || menuOpen || snap.text.trimStart().startsWith('!')) {
      if (menuOpen) setMenuOpen(false);
      return;
    }
    setChatOpen(false);
    field.current?.blur();
  };

  const menu: ReactNode = menuOpen ? (
    <div className="cc-menu" data-testid="model-menu" onPointerDown={(e) => e.stopPropagation()}>
      {menuList.length > 1 ? (
        <div className="cc-menu-tabs" role="tablist">
          {menuList.map((a) => (
            <button
              key={a.kind}
              type="button"
              role="tab"
              aria-selected={a.kind === v.agent}
              onClick={() => composer.chooseAgent(a.kind as AgentKind, a.models[0]?.id)}
            >
              <AgentMark by={a.kind} size={13} mono={a.kind !== v.agent} />
              {agentName(a.kind)}
            </button>
          ))}
        </div>
      ) : null}
      <div className="cc-menu-list" role="listbox" aria-label="Models">
        {currentModels.map((m) => (
          <button
            key={m.id}
            type="button"
            role="option"
            aria-selected={m.id === v.model}
            onClick={() => {
              composer.chooseModel(m.id);
              setMenuOpen(false);
            }}
          >
            {m.label}
          </button>
        ))}
      </div>
      <div className="cc-menu-list" role="listbox" aria-label="Effort">
        {[...EFFORTS].reverse().map((e) => (
          <button key={e} type="button" role="option" aria-selected={e === v.effort} onClick={() => composer.chooseEffort(e)}>
            <span className="cc-menu-bars" aria-hidden="true">
              {EFFORTS.map((x, i) => (
                <i key={x} {...(i <= EFFORTS.indexOf(e) ? { 'data-on': '' } : {})} style={{ background: i <= EFFORTS.indexOf(e) ? EFFORT_INFO[e].colour : undefined }} />
              ))}
            </span>
            {EFFORT_INFO[e].label}
          </button>
        ))}
      </div>
    </div>
  ) : null;

  const layout = props.empty ? 'empty' : 'docked';
  return (
    <div
      className="cc-dock-root"
      data-testid="composer-dock"
      data-layout={layout}
      data-ui=""
      data-node="composer"
      {...(compact ? { 'data-compact': '' } : {})}
      onKeyDown={onKeyDownRoot}
    >
      <VoiceOverlay ui={voice.ui} />
      {showChat ? (
        <section className="cc-chat" data-testid="composer-chat" data-tone={tone} style={props.empty && !conversation ? undefined : { height: shownHeight }}>
          {!props.empty ? (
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
            <span>{snap.state === 'idle' ? 'Chat' : STATE_LABELS[snap.state]}</span>
            {!props.empty ? (
              <button type="button" className="cc-chat-hide" data-testid="chat-hide" aria-label="Hide the chat (Esc)" onClick={() => setChatOpen(false)}>
                Hide
              </button>
            ) : null}
          </header>
          {conversation ? (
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
            </div>
          )}
        </section>
      ) : conversation ? (
        <button type="button" className="cc-chat-pill" data-testid="chat-show" onClick={() => setChatOpen(true)}>
          Show the chat
        </button>
      ) : null}
      <div className="cc-dock-card">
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
          menu={menu}
          onText={(t) => composer.setText(t)}
          onSend={() => composer.sendTyped()}
          onStop={() => composer.stop()}
          onModel={() => setMenuOpen((o) => !o)}
          onEffort={(e) => composer.chooseEffort(e)}
          onPermission={(p) => composer.choosePermission(p)}
          onWireframes={(on) => composer.setWireframes(on)}
          {...(props.onClearTarget ? { onClearTarget: props.onClearTarget } : {})}
          onRemoveAttachment={(id) => composer.removeChip(id)}
          onPaste={(e) => {
            const files = Array.from(e.clipboardData.files);
            if (files.length > 0) {
              e.preventDefault();
              composer.addFiles(files.map((f) => ({ type: f.type, name: f.name, objectUrl: URL.createObjectURL(f) })));
              return;
            }
            const text = e.clipboardData.getData('text/plain');
            if (/^\s*https?:\/\/\S+\s*$/i.test(text)) {
              e.preventDefault();
              composer.addLinks(text);
            }
          }}
        />
      </div>
    </div>
  );
});

/** True when a key press is typing into a field (the "/" key then types itself). */
export function typingInField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable;
}

/**
 * The docked composer layer over the canvas: "/" (outside fields) and Ctrl+L focus the composer,
 * "/" also opens its chat.
 */
export function ComposerLayer(props: DockedComposerProps) {
  const dock = useRef<DockedComposerApi>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === '/' && !e.ctrlKey && !e.metaKey && !e.altKey && !typingInField(e.target)) {
        e.preventDefault();
        dock.current?.focus(true);
      } else if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'l') {
        e.preventDefault();
        dock.current?.focus(false);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return (
    <div className="cc-layer" data-testid="composer-layer">
      <DockedComposer ref={dock} {...props} />
    </div>
  );
}
