// The panels around the board: the side panel on the left (project menu, pages, find, nodes,
// layers, library) and on the right the page panel, the node inspector or the group panel, with
// the align bar. Both sides open and close with their toggles; the board keeps its fit clear of them.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { CanvasDoc, DocNode } from '../canvas/folder';
import { groupNodes, linkNodes, renameGroup, renameNode, ungroup, editPlaceField, type Outcome, type PlaceField } from '../canvas/operations/nodes';
import { patches } from '../canvas/operations/patch';
import { FIND_EVENT } from '../canvas/operations/extension';
import { DEVICE_SIZES } from '../canvas/tools/menus';
import { displayKindOf } from '../canvas/view/display';
import { timeAgo } from '../canvas/view/CanvasView';
import type { BoardApi, BoardView } from '../canvas/view/seams';
import { elementTree, normaliseQuery, searchLayers, type LayerElement } from '../editor/layers';
import { LayerRows } from '../editor/LayerRows';
import { RowMarkView, layerActions, rowPointer, useEditorSelection } from './SideRows';
import { KindIcon, kindLabel } from '../ui/kinds';
import { readKey, writeKey } from '../lib/storage';
import {
  COMPOSER,
  alignGroups,
  briefText,
  connectionsOf,
  deviceOf,
  linkedToComposer,
  matchCount,
  newest,
  nodeCountText,
  pageAgents,
  pageNodeList,
  rightPanel,
  rowMark,
  type WorkingEntry,
} from './panels';
import { setPanelInsets } from './insets';
import { NodeDesign } from './design/NodeDesign';
import { showMeLesson } from '../lessons/extension';
import { LESSONS, lessonMarks, readProgress } from '../lessons/lessons';
import './panels.css';

const OPEN_KEY = 'tovrin.canvas.panels';
export const SIDE_WIDTH = 248;
export const RIGHT_WIDTH = 280;

interface Open {
  side: boolean;
  right: boolean;
}

function readOpen(): Open {
  try {
    const v = JSON.parse(readKey(OPEN_KEY) ?? 'null');
    return { side: v?.side === true, right: v?.right === true };
  } catch {
    return { side: false, right: false };
  }
}

/** Applies an operation's outcome to the board, recorded when it has a label. */
function apply(api: BoardApi, out: Outcome, before: CanvasDoc = api.doc()): void {
  if (out.doc) {
    const { undo, redo } = patches(before, out.doc);
    api.change(redo);
    if (out.label) api.history.record({ label: out.label, undo: () => api.change(undo), redo: () => api.change(redo) });
  }
  if (out.selection) api.select(out.selection);
  if (out.toast) api.toast(out.toast);
}

const send = (name: string, detail?: unknown) => window.dispatchEvent(new CustomEvent(name, detail === undefined ? undefined : { detail }));
const titleOf = (doc: CanvasDoc, id: string) => (id === COMPOSER ? 'the composer' : (doc.nodes.find((n) => n.meta.id === id)?.meta.title ?? id));
const keepKeys = (e: KeyboardEvent) => e.stopPropagation();

// ---- side panel ---------------------------------------------------------------------------

function ProjectSwitcher({ api }: { api: BoardApi }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const toggle = () => setOpen((v) => !v);
    window.addEventListener('tovrin-project-menu', toggle);
    return () => window.removeEventListener('tovrin-project-menu', toggle);
  }, []);
  useEffect(() => {
    if (!open) return;
    const away = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    const esc = (e: globalThis.KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    document.addEventListener('pointerdown', away, true);
    document.addEventListener('keydown', esc, true);
    return () => {
      document.removeEventListener('pointerdown', away, true);
      document.removeEventListener('keydown', esc, true);
    };
  }, [open]);
  const [recent, setRecent] = useState<Array<{ root: string; name: string }>>([]);
  useEffect(() => {
    if (!open) return;
    // Read each time the menu opens: other projects of this person, never this one, at most four.
    let live = true;
    api
      .host()
      ?.projects.recentProjects()
      .then((list) => live && setRecent(list.filter((p) => p.root !== api.root()).slice(0, 4)))
      .catch(() => live && setRecent([]));
    return () => {
      live = false;
    };
  }, [open, api]);
  const standalone = /canvas\.html$/.test(location.pathname);
  const openProject = (p: { root: string; name: string }) => {
    if (!standalone) return send('tovrin-open-project', { root: p.root, name: p.name });
    const q = new URLSearchParams(location.search);
    for (const k of ['home', 'start', 'mock']) q.delete(k);
    q.set('root', p.root);
    location.assign(`/index.html?${q.toString()}`);
  };
  const backHome = () => {
    if (!standalone) return send('tovrin-home');
    const q = new URLSearchParams(location.search);
    for (const k of ['root', 'start', 'mock']) q.delete(k);
    q.set('home', '');
    location.assign(`/index.html?${q.toString()}`);
  };
  const name = api.root().split('/').filter(Boolean).pop() ?? 'project';
  const choose = (fn: () => void) => () => {
    setOpen(false);
    fn();
  };
  return (
    <div className="ip-switch" ref={box}>
      <button type="button" className="ip-switcher" data-testid="project-switcher" title="Project menu" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        <span className="ip-mark" aria-hidden>{name.slice(0, 1).toUpperCase()}</span>
        <span className="ip-name">{name}</span>
        <span className="ip-chevron" aria-hidden>▾</span>
      </button>
      {open ? (
        <div className="ip-menu" role="menu" data-testid="project-menu">
          <button type="button" role="menuitem" data-testid="menu-back-to-projects" onClick={choose(backHome)}>
            Back to projects<kbd>Shift Ctrl D</kbd>
          </button>
          <button type="button" role="menuitem" data-testid="menu-thread" onClick={choose(() => send('tovrin-view', 'thread'))}>
            Open the thread<kbd>Ctrl E</kbd>
          </button>
          <hr />
          <button type="button" role="menuitem" data-testid="menu-connect" onClick={choose(() => send('tovrin-connect'))}>
            Connect your agent
          </button>
          <button type="button" role="menuitem" data-testid="menu-connect-prompt" onClick={choose(() => send('tovrin-connect-prompt'))}>
            Agent setup prompt
          </button>
          {recent.length ? (
            <>
              <hr />
              <h5>Recent</h5>
              {recent.map((p) => (
                <button key={p.root} type="button" role="menuitem" data-testid="menu-recent" title={p.root} onClick={choose(() => openProject(p))}>
                  <span className="ip-mark" aria-hidden>
                    {(p.name || '?').slice(0, 1).toUpperCase()}
                  </span>
                  <span className="ip-grow">{p.name}</span>
                </button>
              ))}
            </>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

function Pages({ api, doc, page }: { api: BoardApi; doc: CanvasDoc; page: string }) {
  const add = () => {
    const before = api.doc();
    const ids = new Set(before.layout.pages.map((p) => p.id));
    let n = before.layout.pages.length + 1;
    while (ids.has(`p${n}`)) n++;
    const next = { ...before, layout: { ...before.layout, pages: [...before.layout.pages, { id: `p${n}`, name: `Page ${before.layout.pages.length + 1}` }] } };
    apply(api, { doc: next, label: 'Add page' }, before);
    api.showPage(`p${n}`);
  };
  return (
    <section className="ip-pages" data-testid="sidebar-pages">
      <header>
        <h3>Pages</h3>
        <button type="button" className="ip-icon" aria-label="Add a page" title="Add a page" onClick={add}>
          +
        </button>
      </header>
      {doc.layout.pages.map((p) => {
        const count = pageNodeList(doc, p.id).length;
        return (
          <button key={p.id} type="button" className="ip-row" data-testid="sidebar-page" aria-current={p.id === page ? 'page' : undefined} onClick={() => api.showPage(p.id)}>
            <span className="ip-grow">{p.name}</span>
            {count ? <span className="ip-count">{count}</span> : null}
          </button>
        );
      })}
    </section>
  );
}

function NodeRow({ api, view, node, selected, dim, tree, edited, lesson }: { api: BoardApi; view: BoardView; node: DocNode; selected: boolean; dim?: boolean; tree: LayerElement[]; edited: { node: string | null; selection: string[] }; lesson?: 'done' | 'current' }) {
  const [renaming, setRenaming] = useState(false);
  const [open, setOpen] = useState(false);
  const id = node.meta.id;
  const by = String(node.meta.by ?? 'you');
  // Open by hand, and also while the node is edited with elements selected.
  const shown = open || (edited.node === id && edited.selection.length > 0);
  return (
    <>
      <div
        className="ip-row ip-node"
        data-testid="sidebar-node"
        data-node-row={id}
        aria-selected={selected}
        data-dim={dim ? '' : undefined}
        title={`${node.meta.title}, by ${by}`}
        onClick={() => api.select([id])}
        onDoubleClick={() => setRenaming(true)}
        {...rowPointer(api, id)}
      >
        <Disclosure
          has={tree.length > 0}
          shown={shown}
          label={shown ? `Close ${node.meta.title}` : `Show what is inside ${node.meta.title}`}
          testId="node-disclosure"
          expanded={shown}
          onToggle={() => setOpen(!shown)}
        />
        <RowLabel view={view} node={node} lesson={lesson} rename={renaming ? <RowRename api={api} node={node} onDone={() => setRenaming(false)} /> : null} />
      </div>
      {shown ? (
        <LayerRows
          node={id}
          tree={tree}
          depth={1}
          selected={edited.node === id ? edited.selection : []}
          {...layerActions(api)}
        />
      ) : null}
    </>
  );
}

/** The open and close arrow at the start of a node's row, or its empty place when nothing is under the node. */
function Disclosure({ has, shown, label, testId, expanded, onToggle }: { has: boolean; shown: boolean; label: string; testId?: string; expanded?: boolean; onToggle(): void }) {
  if (!has) return <span className="ip-disclose" aria-hidden />;
  return (
    <button
      type="button"
      className="ip-disclose"
      data-testid={testId}
      aria-expanded={expanded}
      aria-label={label}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
    >
      <Chevron open={shown} />
    </button>
  );
}

/** What a node's row shows after its arrow: the kind, the title (or the field renaming it), the lesson and the node's mark. */
function RowLabel({ view, node, lesson, rename }: { view: BoardView; node: DocNode; lesson?: 'done' | 'current'; rename: ReactNode }) {
  const id = node.meta.id;
  return (
    <>
      <KindIcon kind={displayKindOf(node.meta, node.srcdoc)} />
      {rename ?? <span className="ip-grow ip-title">{node.meta.title}</span>}
      <LessonMark mark={lesson} />
      <RowMarkView mark={rowMark(node, view.doc.layout.approvals?.[id], view.working?.get(id))} />
    </>
  );
}

/** The title field a double press on a row opens: Enter ends it, Escape drops it. */
function RowRename({ api, node, onDone }: { api: BoardApi; node: DocNode; onDone(): void }) {
  const dropped = useRef(false);
  return (
    <input
      className="ip-rename"
      data-testid="row-rename"
      aria-label="Node name"
      defaultValue={node.meta.title}
      autoFocus
      onFocus={(e) => e.currentTarget.select()}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') e.currentTarget.blur();
        if (e.key === 'Escape') {
          dropped.current = true;
          e.currentTarget.blur();
        }
      }}
      onBlur={(e) => {
        onDone();
        if (!dropped.current) apply(api, renameNode(api.doc(), node.meta.id, e.currentTarget.value));
      }}
    />
  );
}

/** A lesson card's progress: ticked when done, a dot on the one to do next. */
function LessonMark({ mark }: { mark?: 'done' | 'current' }) {
  if (mark === 'done')
    return (
      <span className="ip-lesson" data-testid="lesson-done" role="img" aria-label="Lesson done" title="Lesson done">
        <svg viewBox="0 0 16 16" width={12} height={12} aria-hidden="true">
          <path d="M3.5 8.5l3 3 6-7" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </span>
    );
  if (mark === 'current') return <span className="ip-lesson ip-lesson-now" data-testid="lesson-current" role="img" aria-label="Next lesson" title="Next lesson" />;
  return null;
}

/** Lesson marks of a board holding the lessons (progress is kept per project in this browser). */
function lessonMarksOf(api: BoardApi, doc: CanvasDoc): Record<string, 'done' | 'current'> {
  if (!LESSONS.some((l) => doc.layout.place[l.card])) return {};
  let storage: Storage | null = null;
  try {
    storage = window.localStorage;
  } catch {
    storage = null;
  }
  return lessonMarks(new Set(Object.keys(doc.layout.place)), readProgress(storage, api.root()).done);
}

function Chevron({ open }: { open: boolean }) {
  return (
    <svg viewBox="0 0 16 16" width={10} height={10} aria-hidden="true" style={{ transform: open ? 'rotate(90deg)' : undefined }}>
      <path d="M6 4l4 4-4 4" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
    </svg>
  );
}

/** One node of the Layers tab, with its element tree under it when open (or while searching). */
function LayerNode({ api, view, node, tree, selected, edited, filter, query, lesson }: { api: BoardApi; view: BoardView; node: DocNode; tree: LayerElement[]; selected: boolean; edited: { node: string | null; selection: string[] }; filter: ReadonlySet<string> | null; query: string; lesson?: 'done' | 'current' }) {
  const [open, setOpen] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const id = node.meta.id;
  const searching = filter !== null;
  const shown = open || searching || (edited.node === id && edited.selection.length > 0);
  const place = view.doc.layout.place[id];
  return (
    <div role="none" className="ip-layer-node">
      <div
        role="treeitem"
        aria-selected={selected}
        aria-expanded={tree.length ? shown : undefined}
        data-testid="layer-node"
        data-node-row={id}
        data-dim={place?.hide ? '' : undefined}
        className="ip-row"
        title={`${node.meta.title}, by ${String(node.meta.by ?? 'you')}`}
        onClick={() => api.select([id])}
        onDoubleClick={() => setRenaming(true)}
        {...rowPointer(api, id)}
      >
        <Disclosure has={tree.length > 0} shown={shown} label={shown ? 'Collapse' : 'Expand'} onToggle={() => setOpen(!shown)} />
        <RowLabel view={view} node={node} lesson={lesson} rename={renaming ? <RowRename api={api} node={node} onDone={() => setRenaming(false)} /> : null} />
      </div>
      {shown && tree.length ? (
        <LayerRows node={id} tree={tree} depth={1} selected={edited.node === id ? edited.selection : []} filter={filter} query={query} {...layerActions(api)} />
      ) : null}
    </div>
  );
}

type Tab = 'nodes' | 'layers' | 'library';
const TABS: Array<{ id: Tab; label: string }> = [
  { id: 'nodes', label: 'Nodes' },
  { id: 'layers', label: 'Layers' },
  { id: 'library', label: 'Library' },
];

function SidePanel({ api, view, tab, setTab, findAsk, libraryKind }: { api: BoardApi; view: BoardView; tab: Tab; setTab(t: Tab): void; findAsk: number; libraryKind: string | null }) {
  const { doc, page, selection } = view;
  const [query, setQuery] = useState('');
  const find = useRef<HTMLInputElement>(null);
  const tabs = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!findAsk) return;
    const t = setTimeout(() => find.current?.focus(), 30);
    return () => clearTimeout(t);
  }, [findAsk]);

  const nodes = useMemo(() => pageNodeList(doc, page), [doc, page]);
  // Trees are rebuilt only for pages whose text changed.
  const treeCache = useRef(new Map<string, { text: string; tree: LayerElement[] }>());
  const trees = useMemo(() => {
    const out = new Map<string, LayerElement[]>();
    for (const n of nodes) {
      const text = n.srcdoc ?? '';
      const known = treeCache.current.get(n.meta.id);
      const tree = known && known.text === text ? known.tree : text ? elementTree(text) : [];
      treeCache.current.set(n.meta.id, { text, tree });
      out.set(n.meta.id, tree);
    }
    return out;
  }, [nodes]);
  const result = searchLayers(
    nodes.map((n) => ({ id: n.meta.id, title: n.meta.title, tree: trees.get(n.meta.id) ?? [] })),
    query,
  );
  const shown = result ? nodes.filter((n) => result.titleHits.has(n.meta.id) || result.kept.has(n.meta.id)) : nodes;

  const tabKey = (e: KeyboardEvent) => {
    const i = TABS.findIndex((t) => t.id === tab);
    let j = -1;
    if (e.key === 'ArrowRight') j = (i + 1) % TABS.length;
    else if (e.key === 'ArrowLeft') j = (i + TABS.length - 1) % TABS.length;
    else if (e.key === 'Home') j = 0;
    else if (e.key === 'End') j = TABS.length - 1;
    if (j < 0) return;
    e.preventDefault();
    e.stopPropagation();
    setTab(TABS[j]!.id);
    (tabs.current?.querySelectorAll('[role="tab"]')[j] as HTMLElement | undefined)?.focus();
  };

  const edited = useEditorSelection(api);
  const lessons = lessonMarksOf(api, doc);
  const editedTree = edited.tree as LayerElement[];
  const treeOf = (id: string) => (edited.node === id && editedTree.length ? editedTree : (trees.get(id) ?? []));

  const goFirst = () => {
    const hit = result?.hits[0];
    if (!hit) return;
    if (page !== doc.layout.place[hit.node]?.page) return;
    if (hit.element) {
      layerActions(api).onSelect(hit.node, [hit.element]);
      return;
    }
    api.select([hit.node]);
    api.fit([hit.node], 1);
  };

  return (
    <aside className="ip-side" data-ui data-testid="side-panel" aria-label="Side panel" onPointerDown={(e) => e.stopPropagation()} onWheel={(e) => e.stopPropagation()}>
      <ProjectSwitcher api={api} />
      <Pages api={api} doc={doc} page={page} />
      <div className="ip-find">
        <input
          ref={find}
          data-testid="find"
          placeholder="Find"
          aria-label="Find in titles and text"
          value={query}
          onChange={(e) => setQuery(e.currentTarget.value)}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === 'Enter') goFirst();
            if (e.key === 'Escape') {
              setQuery('');
              e.currentTarget.blur();
            }
          }}
        />
        <span className="ip-count" data-testid="find-count">
          {normaliseQuery(query) ? matchCount(result?.hits.length ?? 0) : 'Ctrl F'}
        </span>
      </div>
      <div className="ip-tabs" role="tablist" ref={tabs} onKeyDown={tabKey}>
        {TABS.map((t) => (
          <button key={t.id} type="button" role="tab" data-testid={`side-${t.id}`} aria-selected={tab === t.id} tabIndex={tab === t.id ? 0 : -1} onClick={() => setTab(t.id)}>
            {t.label}
          </button>
        ))}
      </div>
      <div className="ip-list">
        {tab === 'nodes' ? (
          <>
            <h3>
              Nodes <span className="ip-count">{nodes.length}</span>
            </h3>
            {nodes.length === 0 ? <p className="ip-hint">Nothing here yet. Press F and drag on the canvas to make the first node.</p> : null}
            {shown.map((n) => (
              <NodeRow
                key={n.meta.id}
                api={api}
                view={view}
                node={n}
                tree={treeOf(n.meta.id)}
                edited={edited}
                selected={selection.includes(n.meta.id)}
                dim={doc.layout.approvals?.[n.meta.id] === 'rejected'}
                lesson={lessons[n.meta.id]}
              />
            ))}
          </>
        ) : null}
        {tab === 'layers' ? (
          <div className="ip-layers" data-testid="layers" aria-label="Layers on this page" role="tree">
            {shown.map((n) => (
              <LayerNode
                key={n.meta.id}
                api={api}
                view={view}
                node={n}
                tree={treeOf(n.meta.id)}
                edited={edited}
                selected={selection.includes(n.meta.id)}
                filter={result ? (result.kept.get(n.meta.id) ?? new Set()) : null}
                query={result ? result.query : ''}
                lesson={lessons[n.meta.id]}
              />
            ))}
          </div>
        ) : null}
        {tab === 'library' ? <LibraryTab kind={libraryKind} /> : null}
      </div>
    </aside>
  );
}

/**
 * The design library. Browsing it needs a host that serves it; the desktop host does not, so the
 * tab says where the library can still be reached: the agents' own terminal command.
 */
function LibraryTab({ kind }: { kind: string | null }) {
  const example = kind === 'shader' ? 'library search shader' : 'library search pricing table';
  return (
    <section className="ip-library" data-testid="library" data-kind={kind ?? undefined}>
      <svg viewBox="0 0 32 32" width={28} height={28} aria-hidden="true">
        <g fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinejoin="round">
          <rect x="5" y="6" width="5" height="20" rx="1" />
          <rect x="12" y="6" width="5" height="20" rx="1" />
          <path d="M19.5 7.5l4.6-1.2 4.4 18.4-4.6 1.2z" />
        </g>
      </svg>
      <p>This host has no library yet. Agents can still use it from the terminal with library search.</p>
      <code title="Run in a terminal of this project">{example}</code>
    </section>
  );
}

// ---- right-hand panels --------------------------------------------------------------------

export function AlignBar({ count, refusal, onAlign }: { count: number; refusal?: string; onAlign?(how: string, distribute: boolean): void }) {
  return (
    <div className="ip-align" role="toolbar" data-testid="align-bar" aria-label={`Align the ${count} selected`} data-refused={refusal ? '' : undefined}>
      {alignGroups(count).map((g) => (
        <div key={g.group} role="group" aria-label={g.label} className="ip-align-group">
          {g.commands.map((c) => {
            const distribute = g.group === 'distribute';
            return (
              <button
                key={c.how}
                type="button"
                data-testid={`${distribute ? 'distribute' : 'align'}-${c.how}`}
                aria-label={c.label}
                title={`${c.label}  ${c.keys}`}
                onClick={() => {
                  if (refusal) return;
                  if (onAlign) onAlign(c.how, distribute);
                  else send('tovrin-align', { scope: 'nodes', how: c.how, distribute });
                }}
              >
                {ALIGN_GLYPHS[c.how]}
              </button>
            );
          })}
        </div>
      ))}
      {refusal ? <p className="ip-hint">{refusal}</p> : null}
    </div>
  );
}

const ALIGN_GLYPHS: Record<string, ReactNode> = {
  left: '⇤',
  hcenter: '↔',
  right: '⇥',
  top: '⤒',
  vcenter: '↕',
  bottom: '⤓',
  h: '⋯',
  v: '⋮',
};

/** A number field of a place: shows the rounded value, commits a typed one on Enter or leaving. */
function PlaceInput({ label, value, testId, suffix, onCommit }: { label: string; value: number; testId: string; suffix?: string; onCommit(text: string): void }) {
  const [text, setText] = useState(String(Math.round(value)));
  useEffect(() => setText(String(Math.round(value))), [value]);
  return (
    <label className="ip-field">
      <span>{label}</span>
      <input
        data-testid={testId}
        value={text}
        inputMode="decimal"
        onChange={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter') e.currentTarget.blur();
          if (e.key === 'Escape') setText(String(Math.round(value)));
        }}
        onBlur={() => {
          onCommit(text);
          setText(String(Math.round(value)));
        }}
      />
      {suffix ? <em>{suffix}</em> : null}
    </label>
  );
}

function NodeInspector({ api, view, node, onClose }: { api: BoardApi; view: BoardView; node: DocNode; onClose(): void }) {
  const doc = view.doc;
  const id = node.meta.id;
  const place = doc.layout.place[id]!;
  const w = place.w ?? node.meta.w;
  const h = place.h ?? node.meta.h;
  const kind = displayKindOf(node.meta, node.srcdoc);
  const device = deviceOf(w, h);
  const conn = connectionsOf(doc, id);
  const working = view.working?.get(id) as (WorkingEntry & { since?: number }) | undefined;
  const [styleOpen, setStyleOpen] = useState(false);
  const set = (field: PlaceField, text: string) => apply(api, editPlaceField(api.doc(), id, field, text));
  const setSize = (sw: number, sh: number) => {
    const before = api.doc();
    const p = before.layout.place[id];
    if (!p || (p.w === sw && p.h === sh)) return;
    apply(api, { doc: { ...before, layout: { ...before.layout, place: { ...before.layout.place, [id]: { ...p, w: sw, h: sh } } } }, label: 'Resize' }, before);
  };
  const by = String(node.meta.by ?? 'you');
  const unresolved = node.comments.filter((c) => c.state !== 'resolved').length;
  const linkButton = (target: string) => (
    <button key={target} type="button" className="ip-link" onClick={() => target !== COMPOSER && api.select([target])}>
      {titleOf(doc, target)}
    </button>
  );
  let status: { label: string; text: string; under?: string } = { label: 'By', text: by };
  if (working) {
    status = { label: 'Status', text: `${working.who || working.by} is ${working.doing}`, under: `Started ${timeAgo(working.since ?? Date.now())}${unresolved ? `, ${unresolved} open ${unresolved === 1 ? 'comment' : 'comments'} to act on` : ''}` };
  } else if (node.meta.kind === 'frame' && by === 'you' && node.meta.status === 'drafting') {
    status = {
      label: 'Status',
      text: 'Waiting for an agent',
      under: linkedToComposer(doc, id) ? 'Linked to the composer. Send a prompt there to start.' : 'Press Enter to ask the composer about it.',
    };
  }
  return (
    <aside className="ip-right" data-ui data-testid="inspector" aria-label={`${node.meta.title} details`} onPointerDown={(e) => e.stopPropagation()} onWheel={(e) => e.stopPropagation()}>
      <header className="ip-top">
        <KindIcon kind={kind} />
        <textarea
          className="ip-title-field"
          rows={1}
          aria-label="Node name"
          value={node.meta.title}
          onKeyDown={keepKeys}
          onChange={(e) => apply(api, renameNode(api.doc(), id, e.currentTarget.value.replace(/[\r\n]+/g, ' ')))}
        />
        <button type="button" className="ip-icon" aria-label="Close details" title="Close details" onClick={onClose}>
          ×
        </button>
      </header>
      <p className="ip-brief">{briefText(node)}</p>
      <div className="ip-actions">
        <button type="button" onClick={() => api.run('ask')}>Ask about it</button>
        {showMeLesson(doc, id) ? (
          <button type="button" data-testid="inspector-show-me" onClick={() => api.run('showMe', id)}>
            Show me
          </button>
        ) : null}
      </div>
      {linkedToComposer(doc, id) ? (
        <p className="ip-hint">Linked to the composer: agents see it.</p>
      ) : (
        <button type="button" className="ip-wide" onClick={() => apply(api, linkNodes(api.doc(), COMPOSER, id))}>
          Link to the composer
        </button>
      )}
      <section data-testid="node-geometry">
        <h4>Position and size</h4>
        <div className="ip-grid">
          <PlaceInput label="X" value={place.x} testId="field-node-x" onCommit={(t) => set('x', t)} />
          <PlaceInput label="Y" value={place.y} testId="field-node-y" onCommit={(t) => set('y', t)} />
          <PlaceInput label="W" value={w} testId="field-node-w" onCommit={(t) => set('w', t)} />
          <PlaceInput label="H" value={h} testId="field-node-h" onCommit={(t) => set('h', t)} />
        </div>
        <div className="ip-devices" role="group" aria-label="Device size">
          {DEVICE_SIZES.map((d) => (
            <button key={d.key} type="button" data-testid={`size-${d.key}`} aria-pressed={device === d.key} title={`${d.w} × ${d.h}`} onClick={() => setSize(d.w, d.h)}>
              {d.label}
            </button>
          ))}
        </div>
      </section>
      <NodeDesign api={api} node={node} />
      <section data-testid="node-details">
        <h4>Details</h4>
        <dl data-testid="node-facts">
          <dt>Kind</dt>
          <dd>{kindLabel(kind)}</dd>
          <dt>{status.label}</dt>
          <dd data-testid="node-status">{status.text}</dd>
          {status.under ? <dd className="ip-hint">{status.under}</dd> : null}
          {!working && status.label === 'By' ? (
            <>
              <dt>Edited</dt>
              <dd>{timeAgo(Date.parse(String(node.meta.updatedAt)) || Date.now())}</dd>
            </>
          ) : null}
        </dl>
      </section>
      {conn.madeFrom || conn.became.length || conn.contextFrom.length || conn.feeds.length ? (
        <section data-testid="node-connections">
          <h4>Connections</h4>
          {conn.madeFrom ? <p>Made from {linkButton(conn.madeFrom)}</p> : null}
          {conn.became.length ? <p>Became {conn.became.map(linkButton)}</p> : null}
          {conn.contextFrom.length ? <p>Context from {conn.contextFrom.map(linkButton)}</p> : null}
          {conn.feeds.length ? <p>Feeds {conn.feeds.map(linkButton)}</p> : null}
        </section>
      ) : null}
      <section>
        <h4>
          Comments <span className="ip-count">{node.comments.length || ''}</span>
        </h4>
        {node.comments.length === 0 ? (
          <p className="ip-hint">Press C, then click anywhere on the node to pin one.</p>
        ) : (
          node.comments.map((c) => (
            <p key={c.id} className="ip-comment">
              {c.text || 'Writing...'} <em>{`${c.author}, ${c.state === 'working' ? 'Claude is on it' : c.state === 'resolved' ? 'resolved' : 'open'}`}</em>
            </p>
          ))
        )}
      </section>
      <section>
        <button type="button" className="ip-fold" aria-expanded={styleOpen} onClick={() => setStyleOpen((v) => !v)}>
          Style and size
        </button>
        {styleOpen ? (
          <>
            <div className="ip-grid">
              <PlaceInput label="Radius" value={place.r ?? 0} testId="field-node-radius" onCommit={(t) => Number(t) >= 0 && set('r', t)} />
              <PlaceInput label="Opacity" value={place.o ?? 100} testId="field-node-opacity" suffix="%" onCommit={(t) => Number(t) >= 0 && Number(t) <= 100 && set('o', t)} />
            </div>
            <p className="ip-hint">These shape the node on the canvas. To change the design inside, use words or comments.</p>
            <button type="button" className="ip-wide ip-danger" onClick={() => api.run('delete')}>
              Delete node
            </button>
          </>
        ) : null}
      </section>
    </aside>
  );
}

function GroupPanel({ api, view }: { api: BoardApi; view: BoardView }) {
  const { doc, selection } = view;
  const group = (doc.layout.groups ?? []).find((g) => g.nodes.length === selection.length && g.nodes.every((m) => selection.includes(m)));
  const name = group ? (typeof group.name === 'string' && group.name ? group.name : group.id) : null;
  return (
    <aside className="ip-right" data-ui data-testid="inspector" aria-label={name ? `${name} details` : `${selection.length} nodes selected`} onPointerDown={(e) => e.stopPropagation()} onWheel={(e) => e.stopPropagation()}>
      <header className="ip-top">
        <span aria-hidden>▦</span>
        {group ? (
          <textarea className="ip-title-field" rows={1} aria-label="Group name" value={name!} onKeyDown={keepKeys} onChange={(e) => apply(api, renameGroup(api.doc(), group.id, e.currentTarget.value.replace(/[\r\n]+/g, ' ')))} />
        ) : (
          <span className="ip-grow ip-title">{selection.length} nodes</span>
        )}
        <button type="button" className="ip-icon" aria-label="Clear the selection" title="Clear the selection" onClick={() => api.select([])}>
          ×
        </button>
      </header>
      <p className="ip-hint">{group ? `Group of ${group.nodes.length}. They move together.` : 'Shift-click a node to add it or take it out.'}</p>
      <AlignBar count={selection.length} />
      <div className="ip-members">
        {selection.map((id) => {
          const n = doc.nodes.find((x) => x.meta.id === id);
          return n ? (
            <button key={id} type="button" className="ip-row" onClick={() => api.select([id])}>
              <KindIcon kind={displayKindOf(n.meta, n.srcdoc)} />
              <span className="ip-grow ip-title">{n.meta.title}</span>
            </button>
          ) : null;
        })}
      </div>
      {group ? (
        <button type="button" className="ip-wide" data-testid="node-ungroup" onClick={() => apply(api, ungroup(api.doc(), group.id))}>
          Ungroup <kbd>Shift Ctrl G</kbd>
        </button>
      ) : (
        <button type="button" className="ip-wide" data-testid="node-group" onClick={() => apply(api, groupNodes(api.doc(), selection, Date.now()))}>
          Group them <kbd>Ctrl G</kbd>
        </button>
      )}
    </aside>
  );
}

function PagePanel({ api, view }: { api: BoardApi; view: BoardView }) {
  const { doc, page } = view;
  const nodes = pageNodeList(doc, page);
  const last = newest(nodes);
  const agents = pageAgents(nodes, (view.working ?? new Map()) as ReadonlyMap<string, WorkingEntry>);
  const pageName = doc.layout.pages.find((p) => p.id === page)?.name ?? 'Page';
  return (
    <aside className="ip-right" data-ui data-testid="page-panel" aria-label="Page" onPointerDown={(e) => e.stopPropagation()} onWheel={(e) => e.stopPropagation()}>
      <dl className="ip-facts">
        <dt>Page</dt>
        <dd data-testid="page-name">{pageName}</dd>
        <dt>Nodes</dt>
        <dd>{nodeCountText(nodes)}</dd>
        <dt>Last change</dt>
        <dd>{last ? `${timeAgo(Date.parse(String(last.meta.updatedAt)) || Date.now())}, ${String(last.meta.by ?? 'you')}` : 'Nothing yet'}</dd>
      </dl>
      <section>
        <h4>Agents</h4>
        {agents.length ? (
          agents.map((a) => (
            <button key={a.author} type="button" className="ip-row" data-testid="page-agent" title={`Select ${a.node.meta.title}`} onClick={() => api.select([a.node.meta.id])}>
              <span className="ip-grow">{a.live ? `${a.author} is editing ${a.node.meta.title}` : `${a.author} wrote ${a.node.meta.title}`}</span>
              <span className="ip-count">{a.live ? 'Working now' : timeAgo(a.at || Date.now()).replace(/ ago$/, '')}</span>
            </button>
          ))
        ) : (
          <>
            <p className="ip-hint" title={`${api.root()}/.tovrin`}>
              No agent has drawn on this page yet. Ask below, or point Claude Code or Codex at this folder.
            </p>
            <button type="button" className="ip-wide" data-testid="page-connect" onClick={() => send('tovrin-connect')}>
              Connect your agent
            </button>
          </>
        )}
      </section>
      <section>
        <h4>Next</h4>
        <button type="button" className="ip-row" data-testid="page-new-frame" onClick={() => api.run('newFrame')}>
          <span className="ip-grow">New frame</span>
          <kbd>F</kbd>
        </button>
        <button type="button" className="ip-row" data-testid="page-ask" onClick={() => api.run('ask')}>
          <span className="ip-grow">Ask about this page</span>
        </button>
        <button type="button" className="ip-row" data-testid="page-fit" onClick={() => api.run('fit')}>
          <span className="ip-grow">Fit all</span>
          <kbd>Shift 1</kbd>
        </button>
        <button type="button" className="ip-row" data-testid="page-present" disabled={!nodes.length} onClick={() => api.run('present')}>
          <span className="ip-grow">Present</span>
          <kbd>Ctrl Alt ↵</kbd>
        </button>
      </section>
    </aside>
  );
}

/** Both sides with their toggles; they start closed and remember how they were left. */
export function BoardPanels({ api, view }: { api: BoardApi; view: BoardView }) {
  const [open, setOpen] = useState<Open>(readOpen);
  const [tab, setTab] = useState<Tab>('nodes');
  const [findAsk, setFindAsk] = useState(0);
  const [libraryKind, setLibraryKind] = useState<string | null>(null);
  useEffect(() => {
    // Finding (Ctrl F) and the library (Shift I) open the side panel on their tab.
    const showSide = () =>
      setOpen((o) => {
        if (o.side) return o;
        const next = { ...o, side: true };
        writeKey(OPEN_KEY, JSON.stringify(next));
        return next;
      });
    const onFind = () => {
      showSide();
      setTab('layers');
      setFindAsk((n) => n + 1);
    };
    const onLibrary = (e: Event) => {
      const kind = (e as CustomEvent).detail?.kind;
      showSide();
      setTab('library');
      setLibraryKind(typeof kind === 'string' ? kind : null);
    };
    const stage = api.stage();
    stage?.addEventListener(FIND_EVENT, onFind);
    window.addEventListener('tovrin-library', onLibrary);
    return () => {
      stage?.removeEventListener(FIND_EVENT, onFind);
      window.removeEventListener('tovrin-library', onLibrary);
    };
  }, [api]);
  const [closed, setClosed] = useState<string | null>(null);
  const toggle = (side: keyof Open) =>
    setOpen((o) => {
      const next = { ...o, [side]: !o[side] };
      writeKey(OPEN_KEY, JSON.stringify(next));
      return next;
    });
  useEffect(() => {
    setPanelInsets({ left: open.side ? SIDE_WIDTH + 60 : 0, right: open.right ? RIGHT_WIDTH + 12 : 0 });
  }, [open.side, open.right]);
  useEffect(() => () => setPanelInsets({ left: 0, right: 0 }), []);
  const sel = view.selection;
  useEffect(() => {
    if (sel.length !== 1 || sel[0] !== closed) setClosed(null);
  }, [sel, closed]);
  const which = rightPanel(sel, closed);
  const one = which === 'inspector' ? view.doc.nodes.find((n) => n.meta.id === sel[0]) : undefined;
  return (
    <>
      <div className="ip-toggles ip-toggles-left" data-ui>
        <button type="button" data-testid="toggle-side-panel" aria-pressed={open.side} onClick={() => toggle('side')}>
          {open.side ? 'Hide the side panel' : 'Pages and nodes'}
        </button>
      </div>
      <div className="ip-toggles ip-toggles-right" data-ui>
        <button type="button" data-testid="toggle-details" aria-pressed={open.right} onClick={() => toggle('right')}>
          {open.right ? 'Hide details' : 'Details'}
        </button>
      </div>
      {open.side ? <SidePanel api={api} view={view} tab={tab} setTab={setTab} findAsk={findAsk} libraryKind={libraryKind} /> : null}
      {open.right ? (
        which === 'group' ? (
          <GroupPanel api={api} view={view} />
        ) : one && view.doc.layout.place[one.meta.id] ? (
          <NodeInspector key={one.meta.id} api={api} view={view} node={one} onClose={() => setClosed(one.meta.id)} />
        ) : (
          <PagePanel api={api} view={view} />
        )
      ) : null}
    </>
  );
}
