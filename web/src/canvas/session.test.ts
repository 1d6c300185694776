import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Session } from '../model';
import { limitPermission, sessionRecord, SessionWriter } from './session';

const record = (composer?: unknown): Session => ({ viewport: { x: 0, y: 0, zoom: 1, w: 10, h: 10 }, ...(composer ? { composer } : {}) });

describe('session writer', () => {
  let writes: Array<{ at: number; s: Session }>;
  let onScreen: boolean;
  let w: SessionWriter;
  beforeEach(() => {
    vi.useFakeTimers();
    writes = [];
    onScreen = true;
    w = new SessionWriter({ write: (s) => writes.push({ at: Date.now(), s }), onScreen: () => onScreen, now: () => Date.now() });
  });
  afterEach(() => vi.useRealTimers());

  it('writes the first change at once, waits 250 ms for one 100 ms after, and goes at once after 900 ms', async () => {
    const t0 = Date.now();
    w.trigger(() => record());
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.map((x) => x.at - t0)).toEqual([0]);
    await vi.advanceTimersByTimeAsync(100);
    w.trigger(() => record());
    await vi.advanceTimersByTimeAsync(249);
    expect(writes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes.map((x) => x.at - t0)).toEqual([0, 350]);
    await vi.advanceTimersByTimeAsync(900);
    w.trigger(() => record());
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.map((x) => x.at - t0)).toEqual([0, 350, 1250]);
  });

  it('writes a run of close changes once, 250 ms after the last', async () => {
    w.trigger(() => record());
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 5; i++) {
      w.trigger(() => record({ n: i }));
      await vi.advanceTimersByTimeAsync(200);
    }
    await vi.advanceTimersByTimeAsync(50);
    expect(writes.map((x) => x.s.composer)).toEqual([undefined, { n: 4 }]);
  });

  it('writes nothing while the stage is off screen, and the held record once it is back', async () => {
    onScreen = false;
    w.trigger(() => record({ effort: 'xhigh' }));
    await vi.advanceTimersByTimeAsync(1000);
    w.resume();
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toEqual([]);
    onScreen = true;
    w.resume();
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.map((x) => x.s.composer)).toEqual([{ effort: 'xhigh' }]);
    // Written once: a second resume has nothing left to write.
    w.resume();
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toHaveLength(1);
  });

  it("shares the echo list, so one writer's record is not taken back as a change by another's reader", async () => {
    const echoes: Array<{ json: string; at: number }> = [];
    const view = new SessionWriter({ write: () => {}, echoes });
    const composer = new SessionWriter({ write: () => {}, echoes });
    view.trigger(() => record({ effort: 'medium', model: 'opus' }));
    await vi.advanceTimersByTimeAsync(0);
    composer.trigger(() => record({ effort: 'xhigh', model: 'opus' }));
    await vi.advanceTimersByTimeAsync(300);
    expect(composer.isEcho({ model: 'opus', effort: 'medium' })).toBe(true);
    expect(view.isEcho({ model: 'opus', effort: 'xhigh' })).toBe(true);
    expect(composer.isEcho({ model: 'opus', effort: 'medium' })).toBe(false);
  });

  it('recognises its own composer settings coming back within 1500 ms, once', async () => {
    w.trigger(() => record({ model: 'opus', effort: 'high' }));
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.isEcho({ effort: 'high', model: 'opus' })).toBe(true);
    expect(w.isEcho({ effort: 'high', model: 'opus' })).toBe(false);
    expect(w.isEcho({ model: 'sonnet' })).toBe(false);
    w.trigger(() => record({ model: 'x' }));
    await vi.advanceTimersByTimeAsync(1600);
    expect(w.isEcho({ model: 'x' })).toBe(false);
  });
});

describe('permission limit on settings read from the folder', () => {
  it.each([
    ['plan', 'bypassPermissions', 'plan'],
    ['bypassPermissions', 'acceptEdits', 'acceptEdits'],
    ['acceptEdits', undefined, 'acceptEdits'],
    ['bypassPermissions', undefined, 'acceptEdits'],
    ['plan', null, 'plan'],
    ['default', 'plan', 'plan'],
    [undefined, 'bypassPermissions', 'bypassPermissions'],
  ])('incoming %s with current %s keeps %s', (incoming, current, kept) => {
    expect(limitPermission(incoming, current as string | null | undefined)).toBe(kept);
  });
});

describe('session record', () => {
  it('describes the visible part of the world and the element selection while editing', () => {
    const s = sessionRecord({
      page: 'p1',
      selection: ['a', 'b'],
      focused: 'a',
      camera: { x: -300, y: 150, zoom: 1.23456 },
      stage: { w: 1000, h: 500 },
      tool: 'select',
      editElements: ['e1'],
      at: 'now',
    });
    expect(s).toEqual({
      page: 'p1',
      selection: ['a', 'b'],
      focused: 'a',
      viewport: { x: 243, y: -122, zoom: 1.235, w: 810, h: 405 },
      tool: 'select',
      at: 'now',
      edit: { node: 'a', elements: ['e1'] },
    });
  });
});
