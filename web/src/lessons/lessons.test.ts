import { describe, expect, it } from 'vitest';
import type { CanvasDoc } from '../canvas/folder';
import { applyEvents, documentEvents, lessonMarks, lessonMessage, readProgress, record, selectionEvents, type LessonProgress } from './lessons';

const empty = (): LessonProgress => ({ done: new Set(), seen: new Set() });
const after = (events: string[][]) => {
  let p = empty();
  const finished: string[] = [];
  for (const e of events) {
    const out = applyEvents(p, e);
    if (out) {
      p = out.progress;
      finished.push(...out.finished);
    }
  }
  return { p, finished };
};

describe('lesson progress', () => {
  it.each<[string, string[][], string[]]>([
    ['a drawn frame and a shape finish l1', [['frame'], ['shape']], ['l1']],
    ['selecting l2-frame and asking finish l2', [['select:l2-frame'], ['ask']], ['l2']],
    ['selecting l2 itself does not count for its first step', [['select:l2'], ['ask']], []],
    ['a composer link to l2-frame asks', [['select:l2-frame'], ['ask', 'ask:l2-frame']], ['l2']],
    ['code then design finish l3', [['code', 'design']], ['l3']],
    ['play and present finish l4', [['play', 'play:l4-a'], ['present']], ['l4']],
    ['the card fixed but not selected leaves l5 open', [['clean:l5-card']], []],
    ['l5 with both steps', [['select:l5-card', 'clean:l5-card']], ['l5']],
    ['an export finishes l6', [['export', 'export:x']], ['l6']],
    ['every lesson at once', [['frame', 'shape', 'select:l2-frame', 'ask', 'code', 'design', 'play', 'present', 'select:l5-card', 'clean:l5-card', 'export']], ['l1', 'l2', 'l3', 'l4', 'l5', 'l6']],
  ])('%s', (_, events, finished) => {
    expect(after(events).finished).toEqual(finished);
  });

  it('changes nothing for events already seen, and never un-ticks', () => {
    const { p } = after([['frame'], ['shape']]);
    expect(applyEvents(p, ['frame', 'shape'])).toBeNull();
    const out = applyEvents(p, ['export'])!;
    expect([...out.progress.done].sort()).toEqual(['l1', 'l6']);
  });

  it.each<[string, string | null, string[], string[]]>([
    ['the current form', JSON.stringify({ v: 2, done: ['l1'], seen: ['frame', 3] }), ['l1'], ['frame']],
    ['a plain array is the done list', JSON.stringify(['l2', 'l3']), ['l2', 'l3'], []],
    ['unreadable', '{nope', [], []],
    ['missing', null, [], []],
  ])('reads %s', (_, raw, done, seen) => {
    const p = readProgress({ getItem: () => raw }, '/p');
    expect([...p.done]).toEqual(done);
    expect([...p.seen]).toEqual(seen);
  });

  it('records events from outside the canvas into the project\'s key', () => {
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) } as Storage;
    record(storage, '/w', ['code']);
    record(storage, '/w', ['design']);
    expect(JSON.parse(store.get('tovrin-lessons:/w')!)).toEqual({ v: 2, done: ['l3'], seen: ['code', 'design'] });
    const throwing = { getItem: () => null, setItem: () => { throw new Error('full'); } } as unknown as Storage;
    expect(() => record(throwing, '/w', ['code'])).not.toThrow();
  });
});

describe('events from the canvas', () => {
  const node = (id: string, extra: object = {}) => ({ meta: { id, title: id, kind: 'page' }, comments: [], annotations: null, url: '', src: '', ...extra });
  it('reads frames, shapes, comments, fixes and composer links from the document', () => {
    const doc = {
      layout: { version: 1, pages: [], place: {}, links: [{ from: 'composer', to: 'l2-frame' }, { from: 'a', to: 'b' }] },
      nodes: [
        node('frame-1', { srcdoc: '<div data-name="Rectangle"></div>' }),
        node('l2-frame'),
        node('l5-card', { srcdoc: '<div class=fixed></div>' }),
        node('c', { comments: [{ id: '1' }] }),
      ],
      session: null,
    } as unknown as CanvasDoc;
    expect(documentEvents(doc)).toEqual(['clean:l5-card', 'frame', 'shape', 'comment:c', 'ask', 'ask:l2-frame']);
    const slop = { ...doc, nodes: [node('l5-card', { srcdoc: '<b data-slop="x"></b>' })] } as unknown as CanvasDoc;
    expect(documentEvents(slop)).toEqual(['ask', 'ask:l2-frame']);
  });

  it('reads selection, entering and playing', () => {
    expect(selectionEvents(['a', 'b'], 'c', ['d'])).toEqual(['select:a', 'select:b', 'select:c', 'enter:c', 'play', 'play:d']);
  });

  it('marks done lessons and the first open one', () => {
    expect(lessonMarks(new Set(['l0', 'l1', 'l2', 'l3']), new Set(['l2']))).toEqual({ l1: 'current', l2: 'done' });
  });

  it('tells a lesson page its steps and the course', () => {
    const { p } = after([['select:l2-frame'], ['frame', 'shape']]);
    expect(lessonMessage('l2', p, 'dark', false)).toEqual({ tz: 'lesson', theme: 'dark', steps: [true, false], done: false, just: false, course: ['l1'] });
    expect(lessonMessage('l1', p, 'light', true)).toMatchObject({ steps: [true, true], done: true, just: true });
  });
});
