// "Connect your agent": installs the application's tools into each agent through the host and
// shows where each agent stands. Opened by "tovrin-connect" or a `connect` query key.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { AgentState } from '../model';
import { failureText, type Host } from '../host/types';
import {
  CONNECT_ROWS,
  copyText,
  firstExpanded,
  healthOf,
  knownMissing,
  readConnectResult,
  rowDot,
  rowStateText,
  setupPrompt,
  toolsLine,
  tryPrompts,
  type ConnectId,
  type ConnectResult,
  type RowFacts,
} from './connect';
import { CONNECT_PROMPT_EVENT, send } from './events';
import type { HealthReport } from './health';
import './agents.css';

const COPIED_MS = 1400;

/** A button that copies `text` and reads "Copied" for a moment. */
export function CopyButton({ text, label, testId, className }: { text: string; label?: string; testId?: string; className?: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <button
      type="button"
      className={className ?? 'ag-copy'}
      data-testid={testId}
      onClick={() => void copyText(text).then((ok) => ok && setCopied(true))}
    >
      {label !== undefined ? <span className="ag-copy-text">{label}</span> : null}
      <span className="ag-copy-word">{copied ? 'Copied' : 'Copy'}</span>
    </button>
  );
}

export interface ConnectPanelProps {
  host: Host;
  open: boolean;
  project: string | null;
  onClose: () => void;
}

export function ConnectPanel({ host, open, project, onClose }: ConnectPanelProps) {
  const agents = host.agents;
  const [health, setHealth] = useState<HealthReport | null>(null);
  const [states, setStates] = useState<AgentState[] | null>(null);
  const [error, setError] = useState('');
  const [expanded, setExpanded] = useState<ConnectId | null>(null);
  const [connecting, setConnecting] = useState<ConnectId | null>(null);
  const [results, setResults] = useState<Partial<Record<ConnectId, ConnectResult>>>({});
  const [promptCopied, setPromptCopied] = useState(false);
  const live = useRef(true);
  const expandedRef = useRef<ConnectId | null>(null);
  expandedRef.current = expanded;

  const readAll = useCallback(() => {
    agents.agentHealth?.().then(
      (r) => live.current && setHealth(r),
      () => {},
    );
    const status = agents.connectStatus ? agents.connectStatus() : Promise.resolve([]);
    status.then(
      (s) => {
        if (!live.current) return;
        setStates(s);
        setExpanded(firstExpanded(expandedRef.current, s));
      },
      (e) => {
        if (!live.current) return;
        setError(failureText(e));
        setStates([]);
      },
    );
  }, [agents]);

  useEffect(() => {
    live.current = true;
    if (open) readAll();
    return () => {
      live.current = false;
    };
  }, [open, readAll]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, onClose]);

  useEffect(() => {
    if (!promptCopied) return;
    const t = setTimeout(() => setPromptCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [promptCopied]);

  if (!open) return null;
  const canConnect = !!agents.connectAgent;

  const connect = async (id: ConnectId) => {
    if (!agents.connectAgent) return;
    setConnecting(id);
    setError('');
    setExpanded(id);
    try {
      const r = await agents.connectAgent(id);
      if (!live.current) return;
      setResults((old) => ({ ...old, [id]: readConnectResult(r, id) }));
      readAll();
    } catch (e) {
      if (live.current) setError(failureText(e));
    } finally {
      if (live.current) setConnecting(null);
    }
  };

  const tools = toolsLine(health);

  return (
    <div className="ag-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="ag-sheet ag-connect" role="dialog" aria-modal="true" aria-labelledby="ag-connect-title" data-testid="connect-panel">
        <h2 className="ag-sheet-title" id="ag-connect-title">
          Connect your agent
        </h2>
        <p className="ag-lede">
          Connect the agent you already use and it can draw on this canvas, read your design system and use Tovrin’s design skills,
          from its own terminal.
        </p>
        {tools ? <p className="ag-note">{tools}</p> : null}
        <ul className="ag-rows">
          {CONNECT_ROWS.map((row) => {
            const facts: RowFacts = {
              state: states?.find((s) => s.agent === row.id),
              health: healthOf(health, row),
              last: results[row.id],
              connecting: connecting === row.id,
            };
            const missing = knownMissing(facts);
            const connected = facts.state?.connected === true;
            const isOpen = expanded === row.id;
            const last = facts.last;
            const step = facts.health && facts.health.state !== 'ready' ? facts.health.message : undefined;
            return (
              <li key={row.id} className="ag-row ag-connect-row" data-testid="connect-row" data-agent={row.id} data-connected={connected}>
                <span className={`ag-dot ag-dot-${rowDot(facts)}`} aria-hidden="true" />
                <button type="button" className="ag-row-main ag-row-toggle" aria-expanded={isOpen} onClick={() => setExpanded(isOpen ? null : row.id)}>
                  <span className="ag-row-name">{row.name}</span>
                  <span className="ag-row-line" data-testid="connect-state">
                    {rowStateText(facts)}
                  </span>
                </button>
                {facts.state && missing ? null : (
                  <button
                    type="button"
                    className={`ag-btn ${connected ? 'ag-quiet' : 'ag-primary'}`}
                    data-testid="connect-go"
                    disabled={connecting !== null || !canConnect}
                    onClick={() => void connect(row.id)}
                  >
                    {connected ? 'Reconnect' : 'Connect'}
                  </button>
                )}
                {isOpen ? (
                  <div className="ag-row-more">
                    <p className="ag-row-line">
                      {missing && !facts.health?.message ? `Install ${row.name} first, then come back here.` : row.gets}
                    </p>
                    {step?.step ? (
                      <div className="ag-step">
                        <p className="ag-row-line">{step.step}</p>
                        {step.command ? <CopyButton text={step.command} label={step.command} /> : null}
                      </div>
                    ) : null}
                    {last ? (
                      <p className={`ag-row-line${last.status === 'failed' || last.status === 'missing' ? ' ag-bad' : ''}`}>
                        {[last.message, ...last.warnings].filter(Boolean).join(' ')}
                      </p>
                    ) : null}
                    {!missing ? (
                      <div className="ag-try">
                        <span className="ag-label">Then try</span>
                        {tryPrompts(project).map((p) => (
                          <CopyButton key={p} text={p} label={p} testId="connect-prompt" />
                        ))}
                      </div>
                    ) : null}
                  </div>
                ) : null}
              </li>
            );
          })}
        </ul>
        <p className={`ag-note${error ? ' ag-bad' : ''}`} role="status" data-testid="connect-error">
          {error || (!canConnect ? 'This window cannot connect agents. Run tovrin connect in a terminal instead.' : '')}
        </p>
        <p className="ag-row-line" data-testid="connect-panel-prompt">
          Using an agent that is not listed, or one on another machine? Paste a setup prompt into it.{' '}
          <button
            type="button"
            className="ag-link"
            data-testid="connect-panel-copy-prompt"
            onClick={() =>
              void copyText(setupPrompt()).then((ok) => {
                if (!live.current) return;
                if (ok) setPromptCopied(true);
                else setError('Could not copy the setup prompt. Choose See the prompt and copy it by hand.');
              })
            }
          >
            {promptCopied ? 'Copied' : 'Copy setup prompt'}
          </button>{' '}
          <button
            type="button"
            className="ag-link"
            data-testid="connect-panel-see-prompt"
            onClick={() => {
              onClose();
              send(CONNECT_PROMPT_EVENT);
            }}
          >
            See the prompt
          </button>
        </p>
        <p className="ag-foot">
          Or in a terminal: <code>tovrin connect claude-code</code>. For any other agent, <code>tovrin connect other</code> prints what to
          paste.
        </p>
      </div>
    </div>
  );
}
