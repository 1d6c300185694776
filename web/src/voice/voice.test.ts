import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addSpoken, pillText, shownText, VoiceController, type CapturedTarget } from './controller';
import { nativeRecogniser } from './recognisers';
import { NO_ANSWER, NOTHING, SILENT, session, voiceTarget, type Recogniser, type RecogniserCallbacks } from './session';
import { TalkKey, type KeyInfo } from './talkKey';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const key = (over: Partial<KeyInfo> = {}): KeyInfo => ({ key: 'Alt', code: 'AltLeft', repeat: false, metaKey: false, ctrlKey: false, shiftKey: false, editable: false, ...over });

function talk(measuring = false) {
  const calls: string[] = [];
  const t = new TalkKey({ start: () => calls.push('start'), finish: () => calls.push('finish'), cancel: () => calls.push('cancel') }, { measuring: () => measuring });
  return { t, calls };
}

describe('talk key', () => {
  type Step = ['down', Partial<KeyInfo>?] | ['up'] | ['wait', number] | ['key', string] | ['press'] | ['release'] | ['move', number] | ['blur'];
  it.each<[string, Step[], string[], string, boolean?]>([
    ['a hold of 250 ms listens and letting go finishes', [['down'], ['wait', 250], ['up']], ['start', 'finish'], 'idle'],
    ['a tap starts nothing', [['down'], ['wait', 249], ['up'], ['wait', 500]], [], 'idle'],
    ['held while a pointer button is down', [['press'], ['down'], ['wait', 300]], [], 'spent'],
    ['held with Ctrl', [['down', { ctrlKey: true }], ['wait', 300]], [], 'spent'],
    ['left Alt in a text field', [['down', { editable: true }], ['wait', 300]], [], 'spent'],
    ['right Alt in a text field', [['down', { editable: true, code: 'AltRight' }], ['wait', 300]], ['start'], 'listening'],
    ['4 px of travel before the hold', [['down'], ['move', 4], ['wait', 300], ['up'], ['down'], ['wait', 250]], ['start'], 'listening'],
    ['3 px of travel is within the slop', [['down'], ['move', 3], ['wait', 300]], ['start'], 'listening'],
    ['the right key ignores travel', [['down', { code: 'AltRight' }], ['move', 40], ['wait', 300]], ['start'], 'listening'],
    ['Escape while listening cancels and is withheld', [['down'], ['wait', 300], ['key', 'Escape'], ['up']], ['start', 'cancel'], 'idle', true],
    ['another key while listening cancels and reaches the page', [['down'], ['wait', 300], ['key', 'a']], ['start', 'cancel'], 'spent', false],
    ['another key while pending spends the press', [['down'], ['key', 'a'], ['wait', 300]], [], 'spent', false],
    ['a pointer press while listening cancels', [['down'], ['wait', 300], ['press']], ['start', 'cancel'], 'spent'],
    ['losing focus while listening', [['down'], ['wait', 300], ['blur']], ['start', 'cancel'], 'idle'],
    ['a repeat of Alt changes nothing', [['down'], ['wait', 300], ['down', { repeat: true }]], ['start'], 'listening'],
  ])('%s', (_, steps, want, state, withheld) => {
    const { t, calls } = talk();
    let last = false;
    for (const s of steps) {
      if (s[0] === 'down') last = t.keydown(key(s[1]));
      else if (s[0] === 'up') t.keyup(key());
      else if (s[0] === 'wait') vi.advanceTimersByTime(s[1]);
      else if (s[0] === 'key') last = t.keydown(key({ key: s[1], code: `Key${s[1]}` }));
      else if (s[0] === 'press') t.pointerdown();
      else if (s[0] === 'release') t.pointerup();
      else if (s[0] === 'move') t.pointermove(s[1], 0);
      else t.blur();
    }
    expect(calls).toEqual(want);
    expect(t.state).toBe(state);
    if (withheld !== undefined) expect(last).toBe(withheld);
  });

  it('does not listen while the editor measures, unless the right key is held', () => {
    const { t, calls } = talk(true);
    t.keydown(key());
    vi.advanceTimersByTime(300);
    expect(t.state).toBe('spent');
    t.keyup(key());
    t.keydown(key({ code: 'AltRight' }));
    vi.advanceTimersByTime(300);
    expect(calls).toEqual(['start']);
  });
});

describe('talk key from a node frame', () => {
  type M = Record<string, unknown>;
  const altDown: M = { t: 'alt', down: true, right: false, mod: false };
  const altUp: M = { t: 'alt', down: false, right: false, mod: false };
  const wait = (ms: number): M => ({ t: 'wait', ms });
  it.each<[string, M[], string[], string, boolean?]>([
    ['Alt held in the page listens and its release finishes', [altDown, wait(250), altUp], ['start', 'finish'], 'idle'],
    ['the Alt key message that follows the press is ignored', [altDown, { t: 'key', key: 'Alt' }, wait(250)], ['start'], 'listening', false],
    ['Command with Alt in the page spends the press', [{ ...altDown, mod: true }, wait(300)], [], 'spent'],
    ['a pointer press in the page while listening cancels', [altDown, wait(300), { t: 'down' }], ['start', 'cancel'], 'spent'],
    ['a press begun with the button down never listens', [{ t: 'down' }, altDown, wait(300)], [], 'spent'],
    ['travel in the page before the hold spends it', [altDown, { t: 'move', dx: 3, dy: 3 }, wait(300)], [], 'spent'],
    ['the right key ignores travel in the page', [{ ...altDown, right: true }, { t: 'move', dx: 30, dy: 0 }, wait(300)], ['start'], 'listening'],
    ['Escape from the page while listening is withheld', [altDown, wait(300), { t: 'key', key: 'Escape' }], ['start', 'cancel'], 'spent', true],
    ['another key from the page reaches it', [altDown, wait(300), { t: 'key', key: 'b' }], ['start', 'cancel'], 'spent', false],
    ['a hover without Alt ends a listening press as a release', [altDown, wait(300), { t: 'hover', id: 'h1', alt: false, pointer: true }], ['start', 'finish'], 'idle'],
    ['a hover with Alt still down changes nothing', [altDown, wait(300), { t: 'hover', id: 'h1', alt: true, pointer: true }], ['start'], 'listening'],
    ['a hover without Alt before the hold ends the press', [altDown, { t: 'hover', id: null, alt: false, pointer: true }, wait(300)], [], 'idle'],
  ])('%s', (_, messages, want, state, withheld) => {
    const { t, calls } = talk();
    let last = false;
    for (const m of messages) {
      if (m.t === 'wait') vi.advanceTimersByTime(m.ms as number);
      else last = t.frameMessage(m);
    }
    expect(calls).toEqual(want);
    expect(t.state).toBe(state);
    if (withheld !== undefined) expect(last).toBe(withheld);
  });
});

describe('spoken words added to a field', () => {
  it.each([
    ['', 'make it blue', 'make it blue'],
    ['Header:', 'make it blue', 'Header: make it blue'],
    ['Header: ', '  make it blue ', 'Header: make it blue'],
    ['line one\n', 'two', 'line one\ntwo'],
    ['keep', '   ', 'keep'],
  ])('%j + %j', (field, spoken, want) => {
    expect(addSpoken(field, spoken)).toBe(want);
  });
});

/** A recogniser the test answers by hand. */
function manual(): Recogniser & { cb: RecogniserCallbacks | null; log: string[] } {
  const r = {
    kind: 'fake' as const,
    cb: null as RecogniserCallbacks | null,
    log: [] as string[],
    start(cb: RecogniserCallbacks) {
      r.cb = cb;
      r.log.push('start');
    },
    stop() {
      r.log.push('stop');
    },
    cancel() {
      r.log.push('cancel');
    },
  };
  return r;
}

function run() {
  const rec = manual();
  const out: string[] = [];
  const s = session(rec, {
    onPartial: (t) => out.push(`partial ${t}`),
    onFinal: (t) => out.push(`final ${t}`),
    onError: (e) => out.push(`error ${e.code} ${e.message}`),
    onLevel: (n) => out.push(`level ${n}`),
  });
  return { rec, out, s };
}

describe('session', () => {
  it('gives up when no words arrive in 8 s', () => {
    const { rec, out } = run();
    vi.advanceTimersByTime(7999);
    expect(out).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(out).toEqual([`error silent ${SILENT}`]);
    expect(rec.log).toEqual(['start', 'cancel']);
  });

  it('sends the final text, trimmed; a blank one is "nothing"', () => {
    const a = run();
    a.rec.cb!.partial('make this');
    a.rec.cb!.level(0.5);
    a.s.finish();
    a.rec.cb!.final('  make this darker ');
    expect(a.out).toEqual(['partial make this', 'level 0.5', 'final make this darker']);
    expect(a.rec.log).toEqual(['start', 'stop']);
    vi.advanceTimersByTime(10_000);
    expect(a.out).toHaveLength(3);
    const b = run();
    b.rec.cb!.final('  ');
    expect(b.out).toEqual([`error nothing ${NOTHING}`]);
  });

  it('sends the last partial text when the final one does not come within 3 s, else says so', () => {
    const a = run();
    a.rec.cb!.partial('bigger please');
    a.s.finish();
    vi.advanceTimersByTime(3000);
    expect(a.out).toEqual(['partial bigger please', 'final bigger please']);
    expect(a.rec.log).toEqual(['start', 'stop', 'cancel']);
    const b = run();
    b.s.finish();
    vi.advanceTimersByTime(3000);
    expect(b.out).toEqual([`error silent ${NO_ANSWER}`]);
  });

  it('reports nothing after a cancel', () => {
    const { rec, out, s } = run();
    s.cancel();
    rec.cb!.final('late');
    rec.cb!.error({ code: 'failed', message: 'x' });
    vi.advanceTimersByTime(10_000);
    expect(out).toEqual([]);
  });
});

describe('voice target', () => {
  it.each<[string, string | null, string[], string[], string]>([
    ['make this bigger', 'A', ['B'], ['A'], 'hover'],
    ['make these bigger', 'A', ['B'], ['B'], 'selection'],
    ['make it bigger', 'A', ['B'], ['B'], 'selection'],
    ['make THAT red', 'A', [], ['A'], 'hover'],
    ['make those red', 'A', [], ['A'], 'hover'],
    ['make this red', 'B', ['B'], ['B'], 'selection'],
    ['thistle colour', 'A', [], [], 'none'],
    ['make this red', null, [], [], 'none'],
  ])('%j hovering %s with %j selected', (text, hovered, selected, ids, via) => {
    expect(voiceTarget(text, hovered, selected)).toEqual({ ids, via });
  });
});

describe('voice controller', () => {
  function controller() {
    const rec = manual();
    const said: Array<[string, CapturedTarget]> = [];
    let hovered: string | null = 'a';
    const c = new VoiceController(rec, () => ({ onUtterance: (t, target) => said.push([t, target]), hovered: () => hovered, selection: () => ['s'] }));
    const phases: string[] = [];
    c.subscribe((ui) => phases.push(ui.phase));
    return { c, rec, said, phases, hover: (id: string | null) => (hovered = id) };
  }

  it('toggles through listening, finishing and sent, then idles after 1800 ms', () => {
    const { c, rec, said, phases } = controller();
    c.toggle();
    expect(pillText(c.ui)).toBe('Listening…');
    c.toggle();
    expect(pillText(c.ui)).toBe('Finishing…');
    rec.cb!.final('make this darker');
    expect(pillText(c.ui)).toBe('Sent to the agent: make this darker');
    expect(said).toEqual([['make this darker', { hovered: 'a', selected: ['s'] }]]);
    vi.advanceTimersByTime(1799);
    expect(c.ui.phase).toBe('sent');
    vi.advanceTimersByTime(1);
    expect(c.ui.phase).toBe('idle');
    expect(phases).toEqual(['listening', 'finishing', 'sent', 'idle']);
  });

  it('captures the target at the finish, and ignores a final text after cancel', () => {
    const { c, rec, said, hover } = controller();
    c.start();
    hover('b');
    c.finish();
    hover('c');
    c.cancel();
    rec.cb!.final('late');
    expect(said).toEqual([]);
    expect(c.ui).toEqual({ phase: 'idle', transcript: '', level: 0, message: null });
  });

  it('shows errors for 3500 ms and a new start replaces them', () => {
    const { c, rec } = controller();
    c.start();
    rec.cb!.final('');
    expect(c.ui).toMatchObject({ phase: 'error', message: NOTHING });
    vi.advanceTimersByTime(3000);
    c.start();
    vi.advanceTimersByTime(1000);
    expect(c.ui.phase).toBe('listening');
  });

  it('does nothing without a recogniser', () => {
    const c = new VoiceController(null, () => ({ onUtterance: () => {}, hovered: () => null }));
    expect(c.available).toBe(false);
    c.toggle();
    expect(c.ui.phase).toBe('idle');
  });

  it.each([
    ['short', 'short'],
    ['x'.repeat(90), 'x'.repeat(90)],
    [`${'a'.repeat(110)} ${'b'.repeat(89)}`, `…${'b'.repeat(89)}`],
    ['z'.repeat(200), `…${'z'.repeat(90)}`],
  ])('shows %#', (text, want) => {
    expect(shownText(text)).toBe(want);
  });
});

describe('native recogniser', () => {
  it('keeps its commands in order and drops events of an earlier start', async () => {
    const calls: string[] = [];
    const listeners: Array<(e: unknown) => void> = [];
    const speech = {
      start: async () => void calls.push('start'),
      stop: async () => void calls.push('stop'),
      cancel: async () => void calls.push('cancel'),
      watch: (fn: (e: never) => void) => {
        listeners.push(fn as (e: unknown) => void);
        calls.push('watch');
        return () => calls.push('unwatch');
      },
    };
    const rec = nativeRecogniser(speech);
    const got: string[] = [];
    const cb = (tag: string): RecogniserCallbacks => ({
      partial: (t) => got.push(`${tag} partial ${t}`),
      final: (t) => got.push(`${tag} final ${t}`),
      level: (n) => got.push(`${tag} level ${n}`),
      error: (e) => got.push(`${tag} error ${e.code} ${e.message}`),
    });
    rec.start(cb('one'));
    rec.cancel();
    rec.start(cb('two'));
    rec.stop();
    await vi.runAllTimersAsync();
    for (const l of listeners) l({ kind: 'partial', text: 'hi' });
    listeners.at(-1)!({ kind: 'error' });
    expect(calls).toEqual(['watch', 'unwatch', 'cancel', 'watch', 'start', 'stop']);
    expect(got).toEqual(['two partial hi', 'two error failed Speech recognition failed.']);
  });
});
