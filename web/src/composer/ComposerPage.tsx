// The standalone composer page: the composer card floating in the middle of the window with the
// chat list above it and satellite cards around it (repository, folders, skills, attached, the
// subagents and the research), joined to it by pipes drawn as one liquid shape. In a small window
// the card sits compact at the bottom and no satellite card is shown.

import './ComposerPage.css';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { FolderEntry, Project } from '../model';
import type { Host } from '../host/types';
import { useDroppedPaths } from './dropPaths';
import { useHostLoad } from '../host/useHostLoad';
import { ChatList } from '../chat/ChatList';
import { AgentMark } from '../ui/marks';
import { ComposerCard, type CardChip } from './ComposerCard';
import { leftColumn, pageLayout, researchBox, rightColumn, SAT_HEIGHTS, type Box, type Placed } from './page';
import { attachFiles, attachLinks, pasteInto } from './attach';
import { ModelMenuLists } from './ModelMenu';
import { RefsPicker } from './RefsPicker';
import { menuAgents, modelLabel, modelsOf, skillLabel, topEffort } from './settings';
import { useComposer } from './useComposer';

type Picker = 'model' | 'refs' | 'project' | 'branch' | 'folders' | 'skills' | null;

function useWindowSize() {
  const [size, setSize] = useState(() => ({ w: window.innerWidth, h: window.innerHeight }));
  useEffect(() => {
    const on = () => setSize({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return size;
}

const at = (b: Box): React.CSSProperties => ({ left: b.x, top: b.y, width: b.w, height: b.h });

/** A pipe between two points as a filled band 8 px wide (a cubic from side to side). */
function pipePath(p: Placed['pipe']): string {
  const mx = (p.from.x + p.to.x) / 2;
  return `M${p.from.x} ${p.from.y}C${mx} ${p.from.y} ${mx} ${p.to.y} ${p.to.x} ${p.to.y}`;
}

export function ComposerPage({ host }: { host: Host | null | undefined }) {
  const loaded = useHostLoad(
    async (): Promise<Project | null> =>
      host ? ((await host.projects.recentProjects().catch(() => [] as Project[]))[0] ?? null) : null,
    [host],
  );
  if (!host) return <main className="cc-page" data-project="" />;
  if (loaded.status !== 'ready') return <main className="cc-page" data-project="" />;
  return <StandaloneComposer host={host} first={loaded.value} />;
}

function StandaloneComposer({ host, first }: { host: Host; first: Project | null }) {
  const [project, setProject] = useState<Project | null>(first);
  // The first recent project may arrive after the page was first drawn.
  useEffect(() => {
    if (first) setProject((p) => p ?? first);
  }, [first]);
  const { composer, snap, agents, repo } = useComposer({ host, project, settings: null });
  const dropped = useDroppedPaths(host);
  const size = useWindowSize();
  const layout = pageLayout(size.w, size.h);
  const [picker, setPicker] = useState<Picker>(null);
  const [recent, setRecent] = useState<Project[]>([]);
  const [folders, setFolders] = useState<FolderEntry[]>([]);
  const [skillsOpened, setSkillsOpened] = useState(false);
  const [newBranch, setNewBranch] = useState<string | null>(null);
  const [repoAgain, setRepoAgain] = useState(0);
  const field = useRef<HTMLTextAreaElement>(null);
  const v = snap.values;

  useEffect(() => {
    let live = true;
    host.projects
      .recentProjects()
      .then((p) => live && setRecent(p))
      .catch(() => live && setRecent([]));
    return () => {
      live = false;
    };
  }, [host]);
  useEffect(() => {
    if (!project) return;
    let live = true;
    host.vcs
      .folders(project.root)
      .then((f) => live && setFolders(f))
      .catch(() => live && setFolders([]));
    return () => {
      live = false;
    };
  }, [host, project]);
  const [liveRepo, setLiveRepo] = useState(repo);
  useEffect(() => setLiveRepo(repo), [repo]);
  useEffect(() => {
    if (!project || repoAgain === 0) return;
    let live = true;
    host.vcs
      .repoInfo(project.root)
      .then((r) => {
        if (!live) return;
        setLiveRepo(r);
        composer.setProject(project, r.branch ?? null);
      })
      .catch(() => live && setLiveRepo(null));
    return () => {
      live = false;
    };
  }, [host, project, repoAgain, composer]);

  // Typing "/" at the end of the field opens the skills card and its picker.
  useEffect(() => {
    if (/(^|\s)\/$/.test(snap.text)) {
      setSkillsOpened(true);
      setPicker('skills');
    }
  }, [snap.text]);

  // Escape or a press outside the cards and pickers closes the open picker.
  useEffect(() => {
    if (!picker) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setPicker(null);
    const onDown = (e: PointerEvent) => {
      const t = e.target as HTMLElement | null;
      if (t?.closest?.('.cc-sat, .cc-pick, [data-testid="composer-model"], [data-testid="composer-attach"]')) return;
      setPicker(null);
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onDown);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onDown);
    };
  }, [picker]);

  const toggle = (p: Exclude<Picker, null>) => setPicker((o) => (o === p ? null : p));
  const menuList = menuAgents(agents, v.agent);
  const currentModels = menuList.find((a) => a.kind === v.agent)?.models ?? modelsOf(agents, v.agent);
  const label = modelLabel(currentModels, v.model);
  const reply = [...snap.chat.msgs].reverse().find((m) => m.role === 'assistant');
  const busy = snap.running && reply?.role === 'assistant' && (reply.phase === 'thinking' || reply.phase === 'tool');
  const thinking = busy && !snap.chat.agents.some((a) => a.state === 'running');

  const addFiles = (files: File[], paths: Array<string | undefined> = []) => void attachFiles(composer, files, paths);
  const addLinks = (text: string) => void attachLinks(composer, text);

  const chips: CardChip[] = [
    ...v.attachments.map((id) => ({ id, kind: 'node' as const, title: id })),
    ...v.refs.map((r) => ({
      id: r.id,
      kind: 'ref' as const,
      title: r.title || r.host || (r.kind === 'video' ? 'Video' : r.kind === 'link' ? 'Link' : 'Image'),
      ...(r.thumb ? { still: r.thumb } : {}),
    })),
  ];

  // ---- satellites ----
  const card = layout.card;
  const left = layout.compact
    ? []
    : leftColumn(card, [
        ...(chips.length > 0 ? [{ id: 'attached', h: SAT_HEIGHTS.attached(chips.length) }] : []),
        { id: 'repository', h: SAT_HEIGHTS.repository() },
        { id: 'folders', h: SAT_HEIGHTS.folders(v.folders.length) },
        ...(v.skills.length > 0 || skillsOpened ? [{ id: 'skills', h: SAT_HEIGHTS.skills() }] : []),
      ]);
  const agentCards = layout.compact ? [] : rightColumn(card, snap.chat.agents.length);
  const research = !layout.compact && snap.chat.research.length > 0 ? researchBox(card) : null;
  const leftBox = (id: string) => left.find((p) => p.id === id)?.box;

  const status = (() => {
    if (snap.running && snap.chat.lastTool) return snap.chat.lastTool;
    if (liveRepo?.head) return `${liveRepo.head.sha.slice(0, 7)} · ${liveRepo.head.subject}`;
    if (liveRepo?.isRepo) return 'No commits yet';
    return 'Pick a project';
  })();

  const satellites: Record<string, ReactNode> = {
    repository: (
      <>
        <button type="button" className="cc-sat-title" onClick={() => toggle('project')}>
          {project?.name ?? 'No project'}
        </button>
        <p className="cc-sat-line">{status}</p>
        <button type="button" className="cc-sat-branch" onClick={() => toggle('branch')}>
          {liveRepo?.branch || 'Detached'}
        </button>
      </>
    ),
    folders: (
      <>
        <div className="cc-sat-head">
          Folders <span>{v.folders.length}</span>
        </div>
        {v.folders.map((f) => {
          const count = folders.find((x) => x.path === f)?.files;
          return (
            <div key={f} className="cc-sat-row">
              <span>{f}</span>
              <span className="cc-sat-count">{count ?? '·'}</span>
              {!snap.running ? (
                <button type="button" aria-label={`Remove ${f}`} onClick={() => composer.toggleFolder(f)}>
                  ×
                </button>
              ) : null}
            </div>
          );
        })}
        <button type="button" className="cc-sat-add" onClick={() => toggle('folders')}>
          Add folder
        </button>
      </>
    ),
    skills: (
      <>
        <div className="cc-sat-head">
          Skills <span>{v.skills.length}</span>
        </div>
        {v.skills.map((s) => (
          <div key={s} className="cc-sat-row">
            <span>{skillLabel(s)}</span>
            <button type="button" aria-label={`Remove ${skillLabel(s)}`} onClick={() => composer.removeSkill(s)}>
              {snap.appliedSkills.includes(s) ? '✓' : '×'}
            </button>
          </div>
        ))}
        {v.skills.length === 0 ? (
          <button type="button" className="cc-sat-add" onClick={() => toggle('skills')}>
            Add skill
          </button>
        ) : (
          <button type="button" className="cc-sat-add" onClick={() => v.skills.forEach((s) => composer.removeSkill(s))}>
            Remove all skills
          </button>
        )}
      </>
    ),
    attached: (
      <>
        <div className="cc-sat-head">
          Attached <span>{chips.length}</span>
        </div>
        {chips.map((c) => (
          <div key={c.id} className="cc-sat-row" data-testid={c.kind === 'node' ? 'node-chip' : 'ref-chip'}>
            {c.still ? <img src={c.still} alt="" /> : <span className="cc-chip-icon" data-kind={c.kind} />}
            <span>{c.title}</span>
            <button type="button" aria-label={`Remove ${c.title}`} onClick={() => composer.removeChip(c.id)}>
              ×
            </button>
          </div>
        ))}
      </>
    ),
  };
  const testIds: Record<string, string> = { repository: 'card-repository', folders: 'card-folders', skills: 'card-skills', attached: 'card-attached' };

  // ---- pickers ----
  // Pickers of a satellite card open over its left side, 68 px out and 40 down.
  const pickerAt = (anchor: Box, w: number, h: number): Box => ({ x: Math.max(8, anchor.x - 68), y: anchor.y + 40, w, h });
  const aboveCard = (w: number, h: number): Box => ({ x: card.x, y: card.y - 29 - h, w: Math.min(w, size.w - card.x - 8), h });
  let pickerNode: ReactNode = null;
  if (picker === 'model') {
    const h = 16 + (menuList.length > 1 ? 38 : 0) + 150;
    pickerNode = (
      <div className="cc-pick" data-testid="model-menu" style={at(aboveCard(318, h))} onPointerDown={(e) => e.stopPropagation()}>
        <ModelMenuLists composer={composer} values={v} agents={menuList} models={currentModels} onModel={() => setPicker(null)} />
      </div>
    );
  } else if (picker === 'refs') {
    pickerNode = (
      <div className="cc-pick" style={{ ...at(aboveCard(card.w, 38 + 57 * Math.ceil((v.refs.length + 1) / 3) + 44)), height: 'auto' }}>
        <RefsPicker refs={v.refs} onFiles={addFiles} onLink={addLinks} onRemove={(id) => composer.removeChip(id)} />
      </div>
    );
  } else if (picker === 'project' || picker === 'branch' || picker === 'folders' || picker === 'skills') {
    const anchor = leftBox(picker === 'project' || picker === 'branch' ? 'repository' : picker) ?? { x: card.x, y: card.y, w: 0, h: 0 };
    const rows: Array<{ key: string; label: string; checked: boolean; onPick(): void }> =
      picker === 'project'
        ? [
            ...recent.map((p) => ({
              key: p.root,
              label: p.name,
              checked: p.root === project?.root,
              onPick: () => {
                setProject(p);
                setPicker(null);
              },
            })),
            {
              key: 'open',
              label: 'Open folder…',
              checked: false,
              onPick: () =>
                void host.projects
                  .pickProject()
                  .then((p) => p && (setProject(p), setPicker(null)))
                  .catch(() => undefined),
            },
          ]
        : picker === 'branch'
          ? (liveRepo?.branches ?? []).map((b) => ({
              key: b,
              label: b,
              checked: b === liveRepo?.branch,
              onPick: () => {
                if (!project) return;
                void host.vcs
                  .checkout(project.root, b)
                  .catch(() => undefined)
                  .then(() => {
                    composer.setWorkingFolder(null);
                    setRepoAgain((n) => n + 1);
                  });
              },
            }))
          : picker === 'folders'
            ? folders.map((f) => ({ key: f.path, label: f.path, checked: v.folders.includes(f.path), onPick: () => composer.toggleFolder(f.path) }))
            : v.skills.map((s) => ({ key: s, label: `/${s}`, checked: true, onPick: () => composer.removeSkill(s) }));
    const h = picker === 'skills' ? 56 + 28 * rows.length : 12 + 28 * (rows.length + (picker === 'branch' ? 1 : 0));
    const box = layout.compact ? aboveCard(200, h) : pickerAt(anchor, 200, h);
    pickerNode = (
      <div className="cc-pick" data-testid={picker === 'branch' ? 'branch-picker' : undefined} style={{ ...at(box), height: 'auto' }}>
        {picker === 'skills' ? <p className="cc-pick-note">Type / and a skill's name in the field. Your agent loads it by that name.</p> : null}
        {rows.map((r) => (
          <button key={r.key} type="button" role="menuitemcheckbox" aria-checked={r.checked} onClick={r.onPick}>
            <span className="cc-pick-check">{r.checked ? '✓' : ''}</span>
            {r.label}
          </button>
        ))}
        {picker === 'branch' ? (
          newBranch === null ? (
            <button type="button" data-testid="branch-new" onClick={() => setNewBranch('')}>
              <span className="cc-pick-check" />
              New branch…
            </button>
          ) : (
            <form
              onSubmit={(e) => {
                e.preventDefault();
                const name = newBranch.trim().replace(/\s+/g, '-');
                if (!name || !project) return;
                void host.vcs
                  .worktree(project.root, name)
                  .then((w) => {
                    composer.setWorkingFolder(w.path);
                    setRepoAgain((n) => n + 1);
                    setNewBranch(null);
                    setPicker(null);
                  })
                  .catch(() => undefined);
              }}
            >
              <input autoFocus placeholder="branch-name" aria-label="Branch name" value={newBranch} onChange={(e) => setNewBranch(e.target.value)} />
            </form>
          )
        ) : null}
      </div>
    );
  }

  const pipes = [...left.map((p) => p.pipe), ...agentCards.map((p) => p.pipe), ...(research ? [{ from: { x: card.x + 86, y: card.y + card.h }, to: { x: research.x + 86, y: research.y } }] : [])];
  const shapes: Box[] = [card, ...left.map((p) => p.box), ...agentCards.map((p) => p.box), ...(research ? [research] : [])];

  return (
    <main
      className="cc-page"
      data-project={project?.root ?? ''}
      {...(layout.compact ? { 'data-compact': '' } : {})}
      onDragOver={(e) => {
        if (Array.from(e.dataTransfer.types).some((t) => t === 'Files' || t === 'text/uri-list' || t === 'text/plain')) e.preventDefault();
      }}
      onDrop={(e) => {
        e.preventDefault();
        const files = Array.from(e.dataTransfer.files);
        const byPath = files.length > 0 ? [] : dropped.files();
        if (files.length > 0) addFiles(files, dropped.pathsFor(files));
        else if (byPath.length > 0) composer.addFiles(byPath);
        else addLinks(e.dataTransfer.getData('text/uri-list') || e.dataTransfer.getData('text/plain'));
      }}
    >
      {!layout.compact ? (
        <svg className="cc-goo" width={size.w} height={size.h} aria-hidden="true">
          <defs>
            <filter id="cc-goo">
              <feGaussianBlur in="SourceGraphic" stdDeviation="3.1" result="blur" />
              <feColorMatrix in="blur" mode="matrix" values="1 0 0 0 0  0 1 0 0 0  0 0 1 0 0  0 0 0 26 -12" />
            </filter>
          </defs>
          <g filter="url(#cc-goo)">
            {shapes.map((b, i) => (
              <rect key={i} x={b.x} y={b.y} width={b.w} height={b.h} rx={11.5} />
            ))}
            {pipes.map((p, i) => (
              <path key={i} d={pipePath(p)} fill="none" strokeWidth={8} data-flowing={snap.running ? '' : undefined} />
            ))}
          </g>
        </svg>
      ) : null}
      <div className="cc-page-chat" style={{ left: layout.chat.x, bottom: size.h - layout.chat.bottom, width: layout.chat.w }}>
        <ChatList
          msgs={snap.chat.msgs}
          shells={snap.chat.shells}
          width={layout.chat.w}
          maxHeight={layout.chat.maxHeight}
          idle={!snap.running}
          ops={{ onAnswer: (m, q, o) => composer.answer(m, q, o), onSendAnswers: (m) => composer.sendReplyAnswers(m) }}
        />
      </div>
      {left.map((p) => (
        <section key={p.id} className="cc-sat" data-testid={testIds[p.id]} style={at(p.box)}>
          {satellites[p.id]}
        </section>
      ))}
      {agentCards.map((p, i) => {
        const a = snap.chat.agents[i]!;
        return (
          <section key={a.key} className="cc-sat" data-testid="agent-card" data-state={a.state} style={at(p.box)}>
            <div className="cc-sat-head">
              <AgentMark by={v.agent} size={12} />
              Agent {i + 1}
              <button type="button" aria-label={`Close ${a.name}`} onClick={() => composer.closeAgent(a.key)}>
                ×
              </button>
            </div>
            <strong>{a.name}</strong>
            <p className="cc-sat-line">{a.activity}</p>
            <span className="cc-sat-count">{a.state === 'ready' ? 'Ready' : a.state === 'queued' ? 'Queued' : a.state === 'error' ? 'Stopped' : `✓ ${Math.max(1, Math.round((a.ms ?? 0) / 1000))}s`}</span>
          </section>
        );
      })}
      {research ? (
        <section className="cc-sat" data-testid="research-card" style={at(research)}>
          <div className="cc-sat-head">
            Research <span>{snap.chat.research.length}</span>
          </div>
          {[0, 1, 2, 3].map((i) => {
            const r = snap.chat.research[i];
            return r ? (
              <div key={i} className="cc-sat-row" data-testid="research-row">
                {r.title}
              </div>
            ) : (
              <div key={i} className="cc-sat-bar" style={{ width: `${[58, 92, 86, 80][i]}%` }} />
            );
          })}
        </section>
      ) : null}
      {pickerNode}
      <div className="cc-page-card" style={at(card)}>
        <ComposerCard
          ref={field}
          compact={layout.compact}
          text={snap.text}
          placeholder={composer.placeholder()}
          state={snap.state}
          agent={v.agent}
          model={label}
          effort={v.effort}
          runEffort={snap.runningEffort}
          topEffort={topEffort(currentModels.find((m) => m.id === v.model))}
          permission={v.permission}
          wireframes={v.flow === 'directions'}
          attachments={layout.compact ? chips : []}
          running={snap.running}
          thinking={thinking}
          attachOpen={picker === 'refs'}
          onText={(t) => composer.setText(t)}
          onSend={() => composer.sendTyped()}
          onStop={() => composer.stop()}
          onModel={() => toggle('model')}
          onEffort={(e) => composer.chooseEffort(e)}
          onPermission={(p) => composer.choosePermission(p)}
          onWireframes={(on) => composer.setWireframes(on)}
          onRemoveAttachment={(id) => composer.removeChip(id)}
          onAttach={() => toggle('refs')}
          onPaste={(e) => pasteInto(e, addFiles, addLinks)}
        />
      </div>
    </main>
  );
}
