import { describe, expect, it } from 'vitest';
import type { CanvasNode, HostCanvasDoc } from '../model';
import type { Host } from '../host/types';
import {
  displayName,
  editingLine,
  isScratchpad,
  people,
  peopleLine,
  projectListing,
  scratchpadLookup,
  ScratchpadKeeper,
  SCRATCHPAD_KEY,
  shortPath,
  shortTimeAgo,
  snapshotAddress,
  sortByEdit,
  summarize,
  thumbnailRegion,
  timeAgo,
} from './projects';

const NOW = Date.parse('2026-06-01T12:00:00.000Z');
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

function memory(init: Record<string, string> = {}) {
  const m = new Map(Object.entries(init));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), map: m };
}

function node(id: string, meta: Partial<CanvasNode['meta']> = {}): CanvasNode {
  return {
    meta: { id, title: id, kind: 'component', w: 640, h: 400, entry: 'index.html', status: 'ready', by: 'you', updatedAt: '', ...meta },
    comments: [],
    annotations: null,
    url: `/tovrin/abc/${id}/index.html`,
  };
}

function doc(nodes: CanvasNode[], place: HostCanvasDoc['layout']['place'] = {}): HostCanvasDoc {
  return { layout: { version: 1, pages: [{ id: 'p1', name: 'Page 1' }, { id: 'p2', name: 'Two' }], place, links: [] }, nodes };
}

describe('texts', () => {
  it.each([
    ['  welcome to TOVRIN ', 'Welcome to Tovrin'],
    ['scratchpad', 'Scratchpad'],
    ['  bakery site', 'Bakery site'],
    ['   ', 'Untitled'],
    ['éclair', 'Éclair'],
  ])('display name of %j is %j', (name, shown) => expect(displayName(name)).toBe(shown));

  it.each([
    ['not a time', 'a while ago'],
    [ago(-5 * MIN), 'just now'],
    [ago(20_000), 'just now'],
    [ago(90_000), '2 minutes ago'],
    [ago(MIN), '1 minute ago'],
    [ago(59 * MIN), '59 minutes ago'],
    [ago(90 * MIN), '2 hours ago'],
    [ago(23 * HOUR), '23 hours ago'],
    [ago(30 * HOUR), 'yesterday'],
    [ago(36 * HOUR), '2 days ago'],
    [ago(59 * DAY), '59 days ago'],
    [ago(100 * DAY), '3 months ago'],
    [ago(350 * DAY), 'a year ago'],
    [ago(800 * DAY), '2 years ago'],
  ])('time ago of %s is %j', (iso, text) => expect(timeAgo(iso, NOW)).toBe(text));

  it.each([
    [30_000, 'just now'],
    [5 * MIN, '5 min ago'],
    [3 * HOUR + 5 * MIN, '3 h ago'],
    [50 * HOUR, '2 d ago'],
  ])('short time ago of %i ms is %j', (ms, text) => expect(shortTimeAgo(ms)).toBe(text));

  it.each([
    [['claude'], 0, 'Claude is editing'],
    [['claude', ' claude ', 'you'], 1, 'Claude is editing'],
    [['claude', 'codex'], 0, 'Claude and Codex are editing'],
    [['claude', 'codex', 'gemini'], 3, '3 agents are editing'],
    [['you'], 1, 'An agent is editing'],
    [[], 4, '4 agents are editing'],
    [[], 0, null],
  ])('editing line of %j with %i drafting', (authors, count, line) => expect(editingLine(authors, count)).toBe(line));

  it('orders people: you, then Claude, Codex, others', () => {
    const list = people({ id: 'u1', name: 'Ada' }, ['gemini', 'codex', 'Claude', 'claude', 'you', '', 'agent']);
    expect(list.map((p) => [p.name, p.kind])).toEqual([
      ['Ada', 'you'],
      ['Claude', 'claude'],
      ['Codex', 'codex'],
      ['Gemini', 'agent'],
      ['An agent', 'agent'],
    ]);
    expect(peopleLine(list.slice(0, 3))).toBe('In this project: Ada (you), Claude and Codex');
    expect(peopleLine(list.slice(1, 2))).toBe('In this project: Claude');
  });

  it.each([
    ['/home/ada/Tovrin/demo/', '~/Tovrin/demo'],
    ['/Users/ada', '~'],
    ['/home/ada', '~'],
    ['/srv/a/b/c/d', '…/b/c/d'],
    ['/srv/a/b', '/srv/a/b'],
    ['/homework/x/y/z', '…/x/y/z'],
  ])('short path of %s is %s', (path, shown) => expect(shortPath(path)).toBe(shown));

  it('replaces the last path part of a node address with the snapshot', () => {
    expect(snapshotAddress('tovrin://localhost/abc/a/index.html?x=1#y')).toBe('tovrin://localhost/abc/a/.snapshot.png');
    expect(snapshotAddress('/tovrin/abc/a/page.html')).toBe('/tovrin/abc/a/.snapshot.png');
  });
});

describe('thumbnail region', () => {
  it('is null without boxes', () => expect(thumbnailRegion([])).toBeNull());

  it('picks the cluster with the largest summed area, joining near boxes transitively', () => {
    const boxes = [
      { x: 0, y: 0, w: 100, h: 100 },
      { x: 150, y: 0, w: 100, h: 100 }, // within 0.6 x 100 of the first
      { x: 300, y: 0, w: 100, h: 100 }, // within reach of the second only
      { x: 5000, y: 5000, w: 150, h: 150 }, // alone and the largest single box
    ];
    expect(thumbnailRegion(boxes)).toEqual({ x0: 0, y0: 0, x1: 400, y1: 100 });
  });

  it('keeps boxes apart when the gap exceeds both margins', () => {
    const boxes = [
      { x: 0, y: 0, w: 100, h: 100 },
      { x: 221, y: 0, w: 100, h: 100 },
      { x: 0, y: 1000, w: 100, h: 101 },
    ];
    expect(thumbnailRegion(boxes)).toEqual({ x0: 0, y0: 1000, x1: 100, y1: 1101 });
  });
});

describe('summary of a project', () => {
  it('takes the latest update, the drafting nodes and their authors, and the first page places', () => {
    const d = doc(
      [
        node('a', { updatedAt: '2026-05-01T00:00:00.000Z', status: 'drafting', by: 'claude' }),
        node('b', { updatedAt: '2026-05-03T00:00:00.000Z', w: 300, h: 200 }),
        node('c', { updatedAt: 'garbage', status: 'drafting', by: 'codex' }),
        node('loose'),
      ],
      { a: { page: 'p1', x: 10, y: 20, w: 50 }, b: { page: 'p1', x: 0, y: 0 }, c: { page: 'p2', x: 0, y: 0 } },
    );
    const s = summarize({ root: '/p', name: 'P' }, d, NOW);
    expect(s.editedAt).toBe('2026-05-03T00:00:00.000Z');
    expect(s.working).toEqual(['a', 'c']);
    expect(s.by).toEqual(['claude', 'codex']);
    expect(s.thumb.map((t) => [t.id, t.x, t.y, t.w, t.h])).toEqual([
      ['a', 10, 20, 50, 400],
      ['b', 0, 0, 300, 200],
    ]);
    expect(s.thumb[0]!.still).toBe('/tovrin/abc/a/.snapshot.png');
  });

  it('uses the current time when no node has a readable time, and keeps at most 24 pictures', () => {
    const nodes = Array.from({ length: 30 }, (_, i) => node(`n${i}`));
    const place = Object.fromEntries(nodes.map((n, i) => [n.meta.id, { page: 'p1', x: i * 10, y: 0 }]));
    const s = summarize({ root: '/p', name: 'P' }, doc(nodes, place), NOW);
    expect(s.editedAt).toBe(new Date(NOW).toISOString());
    expect(s.thumb).toHaveLength(24);
    expect(summarize({ root: '/q', name: 'Q' }, null, NOW)).toMatchObject({ working: [], thumb: [], archived: false, openedAt: null });
  });

  it('sorts newest edit first', () => {
    const mk = (root: string, editedAt: string) => ({ ...summarize({ root, name: root }, null, NOW), editedAt });
    expect(sortByEdit([mk('a', '2026-01-01T00:00:00Z'), mk('b', '2026-03-01T00:00:00Z'), mk('c', '2026-02-01T00:00:00Z')]).map((s) => s.root)).toEqual([
      'b',
      'c',
      'a',
    ]);
  });
});

describe('the Scratchpad', () => {
  const projects = [
    { root: '/a', name: 'Alpha' },
    { root: '/s', name: ' scratchPAD ' },
    { root: '/t', name: 'Renamed pad' },
  ];

  it('is the remembered root, else the project named Scratchpad', () => {
    expect(scratchpadLookup(projects, '/t')).toEqual(projects[2]);
    expect(scratchpadLookup(projects, '/gone')).toEqual(projects[1]);
    expect(scratchpadLookup(projects, null)).toEqual(projects[1]);
    expect(isScratchpad(projects[1]!, '/t')).toBe(false);
    expect(isScratchpad(projects[2]!, '/t')).toBe(true);
    expect(isScratchpad(projects[1]!, null)).toBe(true);
  });

  it('is created once however many ask at the same time, and remembered', async () => {
    const store = memory();
    const calls: unknown[] = [];
    let finish: (v: { root: string; name: string; frame: null }) => void = () => {};
    const host = {
      projects: {
        createProject: (o: unknown) => {
          calls.push(o);
          return new Promise((r) => (finish = r));
        },
      },
    } as unknown as Host;
    const keeper = new ScratchpadKeeper(store);
    const both = Promise.all([keeper.ensure(host, []), keeper.ensure(host, [])]);
    finish({ root: '/home/x/Tovrin/scratchpad', name: 'Scratchpad', frame: null });
    const [a, b] = await both;
    expect(calls).toEqual([{ name: 'Scratchpad' }]);
    expect(a).toEqual({ root: '/home/x/Tovrin/scratchpad', name: 'Scratchpad' });
    expect(b).toEqual(a);
    expect(store.map.get(SCRATCHPAD_KEY)).toBe('/home/x/Tovrin/scratchpad');
    // Made in this run and still remembered: answered without creating again, even when not listed yet.
    await expect(keeper.ensure(host, [])).resolves.toEqual(a);
    expect(calls).toHaveLength(1);
  });

  it('answers none when the host cannot create projects, and remembers a found one', async () => {
    const store = memory();
    const host = { projects: {} } as unknown as Host;
    await expect(new ScratchpadKeeper(store).ensure(host, [])).resolves.toBeNull();
    await expect(new ScratchpadKeeper(store).ensure(host, projects)).resolves.toEqual(projects[1]);
    expect(store.map.get(SCRATCHPAD_KEY)).toBe('/s');
  });
});

describe('the listing of a host without its own project list', () => {
  it('summarises the recent projects, adds the remembered Scratchpad, and leaves it out without a canvas', async () => {
    const docs: Record<string, HostCanvasDoc> = {
      '/a': doc([node('x', { status: 'drafting', by: 'claude', updatedAt: '2026-05-01T00:00:00Z' })], { x: { page: 'p1', x: 0, y: 0 } }),
      '/pad': doc([]),
    };
    const host = {
      projects: { recentProjects: async () => [{ root: '/a', name: 'A' }, { root: '/broken', name: 'Broken' }] },
      canvas: { read: async (root: string) => docs[root] ?? Promise.reject(new Error('no canvas')) },
    } as unknown as Host;
    const l = await projectListing(host, memory({ [SCRATCHPAD_KEY]: '/pad' }), () => NOW);
    expect(l.projects.map((p) => [p.root, p.name])).toEqual([
      ['/a', 'A'],
      ['/broken', 'Broken'],
      ['/pad', 'Scratchpad'],
    ]);
    expect(l.editors).toEqual({ '/a': ['claude'] });
    expect(l.open).toBeNull();
    expect(l.projects.every((p) => !('by' in p))).toBe(true);

    const gone = await projectListing(host, memory({ [SCRATCHPAD_KEY]: '/missing' }), () => NOW);
    expect(gone.projects.map((p) => p.root)).toEqual(['/a', '/broken']);
  });
});
