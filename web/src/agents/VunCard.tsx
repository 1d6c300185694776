// The Vun card of the canvas composer: every few prompts, while no OpenRouter key is saved, it
// suggests the model router through an OpenRouter key. The composer calls `prompted` after each
// prompt it sends and shows the card while `show` is true.

import { useCallback, useEffect, useState } from 'react';
import type { Host } from '../host/types';
import { ADD_KEY_EVENT, KEYS_EVENT, on, send } from './events';
import { entryOf, readVunCounter, VUN_NUDGE_KEY, vunDismissed, vunPrompted, vunShows, type VunCounter } from './providers';
import './agents.css';

function load(): VunCounter {
  try {
    return readVunCounter(localStorage.getItem(VUN_NUDGE_KEY));
  } catch {
    return readVunCounter(null);
  }
}

function store(c: VunCounter): void {
  try {
    localStorage.setItem(VUN_NUDGE_KEY, JSON.stringify(c));
  } catch {
    // storage failures are ignored
  }
}

export interface VunCounterHandle {
  show: boolean;
  prompted(): void;
  dismiss(): void;
}

export function useVunCounter(host: Host): VunCounterHandle {
  const [counter, setCounter] = useState<VunCounter>(load);
  const [saved, setSaved] = useState<boolean | null>(null);

  useEffect(() => {
    let live = true;
    const read = () => {
      if (!host.agents.providers) return;
      host.agents.providers().then(
        (s) => live && setSaved(entryOf(s, 'openrouter')?.saved === true),
        () => {},
      );
    };
    read();
    const off = on(KEYS_EVENT, read);
    return () => {
      live = false;
      off();
    };
  }, [host]);

  const change = useCallback((f: (c: VunCounter) => VunCounter) => {
    setCounter((c) => {
      const next = f(c);
      store(next);
      return next;
    });
  }, []);

  return {
    show: vunShows(counter, saved),
    prompted: () => change(vunPrompted),
    dismiss: () => change(vunDismissed),
  };
}

export function VunCard({ onDismiss }: { onDismiss: () => void }) {
  return (
    <div className="ag-vun" data-testid="vun-nudge" data-ui="">
      <button type="button" className="ag-vun-hide" aria-label="Hide the Vun card" title="Hide" data-testid="vun-nudge-hide" onClick={onDismiss}>
        ×
      </button>
      <span className="ag-vun-mark" aria-hidden="true">
        V
      </span>
      <div className="ag-row-main">
        <strong className="ag-row-name">Turn on Vun for sharper taste</strong>
        <span className="ag-row-line">Vun picks the right model and effort for each request.</span>
      </div>
      <button type="button" className="ag-btn ag-primary" data-testid="vun-nudge-add" onClick={() => send(ADD_KEY_EVENT, { provider: 'openrouter' })}>
        Add an OpenRouter key
      </button>
    </div>
  );
}
