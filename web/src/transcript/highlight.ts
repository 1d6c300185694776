// A small highlighter for the code agents show: comments, strings, numbers, keywords, function
// names, attributes, tags and diff lines, by language group.

export type TokenClass = 'com' | 'str' | 'num' | 'kw' | 'fn' | 'attr' | 'tag' | 'add' | 'del' | '';

export interface Token {
  class: TokenClass;
  text: string;
}

type Group = 'js' | 'py' | 'sh' | 'css' | 'json' | 'html' | 'diff' | 'plain';

const GROUPS: Record<string, Group> = {};
const assign = (group: Group, names: string) => {
  for (const n of names.split(' ')) GROUPS[n] = group;
};
assign('js', 'js jsx ts tsx javascript typescript mjs cjs rust rs go swift java c cpp kotlin');
assign('py', 'py python');
assign('sh', 'sh bash zsh shell console terminal');
assign('css', 'css scss less');
assign('json', 'json jsonc json5');
assign('html', 'html xml svg vue svelte astro');
assign('diff', 'diff patch');

const words = (s: string) => new Set(s.split(' '));
const KEYWORDS: Record<'js' | 'py' | 'sh' | 'css', Set<string>> = {
  js: words(
    'abstract as async await break case catch class const continue debugger default delete do else enum export extends false finally for from function get if implements import in instanceof interface let new null of private protected public readonly return satisfies set static super switch this throw true try type typeof undefined var void while with yield',
  ),
  py: words(
    'and as assert async await break class continue def del elif else except False finally for from global if import in is lambda None nonlocal not or pass raise return True try while with yield',
  ),
  sh: words('if then else elif fi for in do done while until case esac function return export local set unset cd echo exit source'),
  css: words('important media supports keyframes from to and not only'),
};

// One pattern per group: comment | string | number | word.
const PATTERNS: Record<'js' | 'py' | 'sh' | 'css', RegExp> = {
  js: /(\/\/[^\n]*|\/\*[\s\S]*?\*\/)|("(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|`(?:\\[\s\S]|[^`\\])*`)|(\b0x[0-9a-f]+n?\b|\b\d[\d_]*(?:\.\d[\d_]*)?(?:e[+-]?\d+)?n?\b)|([a-z_$][\w$]*)/gi,
  py: /(#[^\n]*)|("""[\s\S]*?"""|'''[\s\S]*?'''|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')|(\b\d[\d_]*(?:\.\d[\d_]*)?\b)|([A-Za-z_]\w*)/g,
  sh: /(#[^\n]*)|("(?:\\[\s\S]|[^"\\])*"|'[^']*')|(\b\d+\b)|([A-Za-z_][\w-]*)/g,
  css: /(\/\*[\s\S]*?\*\/)|("(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')|(#[0-9a-fA-F]{3,8}\b|-?\b\d+(?:\.\d+)?(?:px|rem|em|%|ms|s|vh|vw|deg|fr)?)|(@?[A-Za-z_-][\w-]*)/g,
};

function scan(text: string, group: 'js' | 'py' | 'sh' | 'css'): Token[] {
  const out: Token[] = [];
  const re = new RegExp(PATTERNS[group].source, PATTERNS[group].flags);
  let at = 0;
  for (const m of text.matchAll(re)) {
    if (m.index > at) out.push({ class: '', text: text.slice(at, m.index) });
    at = m.index + m[0].length;
    let cls: TokenClass = '';
    if (m[1] !== undefined) cls = 'com';
    else if (m[2] !== undefined) cls = 'str';
    else if (m[3] !== undefined) cls = 'num';
    else {
      const word = m[4]!;
      const rest = text.slice(at);
      if (KEYWORDS[group].has(group === 'css' ? word.replace(/^@/, '') : word)) cls = 'kw';
      else if (group === 'css') cls = /^\s*:/.test(rest) ? 'attr' : '';
      else cls = /^\s*\(/.test(rest) ? 'fn' : '';
    }
    out.push({ class: cls, text: m[0] });
  }
  if (at < text.length) out.push({ class: '', text: text.slice(at) });
  return out;
}

function scanJson(text: string): Token[] {
  const out: Token[] = [];
  const re = /("(?:\\.|[^"\\])*")(\s*:)?|(-?\b\d+(?:\.\d+)?(?:[eE][+-]?\d+)?\b)|\b(true|false|null)\b/g;
  let at = 0;
  for (const m of text.matchAll(re)) {
    if (m.index > at) out.push({ class: '', text: text.slice(at, m.index) });
    at = m.index + m[0].length;
    if (m[1] !== undefined) {
      out.push({ class: m[2] !== undefined ? 'attr' : 'str', text: m[1] });
      if (m[2] !== undefined) out.push({ class: '', text: m[2] });
    } else out.push({ class: m[3] !== undefined ? 'num' : 'kw', text: m[0] });
  }
  if (at < text.length) out.push({ class: '', text: text.slice(at) });
  return out;
}

function scanHtml(text: string): Token[] {
  const out: Token[] = [];
  const re = /(<!--[\s\S]*?-->)|(<\/?)([A-Za-z][\w:-]*)|([A-Za-z_:][\w:.-]*)(?=\s*=)|("[^"]*"|'[^']*')/g;
  let at = 0;
  for (const m of text.matchAll(re)) {
    if (m.index > at) out.push({ class: '', text: text.slice(at, m.index) });
    at = m.index + m[0].length;
    if (m[1] !== undefined) out.push({ class: 'com', text: m[1] });
    else if (m[2] !== undefined) {
      out.push({ class: '', text: m[2] });
      out.push({ class: 'tag', text: m[3]! });
    } else if (m[4] !== undefined) out.push({ class: 'attr', text: m[4] });
    else out.push({ class: 'str', text: m[5]! });
  }
  if (at < text.length) out.push({ class: '', text: text.slice(at) });
  return out;
}

function scanDiff(text: string): Token[] {
  return (text.match(/[^\n]*\n|[^\n]+$/g) ?? []).map((line) => ({
    class: line.startsWith('+') ? 'add' : line.startsWith('-') ? 'del' : line.startsWith('@@') ? 'com' : '',
    text: line,
  }));
}

function merge(tokens: Token[]): Token[] {
  const out: Token[] = [];
  for (const t of tokens) {
    if (t.text === '') continue;
    const last = out[out.length - 1];
    if (last && last.class === t.class) last.text += t.text;
    else out.push({ ...t });
  }
  return out;
}

const cache = new Map<string, Token[]>();
const CACHE_LIMIT = 400;

/** The tokens of `text` in `language`; an unknown language gives one plain token. */
export function highlight(text: string, language: string): Token[] {
  const key = `${language}\u0000${text}`;
  const hit = cache.get(key);
  if (hit) return hit;
  const group = GROUPS[language.toLowerCase()] ?? 'plain';
  let tokens: Token[];
  if (group === 'plain') tokens = [{ class: '', text }];
  else if (group === 'json') tokens = scanJson(text);
  else if (group === 'html') tokens = scanHtml(text);
  else if (group === 'diff') tokens = scanDiff(text);
  else tokens = scan(text, group);
  tokens = merge(tokens);
  cache.set(key, tokens);
  if (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value!);
  return tokens;
}
