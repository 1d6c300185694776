import { describe, expect, it } from 'vitest';
import { applyWatchEvent, commandId, sayText } from './source';
import type { WatchState } from './threads';
import { editorUrl } from './editors';

describe('watch events', () => {
  it('collects turns, the draft reply and activity', () => {
    const w: WatchState = { turns: [], draft: null, live: {} };
    const steps: Array<[Record<string, unknown>, boolean]> = [
      [{ main: { turn: { text: 'Build it', at: '2026-01-01T00:00:00Z' } } }, true],
      [{ main: { turn: { text: '[tovrin] note to self' } } }, false],
      [{ main: { event: { type: 'text', delta: 'On ' } } }, true],
      [{ main: { event: { type: 'text', delta: 'it.' } } }, true],
      [{ live: { agent: 'a1', activity: 'Reading files' } }, true],
      [{ main: { event: { type: 'tool' } } }, false],
    ];
    for (const [data, changed] of steps) expect(applyWatchEvent(w, data)).toBe(changed);
    expect(w.turns.map((t) => [t.id, t.role, t.text])).toEqual([
      ['u1', 'you', 'Build it'],
      ['o2', 'orchestrator', 'On it.'],
    ]);
    expect(w.draft).toBe('On it.');
    expect(w.live).toEqual({ a1: 'Reading files' });
    applyWatchEvent(w, { main: { event: { type: 'result' } } });
    expect(w.draft).toBeNull();
  });
});

describe('messages and commands', () => {
  it.each([
    ['Ship it', null, 'Ship it'],
    ['Ship it', 'xhigh', 'Ship it\n\n(Run the agents you start for this at extra high effort.)'],
    ['Ship it', 'low', 'Ship it\n\n(Run the agents you start for this at low effort.)'],
  ])('%j at %s', (text, effort, sent) => expect(sayText(text, effort)).toBe(sent));

  it('command ids', () => {
    expect(commandId(1_700_000_000_000)).toMatch(/^ui-loyw3v28-[0-9a-z]{6}$/);
  });

  it.each([
    ['cursor', '/home/me/my site', 'cursor://file/home/me/my%20site'],
    ['vscode', '/srv/café', 'vscode://file/srv/caf%C3%A9'],
    ['zed', '/a/#b?c', 'zed://file/a/%23b%3Fc'],
  ] as const)('%s opens %s as %s', (id, path, url) => expect(editorUrl(id, path)).toBe(url));
});
