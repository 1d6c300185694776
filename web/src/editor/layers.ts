// The element tree of a node page as the Layers section shows it, read from the page's text:
// labels, kinds, path ids for elements that have no id yet, the rows a tree shows, and search
// across nodes.

import { NEVER_ID, RAW_TEXT, attributes, balance, bodyRange, decodeAttr, pairs } from './html';

export interface LayerElement {
  /** The `data-tz` value, or a path id such as "@0.2.1". */
  id: string;
  tag: string;
  label: string;
  /** The element has `data-name`. */
  named: boolean;
  classes: string[];
  hidden: boolean;
  locked: boolean;
  children: LayerElement[];
}

export type LayerKind =
  | 'line' | 'vector' | 'image' | 'media' | 'link' | 'button' | 'input' | 'shape' | 'text' | 'section' | 'bar'
  | 'card' | 'list' | 'row' | 'column' | 'frame';

const LABEL_MAX = 48;

/** The visible text of some HTML, as a fallback label. */
export function contentLabel(html: string): string {
  const text = decodeAttr(
    html
      .replace(/<(script|style)\b[\s\S]*?<\/\1\s*>/gi, ' ')
      .replace(/<[^>]*>/g, ' ')
      .replace(/&nbsp;/g, ' ')
      .replace(/\s+/g, ' ')
      .trim(),
  );
  return text.length > LABEL_MAX ? `${text.slice(0, LABEL_MAX - 1)}…` : text;
}

interface Open {
  el: LayerElement | null;
  name: string;
  path: string;
  contentStart: number;
}

/** The top-level layer elements of the page's body. */
export function elementTree(text: string): LayerElement[] {
  const tokens = balance(text);
  const match = pairs(tokens);
  const [from, to] = bodyRange(tokens);
  const root: LayerElement[] = [];
  const stack: Open[] = [{ el: null, name: '', path: '@', contentStart: 0 }];
  const childrenOf = (o: Open) => (o.el ? o.el.children : root);

  for (let i = from; i < to; i++) {
    const t = tokens[i]!;
    if (!t.close) {
      if (RAW_TEXT.has(t.name) && t.name !== 'textarea') {
        if (match[i]! >= 0) i = match[i]!;
        continue;
      }
      if (NEVER_ID.has(t.name)) continue;
      const parent = stack[stack.length - 1]!;
      const siblings = childrenOf(parent);
      const path = parent.path === '@' ? `@${siblings.length}` : `${parent.path}.${siblings.length}`;
      const a = attributes(text.slice(t.start, t.end));
      const label = a['data-name'] ?? a['aria-label'] ?? a.alt ?? a.title ?? '';
      const el: LayerElement = {
        id: a['data-tz'] ?? path,
        tag: t.name,
        label,
        named: a['data-name'] !== undefined,
        classes: (a.class ?? '').split(/\s+/).filter(Boolean),
        hidden: a.hidden !== undefined,
        locked: a['data-tz-locked'] !== undefined,
        children: [],
      };
      siblings.push(el);
      if (!t.selfClosing) stack.push({ el, name: t.name, path, contentStart: t.end });
      continue;
    }
    if (NEVER_ID.has(t.name)) continue;
    let k = stack.length - 1;
    while (k > 0 && stack[k]!.name !== t.name) k--;
    if (k === 0) continue;
    while (stack.length > k) {
      const o = stack.pop()!;
      if (o.el && !o.el.label) o.el.label = contentLabel(text.slice(o.contentStart, t.start));
    }
  }
  return root;
}

/** The real id of a path id ("@0.1"), or the id itself when it is not a path; null when the
 * path leads nowhere. */
export function resolvePath(tree: LayerElement[], id: string): string | null {
  if (!id.startsWith('@')) return id;
  const parts = id.slice(1).split('.');
  let level = tree;
  let el: LayerElement | undefined;
  for (const p of parts) {
    el = /^\d+$/.test(p) ? level[Number(p)] : undefined;
    if (!el) {
      const found = findLayer(tree, id);
      return found ? found.id : null;
    }
    level = el.children;
  }
  return el ? el.id : null;
}

export function findLayer(tree: LayerElement[], id: string): LayerElement | null {
  for (const el of tree) {
    if (el.id === id) return el;
    const inner = findLayer(el.children, id);
    if (inner) return inner;
  }
  return null;
}

/** The ids of the element's ancestors, outermost first; null when it is not in the tree. */
export function ancestorsOf(tree: LayerElement[], id: string): string[] | null {
  for (const el of tree) {
    if (el.id === id) return [];
    const inner = ancestorsOf(el.children, id);
    if (inner) return [el.id, ...inner];
  }
  return null;
}

const TEXTUAL_LABEL = new Set(['h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'a', 'button', 'label', 'li', 'span']);

const TAG_NAMES: Record<string, string> = {
  section: 'Section', header: 'Header', footer: 'Footer', nav: 'Navigation', main: 'Main', div: 'Frame',
  ul: 'List', ol: 'List', li: 'Item', form: 'Form', article: 'Card', aside: 'Aside', figure: 'Figure',
  img: 'Image', svg: 'Vector', video: 'Video', button: 'Button', a: 'Link', input: 'Field', hr: 'Line',
  path: 'Path', line: 'Line', canvas: 'Canvas',
};

/** What a layer row calls the element. */
export function layerLabel(el: LayerElement): string {
  if (el.label && (el.named || !el.children.length || TEXTUAL_LABEL.has(el.tag))) return el.label;
  const cls = el.classes[0];
  if (cls) {
    const words = cls.replace(/[-_]/g, ' ');
    return words.charAt(0).toUpperCase() + words.slice(1);
  }
  return TAG_NAMES[el.tag] ?? (el.label || el.tag);
}

const TEXT_TAGS = new Set([
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'span', 'small', 'strong', 'em', 'b', 'i', 'label', 'blockquote',
  'figcaption',
]);

/** The icon a layer row shows: the first kind that matches. */
export function layerKind(el: LayerElement): LayerKind {
  const t = el.tag;
  const leaf = !el.children.length;
  const name = el.named ? el.label : '';
  if (t === 'hr' || t === 'line' || t === 'polyline') return 'line';
  if (['svg', 'path', 'circle', 'rect', 'polygon', 'g'].includes(t)) return 'vector';
  if (t === 'img' || t === 'picture') return 'image';
  if (t === 'video' || t === 'canvas' || t === 'iframe') return 'media';
  if (t === 'a') return 'link';
  if (t === 'button') return 'button';
  if (t === 'input' || t === 'textarea' || t === 'select') return 'input';
  if (t === 'div' && leaf && /^(Rectangle|Ellipse)/.test(name)) return 'shape';
  if (t === 'div' && leaf && /^(Line|Arrow)/.test(name)) return 'line';
  if (leaf || TEXT_TAGS.has(t)) return 'text';
  if (t === 'main' || t === 'section') return 'section';
  if (t === 'header' || t === 'footer' || t === 'nav') return 'bar';
  if (t === 'article' || t === 'aside' || el.classes.some((c) => /card|post|tile/.test(c))) return 'card';
  if (t === 'ul' || t === 'ol') return 'list';
  if (el.children.length > 1) return el.classes.some((c) => /row|bar|nav|top|head|ask/.test(c)) ? 'row' : 'column';
  return 'frame';
}

export interface LayerRow {
  el: LayerElement;
  depth: number;
  /** It or an ancestor is hidden. */
  dimmed: boolean;
}

/** The rows a tree shows, depth first: with a filter only the listed elements (their children
 * always walked), otherwise the children of expanded elements. */
export function shownRows(
  tree: LayerElement[],
  expanded: ReadonlySet<string>,
  filter?: ReadonlySet<string> | null,
  depth = 0,
): LayerRow[] {
  const out: LayerRow[] = [];
  const walk = (els: LayerElement[], d: number, dim: boolean) => {
    for (const el of els) {
      const dimmed = dim || el.hidden;
      const listed = !filter || filter.has(el.id);
      if (listed) out.push({ el, depth: d, dimmed });
      if (filter ? true : expanded.has(el.id)) walk(el.children, listed ? d + 1 : d, dimmed);
    }
  };
  walk(tree, depth, false);
  return out;
}

/** The elements to expand so every selected one shows. */
export function expandFor(tree: LayerElement[], selected: string[], expanded: ReadonlySet<string>): Set<string> {
  const out = new Set(expanded);
  for (const id of selected) for (const a of ancestorsOf(tree, id) ?? []) out.add(a);
  return out;
}

export type DropPlace = 'before' | 'after' | 'inside';

/** Where a row dragged over another lands, from the pointer's height within the row. */
export function dropPlace(offsetY: number, height: number): DropPlace {
  if (offsetY < height * 0.28) return 'before';
  if (offsetY > height * 0.72) return 'after';
  return 'inside';
}

export function normaliseQuery(q: string): string {
  return q.toLowerCase().replace(/\s+/g, ' ').trim();
}

/** A label shown with its first match: text before, the match, text after; a match late in a
 * long label is brought into view with "…". */
export function highlight(label: string, query: string): { lead: string; before: string; match: string; after: string } | null {
  const q = normaliseQuery(query);
  if (!q) return null;
  const at = label.toLowerCase().indexOf(q);
  if (at < 0) return null;
  const from = at > 14 ? at - 10 : 0;
  return {
    lead: from > 0 ? '…' : '',
    before: label.slice(from, at),
    match: label.slice(at, at + q.length),
    after: label.slice(at + q.length),
  };
}

export interface SearchNode {
  id: string;
  title: string;
  tree: LayerElement[];
}

export interface SearchHit {
  node: string;
  /** Absent for a hit on the node's title. */
  element?: string;
}

export interface SearchResult {
  query: string;
  hits: SearchHit[];
  /** Per node, the elements that stay listed: hits and their ancestors. */
  kept: Map<string, Set<string>>;
  titleHits: Set<string>;
}

/** Nodes and elements whose names hold the query; null for an empty query. */
export function searchLayers(nodes: SearchNode[], query: string): SearchResult | null {
  const q = normaliseQuery(query);
  if (!q) return null;
  const result: SearchResult = { query: q, hits: [], kept: new Map(), titleHits: new Set() };
  for (const node of nodes) {
    if (normaliseQuery(node.title).includes(q)) {
      result.titleHits.add(node.id);
      result.hits.push({ node: node.id });
    }
    const kept = new Set<string>();
    const walk = (els: LayerElement[], path: string[]) => {
      for (const el of els) {
        if ((!el.children.length || el.named) && normaliseQuery(layerLabel(el)).includes(q)) {
          result.hits.push({ node: node.id, element: el.id });
          kept.add(el.id);
          for (const a of path) kept.add(a);
        }
        walk(el.children, [...path, el.id]);
      }
    };
    walk(node.tree, []);
    if (kept.size) result.kept.set(node.id, kept);
  }
  return result;
}

/** Whether moving `moved` to `target` would change nothing or break the tree. */
export function isNoopMove(tree: LayerElement[], moved: string, target: string): boolean {
  if (moved === target) return true;
  const a = findLayer(tree, moved);
  if (!a || !findLayer(tree, target)) return true;
  return findLayer(a.children, target) !== null;
}

/** The top-level element with the most elements inside it (the first on a tie): a page's main element. */
export function mainElement(tree: LayerElement[]): string | null {
  const size = (el: LayerElement): number => 1 + el.children.reduce((n, c) => n + size(c), 0);
  let best: string | null = null;
  let most = 0;
  for (const el of tree) {
    const n = size(el);
    if (n > most) {
      best = el.id;
      most = n;
    }
  }
  return best;
}
