import { useEffect, useState } from 'react';
import type { Host } from '../host/types';
import type { Project } from '../model';
import { failureText } from '../host/types';
import { bridgePresent } from '../host/bridge';
import { chooseMainHost, type MainHostChoice } from './hostChoice';
import { applyTheme, readStoredTheme } from './theme';
import { startWindowButtons } from './windowButtons';

export const NOT_ANSWERING = 'The Tovrin backend is not answering yet. Trying again.';
export const NO_DEMO = 'The demo host is not part of this build. Open the page without ?mock to use your projects.';

export function BootBar({ hidden }: { hidden?: boolean }) {
  return <div className="sh-boot" data-testid="boot-bar" aria-hidden={hidden ? true : undefined} />;
}

/** The main page's root: the boot bar until the host is known, then the host's projects. */
export function ShellRoot() {
  const [choice, setChoice] = useState<MainHostChoice | null>(null);
  const [waiting, setWaiting] = useState(false);

  useEffect(() => {
    const query = new URLSearchParams(location.search);
    const theme = query.get('theme');
    applyTheme(theme === 'light' || theme === 'dark' ? theme : readStoredTheme());
    if (bridgePresent()) startWindowButtons();
    let live = true;
    chooseMainHost({ query, onNotAnswering: () => live && setWaiting(true) }).then((c) => {
      if (live) setChoice(c);
    });
    return () => {
      live = false;
    };
  }, []);

  if (!choice) {
    return (
      <>
        <BootBar />
        {waiting ? (
          <main className="sh-interim">
            <p className="sh-note" role="status" data-testid="backend-waiting">
              {NOT_ANSWERING}
            </p>
          </main>
        ) : null}
      </>
    );
  }
  return (
    <>
      <BootBar hidden />
      {choice.kind === 'host' ? (
        <RecentProjects host={choice.host} />
      ) : (
        <main className="sh-interim">
          <p className="sh-note">{NO_DEMO}</p>
        </main>
      )}
    </>
  );
}

function RecentProjects({ host }: { host: Host }) {
  const [projects, setProjects] = useState<Project[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    host.projects.recentProjects().then(setProjects, (e) => setError(failureText(e)));
  }, [host]);
  return (
    <main className="sh-interim" data-testid="recent-projects" data-host={host.kind}>
      <h1>Recent projects</h1>
      {error !== null ? <p className="sh-note">{error}</p> : null}
      {projects && projects.length === 0 ? <p className="sh-note">No recent projects yet.</p> : null}
      <ul className="sh-recent">
        {(projects ?? []).map((p) => (
          <li key={p.root}>
            <span>{p.name}</span>
            <span className="sh-path">{p.root}</span>
          </li>
        ))}
      </ul>
    </main>
  );
}
