import { describe, expect, it } from 'vitest';
import { invitePlace, inviteProject, looksLikeEmail } from './invite';

const WIN = { width: 1280, height: 800 };
const SIZE = { width: 336, height: 420 };
const box = (left: number, top: number, w = 32, h = 32) => ({ left, top, right: left + w, bottom: top + h });

describe('the invite popup', () => {
  it.each([
    ['room on the right: 8 px right of the anchor, 8 px above its top', box(100, 200), { left: 140, top: 192 }],
    ['no room on the right: 8 px left of the anchor', box(1200, 200), { left: 1200 - 8 - 336, top: 192 }],
    ['exactly fits on the right (window less 8 px)', box(896, 200), { left: 936, top: 192 }],
    ['one pixel too wide: goes left', box(897, 200), { left: 897 - 344, top: 192 }],
    ['near the top: kept 8 px inside', box(100, 4), { left: 140, top: 8 }],
    ['near the bottom: kept inside the window', box(100, 700), { left: 140, top: 800 - 8 - 420 }],
    ['no anchor: bottom-left corner, 8 px in', null, { left: 8, top: 800 - 8 - 420 }],
  ])('%s', (_what, anchor, want) => {
    expect(invitePlace(anchor, WIN, SIZE)).toEqual(want);
  });

  it.each([
    ['ann@example.test', true],
    ['  ann@example.io ', true],
    ['ann@example.t', false],
    ['ann@example', false],
    ['ann example@x.com', false],
    ['ann@@x.com', false],
    ['@x.com', false],
    ['ann@.co', false],
    ['ann@x.co', true],
  ])('%j is an e-mail address: %s', (text, ok) => {
    expect(looksLikeEmail(text)).toBe(ok);
  });

  it.each([
    ['the active tab wins', { root: '/p/a', name: 'A' }, [{ root: '/p/b', name: 'B' }], '/p/s', '/p/a'],
    ['else the newest recent that is not the Scratchpad', null, [{ root: '/p/s', name: 'Scratchpad' }, { root: '/p/b', name: 'B' }], '/p/s', '/p/b'],
    ['the Scratchpad by name when none is remembered', null, [{ root: '/p/x', name: 'Scratchpad' }, { root: '/p/c', name: 'C' }], null, '/p/c'],
    ['nothing but the Scratchpad: none', null, [{ root: '/p/s', name: 'Scratchpad' }], '/p/s', null],
  ])('%s', (_what, active, recent, scratch, want) => {
    expect(inviteProject(active, recent, scratch)?.root ?? null).toBe(want);
  });
});
