import { describe, expect, it } from 'vitest';
import { leftColumn, pageLayout, rightColumn } from './page';

describe('the standalone page layout', () => {
  it.each([
    [1440, 900, false, { x: 515, y: 403, w: 410, h: 176 }],
    [800, 900, true, { x: 195, y: 704, w: 410, h: 176 }],
    [400, 760, true, { x: 12, y: 564, w: 376, h: 176 }],
    [1200, 560, true, { x: 395, y: 364, w: 410, h: 176 }],
  ])('%d by %d', (w, h, compact, card) => {
    const l = pageLayout(w, h);
    expect(l.compact).toBe(compact);
    expect(l.card).toEqual(card);
    expect(l.chat).toEqual({ x: card.x, bottom: card.y - 30, w: card.w, maxHeight: Math.max(120, card.y - 30) });
  });

  it('keeps the chat at least 120 tall', () => {
    expect(pageLayout(1000, 300).chat.maxHeight).toBe(120);
  });
});

describe('the left column', () => {
  const card = { x: 600, y: 400, w: 410, h: 176 };
  it('two cards: centred on the card, 57 px clear, pipes from the card', () => {
    const placed = leftColumn(card, [
      { id: 'repository', h: 129 },
      { id: 'folders', h: 72 },
    ]);
    expect(placed.map((p) => p.box)).toEqual([
      { x: 342, y: 380, w: 201, h: 129 },
      { x: 342, y: 524, w: 201, h: 72 },
    ]);
    expect(placed.map((p) => p.pipe)).toEqual([
      { from: { x: 600, y: 479 }, to: { x: 543, y: 436 } },
      { from: { x: 600, y: 497 }, to: { x: 543, y: 560 } },
    ]);
  });

  it('the middle cards of a longer column stand further out', () => {
    const placed = leftColumn(card, [
      { id: 'attached', h: 80 },
      { id: 'repository', h: 129 },
      { id: 'folders', h: 72 },
      { id: 'skills', h: 114 },
    ]);
    expect(placed.map((p) => p.box.x + p.box.w)).toEqual([543, 495, 495, 543]);
    expect(placed[0]!.pipe.from.y).toBe(400 + 88 - 27);
  });
});

describe('the agent cards', () => {
  it('alternate 58 and 104 px right of the card; pipes at least 16 apart', () => {
    const card = { x: 0, y: 0, w: 410, h: 176 };
    const placed = rightColumn(card, 3);
    expect(placed.map((p) => p.box.x)).toEqual([468, 514, 468]);
    const ys = placed.map((p) => p.pipe.from.y);
    expect(ys[0]).toBe(56);
    for (let i = 1; i < ys.length; i++) expect(ys[i]! - ys[i - 1]!).toBeGreaterThanOrEqual(16);
    expect(Math.max(...ys)).toBeLessThanOrEqual(112 + 32);
  });
});
