// The welcome lessons on the board: progress ticked from what the person does on the canvas,
// the lesson pages told their progress, the notice of a finished lesson, and "Show me".

import './lessons.css';
import { useEffect, useRef, useState } from 'react';
import type { CanvasDoc } from '../canvas/folder';
import type { BoardApi, BoardExtension, BoardView } from '../canvas/view/seams';
import type { Host } from '../host/types';
import { registerBoardExtension } from '../canvas/view/seams';
import { isPlaying } from '../play/extension';
import {
  LESSONS,
  applyEvents,
  documentEvents,
  lessonMessage,
  readProgress,
  selectionEvents,
  writeProgress,
  type Lesson,
  type LessonProgress,
} from './lessons';
import { loadTemplate } from './template';

export const NO_AGENT = 'No agent is signed in, so this is the result it makes. Connect one to watch it work.';
const JUST_MS = 5000;

const storage = (): Storage | null => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};
const theme = (): 'light' | 'dark' => (document.documentElement.getAttribute('data-theme') === 'light' ? 'light' : 'dark');
const reducedMotion = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
const hasLessons = (doc: CanvasDoc) => LESSONS.some((l) => doc.layout.place[l.card]);

/** One canvas's lesson progress: recording events, finishing lessons, and the pages that listen. */
export class LessonTracker {
  progress: LessonProgress;
  private readonly finishedAt = new Map<string, number>();
  private readonly pages = new Map<string, Window>();

  constructor(
    readonly root: string,
    private readonly onFinished: (lesson: Lesson) => void,
    private readonly now: () => number = Date.now,
  ) {
    this.progress = readProgress(storage(), root);
  }

  saw(...events: string[]): void {
    const out = applyEvents(this.progress, events);
    if (!out) return;
    this.progress = out.progress;
    writeProgress(storage(), this.root, this.progress);
    for (const card of out.finished) {
      this.finishedAt.set(card, this.now());
      const l = LESSONS.find((x) => x.card === card);
      if (l) this.onFinished(l);
    }
    this.tellAll();
  }

  finish(card: string): void {
    if (this.progress.done.has(card)) return;
    this.progress = { done: new Set([...this.progress.done, card]), seen: this.progress.seen };
    this.finishedAt.set(card, this.now());
    writeProgress(storage(), this.root, this.progress);
    this.tellAll();
  }

  hello(card: string, page: Window): void {
    this.pages.set(card, page);
    this.tell(card, page);
  }

  tellAll(): void {
    for (const [card, page] of this.pages) this.tell(card, page);
  }

  private tell(card: string, page: Window): void {
    const at = this.finishedAt.get(card);
    try {
      page.postMessage(lessonMessage(card, this.progress, theme(), at !== undefined && this.now() - at < JUST_MS), '*');
    } catch {
      this.pages.delete(card);
    }
  }
}

/** Whether an agent can take a turn: the host's health says ready, or without it, an agent is found. */
export async function agentReady(host: Host | undefined): Promise<boolean> {
  const agents = host?.agents;
  if (!agents) return false;
  try {
    if (agents.agentHealth) return (await agents.agentHealth({ mcp: false })).overall === 'ready';
    return (await agents.list()).length > 0;
  } catch {
    return false;
  }
}

/**
 * "Show me": the lesson done, then its node playing, its turn sent to a ready agent aimed at its
 * target, or else the stored result put on the board.
 */
export async function showMe(api: BoardApi, tracker: LessonTracker, lesson: Lesson): Promise<void> {
  const fb = lesson.fallback;
  tracker.finish(lesson.card);
  if (!fb) return;
  if (fb.do === 'play') {
    api.select([fb.node]);
    if (!isPlaying(api, fb.node)) api.run('play', fb.node);
    return;
  }
  if (lesson.turn && lesson.target && (await agentReady(api.host()))) {
    api.toComposer({ kind: 'aim', node: lesson.target, focus: true });
    api.toComposer({ kind: 'send', text: lesson.turn });
    return;
  }
  const setNode = (fn: (n: CanvasDoc['nodes'][number]) => CanvasDoc['nodes'][number]) =>
    api.change((d) => ({ ...d, nodes: d.nodes.map((n) => (n.meta.id === fb.node ? fn(n) : n)) }));
  api.select([fb.node]);
  setNode((n) => ({ ...n, meta: { ...n.meta, status: 'drafting' } }));
  api.toast(NO_AGENT);
  void loadTemplate()
    .then((t) => {
      const result = fb.result ? t.results[fb.result] : undefined;
      if (!result) return;
      setTimeout(
        () => {
          const { id: _ignored, ...fields } = result.meta as Record<string, unknown>;
          void _ignored;
          setNode((n) => ({
            ...n,
            srcdoc: result.html,
            meta: { ...n.meta, ...fields, status: 'ready', by: 'tovrin', updatedAt: new Date().toISOString() } as typeof n.meta,
          }));
          setTimeout(() => api.select([fb.node]), 80);
        },
        reducedMotion() ? 200 : 1600,
      );
    })
    .catch(() => {
      /* without the template "Show me" leaves the node as it was */
    });
}

/** The lesson whose card is this node and that "Show me" can act for, on a board holding the lessons. */
export function showMeLesson(doc: CanvasDoc, id: string): Lesson | undefined {
  return hasLessons(doc) ? LESSONS.find((l) => l.card === id && l.fallback) : undefined;
}

export function createLessonsExtension(): BoardExtension {
  const trackers = new WeakMap<BoardApi, LessonTracker>();
  const trackerOf = (api: BoardApi) => {
    let t = trackers.get(api);
    if (!t || t.root !== api.root()) {
      t = new LessonTracker(api.root(), (l) => api.toast(`Lesson done: ${l.title}.`));
      trackers.set(api, t);
    }
    return t;
  };
  return {
    offers: (command) => command === 'showMe',
    // "Show me" from elsewhere (the node inspector): the node id is the argument.
    run(api, command, arg) {
      if (command !== 'showMe' || typeof arg !== 'string') return false;
      const lesson = showMeLesson(api.doc(), arg);
      if (!lesson) return false;
      void showMe(api, trackerOf(api), lesson);
      return true;
    },
    card(api, id) {
      const lesson = showMeLesson(api.doc(), id);
      if (!lesson) return null;
      return {
        extra: (
          <button
            type="button"
            className="ls-show-me"
            data-ui
            data-testid="lesson-show-me"
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => void showMe(api, trackerOf(api), lesson)}
          >
            Show me
          </button>
        ),
      };
    },
    overlay(api, view) {
      if (!hasLessons(view.doc)) return null;
      return <LessonWatch api={api} tracker={trackerOf(api)} view={view} />;
    },
  };
}

/** Follows the board for the lessons while it holds a lesson card. */
function LessonWatch({ api, tracker, view }: { api: BoardApi; tracker: LessonTracker; view: BoardView }) {
  const [, setTheme] = useState(theme);
  const opened = useRef(false);

  // On opening: the stored events again, and "design" after a visit to Code.
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    const seen = [...tracker.progress.seen];
    tracker.saw(...seen, ...(seen.includes('code') ? ['design'] : []));
  }, [tracker]);

  useEffect(() => tracker.saw(...documentEvents(view.doc)), [tracker, view.doc]);

  const selKey = view.selection.join(',');
  useEffect(() => {
    const playing = view.selection.filter((id) => isPlaying(api, id));
    tracker.saw(...selectionEvents(view.selection, view.focused, playing));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tracker, api, selKey, view.focused]);

  useEffect(() => {
    const onEvents = (e: Event) => {
      const events = (e as CustomEvent).detail;
      if (Array.isArray(events)) tracker.saw(...events.filter((x): x is string => typeof x === 'string'));
    };
    // Lesson pages say hello from the board's own node frames only.
    const onMessage = (e: MessageEvent) => {
      const m = e.data as { tz?: unknown; card?: unknown } | null;
      if (!m || m.tz !== 'lesson-hello' || typeof m.card !== 'string' || m.card.length > 40 || !e.source) return;
      const frames = document.querySelectorAll<HTMLIFrameElement>('[data-testid="canvas-stage"] [data-node] iframe');
      if (![...frames].some((f) => f.contentWindow === e.source)) return;
      tracker.hello(m.card, e.source as Window);
    };
    const themeWatch = new MutationObserver(() => {
      setTheme(theme());
      tracker.tellAll();
    });
    themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    window.addEventListener('tovrin-lesson-events', onEvents);
    window.addEventListener('message', onMessage);
    return () => {
      themeWatch.disconnect();
      window.removeEventListener('tovrin-lesson-events', onEvents);
      window.removeEventListener('message', onMessage);
    };
  }, [tracker]);

  return null;
}

let installed = false;

/** Adds the lessons to every board (once). */
export function installLessons(): void {
  if (installed) return;
  installed = true;
  registerBoardExtension(createLessonsExtension());
}
