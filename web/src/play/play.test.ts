import { describe, expect, it } from 'vitest';
import { carriedSize, deviceUnder, dragWidth, layoutDevices, type ScreenSpot } from './devices';
import { ownFrame, readFrameMessage } from './messages';
import { PLAY_SCRIPT, PRESENT_SCRIPT, playPage, presentPage, withBase } from './prepare';
import { counter, follow, move, presentKey, presentationOrder, readingOrder, slideScale, type PresentState } from './present';

describe('page preparation', () => {
  it.each([
    ['<html><head><title>x</title></head><body></body></html>', 'http://h/a/', '<html><head><base href="http://h/a/"><title>x</title></head><body></body></html>'],
    ['<HEAD lang=en>x', 'b/', '<HEAD lang=en><base href="b/">x'],
    ['<p>no head</p>', 'http://h/"q"/', '<base href="http://h/&quot;q&quot;/"><p>no head</p>'],
    ['<head><base href="x/"></head>', 'http://h/', '<head><base href="x/"></head>'],
    ['<p>x</p>', null, '<p>x</p>'],
  ])('base of %j', (html, base, want) => {
    expect(withBase(html, base)).toBe(want);
  });

  it('adds the play script once and only to linking pages', () => {
    expect(playPage('<body><p>x</p></body>', null)).toBe('<body><p>x</p></body>');
    const linked = playPage('<body><a data-link-to="b">b</a></body>', null);
    expect(linked).toBe(`<body><a data-link-to="b">b</a>${PLAY_SCRIPT}</body>`);
    expect(linked.split('data-tz-play').length).toBe(2);
    expect(playPage('<a data-link-to="b">b</a>', null)).toBe(`<a data-link-to="b">b</a>${PLAY_SCRIPT}`);
  });

  it('adds the present script unless the page has it', () => {
    expect(presentPage('<body>x</body>', null)).toBe(`<body>x${PRESENT_SCRIPT}</body>`);
    expect(presentPage('<body>x<script data-tz-present></script></body>', null)).toBe('<body>x<script data-tz-present></script></body>');
  });
});

describe('frame messages', () => {
  it.each([
    [{ tz: 'goto', to: 'b' }, { tz: 'goto', to: 'b' }],
    [{ tz: 'goto', to: 'x'.repeat(120) }, { tz: 'goto', to: 'x'.repeat(120) }],
    [{ tz: 'goto', to: 'x'.repeat(121) }, null],
    [{ tz: 'goto', to: '' }, null],
    [{ tz: 'goto', to: 7 }, null],
    [{ tz: 'present-key', key: 'Escape', shift: 1 }, { tz: 'present-key', key: 'Escape', shift: false }],
    [{ tz: 'present-key', key: 'k'.repeat(21) }, null],
    [{ tz: 'present-move' }, { tz: 'present-move' }],
    [{ tz: 'other' }, null],
    ['goto', null],
    [null, null],
  ])('%j reads as %j', (data, want) => {
    expect(readFrameMessage(data)).toEqual(want);
  });

  it('takes only frames the view owns', () => {
    const a = { contentWindow: { name: 'a' } };
    const b = { contentWindow: { name: 'b' } };
    expect(ownFrame(b.contentWindow, [a, b])).toBe(b);
    expect(ownFrame({ name: 'a' }, [a, b])).toBeNull();
    expect(ownFrame(null, [{ contentWindow: null }])).toBeNull();
  });
});

describe('presentation', () => {
  const f = (id: string, x: number, y: number, h = 100) => ({ id, x, y, w: 100, h });
  it.each([
    ['one row by x', [f('b', 200, 0), f('a', 0, 10)], ['a', 'b']],
    ['rows by y', [f('c', 0, 500), f('b', 300, 0), f('a', 0, 0)], ['a', 'b', 'c']],
    ['joins within half the smaller height', [f('b', 0, 50, 200), f('a', 100, 0, 100)], ['b', 'a']],
    ['a new row past half', [f('b', 0, 51, 100), f('a', 100, 0, 100)], ['a', 'b']],
  ])('reading order: %s', (_, nodes, want) => {
    expect(readingOrder(nodes).map((n) => n.id)).toEqual(want);
  });

  it.each([
    ['nothing selected starts at the first', [], ['a', 'b', 'c'], 0],
    ['one selected starts there in reading order', ['b'], ['a', 'b', 'c'], 1],
    ['several selected show exactly those', ['c', 'a', 'c'], ['c', 'a'], 0],
    ['a selected node that is not a frame starts at the first', ['zz'], ['a', 'b', 'c'], 0],
  ])('order: %s', (_, selected, want, start) => {
    const out = presentationOrder([f('c', 0, 500), f('b', 300, 0), f('a', 0, 0)], selected);
    expect(out.frames.map((x) => x.id)).toEqual(want);
    expect(out.start).toBe(start);
  });

  it.each([
    [{ w: 1280, h: 800 }, { w: 1440, h: 900 }, Math.min(1184 / 1440, 704 / 900)],
    [{ w: 1280, h: 800 }, { w: 100, h: 100 }, 4],
    [{ w: 150, h: 150 }, { w: 75, h: 75 }, 1],
  ])('scale in %j of %j', (win, frame, want) => {
    expect(slideScale(win, frame)).toBeCloseTo(want, 6);
  });

  it.each([
    [{ key: 'Escape' }, 'exit'],
    [{ key: 'ArrowRight' }, 'next'],
    [{ key: 'ArrowDown' }, 'next'],
    [{ key: 'PageDown' }, 'next'],
    [{ key: ' ' }, 'next'],
    [{ key: ' ', shift: true }, 'prev'],
    [{ key: 'ArrowLeft' }, 'prev'],
    [{ key: 'PageUp' }, 'prev'],
    [{ key: 'Home' }, 'first'],
    [{ key: 'End' }, 'last'],
    [{ key: 'x' }, 'wake'],
    [{ key: 'ArrowRight', ctrl: true }, null],
    [{ key: 'Escape', alt: true }, null],
  ])('key %j', (k, want) => {
    expect(presentKey(k)).toBe(want);
  });

  it('stops at the ends and returns from a linked frame to where it was reached from', () => {
    let s: PresentState = { index: 0, extra: null };
    s = move(s, 'last', 3);
    expect(counter(s, 3)).toBe('3 of 3');
    s = move(s, 'next', 3);
    expect(counter(s, 3)).toBe('3 of 3');
    s = move(move(s, 'first', 3), 'prev', 3);
    expect(counter(s, 3)).toBe('1 of 3');
    const ids = ['a', 'b', 'c'];
    const pages = (id: string) => id !== 'nopage';
    expect(follow(s, 'nopage', ids, pages)).toBe(s);
    s = follow(move(s, 'next', 3), 'x', ids, pages);
    expect(s).toEqual({ index: 1, extra: { id: 'x', from: 1 } });
    expect(counter(s, 3)).toBe('Linked frame');
    expect(follow(s, 'y', ids, pages).extra).toEqual({ id: 'y', from: 1 });
    expect(move(s, 'prev', 3)).toEqual({ index: 1, extra: null });
    expect(move(s, 'next', 3)).toEqual({ index: 2, extra: null });
    expect(follow(s, 'a', ids, pages)).toEqual({ index: 0, extra: null });
  });
});

describe('devices', () => {
  it.each([
    ['phone edge to 772 snaps to the tablet', 390, 191, 1, { w: 768, snap: 'Tablet' }],
    ['a small drag off a snap', 768, 20, 1, { w: 808, snap: null }],
    ['clamped below', 390, -500, 1, { w: 320, snap: null }],
    ['clamped above', 1440, 4000, 0.5, { w: 2560, snap: null }],
    ['snap distance is in screen pixels', 1000, 5, 0.25, { w: 1024, snap: 'Small laptop' }],
    ['the same width at full scale is too far to snap', 1000, 20, 1, { w: 1040, snap: null }],
  ])('%s', (_, start, travel, scale, want) => {
    expect(dragWidth(start, travel, scale)).toEqual(want);
  });

  it('lays the devices in one row at a common screen height', () => {
    const { narrow, boxes } = layoutDevices({ w: 1440, h: 900 }, {}, null);
    expect(narrow).toBe(false);
    const heights = boxes.map((b) => b.h * b.scale);
    expect(heights[0]).toBeCloseTo(heights[1]!, 6);
    expect(heights[1]).toBeCloseTo(heights[2]!, 6);
    // The row with its pads and gaps fills the room's width, or the screens the room's height.
    const row = boxes.reduce((n, b) => n + b.w * b.scale, 0) + 2 * (6 + 11 + 9) + 2 * 44;
    expect(Math.max(row / (1440 - 64), heights[0]! / (900 - 168 - 36))).toBeCloseTo(1, 6);
  });

  it('shrinks the inactive devices and stacks below 720 px', () => {
    const { boxes } = layoutDevices({ w: 1440, h: 900 }, { phone: 500 }, 'phone');
    const [desk, , phone] = boxes;
    expect(phone!.w).toBe(500);
    expect((desk!.h * desk!.scale) / (phone!.h * phone!.scale)).toBeCloseTo(0.84, 6);
    const narrow = layoutDevices({ w: 500, h: 900 }, {}, null);
    expect(narrow.narrow).toBe(true);
    for (const b of narrow.boxes) expect(b.w * b.scale).toBeLessThanOrEqual(500 - 64 - 24);
  });
});

describe('carrying a screen', () => {
  const spot = (id: string, cx: number, w: number, h: number, scale: number): ScreenSpot => ({
    id,
    cx,
    cy: 300,
    w,
    h,
    scale,
    rect: { left: cx - (w * scale) / 2, top: 300 - (h * scale) / 2, right: cx + (w * scale) / 2, bottom: 300 + (h * scale) / 2 },
  });
  const spots = [spot('phone', 900, 390, 844, 0.4), spot('desktop', 100, 1440, 900, 0.1), spot('tablet', 500, 768, 1024, 0.3)];

  it.each([
    { x: 0, want: { w: 1440, h: 900, scale: 0.1 } },
    { x: 100, want: { w: 1440, h: 900, scale: 0.1 } },
    { x: 300, want: { w: 1104, h: 962, scale: 0.2 } },
    { x: 500, want: { w: 768, h: 1024, scale: 0.3 } },
    { x: 600, want: { w: 768 - 378 * 0.15625, h: 1024 - 180 * 0.15625, scale: 0.3 + 0.1 * 0.15625 } },
    { x: 2000, want: { w: 390, h: 844, scale: 0.4 } },
  ])('at x $x the copy blends between the neighbouring devices', ({ x, want }) => {
    const got = carriedSize(spots, x);
    expect(got.w).toBeCloseTo(want.w, 6);
    expect(got.h).toBeCloseTo(want.h, 6);
    expect(got.scale).toBeCloseTo(want.scale, 6);
  });

  it.each([
    { at: [900, 300], want: 'phone' },
    { at: [900 + 78 + 39, 300], want: 'phone' },
    { at: [900 + 78 + 41, 300], want: null },
    { at: [500, 300 - 153.6 - 30], want: 'tablet' },
    { at: [-500, 300], want: null },
  ])('the device under $at is $want', ({ at, want }) => {
    expect(deviceUnder(spots, at[0]!, at[1]!)).toBe(want);
  });
});
