// The share engine of one open canvas: made when the canvas opens on a real host, started at
// once, told of every canvas change, stopped when the canvas closes.

import { createContext, useContext, useEffect, useState } from 'react';
import { accountBase, TOKEN_SECRET } from '../account/account';
import { accountFor } from '../account/useAccount';
import type { Host } from '../host/types';
import { initialView, ShareEngine, type ShareView } from './engine';
import { downloads, hostFolder, shareStore } from './hostFolder';
import { realtimeSync } from './realtime';
import { composerRunner } from './runner';
import { localAuto } from './autoTurns';
import { composerSeat } from '../composer/seat';

export const ShareContext = createContext<ShareEngine | null>(null);

// The engine of each open canvas by project root, for the layers drawn inside the board.
const engines = new Map<string, ShareEngine>();
const engineSubs = new Set<() => void>();

export function engineFor(root: string): ShareEngine | null {
  return engines.get(root) ?? null;
}

export function useEngineFor(root: string): ShareEngine | null {
  const [e, setE] = useState(() => engineFor(root));
  useEffect(() => {
    const fn = () => setE(engineFor(root));
    engineSubs.add(fn);
    fn();
    return () => {
      engineSubs.delete(fn);
    };
  }, [root]);
  return e;
}

function setEngineFor(root: string, e: ShareEngine | null): void {
  if (e) engines.set(root, e);
  else engines.delete(root);
  for (const fn of [...engineSubs]) fn();
}

export function makeEngine(host: Host, root: string): ShareEngine {
  const account = accountFor(host);
  return new ShareEngine({
    fetch: (u, i) => fetch(u, i),
    base: accountBase(),
    getKey: () => host.agents.getSecret(TOKEN_SECRET),
    folder: hostFolder(host, root),
    store: shareStore(root),
    downloads: downloads(),
    sync: (session, sid) => realtimeSync(session, sid),
    runner: composerRunner(() => composerSeat(root)),
    localAuto,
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
    setEngineFor(root, e);
    void e.start();
    const stopWatch = host.canvas.watchCanvas(root, () => e.folderChanged());
    return () => {
      stopWatch();
      e.stop();
      setEngine(null);
      if (engineFor(root) === e) setEngineFor(root, null);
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
