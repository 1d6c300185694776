import { useEffect, useState } from 'react';
import type { Host } from '../host/types';
import type { Project } from '../model';
import { chooseMainHost } from './hostChoice';

/** The composer page: a full-height main area with the host and the first recent project. */
export function ComposerRoot() {
  const [state, setState] = useState<{ host: Host | null; project: Project | null } | null>(null);
  useEffect(() => {
    let live = true;
    chooseMainHost({ query: new URLSearchParams(location.search) }).then(async (c) => {
      if (c.kind !== 'host') {
        if (live) setState({ host: null, project: null });
        return;
      }
      const recent = await c.host.projects.recentProjects().catch(() => [] as Project[]);
      if (live) setState({ host: c.host, project: recent[0] ?? null });
    });
    return () => {
      live = false;
    };
  }, []);
  return (
    <main className="cc-page" style={{ height: '100vh', overflow: 'hidden' }} data-project={state?.project?.root ?? ''} />
  );
}
