// Key bindings: chords ("mod+shift+["), when-clauses ("!terminalFocus && diffOpen"), matching a
// key press by its key or its physical key, and the labels shown beside commands. "mod" is
// Command on Apple platforms and Control elsewhere.

export interface Chord {
  meta: boolean;
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  mod: boolean;
  /** Lower case; " " for space, "escape" for esc, "+" for the plus key. */
  key: string;
}

export interface Binding {
  chord: string;
  command: string;
  when?: string;
}

export const CODE_BINDINGS: readonly Binding[] = [
  { chord: 'mod+k', command: 'palette.toggle' },
  { chord: 'mod+j', command: 'terminal.toggle' },
  { chord: 'mod+n', command: 'terminal.new', when: 'terminalFocus' },
  { chord: 'mod+d', command: 'diff.toggle', when: '!terminalFocus' },
  { chord: 'mod+shift+[', command: 'thread.previous', when: '!terminalFocus' },
  { chord: 'mod+shift+]', command: 'thread.next', when: '!terminalFocus' },
  { chord: 'mod+o', command: 'editor.open', when: '!terminalFocus' },
];

export function parseChord(text: string): Chord | null {
  if (text.trim() === '') return null;
  const parts = text.toLowerCase().split('+').map((p) => p.trim());
  let key: string | null = null;
  if (parts[parts.length - 1] === '') {
    while (parts.length && parts[parts.length - 1] === '') parts.pop();
    key = '+';
  }
  const c: Chord = { meta: false, ctrl: false, shift: false, alt: false, mod: false, key: '' };
  for (const p of parts) {
    if (p === 'cmd' || p === 'meta') c.meta = true;
    else if (p === 'ctrl' || p === 'control') c.ctrl = true;
    else if (p === 'shift') c.shift = true;
    else if (p === 'alt' || p === 'option') c.alt = true;
    else if (p === 'mod') c.mod = true;
    else if (p === '' || key !== null) return null;
    else key = p === 'space' ? ' ' : p === 'esc' ? 'escape' : p;
  }
  if (key === null) return null;
  c.key = key;
  return c;
}

// ---- when-clauses ----

type Expr = { id: string } | { not: Expr } | { and: [Expr, Expr] } | { or: [Expr, Expr] };

const MAX_DEPTH = 16;

function tokenize(text: string): string[] | null {
  const out: string[] = [];
  let i = 0;
  while (i < text.length) {
    const ch = text[i]!;
    if (/\s/.test(ch)) {
      i++;
    } else if (ch === '!' || ch === '(' || ch === ')') {
      out.push(ch);
      i++;
    } else if (text.startsWith('&&', i) || text.startsWith('||', i)) {
      out.push(text.slice(i, i + 2));
      i += 2;
    } else {
      const m = /^[A-Za-z_][A-Za-z0-9_.-]*/.exec(text.slice(i));
      if (!m) return null;
      out.push(m[0]);
      i += m[0].length;
    }
  }
  return out;
}

/** The parsed clause, or null when it is invalid (and so never holds). */
export function parseWhen(text: string): Expr | null {
  const tokens = tokenize(text);
  if (!tokens || tokens.length === 0) return null;
  let at = 0;
  const fail = new Error('invalid');
  const or = (depth: number): Expr => {
    let left = and(depth);
    while (tokens[at] === '||') {
      at++;
      left = { or: [left, and(depth)] };
    }
    return left;
  };
  const and = (depth: number): Expr => {
    let left = unary(depth);
    while (tokens[at] === '&&') {
      at++;
      left = { and: [left, unary(depth)] };
    }
    return left;
  };
  const unary = (depth: number): Expr => {
    if (depth > MAX_DEPTH) throw fail;
    const t = tokens[at];
    if (t === '!') {
      at++;
      return { not: unary(depth + 1) };
    }
    if (t === '(') {
      at++;
      const e = or(depth + 1);
      if (tokens[at] !== ')') throw fail;
      at++;
      return e;
    }
    if (t === undefined || !/^[A-Za-z_]/.test(t)) throw fail;
    at++;
    return { id: t };
  };
  try {
    const e = or(0);
    return at === tokens.length ? e : null;
  } catch {
    return null;
  }
}

function evaluate(e: Expr, ctx: Readonly<Record<string, unknown>>): boolean {
  if ('id' in e) return !!ctx[e.id];
  if ('not' in e) return !evaluate(e.not, ctx);
  if ('and' in e) return evaluate(e.and[0], ctx) && evaluate(e.and[1], ctx);
  return evaluate(e.or[0], ctx) || evaluate(e.or[1], ctx);
}

/** No clause always holds; an invalid one never does. */
export function whenHolds(when: string | undefined, ctx: Readonly<Record<string, unknown>>): boolean {
  if (when === undefined) return true;
  const e = parseWhen(when);
  return e ? evaluate(e, ctx) : false;
}

// ---- matching ----

export interface KeyEventLike {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function isApplePlatform(platform: string): boolean {
  return /mac|iphone|ipad|ipod/i.test(platform);
}

const PHYSICAL: Readonly<Record<string, string>> = {
  Backquote: '`',
  Backslash: '\\',
  BracketLeft: '[',
  BracketRight: ']',
  Comma: ',',
  Equal: '=',
  Minus: '-',
  Period: '.',
  Quote: "'",
  Semicolon: ';',
  Slash: '/',
};

/** The keys a press stands for: its key, and the character of its physical key where that helps. */
function pressedKeys(e: KeyEventLike): string[] {
  const out: string[] = [];
  const k = e.key.toLowerCase();
  out.push(k === 'esc' ? 'escape' : k);
  const letter = /^Key([A-Z])$/.exec(e.code);
  if (letter && !/^[a-z]$/.test(k)) out.push(letter[1]!.toLowerCase());
  const digit = /^Digit([0-9])$/.exec(e.code);
  if (digit) out.push(digit[1]!);
  const punct = PHYSICAL[e.code];
  if (punct) out.push(punct);
  return out;
}

export function chordMatches(chord: Chord, e: KeyEventLike, apple: boolean): boolean {
  const wantMeta = chord.meta || (chord.mod && apple);
  const wantCtrl = chord.ctrl || (chord.mod && !apple);
  if (e.metaKey !== wantMeta || e.ctrlKey !== wantCtrl || e.shiftKey !== chord.shift || e.altKey !== chord.alt) return false;
  return pressedKeys(e).includes(chord.key);
}

/** The command of the last binding that matches the press and whose clause holds. */
export function commandFor(
  e: KeyEventLike,
  ctx: Readonly<Record<string, unknown>>,
  apple: boolean,
  bindings: readonly Binding[] = CODE_BINDINGS,
): string | null {
  let found: string | null = null;
  for (const b of bindings) {
    const chord = parseChord(b.chord);
    if (chord && chordMatches(chord, e, apple) && whenHolds(b.when, ctx)) found = b.command;
  }
  return found;
}

// ---- labels ----

function keyLabel(key: string): string {
  if (key === ' ') return 'Space';
  if (key.length === 1) return key.toUpperCase();
  return key.charAt(0).toUpperCase() + key.slice(1);
}

export function chordLabel(text: string, apple: boolean): string {
  const c = parseChord(text);
  if (!c) return '';
  if (apple) {
    return `${c.ctrl ? '⌃' : ''}${c.alt ? '⌥' : ''}${c.shift ? '⇧' : ''}${c.meta || c.mod ? '⌘' : ''}${keyLabel(c.key)}`;
  }
  const parts: string[] = [];
  if (c.ctrl || c.mod) parts.push('Ctrl');
  if (c.alt) parts.push('Alt');
  if (c.shift) parts.push('Shift');
  if (c.meta) parts.push('Win');
  parts.push(keyLabel(c.key));
  return parts.join('+');
}

/** The label of a command's first binding that is not for the terminal. */
export function commandLabel(command: string, apple: boolean, bindings: readonly Binding[] = CODE_BINDINGS): string | null {
  const b = bindings.find((x) => x.command === command && !(x.when ?? '').startsWith('terminalFocus'));
  return b ? chordLabel(b.chord, apple) : null;
}
