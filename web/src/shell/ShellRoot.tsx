import './ShellRoot.css';
import { Fragment, lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Project, TabState } from '../model';
import type { Host } from '../host/types';
import { activateTab, activeTab, closeTab, cycleTab, openTab, setTabView, tabOfDigit, trimRoot } from '../host/tabs';
import { latestUsageView, withLimitWording } from '../agents/Usage';
import { Home } from '../home/Home';
import { NeedsYou } from '../home/NeedsYou';
import { NewWorkspace } from '../home/NewWorkspace';
import { displayName, shortPath } from '../home/projects';
import { listen, send } from './bus';
import { Palette } from './Palette';
import type { PaletteItem } from './palette';
import { KEYS } from './labels';
import { Sidebar } from './Sidebar';
import { registerPlugins } from './plugins';
import { slotEntries } from './slots';
import { useInbox } from './useInbox';
import { ViewMenu } from './ViewMenu';
import { isApple, shellKeyAction } from './keys';
import { chooseTheme, writeLayout } from './layout';
import { TabBar } from './TabBar';
import { useLayout } from './useLayout';
import { useTabs } from './useTabs';

export type ShellPage = 'home' | 'settings';

// The project views and Settings are fetched when first shown, so the first screen (Home) waits
// only for its own code; they are fetched in the background once Home has its projects.
const loadCanvas = () => import('../canvas/CanvasRoot').then((m) => ({ default: m.CanvasRoot }));
const loadCode = () => import('../code/CodeView').then((m) => ({ default: m.CodeView }));
const loadSettings = () => import('../settings/Settings').then((m) => ({ default: m.Settings }));
const CanvasRoot = lazy(loadCanvas);
const CodeView = lazy(loadCode);
const Settings = lazy(loadSettings);

/** Fetches the views Home does not use, once the first screen has been drawn. */
function afterFirstScreen(): void {
  requestAnimationFrame(() =>
    setTimeout(() => {
      for (const load of [loadCanvas, loadCode, loadSettings]) void load().catch(() => {});
    }, 0),
  );
}

registerPlugins();

/** The application: the tab bar, and the stage with Home or the active project. */
export function ShellRoot({ host }: { host: Host }) {
  const [tabs, change] = useTabs(host);
  // The design and code views run agents through a host that words plan-limit failures.
  const runHost = useMemo(() => withLimitWording(host, latestUsageView), [host]);
  const [prefs, theme] = useLayout();
  const [page, setPage] = useState<ShellPage>(() => (new URLSearchParams(location.search).has('settings') ? 'settings' : 'home'));
  const [palette, setPalette] = useState<PaletteItem[] | null>(null);
  const [newPrompt, setNewPrompt] = useState<string | null>(null);
  const tabsRef = useRef<TabState | null>(tabs);
  tabsRef.current = tabs;
  const act0 = tabs ? activeTab(tabs) : undefined;
  const inbox = useInbox(host, !act0 || act0.view === 'code');

  const open = useCallback(
    (p: Project, view?: 'design' | 'code', thread?: string) => {
      host.projects.openProject?.(p.root).catch(() => {});
      change((s) => openTab(s, trimRoot(p.root), p.name, view, thread));
    },
    [host, change],
  );

  const goPage = useCallback(
    (pg: ShellPage) => {
      setPage(pg);
      change((s) => activateTab(s, null));
    },
    [change],
  );

  // The bus: any screen may ask the shell to navigate.
  useEffect(() => {
    const offs = [
      listen('tovrin-home', () => goPage('home')),
      listen('tovrin-settings', () => goPage('settings')),
      listen('tovrin-view', (d) => {
        const view = d === 'code' || d === 'thread' ? 'code' : d === 'design' ? 'design' : null;
        const root = tabsRef.current?.active;
        if (view && root) change((s) => setTabView(s, root, view));
      }),
      listen('tovrin-new-workspace', (d) => setNewPrompt(typeof d === 'string' ? d : '')),
      listen('tovrin-open-project', (d) => {
        const o = d as { root?: unknown; name?: unknown } | null;
        if (o && typeof o.root === 'string' && o.root.startsWith('/')) open({ root: o.root, name: typeof o.name === 'string' ? o.name : '' });
      }),
    ];
    return () => offs.forEach((f) => f());
  }, [change, goPage, open]);

  const openPalette = useCallback(async () => {
    const items: PaletteItem[] = [
      { id: 'go-home', group: 'Go to', title: 'Home', keys: 'Ctrl+1', run: () => goPage('home') },
      { id: 'go-settings', group: 'Go to', title: 'Settings', keys: KEYS.settings, run: () => goPage('settings') },
    ];
    const s = tabsRef.current;
    for (const t of s?.tabs ?? []) {
      items.push({ id: `tab:${t.root}`, group: 'Open tabs', title: t.name, hint: shortPath(t.root), run: () => change((x) => activateTab(x, t.root)) });
    }
    const recent = await host.projects.recentProjects().catch(() => []);
    for (const p of recent) {
      if (s?.tabs.some((t) => t.root === p.root)) continue;
      items.push({ id: `project:${p.root}`, group: 'Projects', title: displayName(p.name), hint: shortPath(p.root), run: () => open(p) });
    }
    setPalette(items);
  }, [host, change, goPage, open]);

  // The shell's keys, once the tab state is loaded.
  const loaded = tabs !== null;
  useEffect(() => {
    if (!loaded) return;
    const apple = isApple(navigator.platform);
    const onKey = (e: KeyboardEvent) => {
      if ((apple ? e.metaKey : e.ctrlKey) && !e.altKey && !e.shiftKey && e.code === 'KeyK') {
        e.preventDefault();
        if (palette) setPalette(null);
        else void openPalette();
        return;
      }
      if (palette) return;
      const action = shellKeyAction(e, apple);
      const s = tabsRef.current;
      if (!action || !s) return;
      switch (action.do) {
        case 'cycle':
          change((t) => activateTab(t, cycleTab(t, action.step)));
          break;
        case 'digit': {
          const target = tabOfDigit(s, action.n);
          if (target === undefined) return;
          if (target === null) goPage('home');
          else change((t) => activateTab(t, target));
          break;
        }
        case 'home':
          goPage('home');
          break;
        case 'settings':
          goPage('settings');
          break;
        case 'view':
          if (!s.active) return;
          change((t) => setTabView(t, s.active!, action.view));
          break;
        case 'flip': {
          const a = activeTab(s);
          if (!a) return;
          change((t) => setTabView(t, a.root, a.view === 'design' ? 'code' : 'design'));
          break;
        }
        case 'sidebar':
          writeLayout({ ...prefs, sidebar: { ...prefs.sidebar, visible: !prefs.sidebar.visible } });
          break;
      }
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [loaded, change, goPage, prefs, palette, openPalette]);

  if (!tabs) return <div className="sh-frame" data-testid="shell" data-state="loading" />;

  const act = activeTab(tabs);
  const screenKey = act ? `${act.root}\n${act.view}` : page;

  const sideShown = (!act || act.view === 'code') && prefs.sidebar.visible;
  const ctx = { host, project: act ? { root: act.root, name: act.name } : null };

  return (
    <div className="sh-frame" data-testid="shell" data-state="ready" data-host={host.kind}>
      <TabBar
        tabs={tabs}
        home={page === 'home'}
        theme={theme}
        viewMenu={<ViewMenu prefs={prefs} />}
        extra={slotEntries('bar').map((slot) => (
          <Fragment key={slot.id}>{slot.render(ctx)}</Fragment>
        ))}
        onActivate={(root) => (root === null ? goPage('home') : change((s) => activateTab(s, root)))}
        onClose={(root) => change((s) => closeTab(s, root))}
        onCloseOthers={(root) => change((s) => ({ ...s, tabs: s.tabs.filter((t) => t.root === root), active: root, at: new Date().toISOString() }))}
        onView={(root, view) => change((s) => setTabView(s, root, view))}
        onTheme={() => writeLayout(chooseTheme(prefs, theme === 'dark' ? 'light' : 'dark'))}
        onNew={() => send('tovrin-new-workspace', '')}
      />
      <div className={prefs.sidebar.side === 'right' ? 'sh-body sh-side-right' : 'sh-body'}>
        {sideShown ? (
          <Sidebar
            host={host}
            prefs={prefs}
            tabs={tabs}
            page={page}
            canCreate
            onOpen={(p, v) => open(p, v)}
            onDesign={(root) => change((s) => setTabView(s, root, 'design'))}
            onPage={goPage}
          />
        ) : null}
        <section className="sh-stage" data-testid="stage">
          <div className="sh-screen" key={screenKey} data-screen={act ? act.view : page}>
            <Suspense fallback={null}>
              {act ? (
                act.view === 'design' ? (
                  <CanvasRoot key={act.root} root={act.root} host={runHost} name={act.name} />
                ) : (
                  <CodeView
                    key={act.root}
                    host={runHost}
                    root={act.root}
                    name={act.name}
                    thread={act.thread}
                    onThread={(thread) => change((s) => openTab(s, act.root, act.name, 'code', thread))}
                    onDesign={() => change((s) => setTabView(s, act.root, 'design'))}
                  />
                )
              ) : page === 'home' ? (
                <Home
                  host={host}
                  onOpen={(p, v) => open(p, v)}
                  onShown={afterFirstScreen}
                  notices={
                    <>
                      {inbox ? <NeedsYou items={inbox} onOpen={(i) => open(i.project, 'code', i.thread.id)} /> : null}
                      {slotEntries('home-notice').map((slot) => (
                        <Fragment key={slot.id}>{slot.render(ctx)}</Fragment>
                      ))}
                    </>
                  }
                />
              ) : (
                <Settings host={host} prefs={prefs} theme={theme} ctx={ctx} />
              )}
            </Suspense>
          </div>
        </section>
      </div>
      {newPrompt !== null ? (
        <NewWorkspace
          host={host}
          prompt={newPrompt}
          onClose={() => setNewPrompt(null)}
          onCreated={({ project, frame }) => {
            if (frame) {
              const url = new URL(location.href);
              url.searchParams.set('start', frame);
              history.replaceState(history.state, '', url);
            }
            open(project, 'design');
          }}
        />
      ) : null}
      {palette ? <Palette items={palette} onClose={() => setPalette(null)} /> : null}
      {slotEntries('overlay').map((slot) => (
        <Fragment key={slot.id}>{slot.render(ctx)}</Fragment>
      ))}
    </div>
  );
}
