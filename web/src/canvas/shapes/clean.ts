// Makes a node's drawing (annotations.svg) safe to show and to write: a tag-by-tag walk that keeps
// only plain SVG shapes and harmless attributes. Anything that runs script, loads outside content
// or navigates is dropped.

const DROP_WHOLE = new Set(['script', 'style', 'foreignobject', 'iframe', 'object', 'embed', 'noscript', 'template', 'audio', 'video', 'canvas', 'math']);
const KEEP = new Map(
  ['svg', 'g', 'path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon', 'text', 'tspan', 'defs', 'linearGradient', 'radialGradient', 'stop'].map((n) => [
    n.toLowerCase(),
    n,
  ]),
);
const BANNED_NAMES = new Set(['href', 'src', 'action', 'formaction', 'srcdoc', 'is']);
const BANNED_TEXT = ['javascript:', 'vbscript:', 'data:', 'expression(', '@import', '<', '>'];
const SVG_NS = 'http://www.w3.org/2000/svg';

const TAG = /^<([a-zA-Z][\w:.-]*)((?:\s+[^\s=/>"']+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>"'`=<]+))?)*)\s*(\/?)>/;
const ATTR = /([^\s=/>"']+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"'`=<]+)))?/g;

/** Escapes text and attribute values: & that does not start an entity, quotes and angle brackets. */
function escapeText(s: string): string {
  return s
    .replace(/&(?!(?:[a-zA-Z][a-zA-Z0-9]*|#\d+|#x[0-9a-fA-F]+);)/g, '&amp;')
    .replace(/"/g, '&quot;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;');
}

/** Character references decoded, so that a check cannot be passed by writing them. */
function decodeRefs(s: string): string {
  return s
    .replace(/&#x([0-9a-f]+);?/gi, (_, h: string) => String.fromCodePoint(Math.min(0x10ffff, parseInt(h, 16))))
    .replace(/&#(\d+);?/g, (_, d: string) => String.fromCodePoint(Math.min(0x10ffff, Number(d))))
    .replace(/&colon;/gi, ':')
    .replace(/&lpar;/gi, '(')
    .replace(/&num;/gi, '#')
    .replace(/&quot;/gi, '"')
    .replace(/&apos;/gi, "'")
    .replace(/&lt;/gi, '<')
    .replace(/&gt;/gi, '>')
    .replace(/&amp;/gi, '&');
}

function safeValue(raw: string): boolean {
  for (const form of [raw, decodeRefs(raw)]) {
    const v = form.replace(/[\u0000-\u0020\u007f]/g, '').toLowerCase();
    if (BANNED_TEXT.some((t) => v.includes(t))) return false;
    const urls = /url\(/g;
    let m: RegExpExecArray | null;
    while ((m = urls.exec(v))) {
      const rest = v.slice(m.index + 4).replace(/^['"]/, '');
      if (!rest.startsWith('#')) return false;
    }
  }
  return true;
}

function safeName(name: string): boolean {
  const lower = name.toLowerCase();
  return (
    /^[A-Za-z_][\w\-:.]*$/.test(name) &&
    !lower.startsWith('on') &&
    !lower.startsWith('xlink:') &&
    !lower.startsWith('xmlns:') &&
    !BANNED_NAMES.has(lower)
  );
}

/** The drawing with only safe SVG left, or null when nothing of it can be kept. */
export function cleanDrawing(svgText: string): string | null {
  const s = svgText;
  let out = '';
  const open: string[] = [];
  let kept = false;
  let i = 0;
  while (i < s.length) {
    const lt = s.indexOf('<', i);
    const text = s.slice(i, lt < 0 ? s.length : lt);
    if (open.length && text) out += escapeText(text);
    if (lt < 0) break;
    i = lt;
    if (s.startsWith('<!--', i)) {
      const end = s.indexOf('-->', i + 4);
      if (end < 0) break;
      i = end + 3;
      continue;
    }
    if (s[i + 1] === '!' || s[i + 1] === '?') {
      const end = s.indexOf('>', i);
      if (end < 0) break;
      i = end + 1;
      continue;
    }
    if (s[i + 1] === '/') {
      const m = /^<\/([a-zA-Z][\w:.-]*)\s*>/.exec(s.slice(i));
      const end = s.indexOf('>', i);
      if (end < 0) break;
      i = end + 1;
      if (!m) continue;
      const name = m[1]!.toLowerCase();
      const at = open.lastIndexOf(KEEP.get(name) ?? '');
      if (KEEP.has(name) && at >= 0) {
        while (open.length > at) out += `</${open.pop()}>`;
        if (open.length === 0) break;
      }
      continue;
    }
    const m = TAG.exec(s.slice(i));
    if (!m) {
      const end = s.indexOf('>', i);
      if (end < 0) break;
      i = end + 1;
      continue;
    }
    i += m[0].length;
    const name = m[1]!.toLowerCase();
    const selfClosing = m[3] === '/';
    if (DROP_WHOLE.has(name)) {
      if (selfClosing) continue;
      const close = new RegExp(`</${name}\\s*>`, 'i').exec(s.slice(i));
      if (!close) {
        i = s.length;
        break;
      }
      i += close.index + close[0].length;
      continue;
    }
    const spelling = KEEP.get(name);
    if (!spelling || (open.length === 0 && name !== 'svg')) continue;
    let attrs = '';
    let hasNs = false;
    ATTR.lastIndex = 0;
    let a: RegExpExecArray | null;
    const seen = new Set<string>();
    while ((a = ATTR.exec(m[2] ?? ''))) {
      const attrName = a[1]!;
      const value = a[2] ?? a[3] ?? a[4] ?? '';
      if (!safeName(attrName) || !safeValue(value) || seen.has(attrName.toLowerCase())) continue;
      seen.add(attrName.toLowerCase());
      if (attrName === 'xmlns') {
        if (value !== SVG_NS) continue;
        hasNs = true;
      }
      attrs += ` ${attrName}="${escapeText(value)}"`;
    }
    if (open.length === 0 && !hasNs) attrs = ` xmlns="${SVG_NS}"` + attrs;
    kept = true;
    if (selfClosing) {
      out += `<${spelling}${attrs}/>`;
      if (open.length === 0) break;
    } else {
      out += `<${spelling}${attrs}>`;
      open.push(spelling);
    }
  }
  while (open.length) out += `</${open.pop()}>`;
  return kept ? out : null;
}
