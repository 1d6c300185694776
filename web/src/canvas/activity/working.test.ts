import { describe, expect, it } from 'vitest';
import type { CanvasDoc, DocNode } from '../folder';
import { runningShaders, ShaderGovernor } from './governor';
import { ActivityTracker } from './tracker';
import {
  checkBadge,
  idleRun,
  kindFromModel,
  lockEntries,
  nextExpiry,
  pillFor,
  spawnOrigin,
  unfinished,
  workingMap,
  type LockEntry,
  type RunState,
} from './working';

const lock = (node: string, state: LockEntry['state'] = 'working'): LockEntry => ({ node, agent: 'ag1', who: 'Builder', by: 'codex', state, since: 5 });

describe('the working map', () => {
  const ids = ['a', 'b', 'c', 'd'];
  const live: RunState = { live: true, by: 'claude', startedAt: 100, target: 'c', touched: new Map([['a', 200]]) };

  it('takes orchestrator locks before the live run, the run before writes', () => {
    const writes = new Map([
      ['a', { at: 0, by: 'codex' }],
      ['b', { at: 0, by: 'codex' }],
    ]);
    const m = workingMap(ids, live, [lock('a')], writes, 1000);
    expect(m.get('a')).toMatchObject({ source: 'orch', who: 'Builder', doing: 'editing' });
    expect(m.get('c')).toMatchObject({ source: 'run', who: 'Claude', since: 100 });
    expect(m.get('b')).toMatchObject({ source: 'write', who: 'Codex' });
    expect(m.has('d')).toBe(false);
  });

  it('a write counts for 8 s and the next change is when it stops', () => {
    const writes = new Map([['b', { at: 1000, by: 'claude' }]]);
    expect(workingMap(ids, idleRun(), [], writes, 8900).has('b')).toBe(true);
    expect(workingMap(ids, idleRun(), [], writes, 9000).has('b')).toBe(false);
    expect(nextExpiry(writes, 8900)).toBe(9000);
    expect(nextExpiry(writes, 9000)).toBeNull();
  });

  it('only nodes of the document count; waiting and needs-you locks show as such', () => {
    const m = workingMap(['a', 'b'], idleRun(), [lock('zz'), lock('a', 'waiting'), lock('b', 'needs_you')], new Map(), 0);
    expect(m.has('zz')).toBe(false);
    expect(m.get('a')!.doing).toBe('waiting');
    expect(m.get('b')!.doing).toBe('needs you');
  });

  it('drafting nodes by an agent with no working entry are unfinished', () => {
    const nodes = [
      { meta: { id: 'a', status: 'drafting', by: 'claude' } },
      { meta: { id: 'b', status: 'drafting', by: 'you' } },
      { meta: { id: 'c', status: 'drafting', by: 'codex' } },
    ];
    const m = workingMap(['c'], idleRun(), [lock('c')], new Map(), 0);
    expect([...unfinished(nodes, m)]).toEqual(['a']);
  });
});

describe('locks from the orchestrator', () => {
  it.each([
    ['working', 'working'],
    ['starting', 'working'],
    ['needs_you', 'needs_you'],
    ['queued', 'waiting'],
    ['stalled', 'waiting'],
    ['conflict', 'waiting'],
    ['waiting', 'waiting'],
    ['done', null],
  ])('an agent in state %s gives %s', (state, want) => {
    const peek = [{ state: { locks: { n1: 'x' }, agents: { x: { state, title: '  ', role: 'designer', model: 'o3-mini', spawnedAt: 9 } } } }];
    const got = lockEntries(peek);
    if (want === null) expect(got).toEqual([]);
    else expect(got).toEqual([{ node: 'n1', agent: 'x', who: 'Designer', by: 'codex', state: want, since: 9 }]);
  });

  it('ignores locks of unknown agents and bad answers', () => {
    expect(lockEntries([{ state: { locks: { n1: 'nobody' }, agents: {} } }])).toEqual([]);
    expect(lockEntries('garbage')).toEqual([]);
    expect(lockEntries([{ state: { locks: { n1: 'x' }, agents: { x: { state: 'working' } } } }])[0]!.who).toBe('An agent');
  });

  it.each([
    ['o3-mini', 'codex'],
    ['gpt-5', 'codex'],
    ['codex-mini', 'codex'],
    ['claude-opus', 'claude'],
    [null, 'claude'],
    ['opus', 'claude'],
  ])('model %s is %s', (model, kind) => {
    expect(kindFromModel(model)).toBe(kind);
  });
});

describe('pills, spawn and the check badge', () => {
  const empty = { working: new Map(), reviews: new Map(), unfinished: new Set<string>(), comparing: null as string | null };
  const ago = () => '2 minutes ago';

  it('shows working first, then reviews, then unfinished', () => {
    const working = workingMap(['a'], idleRun(), [lock('a', 'waiting')], new Map(), 0);
    expect(pillFor('a', 'claude', { ...empty, working }, ago)).toMatchObject({ kind: 'working', label: 'Builder is waiting' });
    const reviews = new Map([['a', { before: '1', after: '2', by: 'codex', at: 0 }]]);
    expect(pillFor('a', 'claude', { ...empty, reviews }, ago)).toMatchObject({
      kind: 'review',
      label: 'Codex changed this',
      tooltip: 'Codex changed this 2 minutes ago. It is saved; Undo puts the old version back.',
    });
    expect(pillFor('a', 'claude', { ...empty, reviews, comparing: 'a' }, ago)!.label).toBe("Before Codex's change");
    const lost = new Map([['a', { before: '1', after: '2', by: 'bot', at: 0, lost: ['Your title', 'Your colour'] }]]);
    expect(pillFor('a', 'claude', { ...empty, reviews: lost }, ago)).toMatchObject({
      kind: 'lost',
      label: 'An agent replaced 2 of your changes',
      keep: 'Keep theirs',
      tooltip: 'Your title. Your colour. The edit is saved; Ctrl+Z takes all of it back.',
    });
    expect(pillFor('a', 'claude', { ...empty, unfinished: new Set(['a']) }, ago)!.label).toBe('Claude stopped mid-edit');
    expect(pillFor('a', 'claude', empty, ago)).toBeNull();
  });

  it('grows an agent node from its recent pointer, a person node from the top middle', () => {
    const box = { x: 100, y: 100, w: 200, h: 100 };
    expect(spawnOrigin('claude', box, { x: 150, y: 500, at: 1000 }, 2000)).toEqual({ x: 0.25, y: 1 });
    expect(spawnOrigin('claude', box, { x: 150, y: 500, at: 1000 }, 6000)).toEqual({ x: 0.5, y: 0.3 });
    expect(spawnOrigin('you', box, { x: 150, y: 150, at: 1000 }, 1000)).toEqual({ x: 0.5, y: 0.3 });
  });

  it.each([
    [undefined, null],
    [{ at: 't', ran: false, clean: false, fixes: 0, tells: [] }, 'Not checked'],
    [{ at: 't', ran: true, clean: true, fixes: 0, tells: [] }, 'Checked, clean'],
    [{ at: 't', ran: true, clean: false, fixes: 1, tells: [] }, 'Checked, 1 fix left'],
    [{ at: 't', ran: true, clean: false, fixes: 3, tells: [] }, 'Checked, 3 fixes left'],
    [{ at: 't', ran: true, clean: false, fixes: 0, tells: ['generic-hero'] }, 'Tell left: generic hero'],
    [
      { at: 't', ran: true, clean: false, fixes: 2, tells: ['generic-hero', 'stock-photo', 'a', 'b', 'c'] },
      'Tells left: generic hero, stock photo and 3 more',
    ],
  ])('check %j reads %s', (check, label) => {
    expect(checkBadge(check)?.label ?? null).toBe(label);
  });
});

function node(id: string, page: string | undefined, by = 'claude'): DocNode {
  return {
    meta: { id, title: id, kind: 'page', w: 100, h: 100, entry: 'index.html', status: 'ready', by, updatedAt: 't' },
    comments: [],
    annotations: null,
    url: '',
    src: '',
    ...(page === undefined ? {} : { srcdoc: page }),
  };
}
const doc = (...nodes: DocNode[]): CanvasDoc => ({ layout: { version: 1, pages: [], place: {}, links: [] }, nodes, session: null });

describe('the activity tracker', () => {
  it('an agent rewriting a page makes it editing for 8 s and leaves a review that undo takes back', () => {
    let now = 0;
    const t = new ActivityTracker(() => now);
    t.docChanged(doc(node('a', 'v1')), doc(node('a', 'v2')), null);
    now = 10;
    t.docChanged(doc(node('a', 'v2')), doc(node('a', 'v3')), null);
    let snap = t.snapshot(doc(node('a', 'v3')), []);
    expect(snap.working.get('a')).toMatchObject({ doing: 'editing', source: 'write', who: 'Claude' });
    expect(snap.reviews.get('a')).toMatchObject({ before: 'v1', after: 'v3' });
    expect(t.nextWake()).toBe(10 + 8000 + 30);
    now = 9000;
    snap = t.snapshot(doc(node('a', 'v3')), []);
    expect(snap.working.has('a')).toBe(false);
    expect(t.undo('a')).toBe('v1');
    expect(t.snapshot(doc(node('a', 'v3')), []).reviews.size).toBe(0);
  });

  it("the interface's own write echoed back, an unloaded page or a focused node make no review", () => {
    const t = new ActivityTracker(() => 0);
    t.notePageWrite('a', 'mine');
    t.docChanged(doc(node('a', 'v1')), doc(node('a', 'mine')), null);
    t.docChanged(doc(node('b', undefined)), doc(node('b', 'v2')), null);
    t.docChanged(doc(node('c', 'v1')), doc(node('c', 'v2')), 'c');
    expect(t.snapshot(doc(node('a', 'mine'), node('b', 'v2'), node('c', 'v2')), []).reviews.size).toBe(0);
  });

  it('a change back to the first page drops the review; new agent nodes are recent writes', () => {
    const t = new ActivityTracker(() => 0);
    t.docChanged(doc(node('a', 'v1')), doc(node('a', 'v2'), node('n', 'x', 'codex'), node('y', 'x', 'you')), null);
    t.docChanged(doc(node('a', 'v2')), doc(node('a', 'v1')), null);
    const snap = t.snapshot(doc(node('a', 'v1'), node('n', 'x', 'codex'), node('y', 'x', 'you')), []);
    expect(snap.reviews.size).toBe(0);
    expect(snap.working.get('n')?.by).toBe('codex');
    expect(snap.working.has('y')).toBe(false);
  });
});

describe('the shader governor', () => {
  it('runs the selected one and the three largest others, none while the board moves', () => {
    const c = (id: string, area: number, selected = false) => ({ id, area, selected, hovered: false });
    const all = [c('a', 10), c('b', 50), c('c', 40), c('d', 30), c('e', 20, true), c('f', 0)];
    expect([...runningShaders(all, false)].sort()).toEqual(['b', 'c', 'd', 'e']);
    expect(runningShaders(all, true).size).toBe(0);
  });

  it('tells a frame only when its state changes, and again after it reloads', () => {
    const told: string[] = [];
    const g = new ShaderGovernor((id, s) => told.push(`${id}:${s}`));
    g.apply(['a', 'b'], new Set(['a']));
    g.apply(['a', 'b'], new Set(['a']));
    g.reloaded('a');
    g.apply(['a', 'b'], new Set(['b']));
    expect(told).toEqual(['a:run', 'b:still', 'a:still', 'b:run']);
  });
});
