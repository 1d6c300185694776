// Shell facet: outside links and the application's deep links.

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
  };
}
