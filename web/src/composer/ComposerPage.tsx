import type { Project } from '../model';
import type { Host } from '../host/types';
import { useHostLoad } from '../host/useHostLoad';

/**
 * The composer page: a full-height main area with the host (undefined while it is being chosen,
 * null when there is none) and the first recent project.
 */
export function ComposerPage({ host }: { host: Host | null | undefined }) {
  const loaded = useHostLoad(
    async (): Promise<Project | null> =>
      host ? ((await host.projects.recentProjects().catch(() => [] as Project[]))[0] ?? null) : null,
    [host],
  );
  const project = loaded.status === 'ready' ? loaded.value : null;
  return <main className="cc-page" style={{ height: '100vh', overflow: 'hidden' }} data-project={project?.root ?? ''} />;
}
