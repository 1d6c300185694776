import { describe, expect, it } from 'vitest';
import { blockHeight, estimateHeight, visibleWindow } from './layout';
import type { Block } from './store';

const b = (kind: string, extra: object = {}) => ({ id: `${kind}-${Math.random()}`, kind, at: 0, ...extra }) as Block;

describe('height estimates', () => {
  it.each([
    [b('person', { text: 'x'.repeat(93), images: [] }), 'tab', 52 + 2 * 22.4],
    [b('person', { text: 'hi', images: ['a'] }), 'composer', 52 + 21 + 64],
    [b('prose', { text: 'a\n\n' + 'x'.repeat(130), streaming: false }), 'composer', 12 + 21 + 21 + 3 * 21],
    [b('prose', { text: '```mermaid\ngraph TD', streaming: false }), 'tab', 12 + 2 * 22.4 + 260],
    [b('agents', { agents: ['a', 'b'], rev: 0 }), 'tab', 12 + 108],
    [b('agents', { agents: Array(8).fill('a'), rev: 0 }), 'tab', 220],
    [b('agents', { agents: Array(25).fill('a'), rev: 0 }), 'tab', 200],
    [b('questions', { items: [{ id: 'q', text: 'Q', options: ['a', 'b'] }], from: 'main' }), 'tab', 60 + 30 + 72],
    [b('diff', { data: { path: 'a', lines: Array(20).fill({ t: '+', s: 'x' }) } }), 'tab', 60 + 240],
    [b('diff', { data: {} }), 'tab', 60 + 80],
    [b('image', { data: { images: [{ src: 'a' }, { src: 'b' }] } }), 'tab', 170],
    [b('image', { data: { src: 'a' } }), 'tab', 340],
  ])('%#', (block, density, height) => expect(estimateHeight(block, density as 'tab' | 'composer')).toBeCloseTo(height));

  it('prefers a measurement and never goes below 20 pixels', () => {
    const block = b('end', { ok: true, ms: 0, steps: 0 });
    expect(blockHeight(block, 'tab', new Map())).toBe(30);
    expect(blockHeight(block, 'tab', new Map([[block.id, 12]]))).toBe(20);
    expect(blockHeight(block, 'tab', new Map([[block.id, 48]]))).toBe(48);
  });
});

describe('the rendered window', () => {
  const n = 1000;
  const heights = Array<number>(n).fill(50);
  const offsets = heights.map((_, i) => i * 50);

  it('renders everything up to the limit', () => {
    expect(visibleWindow(offsets.slice(0, 120), heights.slice(0, 120), 0, 600, false, 120)).toEqual({ first: 0, last: 119, top: 0, bottom: 0 });
  });

  it('renders the viewport and 700 pixels each way, its top in 200-pixel steps', () => {
    const w = visibleWindow(offsets, heights, 10_150, 600, false, 120);
    // top 10 000: blocks meeting 9 300 … 11 300
    expect(w.first).toBe(185);
    expect(w.last).toBe(226);
    expect(w.top).toBe(185 * 50);
    expect(w.bottom).toBe((n - 227) * 50);
    expect(visibleWindow(offsets, heights, 10_199, 600, false, 120)).toEqual(w);
  });

  it('while following renders from 700 pixels above the last viewport to the end', () => {
    const w = visibleWindow(offsets, heights, 0, 600, true, 120);
    expect(w.last).toBe(n - 1);
    expect(w.first).toBe(n - 26 - 1);
    expect(w.last - w.first + 1).toBeLessThan(200);
  });
});
