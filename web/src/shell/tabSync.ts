// Keeping the open tabs in step with the tabs file: the start (loaded state plus the page query),
// the shell's own writes, and the states other windows write, told apart from echoes of our own
// writes seen again through the watch within ECHO_MS.

import type { TabState } from '../model';
import { sameTabs, tabsFromQuery } from '../host/tabs';

export const ECHO_MS = 2000;

export class TabSync {
  private lastWritten: TabState | null = null;
  private own: Array<{ state: TabState; at: number }> = [];

  constructor(private readonly now: () => number = Date.now) {}

  /** The state to start with. Starting on Home (or on what was loaded) writes nothing back. */
  start(loaded: TabState, query: string): TabState {
    const state = tabsFromQuery(loaded, query);
    if (sameTabs(state, loaded) || sameTabs(state, { ...loaded, active: state.active })) this.lastWritten = state;
    return state;
  }

  /** Whether `state`, the shell's new current state, is to be written; remembers it when so. */
  changed(state: TabState): boolean {
    if (this.lastWritten && sameTabs(state, this.lastWritten)) return false;
    this.lastWritten = state;
    this.own.push({ state, at: this.now() });
    this.prune();
    return true;
  }

  /** A state seen through the watch: the state to take, or null for an echo or no change. */
  incoming(state: TabState, current: TabState): TabState | null {
    this.prune();
    if (this.own.some((w) => sameTabs(w.state, state))) return null;
    if (sameTabs(state, current)) return null;
    this.lastWritten = state;
    return state;
  }

  private prune(): void {
    const limit = this.now() - ECHO_MS;
    this.own = this.own.filter((w) => w.at >= limit);
  }
}
