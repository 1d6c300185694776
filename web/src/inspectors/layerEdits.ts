// Layer changes made from the side panel to a node that is not being edited inside: the page
// text gets its element ids first, path ids ("@0.1") are resolved against the text with ids, and
// the change is made on the text. A change that alters nothing answers the text it was given, so
// the ids alone never make a history entry.

import { giveIds, setAttribute } from '../editor/html';
import { elementTree, resolvePath, isNoopMove, type DropPlace } from '../editor/layers';
import { moveElement } from '../editor/structure';

/** The text with ids given and the listed ids as real ids (paths that lead nowhere dropped). */
export function withRealIds(text: string, ids: string[]): { text: string; ids: string[] } {
  const given = giveIds(text).text;
  const tree = elementTree(given);
  const out: string[] = [];
  for (const id of ids) {
    const real = id.startsWith('@') ? resolvePath(tree, id) : id;
    if (real && !real.startsWith('@') && !out.includes(real)) out.push(real);
  }
  return { text: given, ids: out };
}

/** Sets (or with null removes) an attribute on the listed elements. */
export function setLayerAttribute(text: string, ids: string[], name: string, value: string | null): string {
  const real = withRealIds(text, ids);
  if (!real.ids.length) return text;
  const next = setAttribute(real.text, real.ids, name, value);
  return next === real.text ? text : next;
}

/** Moves an element before, after or inside another; nothing for a move onto itself or into its own inside. */
export function moveLayer(text: string, moved: string, target: string, place: DropPlace): string {
  const real = withRealIds(text, [moved, target]);
  if (real.ids.length !== 2) return text;
  const [a, b] = real.ids as [string, string];
  if (isNoopMove(elementTree(real.text), a, b)) return text;
  const next = moveElement(real.text, a, b, place);
  return next === real.text ? text : next;
}
