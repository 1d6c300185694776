import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { agentCursors, avatarSpec, cursorLabel, CursorStore, hopDelay, hopPoint, seeded, springStep, tagFlipped, tilt } from './cursors';

describe('avatars', () => {
  it('the same seed gives the same avatar; its clip id carries the hash', () => {
    expect(avatarSpec('ada@example.com')).toEqual(avatarSpec('ada@example.com'));
    expect(avatarSpec('ada@example.com').clipId).toMatch(/^mp-av-\d+$/);
  });
  it('discs stay within their ranges and seeds differing in one character differ', () => {
    const seeds = Array.from({ length: 40 }, (_, i) => `person-${i}`);
    const hues = new Set(seeds.map((s) => avatarSpec(s).background));
    expect(hues.size).toBeGreaterThan(30);
    for (const s of seeds) {
      const [a, b, c] = avatarSpec(s).discs;
      expect(a!.cx).toBeGreaterThanOrEqual(8);
      expect(a!.cx).toBeLessThan(16);
      expect(a!.r).toBeGreaterThanOrEqual(9);
      expect(a!.r).toBeLessThan(13);
      expect(b!.cx).toBeGreaterThanOrEqual(16);
      expect(b!.cx).toBeLessThan(26);
      expect(c!.cy).toBeGreaterThanOrEqual(18);
      expect(c!.cy).toBeLessThan(26);
    }
    expect(avatarSpec('ab').background).not.toBe(avatarSpec('ac').background);
  });
  it('hues follow the seed: the background is the first draw, the discs at +0, +150 and +210', () => {
    const a = avatarSpec('x');
    const hue = Number(/hsl\((\d+),/.exec(a.background)![1]);
    expect(a.discs.map((d) => Number(/hsl\((\d+),/.exec(d.fill)![1]))).toEqual([hue, (hue + 150) % 360, (hue + 210) % 360]);
  });
});

describe('agent cursors', () => {
  const e = (node: string, by: string, who: string, doing: string, since: number) => ({ node, by, who, doing, since });
  it.each([
    ['waiting entries have no cursor', [e('a', 'claude', 'Claude', 'waiting', 5)], []],
    ['the later entry of one agent wins', [e('a', 'claude', 'Claude', 'editing', 1), e('b', 'claude', 'Claude', 'editing', 2)], [['claude:Claude', 'b']]],
    ['equal times: the greater node id', [e('b', 'claude', 'Claude', 'editing', 2), e('c', 'claude', 'Claude', 'editing', 2)], [['claude:Claude', 'c']]],
    [
      'one cursor per agent',
      [e('a', 'claude', 'Claude', 'editing', 1), e('b', 'codex', 'Codex', 'needs you', 1), e('c', 'claude', 'Helper', 'editing', 1)],
      [
        ['claude:Claude', 'a'],
        ['codex:Codex', 'b'],
        ['claude:Helper', 'c'],
      ],
    ],
  ])('%s', (_n, working, want) => {
    expect(agentCursors(working).map((c) => [c.key, c.entry.node])).toEqual(want);
  });

  it.each([
    ['needs you', 'Hero', false, 'Needs you on Hero'],
    ['needs you', 'Hero', true, 'Needs you on Hero'],
    ['editing', 'Hero', true, 'Adding Hero'],
    ['editing', 'Hero', false, 'Editing Hero'],
  ])('label %s %s new=%s', (doing, title, isNew, want) => {
    expect(cursorLabel(doing, title, isNew)).toBe(want);
  });

  it('hops: the first point is fixed, later ones are seeded within the node, every 1.4 to 2.6 s', () => {
    expect(hopPoint('claude:Claude', 'hero', 0)).toEqual({ fx: 0.22, fy: 0.2 });
    for (let p = 1; p < 30; p++) {
      const { fx, fy } = hopPoint('claude:Claude', 'hero', p);
      expect(fx).toBeGreaterThanOrEqual(0.16);
      expect(fx).toBeLessThan(0.82);
      expect(fy).toBeGreaterThanOrEqual(0.14);
      expect(fy).toBeLessThan(0.64);
      expect(hopDelay('claude:Claude', p)).toBeGreaterThanOrEqual(1400);
      expect(hopDelay('claude:Claude', p)).toBeLessThanOrEqual(2600);
    }
    expect(hopPoint('claude:Claude', 'hero', 3)).toEqual(hopPoint('claude:Claude', 'hero', 3));
    expect(hopPoint('claude:Claude', 'hero', 3)).not.toEqual(hopPoint('claude:Claude', 'footer', 3));
  });

  it('seeded numbers are in [0, 1) and differ by index', () => {
    const xs = Array.from({ length: 100 }, (_, k) => seeded('key', k));
    for (const x of xs) {
      expect(x).toBeGreaterThanOrEqual(0);
      expect(x).toBeLessThan(1);
    }
    expect(new Set(xs).size).toBe(100);
  });

  it('the spring settles on its target without overshooting, and the frame time is capped', () => {
    let s = { d: -60, v: 0 };
    for (let i = 0; i < 120; i++) {
      s = springStep(s.d, s.v, 1 / 60);
      expect(s.d).toBeLessThanOrEqual(1e-9);
    }
    expect(Math.abs(s.d)).toBeLessThan(0.01);
    expect(springStep(-60, 0, 5)).toEqual(springStep(-60, 0, 0.064));
  });

  it.each([
    [0, 0],
    [600, 5],
    [2400, 10],
    [-5000, -10],
  ])('tilt at %d px/s is %d°', (vx, want) => {
    expect(tilt(vx)).toBe(want);
  });

  it.each([
    [1000, 1200, false, false],
    [1170, 1200, false, true],
    [1160, 1200, true, true],
    [1150, 1200, true, false],
  ])('tag right edge %d in %d, flipped %s → %s', (right, w, was, want) => {
    expect(tagFlipped(right, w, was)).toBe(want);
  });
});

describe('the cursor store', () => {
  let now = 0;
  const timers: Array<() => void> = [];
  let store: CursorStore;
  beforeEach(() => {
    now = 0;
    timers.length = 0;
    store = new CursorStore(
      () => now,
      (fn) => {
        timers.push(fn);
        return 0 as unknown as ReturnType<typeof setTimeout>;
      },
    );
  });
  afterEach(() => store.dispose());
  const run = () => {
    const fn = timers.shift();
    now += 16;
    fn?.();
    return !!fn;
  };

  it('a new peer starts on its target; later updates glide and snap at the end; stepping stops', () => {
    const seen: Array<{ x: number; y: number } | null> = [];
    store.set('p', 100, 100, 'p1', 0);
    store.subscribe('p', (pos) => seen.push(pos && { x: pos.x, y: pos.y }));
    expect(seen).toEqual([{ x: 100, y: 100 }]);
    store.set('p', 200, 100, 'p2', 10);
    expect(store.target('p')).toEqual({ x: 200, y: 100, page: 'p2' });
    run();
    const first = seen.at(-1)!;
    expect(first.x).toBeCloseTo(100 + 100 * (1 - Math.exp(-16 / 60)), 6);
    let steps = 0;
    while (run()) steps++;
    expect(seen.at(-1)).toEqual({ x: 200, y: 100 });
    expect(steps).toBeLessThan(60);
  });

  it('a peer not seen for longer than the age is swept, and its subscribers hear nothing', () => {
    const heard: unknown[] = [];
    store.set('old', 1, 1, 'p1', 0);
    store.set('new', 1, 1, 'p1', 5000);
    store.subscribe('old', (p) => heard.push(p));
    store.sweep(8000, 9000);
    expect(store.target('old')).toBeNull();
    expect(heard.at(-1)).toBeNull();
    expect(store.target('new')).not.toBeNull();
  });
});
