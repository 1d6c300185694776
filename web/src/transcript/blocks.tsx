// One view per block kind of a transcript.

import { memo, useMemo, useState, type ReactNode } from 'react';
import type { Question } from '../streams/events';
import { useTranscript, type TranscriptShared } from './context';
import { Markdown, NodeChip, useReveal } from './Markdown';
import { PictureViewer, type Picture } from './PictureViewer';
import {
  stateOf,
  TONE_ORDER,
  type ActivityBlock,
  type AgentRecord,
  type AgentsBlock,
  type Block,
  type BlockKind,
  type DataBlock,
  type EndBlock,
  type NoticeBlock,
  type PersonBlock,
  type ProseBlock,
  type QuestionsBlock,
} from './store';
import {
  cost,
  duration,
  groupPhrases,
  liveClock,
  modelName,
  roleName,
  testCounts,
  toolKind,
  toolTarget,
  toolTime,
  toolVerb,
  type ToolKind,
  type ToolRow,
} from './words';

const ANSI = /\u001b\[[0-9;?]*[ -/]*[@-~]|\u001b\][^\u0007]*(?:\u0007|\u001b\\)/g;
export const stripAnsi = (s: string) => s.replace(ANSI, '');

const KIND_ICONS: Record<ToolKind, string> = {
  check: '✓',
  node: '▣',
  element: '◧',
  shot: '◉',
  read: '≡',
  edit: '✎',
  tells: '⚑',
  library: '❖',
  test: '⚗',
  run: '›_',
  search: '⌕',
  web: '◍',
  plan: '☰',
  other: '•',
};

function KindIcon({ kind }: { kind: ToolKind }) {
  return (
    <span className="tx-kind-icon" data-kind={kind} aria-hidden="true">
      {KIND_ICONS[kind]}
    </span>
  );
}

// ---- person and prose ----

const PersonView = memo(function PersonView({ block }: { block: PersonBlock }) {
  useTranscript();
  const [open, setOpen] = useState<Picture | null>(null);
  return (
    <div className="tx-person" data-testid="chat-message" data-role="user">
      {block.images.length > 0 ? (
        <div className="tx-person-pictures">
          {block.images.map((src) => (
            <button key={src} type="button" className="tx-person-picture" onClick={() => setOpen({ src })}>
              <img src={src} alt="" />
            </button>
          ))}
        </div>
      ) : null}
      <div className="tx-bubble">{block.text}</div>
      {block.branch || block.queued || block.unsent ? (
        <div className="tx-person-meta" {...(block.unsent ? { 'data-unsent': '' } : {})}>
          {[block.branch, block.queued ? 'queued for the next turn' : null, block.unsent ? 'not sent, back in the field' : null]
            .filter(Boolean)
            .join(' · ')}
        </div>
      ) : null}
      {open ? <PictureViewer picture={open} onClose={() => setOpen(null)} /> : null}
    </div>
  );
});

const ProseView = memo(function ProseView({ block }: { block: ProseBlock }) {
  useTranscript();
  const shown = useReveal(block.text, block.streaming);
  return (
    <div className="tx-prose" data-testid="chat-message" data-role="assistant" {...(block.streaming ? { 'data-streaming': '' } : {})}>
      <Markdown text={shown} />
    </div>
  );
});

// ---- activity ----

function rowStatus(row: ToolRow, kind: ToolKind, now: number): { text: string; bad?: boolean } | null {
  if (row.state === 'running') return { text: toolTime(Math.max(0, now - row.at)) };
  if (kind === 'check') return row.summary ? { text: row.summary } : null;
  if (row.state === 'error') {
    if (kind === 'tells') return { text: 'tells found', bad: true };
    if (row.exit !== undefined && row.exit !== 0) return { text: `exit ${row.exit}`, bad: true };
  }
  const counts = kind === 'test' ? testCounts(row.output) : null;
  if (counts) {
    const parts = [counts.passed !== undefined ? `${counts.passed} passed` : null, counts.failed ? `${counts.failed} failed` : null].filter(Boolean);
    return { text: parts.join(', '), bad: Boolean(counts.failed) };
  }
  if (row.state === 'error') return { text: 'failed', bad: true };
  return row.endAt !== undefined ? { text: toolTime(row.endAt - row.at) } : null;
}

function ToolRowView({ row, now }: { row: ToolRow; now: number }) {
  const [open, setOpen] = useState(false);
  const kind = toolKind(row);
  const target = toolTarget(row, kind);
  const status = rowStatus(row, kind, now);
  const output = row.output && kind !== 'check' ? stripAnsi(row.output) : null;
  return (
    <li className="tx-row" data-state={row.state} data-kind={kind}>
      <div className="tx-row-head">
        <KindIcon kind={kind} />
        <span className="tx-row-verb">{toolVerb(row, kind, target)}</span>
        {target ? (
          target.nodeId !== undefined ? (
            <NodeChip id={target.nodeId}>{target.label}</NodeChip>
          ) : target.code ? (
            <code className="tx-row-target">{target.label}</code>
          ) : (
            <span className="tx-row-target">{target.quoted ? `“${target.label}”` : target.label}</span>
          )
        ) : null}
        <span className="tx-row-status" {...(status?.bad ? { 'data-bad': '' } : {})}>
          {status?.text ?? ''}
        </span>
        {output ? (
          <button type="button" className="tx-row-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
            {open ? 'Hide output' : 'Output'}
          </button>
        ) : null}
      </div>
      {open && output ? <pre className="tx-row-output">{output.replace(/\s+$/, '')}</pre> : null}
    </li>
  );
}

const ActivityView = memo(function ActivityView({ block }: { block: ActivityBlock }) {
  const { now } = useTranscript();
  const [open, setOpen] = useState(false);
  const rows = block.tools;
  if (rows.length === 0) return null;
  const folded = rows.length > 4 ? rows.slice(0, rows.length - 3) : [];
  const shown = rows.length > 4 && !open ? rows.slice(-3) : rows;
  const last = rows[rows.length - 1]!;
  const running = rows.some((r) => r.state === 'running');
  return (
    <div className="tx-activity" {...(block.live ? { 'data-live': '' } : {})}>
      {folded.length > 0 ? (
        <button type="button" className="tx-fold" aria-expanded={open} onClick={() => setOpen(!open)}>
          <KindIcon kind={toolKind(folded[0]!)} />
          <span className="tx-fold-text">
            {open
              ? `${rows.length} steps`
              : groupPhrases(folded).map((p, i, all) => (
                  <span key={i}>
                    {p.text}
                    {p.bad ? (
                      <>
                        , <span className="tx-bad">{p.bad}</span>
                      </>
                    ) : null}
                    {i < all.length - 2 ? ', ' : i === all.length - 2 ? ' and ' : ''}
                  </span>
                ))}
          </span>
          {!running && last.endAt !== undefined ? <span className="tx-fold-time">{duration(last.endAt - rows[0]!.at)}</span> : null}
        </button>
      ) : null}
      <ul className="tx-rows">
        {shown.map((r) => (
          <ToolRowView key={r.id} row={r} now={now} />
        ))}
      </ul>
    </div>
  );
});

// ---- agents ----

function roleIcon(a: AgentRecord): string {
  const s = a.state;
  if (s === 'needs_you') return a.permission ? '🔒' : '?';
  if (s === 'failed') return '✕';
  if (s === 'merged' || s === 'conflict') return '⑂';
  if (s === 'reported') return '✓';
  if (s === 'stalled' || s === 'stopped' || s === 'interrupted') return '⏸';
  if (s === 'queued' || s === 'waiting') return '◷';
  const act = a.activity ?? '';
  if (/^(Writing|Editing)/.test(act)) return '✎';
  if (/^Reading/.test(act)) return /\.(com|dev|design|io|org)\b/.test(act) ? '◍' : '▤';
  if (/test/i.test(act)) return '⚗';
  if (/^Running/.test(act)) return '›';
  if (/^Search/.test(act)) return '⌕';
  if (/^Thinking/.test(act)) return '…';
  return '●';
}

function activityLine(a: AgentRecord): string {
  const { label } = stateOf(a.state);
  const unsettled = a.unsettled?.length ?? 0;
  if (unsettled > 0 && a.state !== 'failed' && a.state !== 'needs_you')
    return a.summary || `${unsettled} ${unsettled === 1 ? 'change' : 'changes'} to keep or undo`;
  if (a.state === 'failed') return a.reason || 'Failed';
  if (a.state === 'conflict') return a.reason || "Its branch clashes with the thread's";
  if (a.permission) return `Wants to run ${a.permission.tool}`;
  if (a.questions && a.questions.length > 0) return 'Waiting for your answer';
  if (a.state === 'stalled') return a.activity ? `Went quiet while ${a.activity.charAt(0).toLowerCase()}${a.activity.slice(1)}` : 'Went quiet';
  if (a.state === 'reported' || a.state === 'merged') return a.summary || label;
  if (a.activity) return a.activity;
  return a.state === 'queued' ? 'Waiting for a slot' : label;
}

const cmdId = (agent: string) => `ui-${agent}-${Date.now().toString(36)}`;

function AgentActions({ a, shared }: { a: AgentRecord; shared: TranscriptShared }) {
  const [done, setDone] = useState<string | null>(null);
  const send = shared.actions.command;
  const fire = (record: Record<string, unknown>, result: string) => {
    send?.({ cmdId: cmdId(a.id), by: 'person', ...record });
    setDone(result);
  };
  if (done) return <div className="tx-agent-done">{done}</div>;
  const buttons: ReactNode[] = [];
  if (a.state === 'conflict') buttons.push(<button key="m" disabled={!send} onClick={() => fire({ kind: 'merge', agent: a.id }, 'Sent')}>Send a resolver</button>);
  if (a.state === 'stalled')
    buttons.push(
      <button
        key="n"
        disabled={!send}
        onClick={() =>
          fire({ kind: 'send', agent: a.id, text: 'You have been quiet for a while. Say where you are, or report what you have.', mode: 'auto' }, 'Sent')
        }
      >
        Nudge it
      </button>,
    );
  if (a.state === 'failed') buttons.push(<button key="r" disabled={!send} onClick={() => fire({ kind: 'retry', agent: a.id }, 'Sent')}>Retry</button>);
  if (a.permission) {
    const p = a.permission;
    return (
      <div className="tx-agent-actions">
        <span className="tx-agent-permission">{`${p.tool}: ${p.detail}`}</span>
        <button disabled={!send} onClick={() => fire({ kind: 'approve', requestId: p.requestId, allow: true }, 'Allowed')}>Allow</button>
        <button disabled={!send} onClick={() => fire({ kind: 'approve', requestId: p.requestId, allow: false }, 'Denied')}>Deny</button>
      </div>
    );
  }
  const unsettled = a.state !== 'failed' && a.state !== 'needs_you' ? (a.unsettled ?? []) : [];
  if (unsettled.length > 0) {
    const name = (n: string) => {
      const s = n.replace(/^nodes\//, '').replace(/[-_]/g, ' ');
      return s.charAt(0).toUpperCase() + s.slice(1);
    };
    const keep = unsettled.length === 1 ? 'Keep the change' : unsettled.length === 2 ? 'Keep both changes' : `Keep all ${unsettled.length} changes`;
    return (
      <div className="tx-agent-actions">
        <ul className="tx-agent-edits">
          {unsettled.map((n) => (
            <li key={n}>
              <NodeChip id={n}>{name(n)}</NodeChip>
              <button disabled={!send} onClick={() => fire({ kind: 'review', agent: a.id, outcome: 'undo', node: n }, 'Undone')}>Undo</button>
            </li>
          ))}
        </ul>
        <button disabled={!send} onClick={() => fire({ kind: 'review', agent: a.id, outcome: 'keep' }, 'Kept')}>{keep}</button>
      </div>
    );
  }
  if (a.questions && a.questions.length > 0 && a.state === 'needs_you')
    return (
      <QuestionForm
        items={a.questions}
        disabledReason={send ? null : 'Answers go through the orchestrator, and it is not running here.'}
        onAnswer={(answers) => {
          send?.({ cmdId: cmdId(a.id), by: 'person', kind: 'answer', agent: a.id, answers });
        }}
      />
    );
  return buttons.length > 0 ? <div className="tx-agent-actions">{buttons}</div> : null;
}

function AgentCard({ a, depth, shared }: { a: AgentRecord; depth: number; shared: TranscriptShared }) {
  const { label, tone } = stateOf(a.state);
  const open = shared.actions.openAgent;
  const word =
    tone === 'need' ? 'needs you' : a.state === 'conflict' ? 'blocked' : tone === 'stuck' || tone === 'fail' ? label.toLowerCase() : null;
  const time =
    a.state === 'queued'
      ? 'queued'
      : a.startedAt !== undefined
        ? a.endedAt !== undefined
          ? duration(a.endedAt - a.startedAt)
          : liveClock(shared.now - a.startedAt)
        : '';
  return (
    <li className="tx-agent" data-agent={a.id} data-tone={tone} data-state={a.state} style={{ marginInlineStart: `${Math.min(depth, 3) * 16}px` }}>
      <button type="button" className="tx-agent-main" disabled={!open} onClick={() => open?.(a.id)}>
        <span className="tx-agent-icon" aria-hidden="true">
          {roleIcon(a)}
        </span>
        <span className="tx-agent-title">{a.title}</span>
        {word ? <span className="tx-agent-word">{word}</span> : null}
        <span className="tx-agent-role">{[roleName(a.role), a.model ? modelName(a.model) : ''].filter(Boolean).join(' · ')}</span>
        <span className="tx-agent-activity">{activityLine(a)}</span>
        <span className="tx-agent-time">{time}</span>
        {a.usd > 0 ? <span className="tx-agent-cost">{cost(a.usd)}</span> : null}
      </button>
      <AgentActions a={a} shared={shared} />
    </li>
  );
}

function tally(list: AgentRecord[]): string {
  const words: Record<string, string> = { need: 'need you', stuck: 'stuck', fail: 'failed', work: 'working', idle: 'waiting', done: 'done' };
  return TONE_ORDER.map((t) => {
    const n = list.filter((a) => stateOf(a.state).tone === t).length;
    if (n === 0) return null;
    return `${n} ${t === 'need' && n === 1 ? 'needs you' : words[t]}`;
  })
    .filter(Boolean)
    .join(' · ');
}

const AgentsView = memo(function AgentsView({ block }: { block: AgentsBlock; rev: number }) {
  const shared = useTranscript();
  const [listAll, setListAll] = useState(false);
  const list = block.agents.map((id) => shared.agents.get(id)).filter((a): a is AgentRecord => a !== undefined);
  const depthOf = (a: AgentRecord) => {
    let d = 0;
    let p = a.parent;
    while (p && p !== 'main' && d < 3) {
      d++;
      p = shared.agents.get(p)?.parent;
    }
    return d;
  };
  const scale = list.length <= 7 ? 'cards' : shared.scale;
  if (scale === 'cards' || listAll)
    return (
      <div className="tx-agents" data-scale="cards">
        {listAll ? (
          <button type="button" className="tx-agents-toggle" onClick={() => setListAll(false)}>
            Hide the list
          </button>
        ) : null}
        <ul>
          {list.map((a) => (
            <AgentCard key={a.id} a={a} depth={depthOf(a)} shared={shared} />
          ))}
        </ul>
      </div>
    );
  const urgent = list.filter((a) => ['need', 'stuck'].includes(stateOf(a.state).tone));
  const steps = new Map<string, AgentRecord[]>();
  for (const a of list) {
    const k = a.step ?? 'Other';
    steps.set(k, [...(steps.get(k) ?? []), a]);
  }
  const dots = (as: AgentRecord[]) =>
    [...as]
      .sort((x, y) => TONE_ORDER.indexOf(stateOf(x.state).tone) - TONE_ORDER.indexOf(stateOf(y.state).tone))
      .map((a) => (
        <button
          key={a.id}
          type="button"
          className="tx-dot"
          data-tone={stateOf(a.state).tone}
          title={a.title}
          aria-label={a.title}
          disabled={!shared.actions.openAgent}
          onClick={() => shared.actions.openAgent?.(a.id)}
        />
      ));
  const spent = list.reduce((s, a) => s + a.usd, 0);
  return (
    <div className="tx-agents" data-scale={scale}>
      {scale === 'strip' ? (
        <div className="tx-strip-head">
          <span>{`${list.length} agents`}</span>
          <span>{tally(list)}</span>
          {shared.budget ? (
            <span className="tx-budget" title={`Hard cap ${cost(shared.budget.hardUsd)}`} {...(spent > shared.budget.softUsd ? { 'data-over': '' } : {})}>
              {`Est. ${cost(spent)} of ${cost(shared.budget.softUsd)}`}
              <meter min={0} max={shared.budget.hardUsd || 1} value={spent} />
            </span>
          ) : null}
        </div>
      ) : null}
      <ul className="tx-steps">
        {[...steps].map(([step, as]) => {
          const roles = new Set(as.map((a) => `${roleName(a.role)}${a.model ? ` · ${modelName(a.model)}` : ''}`));
          return (
            <li key={step} className="tx-step-row">
              <span className="tx-step-name">{step}</span>
              <span className="tx-step-count">{as.length}</span>
              {roles.size === 1 ? <span className="tx-step-role">{[...roles][0]}</span> : null}
              <span className="tx-dots">{dots(as)}</span>
              <span className="tx-step-tally">{tally(as)}</span>
            </li>
          );
        })}
      </ul>
      {urgent.length > 0 ? (
        <ul>
          {urgent.map((a) => (
            <AgentCard key={a.id} a={a} depth={0} shared={shared} />
          ))}
        </ul>
      ) : null}
      <button type="button" className="tx-agents-toggle" onClick={() => setListAll(true)}>{`List all ${list.length}`}</button>
    </div>
  );
});

// ---- questions ----

function QuestionForm({
  items,
  disabledReason,
  onAnswer,
}: {
  items: Question[];
  disabledReason: string | null;
  onAnswer: ((answers: Record<string, string[]>) => void) | null;
}) {
  const [chosen, setChosen] = useState<Record<string, string[]>>({});
  const [sent, setSent] = useState<string | null>(null);
  if (sent !== null) return <div className="tx-answered">{sent}</div>;
  const single = items.length === 1 && !items[0]!.multi;
  const open = items.find((q) => (chosen[q.id] ?? []).length === 0);
  const reason = disabledReason ?? (open ? `Still open: ${open.text}` : null);
  return (
    <div className="tx-questions-form">
      {items.map((q) => (
        <fieldset key={q.id} className="tx-question">
          <legend>{q.text}</legend>
          {q.options.map((o) => {
            const picked = (chosen[q.id] ?? []).includes(o);
            return (
              <label key={o} className="tx-option">
                <input
                  type={q.multi ? 'checkbox' : 'radio'}
                  name={q.id}
                  checked={picked}
                  disabled={!onAnswer || disabledReason !== null}
                  onChange={() => {
                    const next = q.multi ? (picked ? (chosen[q.id] ?? []).filter((x) => x !== o) : [...(chosen[q.id] ?? []), o]) : [o];
                    setChosen({ ...chosen, [q.id]: next });
                    if (single && onAnswer) {
                      onAnswer({ [q.id]: next });
                      setSent(o);
                    }
                  }}
                />
                {o}
              </label>
            );
          })}
        </fieldset>
      ))}
      {!single ? (
        <button
          type="button"
          className="tx-send-answers"
          disabled={!onAnswer || reason !== null}
          title={reason ?? undefined}
          onClick={() => {
            onAnswer?.(chosen);
            setSent('Sent');
          }}
        >
          Send answers
        </button>
      ) : null}
      {reason && !single ? <div className="tx-still-open">{reason}</div> : null}
    </div>
  );
}

const QuestionsView = memo(function QuestionsView({ block }: { block: QuestionsBlock }) {
  const { actions } = useTranscript();
  return (
    <div className="tx-questions" {...(block.passed ? { 'data-passed': '' } : {})}>
      <QuestionForm
        items={block.items}
        disabledReason={block.passed ? 'Passed over' : null}
        onAnswer={actions.answer ? (answers) => actions.answer?.(block.id, answers) : null}
      />
    </div>
  );
});

// ---- notices and ends ----

const NoticeView = memo(function NoticeView({ block }: { block: NoticeBlock }) {
  const shared = useTranscript();
  const names = block.agents.map((id) => shared.agents.get(id)?.title ?? id);
  return (
    <div className="tx-notice">
      {block.text ? <span>{block.text.replace(/^\[tovrin[^\]]*\]\s*/i, '')}</span> : null}
      {names.length > 0 ? <span className="tx-notice-agents">{names.join(', ')}</span> : null}
    </div>
  );
});

const EndView = memo(function EndView({ block }: { block: EndBlock }) {
  useTranscript();
  if (!block.ok && block.reason === 'stopped')
    return <div className="tx-end" data-testid="run-end" data-reason="stopped">{`Stopped after ${duration(block.ms)}`}</div>;
  if (!block.ok && block.reason)
    return (
      <div className="tx-end tx-error" data-testid="error-card" role="alert">
        <span>{`Failed after ${duration(block.ms)}`}</span>
        {block.message ? <span className="tx-error-message">{block.message}</span> : null}
      </div>
    );
  const parts: ReactNode[] = [`Worked for ${duration(block.ms)}`];
  if (block.steps > 1) parts.push(`${block.steps} steps`);
  if ((block.costUsd ?? 0) > 0) parts.push(`est. ${cost(block.costUsd!)}`);
  return (
    <div className="tx-end" data-testid="run-end" {...(block.ok ? {} : { 'data-failed': '' })}>
      {parts.join(' · ')}
      {block.nodes && block.nodes.length > 0 ? (
        <span className="tx-end-nodes">
          {' · edited '}
          {block.nodes.map((n) => (
            <NodeChip key={n} id={n}>
              {n}
            </NodeChip>
          ))}
        </span>
      ) : null}
    </div>
  );
});

// ---- diff, terminal, image ----

interface DiffLine {
  t: ' ' | '+' | '-';
  s: string;
  a?: number;
  b?: number;
}
interface DiffFile {
  path: string;
  lines: DiffLine[];
  added: number;
  removed: number;
  created: boolean;
}

function readDiff(data: unknown): DiffFile[] {
  const d = (data ?? {}) as Record<string, unknown>;
  const files = Array.isArray(d.files) ? d.files : [d];
  return files.flatMap((f) => {
    const o = (f ?? {}) as Record<string, unknown>;
    if (typeof o.path !== 'string' || !Array.isArray(o.lines)) return [];
    const lines = o.lines.filter((l): l is DiffLine => typeof l === 'object' && l !== null && typeof (l as DiffLine).s === 'string');
    return [
      {
        path: o.path,
        lines,
        added: typeof o.added === 'number' ? o.added : lines.filter((l) => l.t === '+').length,
        removed: typeof o.removed === 'number' ? o.removed : lines.filter((l) => l.t === '-').length,
        created: o.created === true,
      },
    ];
  });
}

const DiffView = memo(function DiffView({ block }: { block: DataBlock }) {
  useTranscript();
  const files = useMemo(() => readDiff(block.data), [block.data]);
  const [tab, setTab] = useState(0);
  const [all, setAll] = useState(false);
  const file = files[Math.min(tab, files.length - 1)];
  if (!file) return null;
  const numbered = file.lines.some((l) => l.a !== undefined || l.b !== undefined);
  const lines = file.lines.length > 15 && !all ? file.lines.slice(0, 12) : file.lines;
  return (
    <div className="tx-diff">
      <div className="tx-diff-tabs" role="tablist">
        {files.map((f, i) => (
          <button key={f.path} role="tab" aria-selected={i === tab} onClick={() => setTab(i)}>
            <span>{f.path.split('/').pop()}</span>
            {f.created ? <span className="tx-diff-new">New</span> : null}
            <span className="tx-diff-add">{`+${f.added}`}</span>
            <span className="tx-diff-del">{`−${f.removed}`}</span>
          </button>
        ))}
      </div>
      <div className="tx-diff-lines">
        {lines.map((l, i) =>
          l.t === ' ' && l.s === '…' && l.a === undefined && l.b === undefined ? (
            <div key={i} className="tx-diff-gap" title="Unchanged lines">
              ⋯
            </div>
          ) : (
            <div key={i} className="tx-diff-line" data-t={l.t}>
              {numbered ? <span className="tx-diff-num">{(l.t === '-' ? l.a : l.b) ?? ''}</span> : null}
              <span className="tx-diff-sign">{l.t}</span>
              <span className="tx-diff-text" style={{ paddingInlineStart: `${(/^ */.exec(l.s)?.[0].length ?? 0) * 0.6}em`, textIndent: 0 }}>
                {l.s.trimStart()}
              </span>
            </div>
          ),
        )}
      </div>
      {file.lines.length > 15 ? (
        <button type="button" className="tx-more" onClick={() => setAll(!all)}>
          {all ? 'Show less' : `Show ${file.lines.length - 12} more lines`}
        </button>
      ) : null}
    </div>
  );
});

const TerminalView = memo(function TerminalView({ block }: { block: DataBlock }) {
  const { actions } = useTranscript();
  const [all, setAll] = useState(false);
  const d = (block.data ?? {}) as Record<string, unknown>;
  if (typeof d.command !== 'string') return null;
  const output = stripAnsi(typeof d.output === 'string' ? d.output : '').replace(/\s+$/, '');
  const lines = output === '' ? [] : output.split('\n');
  const exit = typeof d.exit === 'number' ? d.exit : undefined;
  const counts = testCounts(output);
  const status =
    d.running === true
      ? 'Running'
      : counts
        ? [counts.passed !== undefined ? `${counts.passed} passed` : '', counts.failed ? `${counts.failed} failed` : ''].filter(Boolean).join(', ')
        : exit !== undefined
          ? exit === 0
            ? 'Done'
            : `Exit ${exit}`
          : '';
  const terminal = typeof d.terminal === 'string' ? d.terminal : undefined;
  return (
    <div className="tx-terminal">
      <div className="tx-terminal-head">
        <code>{d.command}</code>
        <span className="tx-terminal-status" {...(exit ? { 'data-bad': '' } : {})}>
          {status}
        </span>
        {typeof d.ms === 'number' ? <span>{toolTime(d.ms)}</span> : null}
        {terminal && actions.openTerminal ? (
          <button type="button" onClick={() => actions.openTerminal?.(terminal)}>
            Open terminal
          </button>
        ) : null}
      </div>
      {lines.length > 0 ? <pre className="tx-terminal-output">{(all ? lines : lines.slice(-6)).join('\n')}</pre> : null}
      {lines.length > 6 ? (
        <button type="button" className="tx-more" onClick={() => setAll(!all)}>
          {all ? 'Show the last lines' : `Show all ${lines.length} lines`}
        </button>
      ) : null}
    </div>
  );
});

interface ImageItem extends Picture {
  live?: string;
  w?: number;
  h?: number;
}

function ImageCell({ img, single }: { img: ImageItem; single: boolean }) {
  const { actions } = useTranscript();
  const [failed, setFailed] = useState(false);
  const [open, setOpen] = useState(false);
  if (failed) {
    if (!img.live || !img.w || !img.h) return null;
    const ratio = Math.min(img.h / img.w, 0.625);
    return (
      <button type="button" className="tx-live" style={{ aspectRatio: `${1 / ratio}` }} onClick={() => img.node && actions.selectNode?.(img.node)}>
        {/* Node pages are written by agents: scripts run, but never with the interface's origin. */}
        <iframe src={img.live} sandbox="allow-scripts" loading="lazy" tabIndex={-1} title={img.caption ?? img.alt ?? 'Live page'} style={{ width: img.w, height: img.h }} />
      </button>
    );
  }
  return (
    <figure className="tx-image" {...(single ? { 'data-single': '' } : {})}>
      <button type="button" onClick={() => setOpen(true)}>
        <img src={img.src} alt={img.alt ?? ''} onError={() => setFailed(true)} />
      </button>
      {img.caption ? (
        <figcaption>{img.node ? <NodeChip id={img.node}>{img.caption}</NodeChip> : img.caption}</figcaption>
      ) : null}
      {open ? <PictureViewer picture={img} onClose={() => setOpen(false)} /> : null}
    </figure>
  );
}

const ImageView = memo(function ImageView({ block }: { block: DataBlock }) {
  useTranscript();
  const d = (block.data ?? {}) as Record<string, unknown>;
  const list = (Array.isArray(d.images) ? d.images : [d]).filter(
    (x): x is ImageItem => typeof x === 'object' && x !== null && typeof (x as ImageItem).src === 'string',
  );
  if (list.length === 0) return null;
  return (
    <div className="tx-images" style={{ gridTemplateColumns: `repeat(${Math.min(3, list.length)}, 1fr)` }}>
      {list.map((img, i) => (
        <ImageCell key={`${img.src}-${i}`} img={img} single={list.length === 1} />
      ))}
    </div>
  );
});

// ---- registry ----

export const BLOCK_VIEWS: Partial<Record<BlockKind, (props: { block: Block }) => ReactNode>> = {
  person: ({ block }) => <PersonView block={block as PersonBlock} />,
  prose: ({ block }) => <ProseView block={block as ProseBlock} />,
  activity: ({ block }) => <ActivityView block={block as ActivityBlock} />,
  agents: ({ block }) => <AgentsView block={block as AgentsBlock} rev={(block as AgentsBlock).rev} />,
  questions: ({ block }) => <QuestionsView block={block as QuestionsBlock} />,
  notice: ({ block }) => <NoticeView block={block as NoticeBlock} />,
  end: ({ block }) => <EndView block={block as EndBlock} />,
  diff: ({ block }) => <DiffView block={block as DataBlock} />,
  terminal: ({ block }) => <TerminalView block={block as DataBlock} />,
  image: ({ block }) => <ImageView block={block as DataBlock} />,
};
