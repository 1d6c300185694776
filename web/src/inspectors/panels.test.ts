import { describe, expect, it } from 'vitest';
import type { CanvasDoc, DocNode } from '../canvas/folder';
import { displayKind } from '../canvas/view/display';
import { placeFieldValue } from '../canvas/operations/nodes';
import { normaliseQuery } from '../editor/layers';
import { alignBoxes, alignGroups, briefText, connectionsOf, deviceOf, matchCount, nodeCountText, pageAgents, rightPanel } from './panels';

const node = (id: string, meta: Partial<DocNode['meta']> = {}, extra: Partial<DocNode> = {}): DocNode => ({
  meta: { id, title: id, kind: 'page', w: 200, h: 100, entry: 'index.html', status: 'ready', by: 'you', updatedAt: '2026-01-01T00:00:00Z', ...meta },
  comments: [],
  annotations: null,
  url: '',
  src: '',
  ...extra,
});

describe('display kinds from the page', () => {
  const page = (body: string) => `<!doctype html><html><head><title>T</title></head><body>${body}</body></html>`;
  it.each([
    ['a tall narrow page is a screen', 'page', 400, 900, page('<h1>Hi</h1>'), 'screen'],
    ['a tall wide page is a page', 'page', 1440, 2000, page('<h1>Hi</h1>'), 'page'],
    ['a wide page is a section', 'page', 1440, 900, page('<h1>Hi</h1>'), 'section'],
    ['one picture only is an image', 'page', 1440, 900, page('<img src="a.png">'), 'image'],
    ['a picture with a caption stays a page kind', 'page', 1440, 900, page('<img src="a.png"><p>Caption</p>'), 'section'],
    ['an svg only is an image', 'component', 300, 300, page('<svg><text>x</text></svg>'), 'image'],
    ['a video with few words', 'component', 800, 450, page('<video src="a.mp4"></video><p>Play</p>'), 'video'],
    ['a video under a heading is not a video', 'component', 800, 450, page('<h2>Launch</h2><video src="a.mp4"></video>'), 'component'],
    ['a glb model is a scene', 'component', 800, 450, page('<model-viewer src="a.glb"></model-viewer>'), 'scene'],
    ['three.js imports make a scene', 'page', 800, 450, page('<script type="module">import * as T from "three"</script>'), 'scene'],
    ['other stored kinds show as stored', 'wireframe', 400, 900, page('<img src="a.png">'), 'wireframe'],
    ['a component stays a component', 'component', 800, 450, page('<p>Card</p>'), 'component'],
  ])('%s', (_, kind, w, h, html, want) => {
    expect(displayKind({ kind, w, h }, html)).toBe(want);
  });
});

describe('device sizes', () => {
  it.each([
    [390, 844, 'phone'],
    [390.4, 843.6, 'phone'],
    [390, 845, null],
    [820, 1180, 'tablet'],
    [1440, 900, 'desktop'],
    [900, 1440, null],
  ])('%d × %d is %s', (w, h, want) => expect(deviceOf(w, h)).toBe(want));
});

describe('fields and counts', () => {
  it.each([
    ['w', 'abc', null],
    ['w', '50000', 20000],
    ['h', '0', 1],
    ['x', '-200000', -100000],
    ['y', ' 12.5 ', 12.5],
    ['w', '', null],
  ] as const)('%s typed %j gives %s', (field, typed, want) => expect(placeFieldValue(field, typed)).toBe(want));

  it.each([
    [0, 'No match'],
    [1, '1 match'],
    [7, '7 matches'],
  ])('%d hits read %j', (n, text) => expect(matchCount(n)).toBe(text));

  it('a find query is folded before matching', () => {
    expect(normaliseQuery('  Hero   Card ')).toBe('hero card');
    expect('hero card'.includes(normaliseQuery('  Hero   Card '))).toBe(true);
  });

  it.each([
    [2, ['across', 'down']],
    [3, ['across', 'down', 'distribute']],
  ])('%d selected show the groups %j', (count, groups) => {
    const out = alignGroups(count);
    expect(out.map((g) => g.group)).toEqual(groups);
    expect(out.flatMap((g) => g.commands).length).toBe(groups.length * 3 - (groups.length === 3 ? 1 : 0));
  });

  it.each([
    [[], 'None yet'],
    [['page', 'page'], '2'],
    [['frame', 'page', 'page'], '3, 1 frame'],
    [['frame', 'frame', 'page'], '3, 2 frames'],
    [['frame', 'frame'], '2'],
  ])('kinds %j count as %j', (kinds, text) => expect(nodeCountText(kinds.map((kind) => ({ meta: { kind } })))).toBe(text));
});

describe('the page panel and the inspector', () => {
  it('lists one agent per author: live first, then the newest node', () => {
    const nodes = [
      node('a', { by: 'claude', updatedAt: '2026-01-03T00:00:00Z' }),
      node('b', { by: 'claude', updatedAt: '2026-01-01T00:00:00Z' }),
      node('c', { by: 'codex', updatedAt: '2026-01-02T00:00:00Z' }),
      node('d', { by: 'you', updatedAt: '2026-01-09T00:00:00Z' }),
    ];
    const rows = pageAgents(nodes, new Map([['b', { by: 'claude', who: 'claude', doing: 'editing' }]]));
    expect(rows.map((r) => [r.author, r.node.meta.id, r.live])).toEqual([
      ['claude', 'b', true],
      ['codex', 'c', false],
    ]);
    expect(pageAgents(nodes, new Map()).map((r) => r.node.meta.id)).toEqual(['a', 'c']);
  });

  it('names connections without the composer', () => {
    const doc = {
      layout: { version: 1, pages: [], place: {}, links: [{ from: 'composer', to: 'b' }, { from: 'a', to: 'b' }, { from: 'b', to: 'c' }] },
      nodes: [node('a'), node('b', { from: 'a' }), node('c', { from: 'b' })],
      session: null,
    } as unknown as CanvasDoc;
    expect(connectionsOf(doc, 'b')).toEqual({ madeFrom: 'a', became: ['c'], contextFrom: ['a'], feeds: ['c'] });
  });

  it.each([
    [node('f', { kind: 'frame' }), 'Empty so far. Say what goes here in the composer (Enter), or sketch it with the pen.'],
    [node('f', { kind: 'frame', title: 'Hero' }, { brief: 'Hero' }), "Your brief. The composer's agent draws it here."],
    [node('p', {}, { brief: 'A landing page' }), 'A landing page'],
    [node('p'), 'No brief yet.'],
  ])('brief line %#', (n, text) => expect(briefText(n)).toBe(text));

  it.each([
    [[], null, 'page'],
    [['a'], null, 'inspector'],
    [['a'], 'a', 'page'],
    [['composer'], null, 'page'],
    [['a', 'b'], null, 'group'],
  ] as const)('selection %j (closed %s) shows the %s panel', (sel, closed, want) => expect(rightPanel([...sel], closed)).toBe(want));
});

describe('aligning nodes', () => {
  const boxes = () =>
    new Map([
      ['a', { x: 0, y: 0, w: 100, h: 50 }],
      ['b', { x: 300, y: 40, w: 50, h: 100 }],
      ['c', { x: 120, y: 200, w: 100, h: 20 }],
    ]);
  it.each([
    ['left', false, { b: { x: 0, y: 40 }, c: { x: 0, y: 200 } }],
    ['right', false, { a: { x: 250, y: 0 }, c: { x: 250, y: 200 } }],
    ['hcenter', false, { a: { x: 125, y: 0 }, b: { x: 150, y: 40 }, c: { x: 125, y: 200 } }],
    ['bottom', false, { a: { x: 0, y: 170 }, b: { x: 300, y: 120 } }],
    ['h', true, { c: { x: 150, y: 200 } }],
    ['v', true, { b: { x: 300, y: 75 } }],
  ])('%s (distribute %s) moves %j', (how, distribute, want) => {
    expect(Object.fromEntries(alignBoxes(boxes(), how, distribute))).toEqual(want);
  });
  it('distributing two does nothing', () => {
    const two = boxes();
    two.delete('c');
    expect(alignBoxes(two, 'h', true).size).toBe(0);
  });
});
