// The chat list of the standalone composer page: the person's messages with their branch, the
// replies with their phase and timing, error card, edited nodes and their stills, questions, and
// the shell blocks between them. It follows its end while the person stays near it.

import './ChatList.css';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { isRunFailureText } from '../agents/runFailure';
import { SETUP_EVENT } from '../agents/events';
import { EFFORT_INFO, readEffort } from '../composer/settings';
import type { ChatMessage, Reply, ShellBlock, UserMessage } from './chat';
import { seconds } from './markdown';
import { PictureButton, ReplyText } from './ReplyText';
import { ShotViewer } from './ShotViewer';

export interface ChatStills {
  node(id: string): { src: string; live?: string; w?: number; h?: number } | undefined;
  onAnnotate?(nodeId: string, svg: string, note: string, point: { x: number; y: number } | null): void;
}

/** A picture opened in the viewer. */
export interface ChatPicture {
  src: string;
  name: string;
  node?: string;
  w?: number;
  h?: number;
}

export interface ChatListProps {
  msgs: readonly ChatMessage[];
  shells: readonly ShellBlock[];
  ops: { onAnswer(msgId: string, qid: string, option: string): void; onSendAnswers(msgId: string): void };
  width: number;
  maxHeight: number;
  stills?: ChatStills;
  left?: number;
  /** No run is live (answers can be sent). */
  idle?: boolean;
}

const FOLLOW_PX = 24;

/** The items in order: shell blocks stand before the message of their index, the rest at the end. */
export function chatOrder<M, S extends { after: number }>(msgs: readonly M[], shells: readonly S[]): Array<{ msg: M } | { shell: S }> {
  const out: Array<{ msg: M } | { shell: S }> = [];
  msgs.forEach((m, i) => {
    for (const s of shells) if (s.after === i) out.push({ shell: s });
    out.push({ msg: m });
  });
  for (const s of shells) if (s.after >= msgs.length) out.push({ shell: s });
  return out;
}

/** The header line of a reply: its phase and time while running, else how it ended and its steps. */
export function replyHeader(r: Pick<Reply, 'phase' | 'startedAt' | 'endedAt' | 'steps'>, now: number): string {
  if (r.endedAt === undefined) {
    const word = r.phase === 'tool' ? 'Working' : r.phase === 'writing' ? 'Writing' : 'Thinking';
    return `${word} ${seconds(now - r.startedAt)}`;
  }
  const word = r.phase === 'stopped' ? 'Stopped after' : r.phase === 'error' ? 'Failed after' : 'Worked for';
  return `${word} ${seconds(r.endedAt - r.startedAt)} · ${r.steps} ${r.steps === 1 ? 'step' : 'steps'}`;
}

function useNow(live: boolean, every: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!live) return;
    const t = setInterval(() => setNow(Date.now()), every);
    return () => clearInterval(t);
  }, [live, every]);
  return now;
}

function UserBubble({ m }: { m: UserMessage }) {
  return (
    <div className="ch-msg" data-testid="chat-message" data-role="user" {...(m.queued ? { 'data-queued': '' } : {})}>
      {m.images.length > 0 ? (
        <div className="ch-user-images">
          {m.images.map((src, i) => (
            <img key={i} src={src} alt="" />
          ))}
        </div>
      ) : null}
      <div className="ch-bubble">{m.text}</div>
      <div className="ch-branch">
        <svg viewBox="0 0 12 12" width="11" height="11" aria-hidden="true">
          <path d="M3 2v8M3 7c0-2 6-1 6-4M9 2v1" fill="none" stroke="currentColor" strokeWidth="1.2" strokeLinecap="round" />
        </svg>
        {m.branch}
        {m.queued ? ' · queued for the next turn' : m.unsent ? ' · not sent, back in the field' : ''}
      </div>
    </div>
  );
}

function Questions({ r, ops, idle }: { r: Reply; ops: ChatListProps['ops']; idle: boolean }) {
  const qs = r.questions ?? [];
  if (qs.length === 0) return null;
  const answers = r.answers ?? {};
  const complete = qs.every((q) => (answers[q.id] ?? []).length > 0);
  return (
    <div className="ch-questions" data-testid="questions">
      {qs.map((q, i) => (
        <fieldset key={q.id} className="ch-question" style={{ animationDelay: `${i * 70}ms` }}>
          <legend>{q.text}</legend>
          {q.options.map((o) => {
            const chosen = (answers[q.id] ?? []).includes(o);
            return (
              <label key={o} className="ch-option" data-testid="question-option" {...(chosen ? { 'data-chosen': '' } : {})}>
                <input
                  type={q.multi ? 'checkbox' : 'radio'}
                  name={`${r.id}-${q.id}`}
                  checked={chosen}
                  disabled={!!r.answered}
                  onChange={() => ops.onAnswer(r.id, q.id, o)}
                />
                {chosen ? <span aria-hidden="true">✓ </span> : null}
                {o}
              </label>
            );
          })}
        </fieldset>
      ))}
      {!r.answered ? (
        <button type="button" className="ch-send-answers" data-testid="questions-send" disabled={!complete || !idle} onClick={() => ops.onSendAnswers(r.id)}>
          Send answers
        </button>
      ) : null}
    </div>
  );
}

function ReplyView({ r, ops, stills, idle, onOpen }: { r: Reply; ops: ChatListProps['ops']; stills?: ChatStills | undefined; idle: boolean; onOpen(p: ChatPicture): void }) {
  const [open, setOpen] = useState(true);
  const now = useNow(r.endedAt === undefined, 250);
  const effort = r.effort ? EFFORT_INFO[readEffort(r.effort)] : null;
  const nodes = r.nodes ?? [];
  return (
    <div className="ch-msg" data-testid="chat-message" data-role="assistant" data-phase={r.phase}>
      <button type="button" className="ch-reply-head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span>{replyHeader(r, now)}</span>
        {effort ? (
          <span className="ch-effort" data-testid="reply-effort">
            <i style={{ background: effort.colour }} aria-hidden="true" />
            {r.model ? `${r.model}, ` : ''}
            {effort.label.toLowerCase()}
          </span>
        ) : null}
      </button>
      {open ? (
        <div className="ch-reply-body">
          <ReplyText text={r.text} stills={stills} onOpen={onOpen} />
          {r.error ? (
            <div className="ch-error" data-testid="error-card" role="alert">
              <p>{r.error}</p>
              {isRunFailureText(r.error) ? (
                <button type="button" data-testid="fix-it" onClick={() => window.dispatchEvent(new CustomEvent(SETUP_EVENT))}>
                  Fix it
                </button>
              ) : null}
            </div>
          ) : null}
        </div>
      ) : null}
      {nodes.length > 0 ? (
        <div className="ch-edits" data-testid="reply-edits">
          {r.phase === 'done' || r.phase === 'stopped' ? 'Edited' : 'Editing'} {nodes.length} {nodes.length === 1 ? 'node' : 'nodes'}: {nodes.join(', ')}
        </div>
      ) : null}
      {nodes.length > 0 && r.phase !== 'thinking' ? (
        <div className="ch-pictures" data-testid="reply-node-shots">
          {nodes.map((id) => {
            const s = stills?.node(id);
            if (!s) return null;
            return (
              <PictureButton
                key={id}
                label={`Open the still of ${id}`}
                src={s.src}
                caption={id}
                onOpen={() => onOpen({ src: s.src, name: id, node: id, ...(s.w ? { w: s.w, h: s.h ?? 0 } : {}) })}
              />
            );
          })}
        </div>
      ) : null}
      <Questions r={r} ops={ops} idle={idle} />
    </div>
  );
}

const SHELL_FOLD_MS = 2400;

function ShellView({ s }: { s: ShellBlock }) {
  const [open, setOpen] = useState(true);
  useEffect(() => {
    if (s.state !== 'done') return;
    const t = setTimeout(() => setOpen(false), SHELL_FOLD_MS);
    return () => clearTimeout(t);
  }, [s.state]);
  const label = s.state === 'running' ? 'Running' : s.state === 'done' ? 'Done' : 'Failed';
  return (
    <div className="ch-shell" data-testid="shell-block" data-state={s.state} {...(open ? { 'data-open': '' } : {})}>
      <button type="button" className="ch-shell-head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="ch-shell-state">{label}</span>
        <code>{s.command}</code>
        {s.code !== undefined && s.code !== 0 ? <span className="ch-shell-code">exit {s.code}</span> : null}
        <span className="ch-caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {open && s.output ? <pre className="ch-shell-out">{s.output}</pre> : null}
    </div>
  );
}

export function ChatList({ msgs, shells, ops, width, maxHeight, stills, left = 0, idle = true }: ChatListProps) {
  const box = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const [picture, setPicture] = useState<ChatPicture | null>(null);

  const toEnd = () => {
    const el = box.current;
    if (el && following.current) el.scrollTop = el.scrollHeight;
  };
  useLayoutEffect(toEnd);
  useEffect(() => {
    const el = inner.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(toEnd);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  if (msgs.length === 0 && shells.length === 0) return null;
  return (
    <div
      ref={box}
      className="ch-list"
      data-testid="chat-list"
      style={{ width, maxHeight, marginLeft: left }}
      onScroll={(e) => {
        const el = e.currentTarget;
        following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_PX;
      }}
    >
      <div ref={inner} className="ch-items">
        {chatOrder(msgs, shells).map((item) =>
          'shell' in item ? (
            <ShellView key={item.shell.id} s={item.shell} />
          ) : item.msg.role === 'user' ? (
            <UserBubble key={item.msg.id} m={item.msg} />
          ) : (
            <ReplyView key={item.msg.id} r={item.msg} ops={ops} stills={stills} idle={idle} onOpen={setPicture} />
          ),
        )}
      </div>
      {picture ? <ShotViewer picture={picture} stills={stills} onClose={() => setPicture(null)} /> : null}
    </div>
  );
}
