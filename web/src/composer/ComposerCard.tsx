// The composer card: state mark, model button, effort control, the field, attach and send or
// stop, the target chip, the permission slider, the wireframes chip and the attachment chips.
// Thin over its props: the composer owns every value.

import './ComposerCard.css';
import { forwardRef, useRef, type ClipboardEvent, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import { AgentMark, agentTitle } from '../ui/marks';
import {
  EFFORT_INFO,
  EFFORTS,
  effortShort,
  PERMISSION_INFO,
  PERMISSIONS,
  STATE_LABELS,
  ULTRACODE_TEXT,
  type AgentKind,
  type Effort,
  type PermissionMode,
  type StateWord,
} from './settings';

export const STOP_LABEL = 'Stop the run (Ctrl .)';

export interface CardChip {
  id: string;
  kind: 'node' | 'ref';
  title: string;
  still?: string;
  drawn?: boolean;
}

export interface ComposerCardProps {
  text: string;
  placeholder: string;
  state?: StateWord;
  agent?: AgentKind;
  model: string;
  effort: Effort;
  runEffort?: Effort | null;
  topEffort?: Effort;
  permission: PermissionMode;
  wireframes: boolean;
  target?: { id: string; title: string; from?: string } | null;
  attachments?: CardChip[];
  running: boolean;
  thinking?: boolean;
  docked?: boolean;
  compact?: boolean;
  locked?: string;
  /** Locks only the permission, with this reason, while the rest stays free. */
  permissionLocked?: string;
  menu?: ReactNode;
  attachOpen?: boolean;
  drawing?: boolean;
  mic?: { listening: boolean; onToggle(): void };
  onText(text: string): void;
  onSend(): void;
  onStop?(): void;
  onModel?(): void;
  onEffort?(e: Effort): void;
  onPermission?(p: PermissionMode): void;
  onWireframes?(on: boolean): void;
  onClearTarget?(): void;
  onRemoveAttachment?(id: string): void;
  onAttach?(): void;
  onDraw?(): void;
  onPaste?(e: ClipboardEvent<HTMLTextAreaElement>): void;
}

/** Nine squares in a 3 by 3 grid; rings animate outward, "needs you" lights the cross. */
export function StateMark({ state, size = 18 }: { state: StateWord; size?: number }) {
  const squares = [];
  for (let i = 0; i < 9; i++) {
    const r = Math.floor(i / 3);
    const c = i % 3;
    const ring = i === 4 ? 0 : r === 1 || c === 1 ? 1 : 2;
    const lit = state === 'needs-you' && (i === 3 || i === 5 || i === 7);
    squares.push(
      <rect
        key={i}
        x={1.9 + c * (3.4 + 1.9) + 0.9}
        y={1.9 + r * (3.4 + 1.9) + 0.9}
        width={3.4}
        height={3.4}
        rx={0.6}
        style={{ animationDelay: `${(state === 'writing' ? [0, 0.09, 0.2, 0.42, 0.5, 0.63, 0.82, 0.88, 0.97][i]! * 1.9 : ring * 0.16).toFixed(2)}s` }}
        {...(lit ? { 'data-lit': '' } : {})}
      />,
    );
  }
  return (
    <svg className="cc-state" data-state={state} viewBox="0 0 18 18" width={size} height={size} data-testid="composer-state" role="img" aria-label={STATE_LABELS[state]}>
      <title>{STATE_LABELS[state]}</title>
      {squares}
    </svg>
  );
}

function EffortControl({ effort, runEffort, topEffort, running, onEffort }: { effort: Effort; runEffort?: Effort | null; topEffort: Effort; running: boolean; onEffort?(e: Effort): void }) {
  const slider = useRef<HTMLDivElement>(null);
  const index = EFFORTS.indexOf(effort);
  const top = EFFORTS.indexOf(topEffort);
  const choose = (e: Effort) => e !== effort && onEffort?.(e);
  const fromPointer = (ev: PointerEvent<HTMLDivElement>) => {
    const box = slider.current?.getBoundingClientRect();
    if (!box || box.width <= 0) return;
    const i = Math.max(0, Math.min(5, Math.floor(((ev.clientX - box.left) / box.width) * 6)));
    choose(EFFORTS[i]!);
  };
  const note =
    running && runEffort && runEffort !== effort
      ? `Running at ${EFFORT_INFO[runEffort].label}, applies next turn`
      : index > top
        ? `Runs at ${EFFORT_INFO[topEffort].label}`
        : '';
  if (!onEffort)
    return (
      <span className="cc-effort-label" data-testid="composer-effort-label">
        {EFFORT_INFO[effort].label}
      </span>
    );
  const onKey = (ev: KeyboardEvent) => {
    const step: Record<string, number> = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 };
    if (ev.key in step) choose(EFFORTS[Math.max(0, Math.min(5, index + step[ev.key]!))]!);
    else if (ev.key === 'Home') choose('low');
    else if (ev.key === 'End') choose('ultracode');
    else return;
    ev.preventDefault();
  };
  return (
    <div className="cc-effort" data-testid="composer-effort" style={{ '--cc-effort': EFFORT_INFO[effort].colour } as React.CSSProperties}>
      {note ? (
        <span className="cc-effort-note" data-testid="composer-effort-note">
          {note}
        </span>
      ) : null}
      <span className="cc-effort-name" data-testid="composer-effort-label" {...(effort === 'ultracode' ? { title: ULTRACODE_TEXT } : {})}>
        {EFFORT_INFO[effort].label}
      </span>
      <div
        ref={slider}
        className="cc-effort-slider"
        role="slider"
        tabIndex={0}
        aria-label="Effort"
        aria-valuemin={0}
        aria-valuemax={5}
        aria-valuenow={index}
        aria-valuetext={EFFORT_INFO[effort].label}
        title={`${effortShort(effort)}. Click, drag or use the arrow keys.`}
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture?.(e.pointerId);
          fromPointer(e);
        }}
        onPointerMove={(e) => e.buttons === 1 && fromPointer(e)}
        onKeyDown={onKey}
      >
        {EFFORTS.map((e, i) => (
          <span
            key={e}
            className="cc-effort-tick"
            data-testid={`effort-tick-${e}`}
            {...(i <= index ? { 'data-on': '' } : {})}
            {...(i > top ? { 'data-beyond': '' } : {})}
            title={i > top ? `${EFFORT_INFO[e].label}. This model runs at ${EFFORT_INFO[topEffort].label} at most.` : effortShort(e)}
          />
        ))}
      </div>
    </div>
  );
}

function PermissionSlider({ permission, locked, onPermission }: { permission: PermissionMode; locked?: string; onPermission(p: PermissionMode): void }) {
  const index = PERMISSIONS.indexOf(permission);
  const onKey = (ev: KeyboardEvent) => {
    const step: Record<string, number> = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 };
    if (!(ev.key in step)) return;
    ev.preventDefault();
    onPermission(PERMISSIONS[Math.max(0, Math.min(2, index + step[ev.key]!))]!);
  };
  return (
    <div
      className="cc-permission"
      data-testid="composer-permission"
      data-mode={permission}
      role="slider"
      tabIndex={locked ? -1 : 0}
      aria-label="Permission"
      aria-valuemin={0}
      aria-valuemax={2}
      aria-valuenow={index}
      aria-valuetext={PERMISSION_INFO[permission].label}
      aria-disabled={locked ? true : undefined}
      title={locked ?? PERMISSION_INFO[permission].description}
      onKeyDown={locked ? undefined : onKey}
    >
      <span className="cc-permission-rail">
        {PERMISSIONS.map((p, i) => (
          <button
            key={p}
            type="button"
            tabIndex={-1}
            disabled={!!locked}
            className="cc-permission-stop"
            aria-label={PERMISSION_INFO[p].label}
            {...(i <= index ? { 'data-on': '' } : {})}
            {...(i === index ? { 'data-current': '' } : {})}
            onClick={() => onPermission(p)}
          />
        ))}
      </span>
      <button type="button" tabIndex={-1} disabled={!!locked} className="cc-permission-label" onClick={() => onPermission(PERMISSIONS[(index + 1) % 3]!)}>
        {PERMISSION_INFO[permission].label}
      </button>
    </div>
  );
}

function Chip({ chip, onRemove }: { chip: CardChip; onRemove?(id: string): void }) {
  return (
    <span className="cc-chip" data-testid={chip.kind === 'node' ? 'node-chip' : 'ref-chip'} title={chip.drawn ? `${chip.title}, with your drawing` : chip.title}>
      {chip.still ? <img src={chip.still} alt="" onError={(e) => (e.currentTarget.style.display = 'none')} /> : <span className="cc-chip-icon" data-kind={chip.kind} />}
      <span className="cc-chip-title">{chip.title}</span>
      {onRemove ? (
        <button type="button" className="cc-chip-remove" aria-label={`Remove ${chip.title}`} onClick={() => onRemove(chip.id)}>
          ×
        </button>
      ) : null}
    </span>
  );
}

export const ComposerCard = forwardRef<HTMLTextAreaElement, ComposerCardProps>(function ComposerCard(p, fieldRef) {
  const state = p.state ?? 'idle';
  const agent = p.agent ?? 'claude';
  const shell = p.text.trimStart().startsWith('!');
  const empty = p.text.trim() === '';
  const stopButton = p.running && empty && !shell;
  const thinking = p.running && !!p.thinking;

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Escape' && shell) {
      e.preventDefault();
      p.onText(p.text.replace(/^(\s*)!/, '$1'));
      return;
    }
    if ((e.ctrlKey || e.metaKey) && e.key === '.' && p.running && !shell) {
      e.preventDefault();
      p.onStop?.();
      return;
    }
    if (e.key === 'Escape' && p.running && !shell) {
      e.preventDefault();
      e.stopPropagation();
      if (empty) e.currentTarget.blur();
      return;
    }
    if (e.key === 'Enter' && !e.shiftKey) {
      // An input method's composition takes its own Enter.
      if (e.nativeEvent.isComposing || e.keyCode === 229) return;
      e.preventDefault();
      if (!empty) p.onSend();
    }
  };

  const attach = p.onAttach ? (
    <button
      type="button"
      className="cc-icon-button"
      data-testid="composer-attach"
      aria-label="Attach images, videos or links"
      title={p.locked ?? 'Attach images, videos or links'}
      disabled={!!p.locked}
      aria-pressed={p.attachOpen ? true : undefined}
      onClick={p.onAttach}
    >
      +
    </button>
  ) : null;

  const draw = p.onDraw ? (
    <button
      type="button"
      className="cc-icon-button"
      data-testid="composer-draw"
      aria-label="Draw on a node"
      aria-pressed={p.drawing ? true : false}
      title={
        p.drawing
          ? 'Drawing: circle something on a node, and it goes with your message. Click to stop.'
          : 'Draw on a node: what you circle goes with your message'
      }
      onClick={p.onDraw}
    >
      <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
        <path d="M3 12.5c2-1 2.5-4 5-6s4.5-2 5-3.5" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
      </svg>
    </button>
  ) : null;

  const mic = p.mic ? (
    <button
      type="button"
      className="cc-icon-button"
      data-testid="composer-mic"
      aria-label={p.mic.listening ? 'Stop and send' : 'Speak to the agent'}
      aria-pressed={p.mic.listening}
      title={p.mic.listening ? 'Click to send what you said' : 'Speak to the agent. You can also hold Alt.'}
      {...(p.mic.listening ? { 'data-listening': '' } : {})}
      onClick={p.mic.onToggle}
    >
      <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
        <rect x="5.5" y="2" width="5" height="8" rx="2.5" fill="currentColor" />
        <path d="M3.5 7.5a4.5 4.5 0 0 0 9 0M8 12v2" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
      </svg>
    </button>
  ) : null;

  const send = stopButton ? (
    <button type="button" className="cc-send" data-testid="composer-stop" data-stop="" aria-label={STOP_LABEL} title={STOP_LABEL} onClick={p.onStop}>
      <span className="cc-stop-square" />
    </button>
  ) : (
    <button
      type="button"
      className="cc-send"
      data-testid="composer-send"
      aria-label={p.running ? 'Send follow-up' : 'Send'}
      title={p.running ? 'Send follow-up' : 'Send'}
      {...(!empty || p.running ? { 'data-ready': '' } : {})}
      disabled={empty}
      onClick={() => !empty && p.onSend()}
    >
      ↑
    </button>
  );

  return (
    <div
      className="cc-card"
      data-testid="composer"
      data-ui=""
      data-state={state}
      data-agent={agent}
      {...(p.docked ? { 'data-docked': '' } : {})}
      {...(p.target ? { 'data-scoped': '' } : {})}
      {...(p.compact ? { 'data-compact': '' } : {})}
      {...(p.running ? { 'data-running': '' } : {})}
      {...(shell ? { 'data-shell': '' } : {})}
      {...(thinking ? { 'data-thinking': '' } : {})}
    >
      {p.docked ? <div className="cc-notch" aria-hidden="true"><i /><i /><i /><i /><i /></div> : null}
      {p.menu ?? null}
      <div className="cc-head">
        <StateMark state={state} />
        <button
          type="button"
          className="cc-model"
          data-testid="composer-model"
          disabled={!!p.locked || !p.onModel}
          title={p.locked ?? `${p.model}, ${agentTitle(agent)}`}
          onClick={p.onModel}
        >
          <AgentMark by={agent} size={13} />
          <span>{p.model}</span>
        </button>
        <EffortControl
          effort={p.effort}
          runEffort={p.runEffort ?? null}
          topEffort={p.topEffort ?? 'ultracode'}
          running={p.running}
          {...(p.onEffort && !p.locked ? { onEffort: p.onEffort } : {})}
        />
      </div>
      <div className="cc-field-row">
        {shell ? <span className="cc-shell-mark">Shell</span> : null}
        <textarea
          ref={fieldRef}
          className="cc-field"
          data-testid="composer-input"
          aria-label={shell ? 'Shell command' : 'Message'}
          rows={p.docked || p.compact ? 1 : 3}
          placeholder={p.placeholder}
          value={p.text}
          onChange={(e) => p.onText(e.target.value)}
          onKeyDown={onKeyDown}
          onPaste={p.onPaste}
        />
        {!p.docked ? attach : null}
        {!p.docked ? draw : null}
        {!p.docked ? mic : null}
      </div>
      <div className="cc-foot">
        {p.docked ? attach : null}
        {p.docked ? draw : null}
        {p.target ? (
          <span className="cc-target" data-testid="composer-target">
            <span>{p.target.from ? `${p.target.title}, from ${p.target.from}` : p.target.title}</span>
            {p.onClearTarget ? (
              <button type="button" aria-label={`Stop asking about ${p.target.title}`} onClick={p.onClearTarget}>
                ×
              </button>
            ) : null}
          </span>
        ) : null}
        {p.onPermission ? (
          <PermissionSlider
            permission={p.permission}
            {...(p.locked || p.permissionLocked ? { locked: (p.locked ?? p.permissionLocked)! } : {})}
            onPermission={p.onPermission}
          />
        ) : null}
        {p.onWireframes ? (
          <button
            type="button"
            className="cc-wireframes"
            data-testid="chip-wireframes"
            aria-label="Wireframes first"
            aria-pressed={p.wireframes}
            disabled={!!p.locked}
            title={
              p.locked ??
              (p.wireframes
                ? 'The agent sketches three wireframe directions and asks before the full design. Click to go straight to the design.'
                : 'The agent goes straight to the full design. Click to sketch three directions first.')
            }
            onClick={() => p.onWireframes?.(!p.wireframes)}
          >
            {p.wireframes ? 'Three sketches first' : 'Straight to design'}
          </button>
        ) : null}
        {p.docked && p.attachments && p.attachments.length > 0 ? (
          <span className="cc-chips" data-testid="composer-attachments">
            {p.attachments.map((c) => (
              <Chip key={c.id} chip={c} {...(p.onRemoveAttachment ? { onRemove: p.onRemoveAttachment } : {})} />
            ))}
          </span>
        ) : null}
        {p.running && !empty && !shell ? (
          <button type="button" className="cc-stop-chip" aria-label={STOP_LABEL} title={STOP_LABEL} onClick={p.onStop}>
            Stop
          </button>
        ) : null}
        {stopButton ? (
          <span className="cc-stop-hint" data-testid="composer-stop-hint">
            Working. Stop with <kbd>Ctrl</kbd>
            <kbd>.</kbd>
          </span>
        ) : null}
        <span className="cc-foot-end">
          {p.docked ? mic : null}
          {p.docked ? send : null}
        </span>
      </div>
      {!p.docked ? send : null}
      {!p.docked && p.attachments && p.attachments.length > 0 ? (
        <span className="cc-chips" data-testid="composer-attachments">
          {p.attachments.map((c) => (
            <Chip key={c.id} chip={c} {...(p.onRemoveAttachment ? { onRemove: p.onRemoveAttachment } : {})} />
          ))}
        </span>
      ) : null}
    </div>
  );
});
