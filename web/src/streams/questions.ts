// The questions an agent asks by ending its reply with a "tovrin-questions" fence of JSON.

import type { Question } from './events';
import { isObj } from './read';

const FENCE = /```tovrin-questions[ \t]*\r?\n([\s\S]*?)\r?\n?```/g;

/** The questions of the last "tovrin-questions" fence of `text`, or none. */
export function readQuestions(text: string): Question[] {
  let body: string | null = null;
  for (const m of text.matchAll(FENCE)) body = m[1] ?? '';
  if (body === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const out: Question[] = [];
  for (const item of value) {
    if (!isObj(item)) continue;
    const { id, text: q, options, multi } = item;
    if (typeof id !== 'string' || id === '' || typeof q !== 'string' || q === '' || !Array.isArray(options)) continue;
    const kept = options.filter((o): o is string => typeof o === 'string' && o.trim() !== '');
    if (kept.length === 0) continue;
    const question: Question = { id, text: q, options: kept };
    if (typeof multi === 'boolean') question.multi = multi;
    out.push(question);
  }
  return out;
}
