// One composer for a React owner: made once, fed the owner's project and settings, observed
// through its snapshot; a live run is stopped when the owner goes away.

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { AgentCli, RepoInfo } from '../model';
import type { Host } from '../host/types';
import type { StreamEvent } from '../streams/events';
import { Composer, type ComposerOptions, type ComposerSnapshot } from './composer';
import type { ComposerSettings } from './settings';

export interface UseComposerOptions extends Omit<ComposerOptions, 'host'> {
  host: Host;
  project: { root: string; name: string } | null;
  settings?: ComposerSettings | null;
}

export interface ComposerHandle {
  composer: Composer;
  snap: ComposerSnapshot;
  agents: AgentCli[];
  repo: RepoInfo | null;
}

export function useComposer(o: UseComposerOptions): ComposerHandle {
  const latest = useRef(o);
  latest.current = o;
  const ref = useRef<Composer | null>(null);
  if (!ref.current) {
    // Callbacks go through the latest props, so the one composer always calls the current owner.
    ref.current = new Composer(
      {
        host: { run: (req, onEvent) => o.host.runs.start(req, (e) => onEvent(e as unknown as StreamEvent)) },
        onSettings: (s) => latest.current.onSettings?.(s),
        onLive: (l) => latest.current.onLive?.(l),
        onExpand: () => latest.current.onExpand?.(),
        onSent: (t, s) => latest.current.onSent?.(t, s),
        onTurnEnd: (e) => latest.current.onTurnEnd?.(e),
        describeNode: (id) => latest.current.describeNode?.(id),
        stills: { node: (id) => latest.current.stills?.node(id) },
        onShellNode: (id) => latest.current.onShellNode?.(id),
        page: () => latest.current.page?.() ?? '',
        ...(o.runInTerminal ? { runInTerminal: (c, x) => latest.current.runInTerminal!(c, x) } : {}),
      },
      o.settings,
    );
  }
  const composer = ref.current;
  const snap = useSyncExternalStore(composer.subscribe, composer.snapshot);
  const [agents, setAgents] = useState<AgentCli[]>([]);
  const [repo, setRepo] = useState<RepoInfo | null>(null);

  useEffect(() => () => composer.dispose(), [composer]);
  useEffect(() => {
    let live = true;
    o.host.agents
      .list()
      .then((a) => live && setAgents(a))
      .catch(() => live && setAgents([]));
    return () => {
      live = false;
    };
  }, [o.host]);

  const root = o.project?.root ?? null;
  useEffect(() => {
    let live = true;
    composer.setProject(o.project, null);
    if (!root) return;
    o.host.vcs
      .repoInfo(root)
      .then((info) => {
        if (!live) return;
        setRepo(info);
        composer.setProject(o.project, info.branch ?? null);
      })
      .catch(() => live && setRepo(null));
    return () => {
      live = false;
    };
    // The project object may be remade with the same root.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [root, o.host, composer]);

  useEffect(() => {
    if (o.settings) composer.receive(o.settings);
  }, [o.settings, composer]);

  return { composer, snap, agents, repo };
}

export type { StreamEvent };
