import { approvalQuestion, destructiveLine, offersTerminalScope, type TerminalApproval } from './terminal';

export type Answer = (approval: TerminalApproval, allow: boolean, scope: 'once' | 'terminal') => void;

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

/** An agent asks to run a command in a new terminal or to type into a running one. */
export function ApprovalCard({ approval, onAnswer }: { approval: TerminalApproval; onAnswer: Answer }) {
  const line = destructiveLine(approval);
  return (
    <div
      className="tm-approval"
      data-testid="terminal-approval"
      data-kind={approval.kind}
      data-destructive={approval.destructive ? '1' : '0'}
      data-ui=""
      onPointerDown={stop}
      onMouseDown={stop}
      onDoubleClick={stop}
    >
      <div className="tm-approval-q">{approvalQuestion(approval)}</div>
      <pre className="tm-approval-text">{approval.text}</pre>
      {line ? <div className="tm-approval-warn">{line}</div> : null}
      <div className="tm-approval-buttons">
        <button type="button" className="tm-btn tm-btn-main" data-testid="terminal-allow" onClick={() => onAnswer(approval, true, 'once')}>
          Allow
        </button>
        {offersTerminalScope(approval) ? (
          <button type="button" className="tm-btn" data-testid="terminal-allow-terminal" onClick={() => onAnswer(approval, true, 'terminal')}>
            Allow in this terminal
          </button>
        ) : null}
        <button type="button" className="tm-btn" data-testid="terminal-decline" onClick={() => onAnswer(approval, false, 'once')}>
          Decline
        </button>
      </div>
    </div>
  );
}
