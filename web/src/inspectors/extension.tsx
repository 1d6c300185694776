// The panels as a part of the board: drawn over the stage, and the align requests they send
// applied to the selected nodes as one history entry.

import { useEffect } from 'react';
import { placeRect } from '../canvas/operations/frames';
import { patches } from '../canvas/operations/patch';
import type { BoardApi, BoardExtension } from '../canvas/view/seams';
import { registerBoardExtension } from '../canvas/view/seams';
import { docWithPlaces } from '../canvas/state/store';
import { BoardPanels } from './Panels';
import { alignBoxes, type Box } from './panels';

function alignSelected(api: BoardApi, how: string, distribute: boolean): void {
  const before = api.doc();
  const boxes = new Map<string, Box>();
  for (const id of api.selection()) {
    const p = before.layout.place[id];
    const n = before.nodes.find((x) => x.meta.id === id);
    if (p && n && !p.lock && id !== 'composer') boxes.set(id, placeRect(n, p));
  }
  const moved = alignBoxes(boxes, how, distribute);
  if (!moved.size) return;
  const after = docWithPlaces(before, Object.fromEntries(moved));
  const { undo, redo } = patches(before, after);
  api.change(redo);
  api.history.record({ label: distribute ? 'Distribute' : 'Align', undo: () => api.change(undo), redo: () => api.change(redo) });
}

function AlignListener({ api }: { api: BoardApi }) {
  useEffect(() => {
    const on = (e: Event) => {
      const d = (e as CustomEvent).detail as { scope?: string; how?: string; distribute?: boolean } | undefined;
      if (d?.scope !== 'nodes' || typeof d.how !== 'string') return;
      alignSelected(api, d.how, !!d.distribute);
    };
    window.addEventListener('tovrin-align', on);
    return () => window.removeEventListener('tovrin-align', on);
  }, [api]);
  return null;
}

export function createPanelsExtension(): BoardExtension {
  return {
    overlay(api, view) {
      return (
        <>
          <AlignListener api={api} />
          <BoardPanels api={api} view={view} />
        </>
      );
    },
  };
}

/** Registers the side panel and the right-hand panels with every board shown from now on. */
export function installPanels(): () => void {
  return registerBoardExtension(createPanelsExtension());
}
