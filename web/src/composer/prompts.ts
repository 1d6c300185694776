// The fixed English texts the composer wraps around what the person sends: the standing line,
// the shell output the person ran, the attached nodes, the subject prefix, hand edits, answers,
// and the requests the canvas writes for comments, variations and critiques. Pure functions.
//
// Node folders are always named ".tovrin/nodes/<id>". Titles, names and comment texts that come
// from files are cleaned before they go in (control characters and line breaks to one space,
// double quotes to single quotes, capped in length), so a title cannot break out of its quotes
// or add lines of its own to the prompt.

import type { Question } from '../streams/events';

/** One element's hand edits, as hand.json records them. */
export interface HandEdit {
  added?: boolean;
  style?: string[];
  text?: boolean;
}
export type HandMap = Record<string, HandEdit>;

export interface DrawingStroke {
  colour: string;
  elements: string[];
  label?: string;
}

export interface NodeDrawing {
  svg: string;
  strokes?: DrawingStroke[];
  composite?: string;
}

/** What the canvas tells the composer about a node. */
export interface NodeDescription {
  id: string;
  title: string;
  still?: string;
  hand?: HandMap;
  drawing?: NodeDrawing;
  /** For a target: the node is an empty frame. */
  frame?: boolean;
  /** For a target: the title of the node it came from. */
  from?: string;
}

/** A finished shell line of the chat. */
export interface ShellOutput {
  command: string;
  output: string;
  code?: number;
}

export interface Subject {
  id: string;
  title: string;
  drawn?: boolean;
}

export const TITLE_MAX = 80;
export const AUTHOR_MAX = 60;
export const COMMENT_MAX = 1000;
export const SHELL_OUTPUT_MAX = 4000;
const HAND_MAX = 20;

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g;

/** A value from a file made safe to quote in a prompt: one line, no double quotes, capped. */
export function cleanValue(text: string, max: number): string {
  const one = String(text ?? '')
    .replace(CONTROL, ' ')
    .replace(/"/g, "'")
    .replace(/\s+/g, ' ')
    .trim();
  return Array.from(one).slice(0, max).join('');
}

const title = (t: string) => cleanValue(t, TITLE_MAX);
const folder = (id: string) => `.tovrin/nodes/${id}`;

export const STANDING_LINE =
  'For any new design node, use the harness skills in order: ux, direction, build, then verify (tells, critique).\n\n';

export function standingLine(): string {
  return STANDING_LINE;
}

/** The output of the shell lines the person ran since the agent's last turn; empty without any. */
export function terminalBlock(shells: readonly ShellOutput[]): string {
  if (shells.length === 0) return '';
  const parts = shells.map((s) => {
    const chars = Array.from(s.output);
    const output = chars.length > SHELL_OUTPUT_MAX ? '…' + chars.slice(-SHELL_OUTPUT_MAX).join('') : s.output;
    const code = s.code === undefined ? '' : ` (exit ${s.code})`;
    return `$ ${s.command}${code}\n${output}`;
  });
  return `The person ran these in the terminal since your last turn:\n\`\`\`\n${parts.join('\n')}\n\`\`\`\n\n`;
}

function joinList(words: readonly string[]): string {
  if (words.length <= 1) return words.join('');
  return `${words.slice(0, -1).join(', ')} and ${words[words.length - 1]}`;
}

/** "el (drew it; set color and margin)" and so on, at most 20 elements; empty when nothing was done by hand. */
export function handSummary(hand: HandMap | undefined): string {
  if (!hand) return '';
  const entries: string[] = [];
  for (const [id, edit] of Object.entries(hand)) {
    if (!edit || typeof edit !== 'object') continue;
    const parts: string[] = [];
    if (edit.added) parts.push('drew it');
    const style = Array.isArray(edit.style) ? edit.style.filter((p) => typeof p === 'string' && p !== '') : [];
    if (style.length > 0) parts.push(`set ${joinList(style)}`);
    if (edit.text) parts.push('typed the text');
    if (parts.length > 0) entries.push(`${id} (${parts.join('; ')})`);
  }
  if (entries.length === 0) return '';
  const shown = entries.slice(0, HAND_MAX).join(', ');
  return entries.length > HAND_MAX ? `${shown}, and ${entries.length - HAND_MAX} more` : shown;
}

/** The note on a node's hand edits, or empty. */
export function handNote(hand: HandMap | undefined): string {
  const summary = handSummary(hand);
  if (!summary) return '';
  return `The person changed these elements by hand in this node: ${summary}. Keep those ids and what they set unless the request says otherwise.`;
}

/** A still or composite URL as a project path: no scheme, host, query or fragment, no leading slashes. */
export function stillPath(url: string): string {
  let rest = url.replace(/[?#].*$/s, '');
  const scheme = /^[a-z][a-z0-9+.-]*:\/\/[^/]*/i.exec(rest);
  if (scheme) rest = rest.slice(scheme[0].length);
  else rest = rest.replace(/^[a-z][a-z0-9+.-]*:/i, '');
  return rest.replace(/^\/+/, '');
}

const SHAPES = /<(path|polyline|line|circle|ellipse|rect)\b/gi;
const COLOUR = /^(#[0-9a-f]{3,8}|rgba?\([^)]*\)|[a-z]+)$/i;

/** The number of drawn shapes and the distinct stroke colours of a drawing. */
export function drawingStrokes(svg: string): { count: number; colours: string[] } {
  const count = (svg.match(SHAPES) ?? []).length;
  const colours: string[] = [];
  const add = (raw: string) => {
    const c = raw.trim().toLowerCase();
    if (c && c !== 'none' && COLOUR.test(c) && !colours.includes(c)) colours.push(c);
  };
  for (const m of svg.matchAll(/\sstroke\s*=\s*(["'])(.*?)\1/gi)) add(m[2]!);
  for (const m of svg.matchAll(/style\s*=\s*(["'])(.*?)\1/gi)) {
    for (const decl of m[2]!.split(';')) {
      const [prop, ...value] = decl.split(':');
      if (prop?.trim().toLowerCase() === 'stroke') add(value.join(':'));
    }
  }
  return { count, colours };
}

const blankSvg = (svg: string | undefined) => !svg || svg.trim() === '';

/** The nodes attached to a message; empty without any. */
export function attachedNodesBlock(nodes: readonly NodeDescription[]): string {
  if (nodes.length === 0) return '';
  const lines = ['The person attached these nodes to this message. Read them before you answer.'];
  let drawn = false;
  for (const n of nodes) {
    const parts = [`- "${title(n.title)}" (${folder(n.id)})`];
    if (n.still) parts.push(`still: ${stillPath(n.still)}`);
    const summary = handSummary(n.hand);
    if (summary) parts.push(`changed by hand: ${summary}`);
    if (n.drawing && !blankSvg(n.drawing.svg)) {
      drawn = true;
      const strokes = n.drawing.strokes ?? [];
      if (strokes.length > 0) {
        for (const s of strokes) {
          const targets = s.elements.length > 0 ? s.elements.map((e) => `[data-tz="${e}"]`).join(', ') : 'empty space';
          const label = s.label ? ` (${cleanValue(s.label, TITLE_MAX)})` : '';
          parts.push(`a ${s.colour} stroke over ${targets}${label}`);
        }
      } else {
        const { count, colours } = drawingStrokes(n.drawing.svg);
        const inColours = colours.length > 0 ? ` in ${colours.join(', ')}` : '';
        parts.push(
          `drawn on: ${count} ${count === 1 ? 'stroke' : 'strokes'}${inColours}, in ${folder(n.id)}/annotations.svg (node pixels)`,
        );
      }
    }
    if (n.drawing?.composite) parts.push(`strokes on the still: ${stillPath(n.drawing.composite)}`);
    lines.push(parts.join('; '));
  }
  if (drawn) lines.push('Where the message says "this", "here" or "it", it means what the strokes mark.');
  return `${lines.join('\n')}\n\n`;
}

/** The text of a message about one node. */
export function subjectPrefix(subject: Subject | null | undefined, text: string): string {
  if (!subject) return text;
  const drawn = subject.drawn
    ? ', which the person has drawn on (read annotations.svg: each mark has data-box and data-targets, the elements it points at; screenshot_node shows it with the drawing on top)'
    : '';
  return `About the node "${title(subject.title)}" (${folder(subject.id)})${drawn}: ${text}`;
}

/** The message body: the subject prefix (or the bare text), after the hand-edit note when there is one. */
export function messageBody(note: string, subject: Subject | null | undefined, text: string): string {
  const body = subjectPrefix(subject, text);
  return note ? `${note}\n\n${body}` : body;
}

/** The whole prompt: standing line, shell output, attached nodes, then the body. */
export function assemblePrompt(parts: { shells?: readonly ShellOutput[]; nodes?: readonly NodeDescription[]; body: string }): string {
  return standingLine() + terminalBlock(parts.shells ?? []) + attachedNodesBlock(parts.nodes ?? []) + parts.body;
}

/**
 * "Answers: id=a + b, other=c". With `questions` every question is written in order (an empty
 * right side when unchosen); without, the answered ones in the order of `answers`.
 */
export function answersLine(answers: Record<string, readonly string[]>, questions?: readonly Question[]): string {
  const ids = questions ? questions.map((q) => q.id) : Object.keys(answers);
  return `Answers: ${ids.map((id) => `${id}=${(answers[id] ?? []).join(' + ')}`).join(', ')}`;
}

const percent = (f: number) => Math.round(f * 100);

export function commentRequest(c: {
  n: number;
  title: string;
  nodeId: string;
  x: number;
  y: number;
  text: string;
  commentId: string;
}): string {
  return (
    `Comment ${c.n} on "${title(c.title)}" (${folder(c.nodeId)}), pinned ${percent(c.x)}% across and ${percent(c.y)}% down: ` +
    `"${cleanValue(c.text, COMMENT_MAX)}". Read that folder's comments.json and annotations.svg first. ` +
    `Set comment ${c.commentId} to "working" while you edit, and to "resolved" when it is done.`
  );
}

export function variationsRequest(v: { title: string; nodeId: string; count?: number }): string {
  const count = v.count ?? 3;
  return (
    `Make ${count} variations of "${title(v.title)}" (${folder(v.nodeId)}). Read that folder first. ` +
    `Leave the original as it is: create ${count} new nodes branched from it (create_node with from set to ${v.nodeId}), ` +
    `each a different direction, named for what makes it different.`
  );
}

export function critiqueRequest(c: { title: string; nodeId: string }): string {
  return (
    `Critique "${title(c.title)}" (${folder(c.nodeId)}) blind: look at screenshot_node for it and judge only what is on the page, ` +
    `without reading the brief or the history first. Say the three weakest things in plain words, each with the element it is ` +
    `about and the fix, then give a score out of 10 and the lowest one you can defend. Change nothing in the node.`
  );
}
