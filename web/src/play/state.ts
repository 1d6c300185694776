// Play mode's state on one board: which nodes play (each with a count whose change reloads its
// frame), the back trail of links followed, and the open presentation or devices view.

import type { PresentFrame } from './present';

export interface Presenting {
  frames: PresentFrame[];
  start: number;
}

export class PlayState {
  /** Playing node id → how many times it was started (reloads its frame). */
  readonly playing = new Map<string, number>();
  trail: string[] = [];
  presenting: Presenting | null = null;
  devices: string | null = null;
  private starts = 0;
  private readonly listeners = new Set<() => void>();
  private version = 0;

  subscribe(l: () => void): () => void {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }

  stamp(): number {
    return this.version;
  }

  changed(): void {
    this.version++;
    for (const l of [...this.listeners]) l();
  }

  start(id: string): void {
    this.playing.set(id, ++this.starts);
  }

  stop(id: string): void {
    this.playing.delete(id);
  }

  stopAll(): void {
    this.playing.clear();
    this.trail = [];
  }
}
