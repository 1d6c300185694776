import './Sidebar.css';
import { useEffect, useState } from 'react';
import type { Project, TabState } from '../model';
import type { Host } from '../host/types';
import { failureText } from '../host/types';
import { displayName, isScratchpad, rememberedScratchpad } from '../home/projects';
import { PixelIcon } from '../ui/PixelIcon';
import { Orb } from '../ui/Orb';
import { send } from './bus';
import { ContextMenu } from './ContextMenu';
import { KEYS } from './labels';
import type { LayoutPrefs } from './layout';
import { pointAtPointer, type MenuEntry, type MenuPoint } from './menu';

export interface SidebarProps {
  host: Host;
  prefs: LayoutPrefs;
  tabs: TabState;
  page: 'home' | 'settings';
  onOpen: (p: Project, view?: 'design' | 'code') => void;
  onDesign: (root: string) => void;
  onPage: (page: 'home' | 'settings') => void;
  /** Whether there is a new-workspace dialog to open. */
  canCreate: boolean;
}

/** The skills pinned in a project's composer, from its canvas session. */
function pinnedSkills(session: unknown): number {
  const composer = (session as { composer?: { skills?: unknown } } | null | undefined)?.composer;
  return Array.isArray(composer?.skills) ? composer.skills.length : 0;
}

export function Sidebar({ host, prefs, tabs, page, onOpen, onDesign, onPage, canCreate }: SidebarProps) {
  const [projects, setProjects] = useState<Project[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [folded, setFolded] = useState(false);
  const [menu, setMenu] = useState<{ at: MenuPoint; items: MenuEntry[] } | null>(null);
  const [skills, setSkills] = useState(0);
  const active = tabs.tabs.find((t) => t.root === tabs.active) ?? null;

  // The recent projects, read again when the tabs change (opening a project puts it first).
  const tabsKey = tabs.tabs.map((t) => t.root).join('\n');
  useEffect(() => {
    let live = true;
    host.projects.recentProjects().then(
      (list) => live && setProjects(list),
      (err) => live && setError(failureText(err)),
    );
    return () => {
      live = false;
    };
  }, [host, tabsKey]);

  useEffect(() => {
    if (!active) return;
    let live = true;
    host.canvas.read(active.root).then(
      (doc) => live && setSkills(pinnedSkills(doc.session)),
      () => live && setSkills(0),
    );
    return () => {
      live = false;
    };
  }, [host, active?.root]);

  const remembered = rememberedScratchpad();
  const rowMenu = (p: Project): MenuEntry[] => [
    { label: 'Open the canvas', keys: KEYS.design, run: () => onOpen(p, 'design') },
    'sep',
    { label: 'Copy path', run: () => void navigator.clipboard?.writeText(p.root).catch(() => {}) },
  ];

  const open = async () => {
    try {
      const p = await host.projects.pickProject();
      if (p) onOpen(p);
    } catch (err) {
      setError(failureText(err));
    }
  };

  const sections = prefs.sidebar.sections.filter((s) => s.visible && (s.id !== 'design-system' || active));

  return (
    <nav
      className="sh-side"
      data-testid="sidebar"
      data-side={prefs.sidebar.side}
      style={{ width: prefs.sidebar.width }}
      aria-label="Sidebar"
    >
      {canCreate ? (
        <button type="button" className="sh-side-new" onClick={() => send('tovrin-new-workspace')}>
          <PixelIcon name="ui-compose" />
          <span>New workspace</span>
        </button>
      ) : null}
      {sections.map((s, i) => {
        const rule = i > 0 && (s.id === 'repositories' || sections[i - 1]!.id === 'repositories');
        return (
          <div key={s.id} className={rule ? 'sh-side-section sh-side-rule' : 'sh-side-section'} data-section={s.id}>
            {s.id === 'repositories' ? (
              <>
                <div className="sh-side-head">
                  <button type="button" className="sh-side-fold" aria-expanded={!folded} onClick={() => setFolded(!folded)}>
                    Repositories
                  </button>
                  <button type="button" className="sh-side-tool" aria-label="Open a folder" title="Open a folder" onClick={() => void open()}>
                    <PixelIcon name="ui-folder" />
                  </button>
                </div>
                {error ? <p className="sh-side-note">{error}</p> : null}
                {!folded ? (
                  <ul className="sh-side-list">
                    {projects && projects.length === 0 ? <li className="sh-side-note">No projects yet</li> : null}
                    {(projects ?? []).map((p) => {
                      const lit = active?.root === p.root && active.view !== 'code';
                      const pad = isScratchpad(p, remembered);
                      return (
                        <li key={p.root}>
                          <button
                            type="button"
                            className={lit ? 'sh-side-row sh-lit' : 'sh-side-row'}
                            data-testid="sidebar-project"
                            data-root={p.root}
                            onClick={() => onOpen(p)}
                            onContextMenu={(e) => {
                              e.preventDefault();
                              setMenu({ at: pointAtPointer(e.clientX, e.clientY), items: rowMenu(p) });
                            }}
                          >
                            {pad ? <PixelIcon name="scratchpad" /> : <Orb seed={p.root} size={16} />}
                            <span>{displayName(p.name)}</span>
                          </button>
                        </li>
                      );
                    })}
                  </ul>
                ) : null}
              </>
            ) : s.id === 'design-system' && active ? (
              <button
                type="button"
                className="sh-side-row"
                title={`${active.name}'s design skills, pinned in its composer (.tovrin/skills)`}
                onClick={() => onDesign(active.root)}
              >
                <PixelIcon name="ui-swatches" />
                <span>Design system</span>
                {skills > 0 ? <span className="sh-side-count">{skills}</span> : null}
              </button>
            ) : s.id === 'settings' ? (
              <button
                type="button"
                className={page === 'settings' && !active ? 'sh-side-row sh-lit' : 'sh-side-row'}
                onClick={() => onPage('settings')}
              >
                <PixelIcon name="ui-gear" />
                <span>Settings</span>
                <span className="sh-side-keys">{KEYS.settings}</span>
              </button>
            ) : null}
          </div>
        );
      })}
      {menu ? <ContextMenu at={menu.at} items={menu.items} onClose={() => setMenu(null)} /> : null}
    </nav>
  );
}
