import '../ui/surfaces.css';
import { useState } from 'react';
import type { TabState } from '../model';
import { PixelIcon } from '../ui/PixelIcon';
import { ContextMenu } from './ContextMenu';
import { KEYS } from './labels';
import { pointAtPointer, type MenuEntry, type MenuPoint } from './menu';
import type { ReactNode } from 'react';

export interface TabBarProps {
  tabs: TabState;
  /** Whether Home (rather than Settings) shows while no tab is active. */
  home?: boolean;
  /** Per root: how many of its agents need the person, and whether one is working. */
  live?: Record<string, { needs: number; working: boolean }>;
  theme: 'dark' | 'light';
  onActivate: (root: string | null) => void;
  onClose: (root: string) => void;
  onCloseOthers: (root: string) => void;
  onView: (root: string, view: 'design' | 'code') => void;
  onTheme: () => void;
  /** The View menu, left of the tabs. */
  viewMenu?: ReactNode;
  /** Controls at the right end, before the theme switch. */
  extra?: ReactNode;
  /** After the theme switch (the account menu). */
  end?: ReactNode;
  /** The "New workspace" button, when there is a dialog to open. */
  onNew?: () => void;
}

function needsTitle(name: string, n: number): string {
  return n === 1 ? `${name}, 1 needs you` : `${name}, ${n} need you`;
}

export function TabBar({ tabs, home = true, live = {}, theme, onActivate, onClose, onCloseOthers, onView, onTheme, viewMenu, extra, end, onNew }: TabBarProps) {
  const [menu, setMenu] = useState<{ at: MenuPoint; root: string } | null>(null);
  const active = tabs.tabs.find((t) => t.root === tabs.active);
  const activeNeeds = active ? live[active.root]?.needs ?? 0 : 0;

  const menuItems = (root: string): MenuEntry[] => [
    { label: 'Design', keys: KEYS.design, run: () => onView(root, 'design') },
    { label: 'Code', keys: KEYS.code, run: () => onView(root, 'code') },
    'sep',
    { label: 'Close tab', run: () => onClose(root) },
    { label: 'Close other tabs', disabled: tabs.tabs.length < 2, run: () => onCloseOthers(root) },
  ];

  return (
    <header className="sh-bar" data-testid="tab-bar">
      {viewMenu}
      <div className="sh-tabs" role="tablist" aria-label="Open projects">
        <button
          type="button"
          role="tab"
          className="sh-tab sh-tab-home"
          data-testid="home-tab"
          aria-selected={tabs.active === null && home}
          title={`Projects (${KEYS.home})`}
          onClick={() => onActivate(null)}
        >
          <PixelIcon name="ui-home" />
          <span>Home</span>
        </button>
        {tabs.tabs.map((t) => {
          const selected = t.root === tabs.active;
          const info = live[t.root];
          const needs = info?.needs ?? 0;
          const activate = () => {
            if (!selected) onActivate(t.root);
          };
          return (
            <div
              key={t.root}
              role="tab"
              tabIndex={0}
              className={`sh-tab${info?.working ? ' sh-running' : ''}`}
              data-testid="project-tab"
              data-root={t.root}
              aria-selected={selected}
              title={!selected && needs > 0 ? needsTitle(t.name, needs) : t.name}
              onClick={activate}
              onKeyDown={(e) => {
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  activate();
                }
              }}
              onMouseDown={(e) => {
                if (e.button === 1) e.preventDefault();
              }}
              onAuxClick={(e) => {
                if (e.button === 1) onClose(t.root);
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                setMenu({ at: pointAtPointer(e.clientX, e.clientY), root: t.root });
              }}
            >
              <span className="sh-tab-name">{t.name}</span>
              {!selected && needs > 0 ? <span className="sh-badge">{needs}</span> : null}
              <button
                type="button"
                className="sh-tab-close"
                aria-label={`Close ${t.name}`}
                title={`Close ${t.name}`}
                onClick={(e) => {
                  e.stopPropagation();
                  onClose(t.root);
                }}
              >
                <svg width="8" height="8" viewBox="0 0 8 8" aria-hidden="true">
                  <path d="M1 1l6 6M7 1L1 7" stroke="currentColor" strokeWidth="1.3" />
                </svg>
              </button>
            </div>
          );
        })}
        {onNew ? (
          <button type="button" className="sh-tab-new" aria-label="New workspace" title="New workspace" onClick={onNew}>
            <PixelIcon name="ui-plus" />
          </button>
        ) : null}
      </div>
      {active ? (
        <div className="sh-views ui-seg" role="radiogroup" aria-label="View">
          <button
            type="button"
            role="radio"
            aria-checked={active.view === 'design'}
            title={`Design (${KEYS.design}, ${KEYS.flip} flips)`}
            onClick={() => onView(active.root, 'design')}
          >
            Design
          </button>
          <button
            type="button"
            role="radio"
            aria-checked={active.view === 'code'}
            title={`Code (${KEYS.code}, ${KEYS.flip} flips)`}
            onClick={() => onView(active.root, 'code')}
          >
            Code
            {activeNeeds > 0 ? <span className="sh-badge">{activeNeeds}</span> : null}
          </button>
        </div>
      ) : null}
      <div className="sh-drag" data-drag-region="" />
      {extra}
      <button
        type="button"
        className="sh-icon-btn"
        data-testid="theme-switch"
        aria-label={theme === 'dark' ? 'Switch to light' : 'Switch to dark'}
        title={theme === 'dark' ? 'Switch to light' : 'Switch to dark'}
        onClick={onTheme}
      >
        {theme === 'dark' ? (
          <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
            <circle cx="7" cy="7" r="2.8" fill="currentColor" />
            <path
              d="M7 0.8v1.6M7 11.6v1.6M0.8 7h1.6M11.6 7h1.6M2.6 2.6l1.1 1.1M10.3 10.3l1.1 1.1M2.6 11.4l1.1-1.1M10.3 3.7l1.1-1.1"
              stroke="currentColor"
              strokeWidth="1.2"
            />
          </svg>
        ) : (
          <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
            <path d="M11.5 9.2A5 5 0 0 1 4.8 2.5a5 5 0 1 0 6.7 6.7z" fill="currentColor" />
          </svg>
        )}
      </button>
      {end}
      {menu ? <ContextMenu at={menu.at} items={menuItems(menu.root)} onClose={() => setMenu(null)} /> : null}
    </header>
  );
}
