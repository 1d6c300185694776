// One xterm.js emulator in a box: typing and size changes go to the host, the box's size
// changes fit the emulator on the next animation frame, and the replay merge writes into it.

import { FitAddon } from '@xterm/addon-fit';
import { Terminal, type ITerminalOptions } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import type { TerminalEvent } from '../model';
import type { TerminalsFacet } from '../host/types';
import { followTerminal } from './follow';

export interface EmulatorOptions {
  box: HTMLElement;
  terminals: TerminalsFacet;
  root: string;
  id: string;
  settings: ITerminalOptions;
  /** The smallest box (in pixels, both sides) that is fitted; the node view uses 20. */
  minFit: number;
  /** A key the emulator gives up: true keeps it from the shell. */
  takeKey?(e: KeyboardEvent, term: Terminal): boolean;
  onEvent?(e: TerminalEvent): void;
}

export interface Emulator {
  term: Terminal;
  /** Fits on the next animation frame (a newer request cancels the pending one). */
  fitSoon(): void;
  ready: Promise<void>;
  dispose(): void;
}

export function openEmulator(o: EmulatorOptions): Emulator {
  const term = new Terminal(o.settings);
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.open(o.box);
  if (o.takeKey) term.attachCustomKeyEventHandler((e) => !o.takeKey!(e, term));
  const ignore = () => {};
  const typed = term.onData((data) => o.terminals.input(o.root, o.id, data).catch(ignore));
  const sized = term.onResize(({ cols, rows }) => o.terminals.resize(o.root, o.id, cols, rows).catch(ignore));

  let frame = 0;
  const fitNow = () => {
    frame = 0;
    const r = o.box.getBoundingClientRect();
    if (r.width <= o.minFit || r.height <= o.minFit) return;
    try {
      fit.fit();
    } catch {
      // The box is not laid out yet.
    }
  };
  const fitSoon = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = requestAnimationFrame(fitNow);
  };
  const observer = new ResizeObserver(fitSoon);
  observer.observe(o.box);
  fitSoon();

  const following = followTerminal({
    terminals: o.terminals,
    root: o.root,
    id: o.id,
    write: (text) => term.write(text),
    ...(o.onEvent ? { onEvent: o.onEvent } : {}),
  });

  return {
    term,
    fitSoon,
    ready: following.ready,
    dispose() {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      observer.disconnect();
      following.dispose();
      typed.dispose();
      sized.dispose();
      term.dispose();
    },
  };
}
