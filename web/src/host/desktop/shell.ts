// Shell facet: outside links, the application's deep links and the paths of files dropped on
// the window.

import type { ShellFacet } from '../types';
import { listenUntilEnded, type Adapter } from './common';

export function shellFacet(a: Adapter): ShellFacet {
  return {
    openUrl: (url) => a.nothing('open_url', { url }),
    onDeepLink: (handler) =>
      listenUntilEnded(
        a,
        'deep-link',
        (payload) => handler(payload as string),
        async (live) => {
          const queued = await a.inv<unknown>('take_deep_links');
          if (live() && Array.isArray(queued)) for (const url of queued) handler(url as string);
        },
      ),
    onDroppedFiles: (handler) =>
      listenUntilEnded(a, 'dropped-files', (payload) => {
        const paths = (payload as { paths?: unknown } | null)?.paths;
        if (Array.isArray(paths)) handler(paths.filter((p): p is string => typeof p === 'string'));
      }),
  };
}
