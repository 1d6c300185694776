// The share engine of one open canvas: made when the canvas opens on a real host, started at
// once, told of every canvas change, stopped when the canvas closes.

import { createContext, useContext, useEffect, useState } from 'react';
import { accountBase, TOKEN_SECRET } from '../account/account';
import { accountFor } from '../account/useAccount';
import type { Host } from '../host/types';
import { initialView, ShareEngine, type ShareView } from './engine';
import { downloads, hostFolder, shareStore } from './hostFolder';

export const ShareContext = createContext<ShareEngine | null>(null);

export function makeEngine(host: Host, root: string): ShareEngine {
  const account = accountFor(host);
  return new ShareEngine({
    fetch: (u, i) => fetch(u, i),
    base: accountBase(),
    getKey: () => host.agents.getSecret(TOKEN_SECRET),
    folder: hostFolder(host, root),
    store: shareStore(root),
    downloads: downloads(),
    ownerName: () => {
      const s = account.get();
      return s.kind === 'signed-in' ? s.user.name : 'You';
    },
  });
}

export function useShareEngine(host: Host, root: string): ShareEngine | null {
  const [engine, setEngine] = useState<ShareEngine | null>(null);
  useEffect(() => {
    if (host.kind === 'mock') return;
    const e = makeEngine(host, root);
    setEngine(e);
    void e.start();
    const stopWatch = host.canvas.watchCanvas(root, () => e.folderChanged());
    return () => {
      stopWatch();
      e.stop();
      setEngine(null);
    };
  }, [host, root]);
  return engine;
}

export function useShareView(engine: ShareEngine | null): ShareView {
  const [view, setView] = useState<ShareView>(() => engine?.getView() ?? initialView());
  useEffect(() => {
    if (!engine) {
      setView(initialView());
      return;
    }
    setView(engine.getView());
    return engine.subscribe(setView);
  }, [engine]);
  return view;
}

export function useShare(): ShareEngine | null {
  return useContext(ShareContext);
}
