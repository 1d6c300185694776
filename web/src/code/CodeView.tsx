import './CodeView.css';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Host } from '../host/types';
import { failureText } from '../host/types';
import type { Checkpoint } from '../model';
import { readKey, writeKey } from '../lib/storage';
import { Palette } from '../shell/Palette';
import type { PaletteItem } from '../shell/palette';
import { commandFor, commandLabel, isApplePlatform } from '../shell/keybindings';
import { TerminalDrawer } from '../terminal/TerminalDrawer';
import { Transcript } from '../transcript/Transcript';
import { ComposerCard } from '../composer/ComposerCard';
import { EFFORTS, type Effort } from '../composer/settings';
import { commandOf, conversationEvents } from './conversation';
import { AgentDetail } from './AgentDetail';
import { ChangesPanel, type DiffScope, type PanelTab } from './ChangesPanel';
import { beforeMessage, paletteCheckpoints, quotedLabel, restore, type CheckpointConfirm, type CheckpointNote } from './checkpoints';
import { EDITORS, editorUrl, readEditor, writeEditor, type EditorId } from './editors';
import { PrCard } from './PrCard';
import { RunsGrid } from './RunsGrid';
import { listThreads, say, sendCommand, watchThreads } from './source';
import {
  counts,
  modelLabel,
  money,
  rewriteBranches,
  threadPr,
  type AgentView,
  type ThreadDoc,
} from './threads';

export interface CodeViewProps {
  host: Host;
  root: string;
  name: string;
  /** The tab's thread. */
  thread?: string | undefined;
  /** Records another thread in the tab. */
  onThread?(thread: string): void;
  /** Switches the tab to design. */
  onDesign?(): void;
}

const DIFF_KEY = 'tovrin.code.diff';
const COMPOSER_MODEL = 'Opus 5.5';
const ORCHESTRATOR_SETS = 'The orchestrator sets the model, effort and permission for each agent it runs';

const asEffort = (v: string | null | undefined): Effort | null => (v && (EFFORTS as readonly string[]).includes(v) ? (v as Effort) : null);
const pageTheme = (): 'dark' | 'light' => (document.documentElement.getAttribute('data-theme') === 'light' ? 'light' : 'dark');
const DEMO = 'This is the demo project, so nothing was sent. Open one of your own projects to run agents.';
const apple = () => isApplePlatform(navigator.platform);

function ageOf(at: string, now: number): string {
  const s = Math.max(0, (now - Date.parse(at)) / 1000);
  if (!Number.isFinite(s)) return '';
  if (s < 60) return 'just now';
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86400) return `${Math.floor(s / 3600)} h ago`;
  return `${Math.floor(s / 86400)} d ago`;
}

/** The code view: the project's threads, with the workbench around them. */
export function CodeView(p: CodeViewProps) {
  const { host, root } = p;
  const [threads, setThreads] = useState<ThreadDoc[] | null>(null);
  const [shownId, setShownId] = useState<string | null>(p.thread ?? null);
  const [agentId, setAgentId] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [text, setText] = useState('');
  const [effortChoice, setEffortChoice] = useState<Effort | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [titles, setTitles] = useState<Record<string, string> | null>(null);

  // The workbench.
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [drawerFocused, setDrawerFocused] = useState(false);
  const [focusKey, setFocusKey] = useState(0);
  const [panelOpen, setPanelOpen] = useState(() => readKey(DIFF_KEY) === 'on');
  const [panelTab, setPanelTab] = useState<PanelTab>('changes');
  const [scopeId, setScopeId] = useState('project');
  const [palette, setPalette] = useState(false);
  const [editor, setEditor] = useState<EditorId>(readEditor);
  const [checkpoints, setCheckpoints] = useState<Checkpoint[]>([]);
  const [cpNote, setCpNote] = useState<CheckpointNote | null>(null);
  const [confirm, setConfirm] = useState<CheckpointConfirm | null>(null);

  useEffect(() => setShownId(p.thread ?? null), [p.thread]);

  const thread = useMemo(() => {
    if (!threads) return null;
    if (shownId) return threads.find((t) => t.thread.id === shownId) ?? null;
    return threads[0] ?? null;
  }, [threads, shownId]);
  const gone = !!threads && !!shownId && !thread;
  const threadId = thread?.thread.id ?? null;
  const agent = thread && agentId ? (thread.agents.find((a) => a.id === agentId) ?? null) : null;

  // Threads, and the shown one's events.
  useEffect(() => watchThreads(host, root, setThreads, threadId), [host, root, threadId]);
  const relist = useCallback(() => {
    void listThreads(host, root).then(setThreads);
  }, [host, root]);

  useEffect(() => {
    setAgentId(null);
    setNote(null);
    setEffortChoice(null);
  }, [threadId]);

  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, []);

  // Node titles while an agent is open.
  useEffect(() => {
    if (!agentId) return;
    let live = true;
    host.canvas.read(root).then(
      (d) => {
        if (!live) return;
        const m: Record<string, string> = {};
        for (const n of d.nodes) m[n.meta.id] = String(n.meta.title ?? n.meta.id);
        setTitles(m);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [host, root, agentId]);

  // Checkpoints.
  const readCheckpoints = useCallback(() => {
    if (!host.vcs.checkpoints) return;
    host.vcs.checkpoints(root).then(
      (l) => setCheckpoints(Array.isArray(l) ? l : []),
      () => setCheckpoints([]),
    );
  }, [host, root]);
  useEffect(readCheckpoints, [readCheckpoints]);

  useEffect(() => {
    if (!cpNote) return;
    const t = setTimeout(() => setCpNote(null), cpNote.undo ? 9000 : 5000);
    return () => clearTimeout(t);
  }, [cpNote]);

  const restoreTo = useCallback(
    (c: Checkpoint) => {
      void restore(
        {
          vcs: host.vcs,
          root,
          list: () => checkpointsRef.current,
          reload: readCheckpoints,
          note: setCpNote,
          confirm: setConfirm,
        },
        c.ref,
        c.label,
      );
    },
    [host, root, readCheckpoints],
  );
  const checkpointsRef = useRef(checkpoints);
  checkpointsRef.current = checkpoints;

  // The changes panel opens on its Node tab when a design node is selected, or when there is no
  // thread but there are design nodes.
  const nodeChecked = useRef(false);
  useEffect(() => {
    if (nodeChecked.current || threads === null) return;
    nodeChecked.current = true;
    host.canvas.read(root).then(
      (d) => {
        const kinds = new Map(d.nodes.map((n) => [n.meta.id, n.meta.kind]));
        const sel = Array.isArray(d.session?.selection) ? (d.session!.selection as string[]) : [];
        const selected = sel.some((id) => kinds.has(id) && kinds.get(id) !== 'terminal');
        const designs = d.nodes.some((n) => n.meta.kind !== 'terminal');
        if (selected || (threads.length === 0 && designs)) {
          setPanelTab('node');
          setPanelOpen(true);
        }
      },
      () => {},
    );
  }, [host, root, threads]);

  const setPanel = useCallback((open: boolean) => {
    setPanelOpen(open);
    writeKey(DIFF_KEY, open ? 'on' : 'off');
  }, []);

  const scopes: DiffScope[] = useMemo(() => {
    const list: DiffScope[] = [{ id: 'project', label: 'Project' }];
    for (const a of thread?.agents ?? []) if (a.branch) list.push({ id: a.id, label: a.title, branch: a.branch });
    return list;
  }, [thread]);
  const scope = agent && scopes.some((s) => s.id === agent.id) ? agent.id : scopes.some((s) => s.id === scopeId) ? scopeId : 'project';
  const stamp = (thread?.agents ?? []).map((a) => `${a.id}:${a.state}:${a.commits}:${a.turns}`).join(',');

  const rewrite = useCallback((t: string) => (thread ? rewriteBranches(t, thread.thread, thread.agents) : t), [thread]);

  const openEditor = useCallback(
    (id: EditorId) => {
      host.shell.openUrl(editorUrl(id, root)).catch((e) => setNote(failureText(e)));
    },
    [host, root],
  );

  // Commands and messages.
  const command = useCallback(
    (cmd: Record<string, unknown>) => {
      if (!threadId) return;
      setNote(null);
      sendCommand(host, root, threadId, cmd).then(
        (r) => {
          if (host.kind === 'mock' && r == null) setNote(DEMO);
          else if (r && typeof r === 'object') {
            const o = r as { ok?: unknown; message?: unknown; note?: unknown };
            if (o.ok === false && typeof o.message === 'string') setNote(o.message);
            else if (typeof o.note === 'string') setNote(rewrite(o.note));
          }
          relist();
        },
        (e) => setNote(failureText(e)),
      );
    },
    [host, root, threadId, rewrite, relist],
  );

  const send = useCallback(async () => {
    const body = text.trim();
    if (!body || gone) return;
    setText('');
    setNote(null);
    if (host.vcs.checkpoint) {
      const c = beforeMessage(body, threadId, Date.now());
      await host.vcs.checkpoint(root, c).then(readCheckpoints, () => {});
    }
    try {
      if (agent && threadId) {
        const r = await sendCommand(host, root, threadId, { kind: 'send', agent: agent.id, text: body, mode: 'auto' });
        const o = r && typeof r === 'object' ? (r as { ok?: unknown; message?: unknown }) : null;
        if (o && o.ok === false && typeof o.message === 'string') setNote(o.message);
      } else {
        const threadEffort = asEffort(thread?.thread.effort) ?? 'high';
        const r = await say(host, root, body, threadId, effortChoice && effortChoice !== threadEffort ? effortChoice : null);
        const started = r && typeof r === 'object' ? (r as { thread?: unknown }).thread : null;
        if (!threadId && typeof started === 'string') p.onThread?.(started);
      }
      relist();
    } catch (e) {
      setNote(failureText(e));
    }
  }, [text, gone, host, root, threadId, thread, agent, effortChoice, readCheckpoints, relist, p]);

  // Keys: the workbench's table ahead of every other handler.
  const ctx = useRef({ drawerOpen, drawerFocused, panelOpen, palette, threads, threadId, agentId });
  ctx.current = { drawerOpen, drawerFocused, panelOpen, palette, threads, threadId, agentId };
  const runCommand = useRef<(cmd: string) => void>(() => {});
  runCommand.current = (cmd: string) => {
    const s = ctx.current;
    switch (cmd) {
      case 'palette.toggle':
        setPalette((v) => !v);
        break;
      case 'terminal.toggle':
        if (s.drawerOpen && s.drawerFocused) {
          setDrawerOpen(false);
          setDrawerFocused(false);
        } else {
          setDrawerOpen(true);
          setFocusKey((k) => k + 1);
        }
        break;
      case 'diff.toggle':
        setPanel(!s.panelOpen);
        break;
      case 'thread.next':
      case 'thread.previous': {
        const list = s.threads ?? [];
        if (!list.length) break;
        const at = list.findIndex((t) => t.thread.id === s.threadId);
        const step = cmd === 'thread.next' ? 1 : -1;
        const next = list[(at + step + list.length) % list.length]!;
        setShownId(next.thread.id);
        p.onThread?.(next.thread.id);
        break;
      }
      case 'editor.open':
        openEditor(editor);
        break;
    }
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const s = ctx.current;
      const cmd = commandFor(e, { terminalFocus: s.drawerFocused, terminalOpen: s.drawerOpen, diffOpen: s.panelOpen, paletteOpen: s.palette }, apple());
      // "terminal.new" is caught inside the drawer, which holds the focus it needs.
      if (!cmd || cmd === 'terminal.new') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      runCommand.current(cmd);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  // Escape leaves the open agent.
  useEffect(() => {
    if (!agentId) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented && !ctx.current.drawerFocused && !ctx.current.palette) setAgentId(null);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [agentId]);

  const paletteItems = (): PaletteItem[] => {
    const a = apple();
    const items: PaletteItem[] = [];
    const keys = (c: string) => commandLabel(c, a) ?? undefined;
    const withKeys = (item: Omit<PaletteItem, 'keys'>, k: string | undefined): PaletteItem => (k ? { ...item, keys: k } : item);
    items.push(withKeys({ id: 'terminal', group: 'Actions', title: drawerOpen ? 'Hide terminal' : 'Open terminal', run: () => runCommand.current('terminal.toggle') }, keys('terminal.toggle')));
    items.push(withKeys({ id: 'diff', group: 'Actions', title: panelOpen ? 'Hide changes' : 'Show changes', run: () => setPanel(!panelOpen) }, keys('diff.toggle')));
    items.push(withKeys({ id: 'editor', group: 'Actions', title: `Open in ${EDITORS[editor].name}`, run: () => openEditor(editor) }, keys('editor.open')));
    for (const id of Object.keys(EDITORS) as EditorId[]) {
      if (id === editor) continue;
      items.push({
        id: `editor:${id}`,
        group: 'Actions',
        title: `Open in ${EDITORS[id].name}`,
        run: () => {
          writeEditor(id);
          setEditor(id);
          openEditor(id);
        },
      });
    }
    items.push({ id: 'design', group: 'Views', title: 'Go to the design view', keys: a ? '⌘E' : 'Ctrl+E', run: () => p.onDesign?.() });
    items.push({
      id: 'node',
      group: 'Views',
      title: 'Show the design node beside the code',
      run: () => {
        setPanelTab('node');
        setPanel(true);
      },
    });
    for (const t of threads ?? []) {
      if (t.thread.id === threadId) continue;
      items.push({
        id: `thread:${t.thread.id}`,
        group: 'Threads',
        title: t.thread.title,
        hint: `${t.agents.length} ${t.agents.length === 1 ? 'agent' : 'agents'}`,
        run: () => {
          setShownId(t.thread.id);
          p.onThread?.(t.thread.id);
        },
      });
    }
    if (agentId) items.push({ id: 'agent:back', group: 'Agents', title: 'Back to the whole thread', run: () => setAgentId(null) });
    for (const ag of thread?.agents ?? []) {
      if (ag.id === agentId) continue;
      items.push({ id: `agent:${ag.id}`, group: 'Agents', title: ag.title, hint: `${ag.role} · ${ag.state.replace('_', ' ')}`, run: () => setAgentId(ag.id) });
    }
    for (const c of paletteCheckpoints(checkpoints)) {
      items.push({
        id: `checkpoint:${c.ref}`,
        group: 'Checkpoints',
        title: `Restore to before “${c.label.trim() ? quotedLabel(c.label) : c.turn}”`,
        hint: ageOf(c.at, Date.now()),
        run: () => restoreTo(c),
      });
    }
    return items;
  };

  const events = useMemo(() => (thread ? conversationEvents(thread, rewrite, Date.now()) : []), [thread, rewrite]);
  const working = (thread?.agents ?? []).some((a) => a.state === 'working' || a.state === 'starting');
  const effort = effortChoice ?? asEffort(thread?.thread.effort) ?? 'high';

  const nodeName = (id: string) => (titles ? (titles[id] ?? 'a deleted node') : 'a node');
  const placeholder = agent ? `Message ${agent.title}` : thread ? 'Ask or steer an agent by name' : `Write a brief for ${p.name}`;

  return (
    <div className="cd-view" data-testid="code-view" data-root={root}>
      <div className="cd-top">
        <div className="cd-main">
          {threads === null ? (
            <div className="cd-body" />
          ) : gone ? (
            <div className="cd-gone" data-testid="thread-gone">
              <h2>This thread is gone</h2>
              {threads[0] ? (
                <button type="button" className="cd-btn" onClick={() => (setShownId(threads[0]!.thread.id), p.onThread?.(threads[0]!.thread.id))}>
                  Open {threads[0].thread.title}
                </button>
              ) : (
                <button type="button" className="cd-btn" onClick={() => p.onDesign?.()}>
                  Back to the canvas
                </button>
              )}
            </div>
          ) : (
            <>
              {thread ? (
                <ThreadHeader
                  host={host}
                  root={root}
                  doc={thread}
                  agent={agent}
                  onBack={() => setAgentId(null)}
                  onPr={(pr) => command({ kind: 'pr', number: pr.number, url: pr.url })}
                />
              ) : null}
              <div className={thread && !agent ? 'cd-body cd-body-tx' : 'cd-body'} data-testid="code-body">
                {!thread ? (
                  <div className="cd-empty-view">
                    <RunsGrid host={host} root={root} />
                    <h1>What do you want to ship?</h1>
                  </div>
                ) : agent ? (
                  <AgentDetail
                    agent={agent}
                    doc={thread}
                    now={now}
                    act={{
                      command,
                      rewrite,
                      nodeName,
                      onNode: () => p.onDesign?.(),
                      copy: (t) => navigator.clipboard.writeText(t),
                    }}
                  />
                ) : (
                  <div className="cd-conv" data-testid="thread-conversation">
                    <Transcript
                      events={events}
                      density="tab"
                      tone={pageTheme()}
                      now={now}
                      actions={{
                        openAgent: setAgentId,
                        command: (record) => command(commandOf(record)),
                        openUrl: (url) => void host.shell.openUrl(url).catch(() => undefined),
                      }}
                    />
                  </div>
                )}
              </div>
              <footer className="cd-foot">
                {note ? (
                  <p className="cd-note" data-testid="code-note">
                    {note}
                  </p>
                ) : null}
                <div className="cd-composer" data-testid="code-composer">
                  <ComposerCard
                    docked
                    text={text}
                    placeholder={placeholder}
                    state={working ? 'thinking' : 'idle'}
                    agent="claude"
                    model={COMPOSER_MODEL}
                    effort={effort}
                    permission="acceptEdits"
                    permissionLocked={ORCHESTRATOR_SETS}
                    wireframes={false}
                    running={false}
                    thinking={working}
                    target={agent ? { id: agent.id, title: agent.title } : null}
                    onClearTarget={() => setAgentId(null)}
                    onText={setText}
                    onSend={() => void send()}
                    onEffort={setEffortChoice}
                    onPermission={() => {}}
                  />
                </div>
              </footer>
            </>
          )}
        </div>
        {panelOpen ? (
          <ChangesPanel
            host={host}
            root={root}
            tab={panelTab}
            onTab={setPanelTab}
            scopes={scopes}
            scope={scope}
            onScope={setScopeId}
            stamp={stamp}
            onClose={() => setPanel(false)}
            {...(p.onDesign ? { onDesign: p.onDesign } : {})}
          />
        ) : null}
      </div>
      <TerminalDrawer
        host={host}
        root={root}
        open={drawerOpen}
        focusKey={focusKey}
        onFocus={setDrawerFocused}
        onClose={() => {
          setDrawerOpen(false);
          setDrawerFocused(false);
        }}
      />
      {cpNote ? (
        <div className="cd-toast" role="status" data-testid="checkpoint-note">
          <span>{cpNote.text}</span>
          {cpNote.undo ? (
            <button type="button" onClick={cpNote.undo}>
              Undo
            </button>
          ) : null}
        </div>
      ) : null}
      {confirm ? <Confirm confirm={confirm} onClose={() => setConfirm(null)} /> : null}
      {palette ? <Palette items={paletteItems()} onClose={() => setPalette(false)} /> : null}
    </div>
  );
}

function Confirm({ confirm, onClose }: { confirm: CheckpointConfirm; onClose(): void }) {
  return (
    <div className="cd-backdrop" onPointerDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className="cd-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={confirm.title}
        data-testid="checkpoint-confirm"
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            onClose();
          }
        }}
      >
        <h2>{confirm.title}</h2>
        <p>{confirm.body}</p>
        <div className="cd-row cd-row-end">
          <button type="button" className="cd-btn" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="cd-btn cd-btn-main"
            autoFocus
            onClick={() => {
              onClose();
              confirm.run();
            }}
          >
            {confirm.yes}
          </button>
        </div>
      </div>
    </div>
  );
}

function ThreadHeader(p: { host: Host; root: string; doc: ThreadDoc; agent: AgentView | null; onBack(): void; onPr(pr: { number: number; url: string }): void }) {
  const { doc } = p;
  const c = counts(doc.agents);
  const needs = doc.agents.filter((a) => a.state === 'needs_you' || a.edits.some((e) => e.outcome === undefined)).length;
  const blocked = doc.agents.filter((a) => a.state === 'conflict' || a.state === 'stalled' || a.state === 'failed').length;
  const working = doc.agents.filter((a) => a.state === 'working' || a.state === 'starting').length;
  const budget = doc.softUsd || doc.thread.budgetUsd;
  return (
    <header className="cd-head" data-testid="thread-header">
      <div className="cd-head-row">
        {p.agent ? (
          <button type="button" className="cd-back" onClick={p.onBack} title="Back to the whole thread">
            ← {doc.thread.title} <kbd>esc</kbd>
          </button>
        ) : (
          <h1 className="cd-title">{doc.thread.title}</h1>
        )}
        <span className="cd-tally">
          {working ? <span>{working} working</span> : null}
          {needs ? <span className="cd-needs">{needs === 1 ? '1 needs you' : `${needs} need you`}</span> : null}
          {blocked ? <span>{blocked} blocked</span> : null}
          {c.queued ? <span>{c.queued} queued</span> : null}
        </span>
        <span className="cd-fill" />
        {doc.thread.integrationBranch ? (
          <PrCard
            host={p.host}
            root={p.root}
            branch={doc.thread.integrationBranch}
            title={doc.thread.title}
            recorded={threadPr(doc.thread)}
            onFound={p.onPr}
          />
        ) : null}
      </div>
      <div className="cd-meta">
        {doc.thread.integrationBranch ? (
          <span className="cd-branch" title="The thread's branch: every agent's work merges here first">
            {doc.thread.integrationBranch}
          </span>
        ) : null}
        <span>{modelLabel(doc.thread.model)} plans</span>
        <span>
          {doc.agents.length} {doc.agents.length === 1 ? 'agent' : 'agents'}
        </span>
        {budget ? (
          <span>
            est. {money(c.usd)} of {money(budget)}
          </span>
        ) : null}
      </div>
    </header>
  );
}
