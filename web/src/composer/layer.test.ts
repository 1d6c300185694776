import { describe, expect, it } from 'vitest';
import { aimTarget, chatTitle, chatView, dockKey, mayCollapse, printable, tabText, type ChatFacts } from './layer';

const key = (k: string, mods: Partial<{ ctrl: boolean; meta: boolean; alt: boolean; shift: boolean }> = {}) => ({
  key: k,
  ctrlKey: !!mods.ctrl,
  metaKey: !!mods.meta,
  altKey: !!mods.alt,
  shiftKey: !!mods.shift,
});

describe('dock keys', () => {
  it.each([
    ['/', {}, false, 'focus-chat'],
    ['/', {}, true, null],
    ['/', { ctrl: true }, false, null],
    ['/', { alt: true }, false, null],
    ['l', { ctrl: true }, false, 'focus'],
    ['L', { meta: true }, true, 'focus'],
    ['l', { ctrl: true, shift: true }, false, null],
    ['l', { ctrl: true, alt: true }, false, null],
    ['l', {}, false, null],
    ['k', { ctrl: true }, false, null],
  ] as const)('%s %o typing=%s → %s', (k, mods, typing, want) => {
    expect(dockKey(key(k, mods), typing)).toBe(want);
  });

  it.each([
    ['a', {}, true],
    [' ', {}, true],
    ['Enter', {}, false],
    ['a', { ctrl: true }, false],
    ['ArrowLeft', {}, false],
  ] as const)('printable %s %o → %s', (k, mods, want) => {
    expect(printable(key(k, mods))).toBe(want);
  });
});

describe('folding into the tab bar', () => {
  const base = { visible: 4, docked: true, live: false, text: false, focused: false };
  it.each([
    [{}, true],
    [{ visible: 3 }, false],
    [{ visible: 9 }, true],
    [{ docked: false }, false],
    [{ live: true }, false],
    [{ text: true }, false],
    [{ focused: true }, false],
  ])('%o → %s', (change, want) => {
    expect(mayCollapse({ ...base, ...change })).toBe(want);
  });
});

describe('the chat area', () => {
  const base: ChatFacts = { empty: false, open: true, collapsed: false, hidden: false, peek: false, conversation: true };
  it.each([
    [{}, 'open'],
    [{ empty: true, conversation: false }, 'open'],
    [{ empty: true, collapsed: true }, 'open'],
    [{ conversation: false }, 'none'],
    [{ collapsed: true }, 'none'],
    [{ peek: true }, 'folded'],
    [{ open: false }, 'pill'],
    [{ hidden: true }, 'pill-hidden'],
    [{ open: false, hidden: true }, 'pill-hidden'],
    [{ hidden: true, peek: true }, 'pill-hidden'],
  ] as const)('%o → %s', (change, want) => {
    expect(chatView({ ...base, ...change })).toBe(want);
  });

  it.each([
    [false, null, 'Chat'],
    [true, null, 'Chat, folded while you work'],
    [true, 'Thinking', 'Thinking'],
    [false, 'Writing', 'Writing'],
  ] as const)('title folded=%s state=%s → %s', (folded, state, want) => {
    expect(chatTitle(folded, state)).toBe(want);
  });
});

describe('the tab bar text', () => {
  it.each([
    ['  a bolder hero  ', true, 'a bolder hero'],
    ['', true, 'Opus 5.5'],
    ['   ', false, 'Thinking'],
  ] as const)('%j idle=%s → %s', (text, idle, want) => {
    expect(tabText(text, idle, 'Opus 5.5', 'Thinking')).toBe(want);
  });
});

describe('aim requests', () => {
  const nodes: Record<string, { id: string; title: string; from?: string }> = {
    hero: { id: 'hero', title: 'Hero' },
    alt: { id: 'alt', title: 'Hero, darker', from: 'hero' },
    blank: { id: 'blank', title: '' },
    orphan: { id: 'orphan', title: 'Orphan', from: 'gone' },
  };
  const of = (id: string) => nodes[id];
  it.each([
    [null, undefined, null],
    ['hero', undefined, { id: 'hero', title: 'Hero' }],
    ['alt', undefined, { id: 'alt', title: 'Hero, darker', from: 'Hero' }],
    ['blank', true, { id: 'blank', title: 'blank', frame: true }],
    ['orphan', false, { id: 'orphan', title: 'Orphan' }],
    ['missing', undefined, { id: 'missing', title: 'missing' }],
  ] as const)('%s frame=%s', (id, frame, want) => {
    expect(aimTarget(id, frame, of)).toEqual(want);
  });
});
