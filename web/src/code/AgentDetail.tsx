import { useState } from 'react';
import { duration, explainReason, modelLabel, money, roleLabel, stateClass, stateLabel, type AgentView, type ThreadDoc } from './threads';

export interface AgentActions {
  command(cmd: Record<string, unknown>): void;
  rewrite(text: string): string;
  nodeName(id: string): string;
  onNode(id: string): void;
  copy(text: string): Promise<void>;
}

const NUDGE = 'You have been quiet for a while. Say where you are, or report what you have.';

function since(a: string | null, b: string | null, now: number): number | null {
  const start = a ? Date.parse(a) : NaN;
  if (!Number.isFinite(start)) return null;
  const end = b ? Date.parse(b) : now;
  return ((Number.isFinite(end) ? end : now) - start) / 1000;
}

/** One agent: what it waits for, where it works, what it did and what can be done with it. */
export function AgentDetail({ agent: a, doc, now, act }: { agent: AgentView; doc: ThreadDoc; now: number; act: AgentActions }) {
  const [copied, setCopied] = useState(false);
  const reason = explainReason(a.reason, a.state);
  const question = a.questions[0];
  const live = doc.live[a.id];
  const ran = since(a.startedAt, a.endedAt, now);
  const send = (kind: string, more: Record<string, unknown> = {}) => act.command({ kind, agent: a.id, ...more });
  const waits = question ? act.rewrite(question.text) : a.permission ? `Wants to run ${act.rewrite(a.permission.detail)}. Only you can approve it.` : reason ? act.rewrite(reason.text) : null;
  const resolvers = doc.agents.filter((x) => x.resolves === a.id);
  const active = resolvers.find((x) => x.state !== 'failed' && x.state !== 'stopped');
  const open = a.edits.filter((e) => e.outcome === undefined);
  const working = stateClass(a.state) === 'working';

  return (
    <section className="cd-agent" data-testid="agent-detail" data-agent={a.id} data-state={a.state}>
      <header className="cd-agent-head">
        <h2 className="cd-agent-title">{a.title}</h2>
        <div className="cd-meta">
          <span className="cd-state" data-class={stateClass(a.state)}>
            {stateLabel(a.state)}
          </span>
          <span>
            {roleLabel(a.role)}, {modelLabel(a.model)} at {a.effort}
          </span>
          {ran !== null ? <span>{duration(ran)}</span> : null}
          {a.usd > 0 ? <span>est. {money(a.usd)}</span> : null}
        </div>
      </header>

      {waits ? (
        <div className="cd-waits" data-testid="agent-waits">
          <p>{waits}</p>
          <div className="cd-row">
            {question
              ? question.options.map((o) => (
                  <button key={o} type="button" className="cd-btn" onClick={() => send('answer', { answers: { [question.id]: [o] } })}>
                    {o}
                  </button>
                ))
              : null}
            {!question && a.permission ? (
              <>
                <button type="button" className="cd-btn cd-btn-main" onClick={() => act.command({ kind: 'approve', requestId: a.permission!.requestId, allow: true })}>
                  Allow once
                </button>
                <button type="button" className="cd-btn" onClick={() => act.command({ kind: 'approve', requestId: a.permission!.requestId, allow: false })}>
                  Deny
                </button>
              </>
            ) : null}
            {a.state === 'failed' || a.state === 'interrupted' ? (
              <button type="button" className="cd-btn" onClick={() => send('retry')}>
                Retry
              </button>
            ) : null}
            {a.state === 'stalled' ? (
              <button type="button" className="cd-btn" onClick={() => send('send', { text: NUDGE, mode: 'auto' })}>
                Nudge it
              </button>
            ) : null}
            {!question && !a.permission && reason?.raw ? (
              <button
                type="button"
                className="cd-btn"
                onClick={() =>
                  void act.copy(reason.raw!).then(() => {
                    setCopied(true);
                    setTimeout(() => setCopied(false), 1600);
                  })
                }
              >
                {copied ? 'Copied' : 'Copy details'}
              </button>
            ) : null}
          </div>
          {a.state === 'conflict' ? (
            active ? (
              <p className="cd-muted">{active.state === 'reported' ? 'Its resolver has finished; merge it to finish this one.' : 'A resolver is sorting it out.'}</p>
            ) : (
              <div className="cd-row">
                {resolvers.length ? <p className="cd-muted">Its resolver stopped.</p> : null}
                <button type="button" className="cd-btn" onClick={() => send('merge')}>
                  Send a resolver
                </button>
              </div>
            )
          ) : null}
        </div>
      ) : null}

      {open.length ? (
        <div className="cd-block">
          <h3>Its changes</h3>
          <p>
            {open.length === 1
              ? 'It changed one node. Keep the change, or undo it to put the page back as it was.'
              : `It changed ${open.length} nodes. Keep them, or undo to put each page back as it was.`}
          </p>
          {open.map((e) => (
            <div key={e.node} className="cd-row">
              <span>
                {e.created ? 'Made ' : 'Changed '}
                <button type="button" className="cd-link" onClick={() => act.onNode(e.node)}>
                  {act.nodeName(e.node)}
                </button>
              </span>
              <button type="button" className="cd-btn" onClick={() => send('review', { outcome: 'keep', node: e.node })}>
                Keep
              </button>
              <button type="button" className="cd-btn" onClick={() => send('review', { outcome: 'undo', node: e.node })}>
                Undo
              </button>
            </div>
          ))}
        </div>
      ) : null}

      <div className="cd-block">
        <h3>Where it works</h3>
        <p>
          {a.workspace === 'canvas' ? (
            a.node ? (
              <>
                On the canvas, in{' '}
                <button type="button" className="cd-link" onClick={() => act.onNode(a.node!)}>
                  {act.nodeName(a.node)}
                </button>
                .
              </>
            ) : (
              'On the canvas.'
            )
          ) : (
            "On its own branch, started from the thread's."
          )}
        </p>
      </div>

      <div className="cd-block">
        <h3>Activity</h3>
        <ol className="cd-steps">
          <li>Read its brief</li>
          <li>{a.workspace === 'canvas' ? (a.node ? `Took ${act.nodeName(a.node)} on the canvas` : 'Worked on the canvas') : "Started its own branch from the thread's"}</li>
          {live ? <li data-live={working ? '' : undefined}>{act.rewrite(live)}</li> : null}
          {a.summary ? <li>{act.rewrite(a.summary)}</li> : null}
        </ol>
      </div>

      {a.summary ? (
        <div className="cd-block">
          <h3>Report</h3>
          <p>
            {act.rewrite(a.summary)}
            {a.commits ? ` ${a.commits} ${a.commits === 1 ? 'commit' : 'commits'}.` : ''}
          </p>
        </div>
      ) : null}

      <div className="cd-row">
        {a.state === 'reported' && a.workspace === 'worktree' ? (
          a.commits > 0 ? (
            <button type="button" className="cd-btn cd-btn-main" onClick={() => send('merge')}>
              Merge
            </button>
          ) : (
            <p className="cd-muted">It made no commits, so there is nothing to merge.</p>
          )
        ) : null}
        {a.merged && a.workspace === 'worktree' ? (
          <p className="cd-muted">
            {a.merged.into === doc.thread.integrationBranch || !a.merged.into ? 'Merged into the thread branch' : `Merged into ${act.rewrite(a.merged.into)}`} ({a.merged.sha.slice(0, 7)})
          </p>
        ) : null}
        {working || a.state === 'stalled' ? (
          <button type="button" className="cd-btn" onClick={() => send('stop')}>
            Stop
          </button>
        ) : null}
        {a.state === 'interrupted' && !waits ? (
          <button type="button" className="cd-btn" onClick={() => send('retry')}>
            Retry
          </button>
        ) : null}
      </div>
    </section>
  );
}
