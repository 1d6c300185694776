// The collapsed composer: a tab bar with the notch, the open button, the effort mark and a round
// button that stops the live run or opens the composer.

import { useRef, type KeyboardEvent } from 'react';
import { AgentMark } from '../ui/marks';
import { StateMark } from './ComposerCard';
import { tabText } from './layer';
import { EFFORT_INFO, EFFORTS, effortShort, STATE_LABELS, ULTRACODE_TEXT, type AgentKind, type Effort, type StateWord } from './settings';

export interface TabBarProps {
  state: StateWord;
  agent: AgentKind;
  model: string;
  text: string;
  effort: Effort;
  running: boolean;
  onOpen(): void;
  onStop(): void;
  onEffort(e: Effort): void;
}

/** The effort as six radio ticks; only the chosen one takes the focus by Tab. */
export function EffortMark({ effort, onEffort }: { effort: Effort; onEffort(e: Effort): void }) {
  const ticks = useRef<Array<HTMLButtonElement | null>>([]);
  const index = EFFORTS.indexOf(effort);
  const move = (i: number) => {
    const e = EFFORTS[Math.max(0, Math.min(EFFORTS.length - 1, i))]!;
    if (e !== effort) onEffort(e);
    ticks.current[EFFORTS.indexOf(e)]?.focus();
  };
  const onKey = (ev: KeyboardEvent) => {
    if (ev.key === 'ArrowRight' || ev.key === 'ArrowUp') move(index + 1);
    else if (ev.key === 'ArrowLeft' || ev.key === 'ArrowDown') move(index - 1);
    else if (ev.key === 'Home') move(0);
    else if (ev.key === 'End') move(EFFORTS.length - 1);
    else return;
    ev.preventDefault();
  };
  return (
    <span className="cc-effort-mark" data-testid="composer-effort-mark" style={{ '--cc-effort': EFFORT_INFO[effort].colour } as React.CSSProperties}>
      <span className="cc-effort-mark-label">{EFFORT_INFO[effort].label}</span>
      {effort === 'ultracode' ? (
        <span className="cc-effort-mark-hint" title={ULTRACODE_TEXT}>
          + subagents
        </span>
      ) : null}
      <span className="cc-effort-mark-ticks" role="radiogroup" aria-label="Effort" onKeyDown={onKey}>
        {EFFORTS.map((e, i) => (
          <button
            key={e}
            ref={(el) => {
              ticks.current[i] = el;
            }}
            type="button"
            role="radio"
            aria-checked={e === effort}
            aria-label={EFFORT_INFO[e].label}
            title={effortShort(e)}
            tabIndex={e === effort ? 0 : -1}
            data-testid={`effort-mark-${e}`}
            {...(i <= index ? { 'data-on': '' } : {})}
            onClick={() => e !== effort && onEffort(e)}
          />
        ))}
      </span>
    </span>
  );
}

export function TabBar(p: TabBarProps) {
  const label = STATE_LABELS[p.state];
  return (
    <div className="cc-tab" data-testid="composer-tab" data-ui="" data-state={p.state} {...(p.running ? { 'data-running': '' } : {})}>
      <div className="cc-notch" aria-hidden="true">
        <i />
        <i />
        <i />
        <i />
        <i />
      </div>
      <div className="cc-tab-row">
        <button type="button" className="cc-tab-open" aria-label={`Open the composer (${label})`} title="Open the composer, or press /" onClick={p.onOpen}>
          <StateMark state={p.state} size={14} />
          <AgentMark by={p.agent} size={13} />
          <span className="cc-tab-text">{tabText(p.text, p.state === 'idle', p.model, label)}</span>
        </button>
        <EffortMark effort={p.effort} onEffort={p.onEffort} />
        {p.running ? (
          <button type="button" className="cc-tab-round" data-stop="" aria-label="Stop" title="Stop" onClick={p.onStop}>
            <span className="cc-stop-square" />
          </button>
        ) : (
          <button type="button" className="cc-tab-round" aria-label="Open the composer" title="Open the composer" onClick={p.onOpen}>
            ↑
          </button>
        )}
      </div>
    </div>
  );
}
