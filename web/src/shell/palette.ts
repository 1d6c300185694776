// The command palette's ranking: a fuzzy score of a query against a text, and the items in
// score order.

export interface PaletteItem {
  id: string;
  group: string;
  title: string;
  hint?: string;
  keys?: string;
  run: () => void;
}

const BOUNDARY = /[\s\-_/.]/;

export function fuzzyScore(query: string, text: string): number {
  const q = query.toLowerCase().replace(/\s+/g, '');
  const t = text.toLowerCase();
  if (q === '') return 1;
  let score = 0;
  let from = 0;
  let prev = -1;
  let run = 0;
  for (const ch of q) {
    const i = t.indexOf(ch, from);
    if (i < 0) return 0;
    score += 1;
    if (i === 0 || BOUNDARY.test(t[i - 1]!)) score += 3;
    if (prev >= 0 && i === prev + 1) {
      run += 1;
      score += 2 * run;
    } else {
      run = 0;
    }
    score -= 0.25 * Math.min(i - from, 4);
    prev = i;
    from = i + 1;
  }
  if (t.startsWith(q)) score += 4;
  return score - 0.01 * t.length;
}

export function itemScore(query: string, item: Pick<PaletteItem, 'title' | 'hint'>): number {
  const title = fuzzyScore(query, item.title);
  const hint = item.hint ? 0.8 * fuzzyScore(query, item.hint) : 0;
  return Math.max(title, hint);
}

/** The items that match, best first, ties in their given order; all of them for an empty query. */
export function rankItems<T extends Pick<PaletteItem, 'title' | 'hint'>>(query: string, items: readonly T[]): T[] {
  if (query.replace(/\s+/g, '') === '') return [...items];
  return items
    .map((item, i) => ({ item, i, s: itemScore(query, item) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .map((x) => x.item);
}
