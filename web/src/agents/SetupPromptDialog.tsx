// The setup prompt dialog: the commands and a ready-made prompt for agents the application cannot
// connect itself. Opened by "tovrin-connect-prompt", a `connect-prompt` query key, or the
// first-run setup's terminal row.

import { useEffect, useRef, useState } from 'react';
import { COMMANDS, copyText, cursorConfig, setupPrompt } from './connect';
import './agents.css';

type Tab = 'claude' | 'codex' | 'cursor';
const TABS: Array<{ id: Tab; name: string }> = [
  { id: 'claude', name: 'Claude Code' },
  { id: 'codex', name: 'Codex' },
  { id: 'cursor', name: 'Cursor' },
];

const COMMAND: Record<Tab, () => string> = {
  claude: () => COMMANDS.claude,
  codex: () => COMMANDS.codex,
  cursor: () => cursorConfig(false),
};

export function SetupPromptDialog({ onClose }: { onClose: () => void }) {
  const [tab, setTab] = useState<Tab>('claude');
  const [commandCopied, setCommandCopied] = useState(false);
  const [copy, setCopy] = useState<'idle' | 'copied' | 'failed'>('idle');
  const [more, setMore] = useState(false);
  const dialog = useRef<HTMLDivElement>(null);
  const text = useRef<HTMLPreElement>(null);

  // Focus moves in; the rest of the page goes inert; on closing both come back.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const root = dialog.current?.parentElement;
    const inert: Element[] = [];
    if (root?.parentElement) {
      for (const sib of Array.from(root.parentElement.children)) {
        if (sib !== root && !sib.hasAttribute('inert')) {
          sib.setAttribute('inert', '');
          inert.push(sib);
        }
      }
    }
    dialog.current?.focus();
    return () => {
      for (const el of inert) el.removeAttribute('inert');
      before?.focus?.();
    };
  }, []);

  useEffect(() => {
    if (!commandCopied) return;
    const t = setTimeout(() => setCommandCopied(false), 1400);
    return () => clearTimeout(t);
  }, [commandCopied]);

  useEffect(() => {
    if (copy !== 'copied') return;
    const t = setTimeout(() => setCopy('idle'), 1600);
    return () => clearTimeout(t);
  }, [copy]);

  useEffect(() => {
    if (copy !== 'failed' || !text.current) return;
    const range = document.createRange();
    range.selectNodeContents(text.current);
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  }, [copy, more]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
      return;
    }
    if (e.key !== 'Tab' || !dialog.current) return;
    const buttons = Array.from(dialog.current.querySelectorAll<HTMLButtonElement>('button:not(:disabled)'));
    if (buttons.length === 0) return;
    e.preventDefault();
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = e.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : at + 1 >= buttons.length ? 0 : at + 1;
    buttons[next]!.focus();
  };

  const command = COMMAND[tab]();
  return (
    <div className="ag-backdrop ag-prompt-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={dialog}
        className="ag-sheet ag-prompt"
        role="dialog"
        aria-modal="true"
        aria-labelledby="ag-prompt-title"
        tabIndex={-1}
        data-testid="connect-prompt-dialog"
        onKeyDown={onKeyDown}
      >
        <div className="ag-prompt-head">
          <h2 className="ag-sheet-title" id="ag-prompt-title">
            Connect your agent
          </h2>
          <button type="button" className="ag-btn ag-quiet" aria-label="Close" data-testid="connect-prompt-close" onClick={onClose}>
            ×
          </button>
        </div>
        <p className="ag-lede">Your agent gets Tovrin's canvas and design harness, in the app or from your terminal.</p>
        <div className="ag-tabs" role="tablist" aria-label="Your agent">
          {TABS.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={tab === t.id}
              className="ag-tab"
              data-testid={`connect-tab-${t.id}`}
              onClick={() => setTab(t.id)}
            >
              {t.name}
            </button>
          ))}
        </div>
        <button
          type="button"
          className="ag-command"
          data-testid="connect-command-copy"
          onClick={() => void copyText(command).then((ok) => ok && setCommandCopied(true))}
        >
          <code data-testid="connect-command">{command}</code>
          <span className="ag-copy-word">{commandCopied ? 'Copied' : 'Copy'}</span>
        </button>
        {tab === 'cursor' ? <p className="ag-row-line">Add it to ~/.cursor/mcp.json.</p> : null}
        <div className="ag-actions">
          <button type="button" className="ag-btn ag-quiet ag-left" data-testid="connect-prompt-more" onClick={() => setMore(!more)}>
            {more ? 'Hide full prompt' : 'Show full prompt'}
          </button>
          <button
            type="button"
            className="ag-btn ag-primary"
            data-testid="connect-prompt-copy"
            onClick={() =>
              void copyText(setupPrompt()).then((ok) => {
                setCopy(ok ? 'copied' : 'failed');
                if (!ok) setMore(true);
              })
            }
          >
            {copy === 'copied' ? '✓ Copied' : 'Copy prompt'}
          </button>
        </div>
        <p className={`ag-note${copy === 'failed' ? ' ag-bad' : ''}`} role="status" data-testid="connect-prompt-status">
          {copy === 'copied' ? 'Prompt copied. Paste it into your agent.' : copy === 'failed' ? 'Could not copy. The prompt is selected: copy it by hand.' : ''}
        </p>
        {more ? (
          <pre ref={text} className="ag-prompt-text" data-testid="connect-prompt-text">
            {setupPrompt()}
          </pre>
        ) : null}
      </div>
    </div>
  );
}
