// The welcome course: six lessons, each a page on the welcome canvas that ticks itself off when
// the person does what it says. Progress (lessons done, events seen) is kept per project in
// local storage; events come from the canvas and from the shell.

import type { CanvasDoc } from '../canvas/folder';

export interface LessonStep {
  say: string;
  on: string[];
  node?: string[];
}

export interface Lesson {
  card: string;
  title: string;
  say: string;
  steps?: LessonStep[];
  watch?: string[];
  target?: string;
  turn?: string;
  fallback?: { do: 'fill' | 'play' | 'replace'; node: string; result?: string };
  fix?: string;
}

export const LESSONS: readonly Lesson[] = [
  { card: 'l0', title: 'Welcome to Tovrin', say: 'Six short lessons, each a page on this board. Each ticks itself off when you do what it says.' },
  {
    card: 'l1',
    title: 'Draw a frame',
    say: 'Press F and drag on the open board beside this page, then draw a shape inside the frame.',
    steps: [
      { say: 'Draw a frame', on: ['frame'] },
      { say: 'Draw a shape in it', on: ['shape'] },
    ],
  },
  {
    card: 'l2',
    title: 'Ask the agent',
    say: 'Select the poster frame and ask for it in the composer. Show me fills it when no agent is connected.',
    steps: [
      { say: 'Select the poster frame', on: ['select'], node: ['l2-frame'] },
      { say: 'Ask for it in the composer', on: ['ask'] },
    ],
    watch: ['l2-frame'],
    target: 'l2-frame',
    fallback: { do: 'fill', node: 'l2-frame', result: 'l2-frame' },
    turn: "Fill the frame l2-frame from its brief: a poster for Friday's gig at The Lantern, Deptford, three bands, one room, doors at eight, £8, in cobalt and lime. Write its index.html and set its kind to page.",
  },
  {
    card: 'l3',
    title: 'Design and Code',
    say: 'Open Code with Ctrl+Alt+2 or the switch at the top, then come back with Ctrl+Alt+1.',
    steps: [
      { say: 'Open Code', on: ['code'] },
      { say: 'Come back to Design', on: ['design'] },
    ],
  },
  {
    card: 'l4',
    title: 'Play and Present',
    say: 'Play the ticket and press its button, then present it with Ctrl+Alt+↵.',
    steps: [
      { say: 'Play the ticket', on: ['play'] },
      { say: 'Present it', on: ['present'] },
    ],
    watch: ['l4-a', 'l4-b'],
    target: 'l4-a',
    fallback: { do: 'play', node: 'l4-a' },
  },
  {
    card: 'l5',
    title: 'The design check',
    say: 'The card beside this page has five habits of machine-made design. Ask the agent to fix it, or press Show me.',
    steps: [
      { say: 'Select the card', on: ['select'], node: ['l5-card'] },
      { say: 'Have it fixed', on: ['clean'], node: ['l5-card'] },
    ],
    watch: ['l5-card'],
    fix: 'l5-card',
    target: 'l5-card',
    fallback: { do: 'replace', node: 'l5-card', result: 'l5-card' },
    turn: 'The design check found five things in l5-card: a gradient behind everything, a label above the headline, words that say nothing, the same icon on every card and a row of boxed buttons. Rewrite it as one headline, one sentence and one button in two flat colours, and remove every data-slop attribute.',
  },
  { card: 'l6', title: 'Export', say: 'Export any frame from the bar above it, or its right-click menu.', steps: [{ say: 'Export any frame', on: ['export'] }] },
];

/** Ids of the template's own nodes (a frame drawn by the person is none of these). */
export const TEMPLATE_NODES = new Set(['l0', 'l1', 'l2', 'l3', 'l4', 'l5', 'l6', 'l2-frame', 'l4-a', 'l4-b', 'l5-card', 'composer']);

export interface LessonProgress {
  done: Set<string>;
  seen: Set<string>;
}

export const progressKey = (root: string) => `tovrin-lessons:${root}`;

export function readProgress(storage: Pick<Storage, 'getItem'> | null, root: string): LessonProgress {
  const empty = (): LessonProgress => ({ done: new Set(), seen: new Set() });
  try {
    const raw = storage?.getItem(progressKey(root));
    if (!raw) return empty();
    const v = JSON.parse(raw) as unknown;
    const texts = (xs: unknown) => (Array.isArray(xs) ? xs.filter((x): x is string => typeof x === 'string') : []);
    if (Array.isArray(v)) return { done: new Set(texts(v)), seen: new Set() };
    if (v && typeof v === 'object') {
      const o = v as { done?: unknown; seen?: unknown };
      return { done: new Set(texts(o.done)), seen: new Set(texts(o.seen)) };
    }
    return empty();
  } catch {
    return empty();
  }
}

export function writeProgress(storage: Pick<Storage, 'setItem'> | null, root: string, p: LessonProgress): void {
  try {
    storage?.setItem(progressKey(root), JSON.stringify({ v: 2, done: [...p.done], seen: [...p.seen] }));
  } catch {
    /* a full or closed storage: the lessons still tick while the page stays open */
  }
}

/** Whether a step is satisfied by the events seen. */
export function stepDone(lesson: Lesson, step: LessonStep, seen: ReadonlySet<string>): boolean {
  const nodes = step.node ?? [lesson.card, ...(lesson.watch ?? [])];
  return step.on.some((v) => (!step.node && seen.has(v)) || nodes.some((n) => seen.has(`${v}:${n}`)));
}

/** Applies events; answers the new progress and the cards that became done (none when nothing was new). */
export function applyEvents(p: LessonProgress, events: string[], lessons: readonly Lesson[] = LESSONS): { progress: LessonProgress; finished: string[] } | null {
  const fresh = [...new Set(events)].filter((e) => !p.seen.has(e));
  if (!fresh.length) return null;
  const seen = new Set([...p.seen, ...fresh]);
  const done = new Set(p.done);
  const finished: string[] = [];
  for (const l of lessons) {
    if (!l.steps || done.has(l.card)) continue;
    if (l.steps.every((s) => stepDone(l, s, seen))) {
      done.add(l.card);
      finished.push(l.card);
    }
  }
  return { progress: { done, seen }, finished };
}

/** Records events for a project from outside the canvas (the shell's Code view). */
export function record(storage: Storage | null, root: string, events: string[]): void {
  const out = applyEvents(readProgress(storage, root), events);
  if (out) writeProgress(storage, root, out.progress);
}

const SHAPE = /data-name\s*=\s*["']?(Rectangle|Ellipse|Line|Text|Image)\b/;

/** Events a canvas document shows: fixed cards, comments, drawn frames and shapes, composer links. */
export function documentEvents(doc: CanvasDoc, lessons: readonly Lesson[] = LESSONS): string[] {
  const out: string[] = [];
  const byId = new Map(doc.nodes.map((n) => [n.meta.id, n]));
  for (const l of lessons) {
    if (!l.fix) continue;
    const page = byId.get(l.fix)?.srcdoc;
    if (page !== undefined && !page.includes('data-slop')) out.push(`clean:${l.fix}`);
  }
  for (const n of doc.nodes) {
    const id = n.meta.id;
    if (n.comments?.length) out.push(`comment:${id}`);
    if (id.startsWith('frame-') && !TEMPLATE_NODES.has(id)) out.push('frame');
    if (n.srcdoc && SHAPE.test(n.srcdoc)) out.push('shape');
  }
  for (const link of doc.layout.links) if (link.from === 'composer') out.push('ask', `ask:${link.to}`);
  return out;
}

/** Events of what is selected, entered and played. */
export function selectionEvents(selected: string[], focused: string | null, playing: string[]): string[] {
  const out = selected.map((id) => `select:${id}`);
  if (focused) out.push(`select:${focused}`, `enter:${focused}`);
  for (const id of playing) out.push('play', `play:${id}`);
  return out;
}

/** Marks for the pages panel: done lessons, and the first one not done as current. */
export function lessonMarks(cardsOnCanvas: ReadonlySet<string>, done: ReadonlySet<string>, lessons: readonly Lesson[] = LESSONS): Record<string, 'done' | 'current'> {
  const marks: Record<string, 'done' | 'current'> = {};
  let current = false;
  for (const l of lessons) {
    if (!l.steps || !cardsOnCanvas.has(l.card)) continue;
    if (done.has(l.card)) marks[l.card] = 'done';
    else if (!current) {
      marks[l.card] = 'current';
      current = true;
    }
  }
  return marks;
}

/** The message a lesson page gets. */
export function lessonMessage(card: string, p: LessonProgress, theme: 'light' | 'dark', just: boolean, lessons: readonly Lesson[] = LESSONS) {
  const lesson = lessons.find((l) => l.card === card);
  return {
    tz: 'lesson' as const,
    theme,
    steps: (lesson?.steps ?? []).map((s) => stepDone(lesson!, s, p.seen)),
    done: p.done.has(card),
    just,
    course: [...p.done],
  };
}
