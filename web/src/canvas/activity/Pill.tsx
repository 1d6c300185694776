import type { Pill } from './working';

export interface PillActions {
  keep(id: string): void;
  undo(id: string): void;
  compare(id: string | null): void;
  resume(id: string): void;
  clear(id: string): void;
}

const stop = (e: React.SyntheticEvent) => e.stopPropagation();

/** The status pill of a card: who is working on it, a review of an agent's change, or a stopped draft. */
export function PillView({ id, pill, comparing, actions }: { id: string; pill: Pill; comparing: boolean; actions: PillActions }) {
  if (!pill) return null;
  if (pill.kind === 'working') {
    const e = pill.entry;
    return (
      <span className="cv-pill cv-pill-working" data-testid="node-working" data-by={e.by} data-source={e.source} data-doing={e.doing} title={pill.tooltip}>
        <span className="cv-pill-mark" data-lively={e.doing === 'waiting' ? undefined : ''} />
        <span>{pill.label}</span>
        {e.doing === 'editing' ? (
          <span className="cv-pill-dots" aria-hidden>
            <i />
            <i />
            <i />
          </span>
        ) : null}
      </span>
    );
  }
  const before = (
    <button type="button" data-testid="review-before" aria-pressed={comparing} onClick={() => actions.compare(comparing ? null : id)}>
      {comparing ? 'Show after' : 'Show before'}
    </button>
  );
  if (pill.kind === 'lost') {
    return (
      <span className="cv-pill" data-ui data-testid="node-review" data-lost={pill.count} title={pill.tooltip} onPointerDown={stop} onDoubleClick={stop}>
        <span>{pill.label}</span>
        {before}
        <button type="button" data-testid="review-keep" onClick={() => actions.keep(id)}>
          {pill.keep}
        </button>
        <button type="button" data-testid="review-restore" onClick={() => actions.undo(id)}>
          Put mine back
        </button>
      </span>
    );
  }
  if (pill.kind === 'review') {
    return (
      <span className="cv-pill" data-ui data-testid="node-review" title={pill.tooltip} onPointerDown={stop} onDoubleClick={stop}>
        <span>{pill.label}</span>
        {before}
        <button type="button" data-testid="review-undo" onClick={() => actions.undo(id)}>
          Undo
        </button>
        <button type="button" data-testid="review-keep" onClick={() => actions.keep(id)}>
          Keep
        </button>
      </span>
    );
  }
  return (
    <span className="cv-pill" data-ui data-testid="node-unfinished" title={pill.tooltip} onPointerDown={stop} onDoubleClick={stop}>
      <span>{pill.label}</span>
      <button type="button" data-testid="unfinished-clear" onClick={() => actions.clear(id)}>
        Clear
      </button>
      <button type="button" data-testid="unfinished-resume" onClick={() => actions.resume(id)}>
        Pick up
      </button>
    </span>
  );
}
