import { describe, expect, it } from 'vitest';
import type { CanvasLayout } from '../../model';
import { flowDirection, flowTrack, fnv1a, groupOutline, pageLines, routeLink } from './links';

describe('routing a line between two boxes', () => {
  it('joins side-by-side boxes whose heights overlap with a straight line at the middle of the overlap', () => {
    const r = routeLink({ x: 0, y: 0, w: 100, h: 200 }, { x: 300, y: 100, w: 100, h: 200 }, 1);
    expect(r.side).toBe(true);
    // Overlap band 130..170 (each shrunk by 30): middle 150; ends 3 inside the boxes.
    expect(r.start).toEqual({ x: 97, y: 150 });
    expect(r.end).toEqual({ x: 303, y: 150 });
    expect(r.path).toBe('M 97 150 L 303 150');
  });

  it('routes boxes without a shared band with two rounded corners', () => {
    const r = routeLink({ x: 0, y: 0, w: 100, h: 100 }, { x: 300, y: 400, w: 100, h: 100 }, 1);
    expect(r.side).toBe(true);
    // Each end at the other's centre clamped to its own side less 30.
    expect(r.start).toEqual({ x: 97, y: 70 });
    expect(r.end).toEqual({ x: 303, y: 430 });
    expect(r.path).toMatch(/^M 97 70 L 186 70 A 14 14 0 0 1 200 84 L 200 416 A 14 14 0 0 0 214 430 L 303 430$/);
  });

  it('routes a box to the left back from its left side', () => {
    const r = routeLink({ x: 500, y: 0, w: 100, h: 100 }, { x: 0, y: 0, w: 100, h: 100 }, 1);
    expect(r.start.x).toBe(503);
    expect(r.end.x).toBe(97);
  });

  it('stacks boxes that are not side by side: bottom to top when B is lower', () => {
    const down = routeLink({ x: 0, y: 0, w: 200, h: 100 }, { x: 50, y: 300, w: 200, h: 100 }, 1);
    expect(down.side).toBe(false);
    expect(down.start).toEqual({ x: 125, y: 97 });
    expect(down.end).toEqual({ x: 125, y: 303 });
    const up = routeLink({ x: 0, y: 300, w: 200, h: 100 }, { x: 50, y: 0, w: 200, h: 100 }, 1);
    expect(up.start.y).toBe(303);
    expect(up.end.y).toBe(97);
  });

  it('scales gaps and insets with the inverse scale', () => {
    // 30 apart: side by side at s 1 (gap 24) but stacked at s 2 (gap 48).
    const a = { x: 0, y: 0, w: 100, h: 100 };
    const b = { x: 130, y: 0, w: 100, h: 100 };
    expect(routeLink(a, b, 1).side).toBe(true);
    expect(routeLink(a, b, 2).side).toBe(false);
  });
});

describe("a group's outline", () => {
  it.each([
    ['no members', [], 1, null],
    ['one member, 28 around it', [{ x: 10, y: 20, w: 100, h: 50 }], 1, { x: -18, y: -8, w: 156, h: 106 }],
    [
      'the members\' union, the margin scaled',
      [
        { x: 0, y: 0, w: 100, h: 100 },
        { x: 300, y: -50, w: 100, h: 100 },
      ],
      0.5,
      { x: -14, y: -64, w: 428, h: 178 },
    ],
  ])('%s', (_name, boxes, s, outline) => {
    expect(groupOutline(boxes, s)).toEqual(outline);
  });
});

describe('which lines a page shows', () => {
  const layout: CanvasLayout = {
    version: 1,
    pages: [],
    place: {},
    links: [
      { from: 'a', to: 'b' },
      { from: 'composer', to: 'c' },
      { from: 'a', to: 'far' },
    ],
  };
  it('links on the page, the scope link and lineage not doubled by a link', () => {
    const from = new Map<string, string | undefined>([
      ['b', 'a'],
      ['d', 'c'],
    ]);
    const lines = pageLines(layout, new Set(['a', 'b', 'c', 'd']), from, 'd');
    expect(lines.map((l) => `${l.kind} ${l.key}`)).toEqual(['link a>b', 'link composer>c', 'scope scope>d', 'lineage c~d']);
    expect(pageLines(layout, new Set(['a', 'b', 'c']), from, 'c').some((l) => l.kind === 'scope')).toBe(false);
  });
});

describe('flow pulses', () => {
  it('hashes with FNV-1a and keeps the period and phase in their ranges', () => {
    expect(fnv1a('')).toBe(0x811c9dc5);
    expect(fnv1a('a')).toBe(0xe40c292c);
    const t = flowTrack('a>b');
    expect(t.period).toBeGreaterThanOrEqual(1200);
    expect(t.period).toBeLessThan(1800);
    expect(t.phase).toBeGreaterThanOrEqual(120);
    expect(t.phase).toBeLessThan(500);
    expect(t.pulse).toBe(Math.min(0.86 * t.period, 1250));
    expect(flowTrack('a>b')).toEqual(t);
  });

  it.each([
    ['lineage to a worked node', { key: 'a~b', from: 'a', to: 'b', kind: 'lineage' }, ['b'], false, 1],
    ['lineage from a worked node', { key: 'a~b', from: 'a', to: 'b', kind: 'lineage' }, ['a'], false, 0],
    ['link toward the worked end', { key: 'a>b', from: 'a', to: 'b', kind: 'link' }, ['b'], false, 1],
    ['link from the worked end', { key: 'a>b', from: 'a', to: 'b', kind: 'link' }, ['a'], false, -1],
    ['scope link in a live run', { key: 'scope>b', from: 'composer', to: 'b', kind: 'scope' }, [], true, 1],
    ['composer link in a live run, idle node', { key: 'composer>b', from: 'composer', to: 'b', kind: 'link' }, [], true, -1],
    ['composer link without a run', { key: 'composer>b', from: 'composer', to: 'b', kind: 'link' }, [], false, 0],
  ] as const)('%s', (_n, line, worked, live, dir) => {
    expect(flowDirection(line, (id) => (worked as readonly string[]).includes(id), live)).toBe(dir);
  });
});
