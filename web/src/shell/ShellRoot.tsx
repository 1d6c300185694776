import './ShellRoot.css';
import type { Project } from '../model';
import { failureText, type Host } from '../host/types';
import { useHostLoad } from '../host/useHostLoad';

/** The shell given the page's host: for now the host's recent projects. */
export function ShellRoot({ host }: { host: Host }) {
  const loaded = useHostLoad(() => host.projects.recentProjects(), [host]);
  const projects: Project[] = loaded.status === 'ready' ? loaded.value : [];
  return (
    <main className="sh-interim" data-testid="recent-projects" data-host={host.kind}>
      <h1>Recent projects</h1>
      {loaded.status === 'failed' ? <p className="sh-note">{failureText(loaded.error)}</p> : null}
      {loaded.status === 'ready' && projects.length === 0 ? <p className="sh-note">No recent projects yet.</p> : null}
      <ul className="sh-recent">
        {projects.map((p) => (
          <li key={p.root}>
            <span>{p.name}</span>
            <span className="sh-path">{p.root}</span>
          </li>
        ))}
      </ul>
    </main>
  );
}
