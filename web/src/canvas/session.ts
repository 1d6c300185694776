// The session file that tells agents what the person is looking at: when to write it, and how
// the composer settings that come back from the folder are told apart from the canvas's own echo.

import type { Session } from '../model';
import { canonicalJson } from './json';

export const SESSION_QUIET_MS = 800;
export const SESSION_DEBOUNCE_MS = 250;
export const COMPOSER_ECHO_MS = 1500;
const ECHO_MEMORY = 16;

/**
 * The composer settings this canvas wrote lately, with their times. Every writer of one canvas's
 * session shares one list, so what one of them wrote is never taken back as an agent's change by
 * the reader of another.
 */
export type ComposerEchoes = Array<{ json: string; at: number }>;

export interface SessionWriterOptions {
  write(session: Session): void;
  /** Whether the canvas stage is on screen; nothing is written while it is not. */
  onScreen?(): boolean;
  /** The echo list to share with the canvas's other session writers. */
  echoes?: ComposerEchoes;
  now?: () => number;
}

/**
 * The first change after a quiet spell (more than 800 ms since the last write) is written at once;
 * a run of changes closer than 250 ms apart is written once, 250 ms after it stops.
 */
export class SessionWriter {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastWrite = -Infinity;
  private readonly echoes: ComposerEchoes;
  private readonly now: () => number;
  /** The record a write held back while the stage was off screen. */
  private held: (() => Session) | null = null;

  constructor(private readonly opts: SessionWriterOptions) {
    this.now = opts.now ?? Date.now;
    this.echoes = opts.echoes ?? [];
  }

  /** A trigger; `build` makes the record at the time of writing. */
  trigger(build: () => Session): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.held = null;
    const delay = this.now() - this.lastWrite > SESSION_QUIET_MS ? 0 : SESSION_DEBOUNCE_MS;
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.opts.onScreen && !this.opts.onScreen()) {
        this.held = build;
        return;
      }
      const session = build();
      const at = this.now();
      this.lastWrite = at;
      if (session.composer !== undefined && session.composer !== null) {
        this.echoes.push({ json: canonicalJson(session.composer), at });
        if (this.echoes.length > ECHO_MEMORY) this.echoes.shift();
      }
      this.opts.write(session);
    }, delay);
  }

  /** Writes what was held back while the stage was off screen, now that it may be back. */
  resume(): void {
    const build = this.held;
    if (build && this.timer === null) this.trigger(build);
  }

  /** True when these composer settings were written by this canvas less than 1500 ms ago (forgotten then). */
  isEcho(composer: unknown): boolean {
    const json = canonicalJson(composer);
    const now = this.now();
    const i = this.echoes.findIndex((e) => e.json === json && now - e.at < COMPOSER_ECHO_MS);
    if (i < 0) return false;
    this.echoes.splice(i, 1);
    return true;
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.held = null;
  }
}

const PERMISSION_ORDER = ['plan', 'acceptEdits', 'bypassPermissions'];

/**
 * The permission mode the composer keeps when settings arrive from the folder: the incoming one
 * only when it is known and no more permissive than the current one ("acceptEdits" when none).
 * An agent can lower the permission this way, never raise it.
 */
export function limitPermission(incoming: unknown, current: string | null | undefined): string {
  const cur = current ?? 'acceptEdits';
  const inRank = typeof incoming === 'string' ? PERMISSION_ORDER.indexOf(incoming) : -1;
  const curRank = PERMISSION_ORDER.indexOf(cur);
  if (inRank >= 0 && curRank >= 0 && inRank <= curRank) return incoming as string;
  return cur;
}

/** The session record as the canvas view writes it, from what is on screen. */
export function sessionRecord(s: {
  page: string;
  selection: string[];
  focused: string | null;
  camera: { x: number; y: number; zoom: number };
  stage: { w: number; h: number };
  tool: string;
  composer?: unknown;
  editElements?: string[];
  at?: string;
}): Session {
  const z = s.camera.zoom;
  const record: Session = {
    page: s.page,
    selection: s.selection,
    focused: s.focused,
    viewport: {
      x: Math.round(-s.camera.x / z),
      y: Math.round(-s.camera.y / z),
      zoom: Math.round(z * 1000) / 1000,
      w: Math.round(s.stage.w / z),
      h: Math.round(s.stage.h / z),
    },
    tool: s.tool,
    at: s.at ?? new Date().toISOString(),
  };
  if (s.composer !== undefined && s.composer !== null) record.composer = s.composer;
  record.edit = s.focused ? { node: s.focused, elements: s.editElements ?? [] } : null;
  return record;
}
