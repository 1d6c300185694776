// Canonical JSON text (object keys sorted, absent values left out) and the text of a node.json.

import type { NodeMeta } from '../model';

function canon(value: unknown): string | undefined {
  if (value === undefined || typeof value === 'function' || typeof value === 'symbol') return undefined;
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  if (Array.isArray(value)) return `[${value.map((v) => canon(v) ?? 'null').join(',')}]`;
  const obj = value as Record<string, unknown>;
  const keys = Object.keys(obj).sort((a, b) => a.localeCompare(b));
  const parts: string[] = [];
  for (const k of keys) {
    const v = canon(obj[k]);
    if (v !== undefined) parts.push(`${JSON.stringify(k)}:${v}`);
  }
  return `{${parts.join(',')}}`;
}

/** JSON with every object's keys sorted and absent values left out; arrays keep their order. */
export function canonicalJson(value: unknown): string {
  return canon(value) ?? 'null';
}

/** The node.json text of a node: its meta in order, `entry` only when not "index.html", then the brief. */
export function nodeJsonText(node: { meta: Partial<NodeMeta> & { id: string }; brief?: string | undefined }): string {
  const { entry, brief: _metaBrief, ...rest } = node.meta;
  const out: Record<string, unknown> = { ...rest };
  if (entry !== undefined && entry !== 'index.html') out.entry = entry;
  if (node.brief) out.brief = node.brief;
  return JSON.stringify(out, null, 2);
}
