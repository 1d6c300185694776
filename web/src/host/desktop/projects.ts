// Projects facet: the folder picker, recent projects, new workspaces, the save dialog and tabs.

import type { CreatedProject, Project, TabState } from '../../model';
import { normalizeTabs, tabsKey } from '../tabs';
import type { ProjectsFacet, Unsubscribe } from '../types';
import { ignore, type Adapter } from './common';

export const TABS_POLL_MS = 1200;

/** The title of a brief: its first five words, trailing punctuation removed, first letter upper case. */
export function briefTitle(brief: string): string {
  const words = brief.trim().replace(/\s+/g, ' ').split(' ').slice(0, 5).join(' ');
  const bare = words.replace(/[.,;:!?]+$/, '');
  return bare.charAt(0).toUpperCase() + bare.slice(1);
}

export function projectsFacet({ inv, nothing }: Adapter): ProjectsFacet {
  const watchTabs = (onChange: (state: TabState) => void): Unsubscribe => {
    let ended = false;
    let busy = false;
    let lastKey: string | null = null;
    const poll = () => {
      if (busy || ended) return;
      busy = true;
      inv<unknown>('read_tabs')
        .then((answer) => {
          const state = normalizeTabs(answer);
          const key = tabsKey(state);
          if (!ended && lastKey !== null && key !== lastKey) onChange(state);
          lastKey = key;
        }, ignore)
        .finally(() => {
          busy = false;
        });
    };
    poll();
    const timer = setInterval(poll, TABS_POLL_MS);
    return () => {
      ended = true;
      clearInterval(timer);
    };
  };

  return {
    pickProject: () => inv<Project | null>('pick_project'),
    recentProjects: () => inv<Project[]>('recent_projects'),
    async createProject(opts): Promise<CreatedProject> {
      const brief = (opts.brief ?? '').trim();
      const name = opts.name !== undefined && opts.name !== null ? opts.name : brief !== '' ? briefTitle(brief) : null;
      const project = await inv<Project>('create_project', { name });
      if (brief === '') return { ...project, frame: null };
      const frame = {
        id: 'frame-1',
        title: briefTitle(brief),
        kind: 'frame',
        w: 1440,
        h: 900,
        entry: 'index.html',
        status: 'ready',
        by: 'you',
        updatedAt: new Date().toISOString(),
        brief,
      };
      await inv('write_node_file', {
        root: project.root,
        nodeId: 'frame-1',
        file: 'node.json',
        contents: JSON.stringify(frame, null, 2) + '\n',
      });
      return { ...project, frame: 'frame-1' };
    },
    saveFile: (name, base64) => inv<unknown>('save_file', { name, base64 }).then((path) => (typeof path === 'string' ? path : null)),
    readTabs: () => inv<unknown>('read_tabs').then(normalizeTabs),
    writeTabs: (state) => nothing('write_tabs', { state }),
    watchTabs,
  };
}
