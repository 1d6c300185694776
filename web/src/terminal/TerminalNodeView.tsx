import './Terminal.css';
import { createContext, useContext, useEffect, useRef, useState } from 'react';
import type { Host } from '../host/types';
import type { TerminalEvent } from '../model';
import type { DocNode } from '../canvas/folder';
import { ApprovalCard, type Answer } from './ApprovalCard';
import { openEmulator, type Emulator } from './emulator';
import {
  asApproval,
  NODE_SETTINGS,
  NODE_THEME,
  shortCwd,
  statusLabel,
  TONE_COLOURS,
  withApproval,
  type TerminalApproval,
  type TerminalMetaView,
} from './terminal';

/** The host and project of the canvas that draws terminal nodes. */
export const TerminalHostContext = createContext<{ host: Host; root: string } | null>(null);

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
const ignore = () => {};

/**
 * The command each terminal was seen running with in this window. node.json is written by
 * agents too: "Run again" with a command that differs from this one (or that this window never
 * saw run) asks the person first.
 */
const ranCommands = new Map<string, string>();

function metaOf(node: DocNode): TerminalMetaView | null {
  const t = (node.meta as { terminal?: unknown }).terminal;
  return t && typeof t === 'object' ? (t as TerminalMetaView) : null;
}

/** Approval cards of one terminal: loaded once, then kept by the project's terminal events. */
function useApprovals(host: Host | null, root: string, id: string) {
  const [cards, setCards] = useState<TerminalApproval[]>([]);
  const onEvent = (e: TerminalEvent) => {
    if (e.type === 'approval') {
      const a = asApproval(e.approval);
      if (a && a.terminal === id) setCards((l) => withApproval(l, a));
    } else if (e.type === 'approval-resolved') {
      setCards((l) => l.filter((x) => x.id !== e.requestId));
    }
  };
  const load = (live: () => boolean) => {
    host?.terminals.approvals(root).then(
      (list) => {
        if (!live()) return;
        setCards(list.map(asApproval).filter((a): a is TerminalApproval => !!a && a.terminal === id));
      },
      ignore,
    );
  };
  const answer: Answer = (a, allow, scope) => {
    setCards((l) => l.filter((x) => x.id !== a.id));
    host?.terminals.approve(root, a.id, allow, scope).catch(ignore);
  };
  return { cards, setCards, onEvent, load, answer };
}

/** A terminal node's contents on the canvas: its bar, its screen and the agents' requests. */
export function TerminalNodeView({ node, focused }: { node: DocNode; focused: boolean }) {
  const ctx = useContext(TerminalHostContext);
  const meta = metaOf(node);
  const id = node.meta.id;
  if (!meta) {
    return (
      <div className="tm-node" data-testid="terminal-node" data-state="unreadable">
        <p className="tm-note">This terminal has no state in its node.json.</p>
      </div>
    );
  }
  return <TerminalNodeBody key={id} id={id} meta={meta} focused={focused} host={ctx?.host ?? null} root={ctx?.root ?? ''} />;
}

function TerminalNodeBody({
  id,
  meta,
  focused,
  host,
  root,
}: {
  id: string;
  meta: TerminalMetaView;
  focused: boolean;
  host: Host | null;
  root: string;
}) {
  const status = typeof meta.status === 'string' ? meta.status : '';
  const pending = status === 'pending';
  const label = statusLabel(meta);
  const cwd = typeof meta.cwd === 'string' ? meta.cwd : '';
  const command = typeof meta.command === 'string' && meta.command ? meta.command : null;
  const screen = useRef<HTMLDivElement>(null);
  const emu = useRef<Emulator | null>(null);
  const approvals = useApprovals(host, root, id);
  const onEventRef = useRef(approvals.onEvent);
  onEventRef.current = approvals.onEvent;
  const focusedRef = useRef(focused);
  focusedRef.current = focused;

  // While pending: no emulator, only the requests that wait for the person.
  useEffect(() => {
    if (!host || !pending) return;
    let live = true;
    const off = host.terminals.watch(root, (e) => onEventRef.current(e));
    approvals.load(() => live);
    return () => {
      live = false;
      off();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [host, root, id, pending]);

  // Otherwise: the emulator, fed by the replay merge.
  useEffect(() => {
    const box = screen.current;
    if (!host || pending || !box) return;
    let live = true;
    const e = openEmulator({
      box,
      terminals: host.terminals,
      root,
      id,
      settings: { ...NODE_SETTINGS, theme: NODE_THEME },
      minFit: 20,
      takeKey(ev, term) {
        if (ev.key !== 'Escape' || !ev.shiftKey) return false;
        if (ev.type === 'keydown') {
          term.blur();
          document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }));
        }
        return true;
      },
      onEvent: (ev) => onEventRef.current(ev),
    });
    emu.current = e;
    approvals.load(() => live);
    if (focusedRef.current) e.term.focus();
    // While focused, the wheel scrolls the terminal; with Ctrl or Cmd it still zooms the canvas.
    const onWheel = (w: WheelEvent) => {
      if (focusedRef.current && !w.ctrlKey && !w.metaKey) w.stopPropagation();
    };
    box.addEventListener('wheel', onWheel);
    return () => {
      live = false;
      box.removeEventListener('wheel', onWheel);
      emu.current = null;
      e.dispose();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [host, root, id, pending]);

  useEffect(() => {
    const e = emu.current;
    if (!e) return;
    if (focused) e.term.focus();
    else e.term.blur();
  }, [focused]);

  const key = `${root}\n${id}`;
  const [confirmRun, setConfirmRun] = useState<string | null>(null);
  useEffect(() => {
    if (status === 'running' && command && !ranCommands.has(key)) ranCommands.set(key, command);
  }, [status, command, key]);
  useEffect(() => setConfirmRun(null), [status, command]);

  const start = (cmd: string | null) => {
    if (!host) return;
    if (cmd) ranCommands.set(key, cmd);
    host.terminals.open(root, { id, ...(cmd ? { command: cmd } : {}), ...(cwd ? { cwd } : {}) }).catch(ignore);
  };
  const act = () => {
    if (!host) return;
    if (status === 'running') host.terminals.kill(root, id).catch(ignore);
    else if (status === 'exited') {
      if (command && ranCommands.get(key) !== command) setConfirmRun(command);
      else start(command);
    }
  };
  const button = status === 'running' ? 'Stop' : status === 'exited' ? (command ? 'Run again' : 'Restart') : null;
  const exit = typeof meta.exitCode === 'number' ? String(meta.exitCode) : undefined;

  return (
    <div className="tm-node" data-testid="terminal-node" data-state={status || 'unreadable'} data-exit={exit}>
      <div className="tm-bar" data-testid="terminal-bar">
        <span className="tm-cwd" title={cwd}>
          {shortCwd(cwd, root)}
        </span>
        {command ? (
          <span className="tm-cmd" title={command}>
            {command}
          </span>
        ) : null}
        <span className="tm-status" data-testid="terminal-status" data-tone={label.tone} style={{ color: TONE_COLOURS[label.tone] }}>
          {label.text}
        </span>
        {button && host ? (
          <button type="button" className="tm-bar-btn" data-ui="" onPointerDown={stop} onMouseDown={stop} onDoubleClick={stop} onClick={act}>
            {button}
          </button>
        ) : null}
      </div>
      {pending ? (
        <div className="tm-pending" data-ui="" onPointerDown={stop} onWheel={stop}>
          {approvals.cards.length ? (
            approvals.cards.map((a) => <ApprovalCard key={a.id} approval={a} onAnswer={approvals.answer} />)
          ) : (
            <p className="tm-note">Waiting for approval.</p>
          )}
        </div>
      ) : (
        <>
          <div
            className="tm-screen"
            data-testid="terminal-screen"
            ref={screen}
            data-ui={focused ? '' : undefined}
            style={{ pointerEvents: focused ? 'auto' : 'none' }}
          />
          {confirmRun ? (
            <div className="tm-strip" data-ui="" onPointerDown={stop} onWheel={stop}>
              <div className="tm-approval" data-testid="terminal-rerun" data-ui="">
                <div className="tm-approval-q">This command was not run here before. Run it?</div>
                <pre className="tm-approval-text">{confirmRun}</pre>
                <div className="tm-approval-buttons">
                  <button type="button" className="tm-btn tm-btn-main" onClick={() => (setConfirmRun(null), start(confirmRun))}>
                    Run
                  </button>
                  <button type="button" className="tm-btn" onClick={() => setConfirmRun(null)}>
                    Cancel
                  </button>
                </div>
              </div>
            </div>
          ) : null}
          {approvals.cards.length ? (
            <div className="tm-strip" data-ui="" onPointerDown={stop} onWheel={stop}>
              {approvals.cards.map((a) => (
                <ApprovalCard key={a.id} approval={a} onAnswer={approvals.answer} />
              ))}
            </div>
          ) : null}
        </>
      )}
    </div>
  );
}
