// Where things stand on the standalone composer page: the card in the middle (or compact at the
// bottom of a small window), the chat list above it, and the satellite cards of the left column
// with the pipes that join them to the card.

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const CARD_W = 410;
export const CARD_H = 176;
export const SAT_W = 201;
const SAT_GAP = 15;

export interface PageLayout {
  compact: boolean;
  card: Box;
  /** The chat list: as wide as the card, its bottom 30 px above it. */
  chat: { x: number; bottom: number; w: number; maxHeight: number };
}

export function pageLayout(width: number, height: number): PageLayout {
  const compact = width < 860 || height < 600;
  const w = compact ? Math.min(CARD_W, width - 24) : CARD_W;
  const x = (width - w) / 2;
  const y = compact ? height - 20 - CARD_H : height / 2 + 41 - CARD_H / 2;
  return {
    compact,
    card: { x, y, w, h: CARD_H },
    chat: { x, bottom: y - 30, w, maxHeight: Math.max(120, y - 30) },
  };
}

/** The estimated heights of the left column's cards (used until they are measured). */
export const SAT_HEIGHTS = {
  attached: (rows: number) => 38 + 42 * rows,
  repository: () => 129,
  folders: (folders: number) => 38 + 34 * folders + 34,
  skills: () => 114,
};

export interface Satellite {
  id: string;
  h: number;
}

export interface Placed {
  id: string;
  box: Box;
  /** The pipe from the card's left side to this card's right side. */
  pipe: { from: { x: number; y: number }; to: { x: number; y: number } };
}

/**
 * The left column: centred on the card's middle, 15 px apart, each 201 wide with its right edge
 * 57 px left of the card (105 for the middle cards of a column of more than two).
 */
export function leftColumn(card: Box, cards: readonly Satellite[]): Placed[] {
  const n = cards.length;
  if (n === 0) return [];
  const total = cards.reduce((s, c) => s + c.h, 0) + SAT_GAP * (n - 1);
  let y = card.y + card.h / 2 - total / 2;
  return cards.map((c, i) => {
    const middle = n > 2 && i > 0 && i < n - 1;
    const right = card.x - (middle ? 105 : 57);
    const box = { x: right - SAT_W, y, w: SAT_W, h: c.h };
    y += c.h + SAT_GAP;
    return {
      id: c.id,
      box,
      pipe: {
        from: { x: card.x, y: card.y + 88 - 9 * (n - 1) + 18 * i },
        to: { x: right, y: box.y + Math.min(56, c.h / 2) },
      },
    };
  });
}

/** The "Research" card under the composer card while there are research rows. */
export function researchBox(card: Box): Box {
  return { x: card.x, y: card.y + card.h + 30, w: 199, h: 172 };
}

/** The right column of subagent cards: 200 by 108, 14.6 apart, alternately 58 and 104 px right of the card. */
export function rightColumn(card: Box, count: number): Placed[] {
  const h = 108;
  const gap = 14.6;
  const total = count * h + Math.max(0, count - 1) * gap;
  let y = card.y + card.h / 2 - total / 2;
  let lastPipe = -Infinity;
  const out: Placed[] = [];
  for (let i = 0; i < count; i++) {
    const x = card.x + card.w + (i % 2 === 0 ? 58 : 104);
    const box = { x, y, w: 200, h };
    const at = Math.max(Math.min(Math.max(y + 50 - card.y, 56), 112), lastPipe + 16);
    lastPipe = at;
    out.push({ id: `agent-${i}`, box, pipe: { from: { x: card.x + card.w, y: card.y + at }, to: { x, y: y + 50 } } });
    y += h + gap;
  }
  return out;
}
