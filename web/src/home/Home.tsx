import '../ui/surfaces.css';
import './Home.css';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Project } from '../model';
import { failureText, type Host } from '../host/types';
import { readKey, writeKey } from '../lib/storage';
import { PixelIcon } from '../ui/PixelIcon';
import { AgentMark } from '../ui/marks';
import { Orb } from '../ui/Orb';
import { ContextMenu } from '../shell/ContextMenu';
import { pointAtElement, pointAtPointer, type MenuEntry, type MenuPoint } from '../shell/menu';
import { send } from '../shell/bus';
import { KEYS } from '../shell/labels';
import { createWelcome, WELCOMED_KEY } from '../lessons/template';
import { firstPromptWait } from '../setup/Setup';
import { mark } from '../setup/setup';
import { Thumbnail } from './Thumbnail';
import {
  displayName,
  editingLine,
  isScratchpad,
  people,
  projectListing,
  rememberedScratchpad,
  scratchpadKeeper,
  scratchpadLookup,
  shortPath,
  sortByEdit,
  timeAgo,
  SCRATCHPAD,
  type ProjectListing,
  type ProjectSummary,
} from './projects';

export const DASH_VIEW_KEY = 'tovrin-dash-view';

export interface HomeProps {
  host: Host;
  onOpen: (project: Project, view?: 'design' | 'code') => void;
  /** Shown in the notice area, under the error line. */
  notices?: ReactNode;
  /** Called once, after the projects first show. */
  onShown?: () => void;
}

type Menu = { at: MenuPoint; items: MenuEntry[]; label: string };

/** The person's projects as cards or rows, with the Scratchpad first. */
export function Home({ host, onOpen, notices, onShown }: HomeProps) {
  const [listing, setListing] = useState<ProjectListing | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [view, setView] = useState<'grid' | 'list'>(() => (readKey(DASH_VIEW_KEY) === 'list' ? 'list' : 'grid'));
  const [busy, setBusy] = useState(false);
  const [menu, setMenu] = useState<Menu | null>(null);
  const live = useRef(true);
  const ranFirst = useRef(false);
  const shown = useRef(false);

  const list = useCallback(async () => {
    try {
      const l = await projectListing(host);
      if (!live.current) return null;
      setListing(l);
      setError(null);
      return l;
    } catch (err) {
      if (live.current) setError(failureText(err));
      return null;
    }
  }, [host]);

  useEffect(() => {
    live.current = true;
    void list().then(async (l) => {
      if (!l || ranFirst.current || !live.current) return;
      ranFirst.current = true;
      // First run: the Scratchpad exists from the first time Home shows.
      if (!scratchpadLookup(l.projects, rememberedScratchpad())) {
        try {
          const made = await scratchpadKeeper.ensure(host, l.projects);
          if (made) await list();
        } catch (err) {
          if (live.current) setError(failureText(err));
        }
      }
      // Then, once ever and once an agent can run: the welcome project for someone who has
      // nothing but the Scratchpad.
      if (!host.projects.createProject || readKey(WELCOMED_KEY) === '1') return;
      await firstPromptWait(host);
      if (!live.current || readKey(WELCOMED_KEY) === '1') return;
      const now = await list();
      if (!now) return;
      writeKey(WELCOMED_KEY, '1');
      const remembered = rememberedScratchpad();
      if (now.projects.some((p) => !isScratchpad(p, remembered))) return;
      try {
        if (await createWelcome(host)) {
          mark('welcomeAt');
          await list();
        }
      } catch (err) {
        if (live.current) setError(failureText(err));
      }
    });
    const again = () => {
      if (document.visibilityState === 'visible') void list();
    };
    window.addEventListener('focus', again);
    document.addEventListener('visibilitychange', again);
    return () => {
      live.current = false;
      window.removeEventListener('focus', again);
      document.removeEventListener('visibilitychange', again);
    };
  }, [host, list]);

  useEffect(() => {
    if (!listing || shown.current) return;
    shown.current = true;
    onShown?.();
  }, [listing, onShown]);

  const remembered = rememberedScratchpad();
  const scratch = listing ? listing.projects.find((p) => isScratchpad(p, remembered)) ?? null : null;
  const others = useMemo(
    () => (listing ? sortByEdit(listing.projects.filter((p) => !isScratchpad(p, remembered) && !p.archived)) : []),
    [listing, remembered],
  );

  const pickView = (v: 'grid' | 'list') => {
    setView(v);
    writeKey(DASH_VIEW_KEY, v);
  };

  const openScratchpad = async () => {
    if (scratch) return onOpen(scratch);
    try {
      const made = await scratchpadKeeper.ensure(host, listing?.projects ?? []);
      if (made) {
        onOpen(made);
        void list();
      }
    } catch (err) {
      setError(failureText(err));
    }
  };

  const createNew = async () => {
    const create = host.projects.createProject;
    if (!create) return send('tovrin-new-workspace', '');
    if (busy) return;
    setBusy(true);
    try {
      const p = await create({ name: null });
      onOpen({ root: p.root, name: p.name });
    } catch (err) {
      setError(failureText(err));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const openFolder = async () => {
    try {
      const p = await host.projects.pickProject();
      if (p) onOpen(p);
    } catch (err) {
      setError(failureText(err));
    }
  };

  const projectMenu = (p: Project): MenuEntry[] => [
    { label: 'Open the canvas', keys: KEYS.design, run: () => onOpen(p, 'design') },
    { label: 'Open in code', keys: KEYS.code, run: () => onOpen(p, 'code') },
    'sep',
    { label: 'Copy path', run: () => void navigator.clipboard?.writeText(p.root).catch(() => {}) },
  ];

  const startMenu = async (): Promise<MenuEntry[]> => {
    const items: MenuEntry[] = [{ label: 'Open existing folder', run: () => void openFolder() }];
    if (host.projects.createProject) items.push({ label: 'New project from files', run: () => send('tovrin-new-workspace', '') });
    const states = host.agents.connectStatus ? await host.agents.connectStatus().catch(() => null) : null;
    if (states && !states.some((s) => s.connected)) items.push({ label: 'Connect your agent', run: () => send('tovrin-connect') });
    return items;
  };

  const lineOf = (p: ProjectSummary): string | null => editingLine(listing?.editors[p.root] ?? [], p.working.length);

  if (!listing && !error) return <main className="hm" data-testid="home" data-state="loading" />;

  return (
    <main className="hm" data-testid="home" data-state="ready">
      <header className="hm-head">
        <h1>Recents</h1>
        <div className="hm-split">
          <button type="button" className="hm-new" title="New project" disabled={busy} onClick={() => void createNew()}>
            <PixelIcon name="ui-plus" />
            <span>New</span>
          </button>
          <button
            type="button"
            className="hm-more"
            aria-label="More ways to start"
            title="More ways to start"
            onClick={(e) => {
              const at = pointAtElement(e.currentTarget.getBoundingClientRect());
              void startMenu().then((items) => live.current && setMenu({ at, items, label: 'More ways to start' }));
            }}
          >
            <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
              <path d="M2 4l3 3 3-3" fill="none" stroke="currentColor" strokeWidth="1.4" />
            </svg>
          </button>
        </div>
        <div className="hm-switch ui-seg" role="radiogroup" aria-label="Show projects as">
          {(['grid', 'list'] as const).map((v) => (
            <button key={v} type="button" role="radio" aria-checked={view === v} onClick={() => pickView(v)}>
              {v === 'grid' ? 'Grid' : 'List'}
            </button>
          ))}
        </div>
      </header>
      {error ? (
        <p className="hm-error" role="alert">
          {error}
        </p>
      ) : null}
      {notices ? <div className="hm-notices">{notices}</div> : null}
      {view === 'grid' ? (
        <div className="hm-grid" data-testid="project-grid">
          <Card
            name={SCRATCHPAD}
            seed={scratch?.root ?? 'scratchpad'}
            mark={<PixelIcon name="scratchpad" hot={!!(scratch && lineOf(scratch))} />}
            line={scratch ? lineOf(scratch) ?? 'Your permanent draft' : 'Your permanent draft'}
            summary={scratch}
            editors={scratch ? listing?.editors[scratch.root] ?? [] : []}
            onOpen={() => void openScratchpad()}
            onMenu={scratch ? (at) => setMenu({ at, items: projectMenu(scratch), label: SCRATCHPAD }) : undefined}
          />
          {others.map((p) => (
            <Card
              key={p.root}
              name={displayName(p.name)}
              seed={p.root}
              line={lineOf(p) ?? `Edited ${timeAgo(p.editedAt)}`}
              summary={p}
              editors={listing?.editors[p.root] ?? []}
              onOpen={() => onOpen(p)}
              onMenu={(at) => setMenu({ at, items: projectMenu(p), label: displayName(p.name) })}
            />
          ))}
        </div>
      ) : (
        <table className="hm-list" data-testid="project-list">
          <thead>
            <tr>
              <th>Name</th>
              <th>Edited</th>
              <th>Location</th>
            </tr>
          </thead>
          <tbody>
            <Row
              name={SCRATCHPAD}
              icon={<PixelIcon name="scratchpad" />}
              edited={scratch ? lineOf(scratch) ?? cap(timeAgo(scratch.editedAt)) : 'Not made yet'}
              path={scratch?.root ?? '~/Tovrin/scratchpad'}
              onOpen={() => void openScratchpad()}
              onMenu={scratch ? (at) => setMenu({ at, items: projectMenu(scratch), label: SCRATCHPAD }) : undefined}
            />
            {others.map((p) => (
              <Row
                key={p.root}
                name={displayName(p.name)}
                icon={<Orb seed={p.root} size={16} />}
                edited={lineOf(p) ?? cap(timeAgo(p.editedAt))}
                path={p.root}
                onOpen={() => onOpen(p)}
                onMenu={(at) => setMenu({ at, items: projectMenu(p), label: displayName(p.name) })}
              />
            ))}
          </tbody>
        </table>
      )}
      {menu ? <ContextMenu at={menu.at} items={menu.items} label={menu.label} onClose={() => setMenu(null)} /> : null}
    </main>
  );
}

function cap(s: string): string {
  return s.charAt(0).toUpperCase() + s.slice(1);
}

function Faces({ editors }: { editors: string[] }) {
  const list = people(null, editors);
  if (list.length === 0) return null;
  const shown = list.slice(0, 3);
  return (
    <span className="hm-faces" style={{ width: 20 + 14 * (shown.length - 1 + (list.length > 3 ? 1 : 0)) }}>
      {shown.map((p) =>
        p.kind === 'claude' || p.kind === 'codex' ? (
          <span key={p.id} className="hm-face" title={p.name}>
            <AgentMark by={p.kind} size={14} mono />
          </span>
        ) : (
          <Orb key={p.id} className="hm-face" seed={`agent:${p.id}`} size={20} title={p.name} />
        ),
      )}
      {list.length > 3 ? <span className="hm-face hm-more-faces">+{list.length - 3}</span> : null}
    </span>
  );
}

interface CardProps {
  name: string;
  seed: string;
  mark?: ReactNode;
  line: string;
  summary: ProjectSummary | null;
  editors: string[];
  onOpen: () => void;
  onMenu?: (at: MenuPoint) => void;
}

/** A project's card or row opens on a press or Enter; its menu comes on a right press where it has one. */
function openedBy(onOpen: () => void, onMenu?: (at: MenuPoint) => void) {
  return {
    onClick: onOpen,
    onKeyDown: (e: React.KeyboardEvent) => {
      if (e.key === 'Enter') onOpen();
    },
    onContextMenu: (e: React.MouseEvent) => {
      if (!onMenu) return;
      e.preventDefault();
      onMenu(pointAtPointer(e.clientX, e.clientY));
    },
  };
}

function Card({ name, seed, mark, line, summary, editors, onOpen, onMenu }: CardProps) {
  return (
    <div
      className="hm-card"
      role="button"
      tabIndex={0}
      data-testid="project-card"
      data-root={summary?.root ?? ''}
      aria-label={name}
      {...openedBy(onOpen, onMenu)}
    >
      <Thumbnail nodes={summary?.thumb ?? []} seed={seed} />
      <div className="hm-card-foot">
        <div className="hm-card-text">
          <div className="hm-card-name">
            {mark}
            <span>{name}</span>
          </div>
          <div className="hm-card-line">{line}</div>
        </div>
        <Faces editors={editors} />
      </div>
    </div>
  );
}

interface RowProps {
  name: string;
  icon: ReactNode;
  edited: string;
  path: string;
  onOpen: () => void;
  onMenu?: (at: MenuPoint) => void;
}

function Row({ name, icon, edited, path, onOpen, onMenu }: RowProps) {
  return (
    <tr
      tabIndex={0}
      data-testid="project-row"
      {...openedBy(onOpen, onMenu)}
    >
      <td>
        <span className="hm-row-name">
          {icon}
          {name}
        </span>
      </td>
      <td>{edited}</td>
      <td title={path}>{shortPath(path)}</td>
    </tr>
  );
}
