// Which shape element of a node page lies under a point, read from the page's markup (absolutely
// placed elements with an id and a style), without laying the page out.

interface Tag {
  name: string;
  attrs: Map<string, string>;
  text: string;
}

const decode = (s: string) =>
  s.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

function attributes(text: string): Map<string, string> {
  const out = new Map<string, string>();
  const re = /([^\s=/>]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))?/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(text))) out.set(m[1]!.toLowerCase(), decode(m[2] ?? m[3] ?? m[4] ?? ''));
  return out;
}

/** The opening tags inside the body, in page order, each with the text right after it. */
function bodyTags(page: string): Tag[] {
  const open = /<body\b[^>]*>/i.exec(page);
  const start = open ? open.index + open[0].length : 0;
  const tags: Tag[] = [];
  const re = /<([a-zA-Z][\w-]*)((?:\s+[^\s=/>]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*)\s*\/?>/g;
  re.lastIndex = start;
  let m: RegExpExecArray | null;
  while ((m = re.exec(page))) {
    const after = page.slice(re.lastIndex);
    const lt = after.indexOf('<');
    tags.push({ name: m[1]!.toLowerCase(), attrs: attributes(m[2] ?? ''), text: decode(lt < 0 ? after : after.slice(0, lt)).trim() });
  }
  return tags;
}

function styleMap(style: string): Map<string, string> {
  const out = new Map<string, string>();
  for (const part of style.split(';')) {
    const i = part.indexOf(':');
    if (i > 0) out.set(part.slice(0, i).trim().toLowerCase(), part.slice(i + 1).trim());
  }
  return out;
}

const pxOf = (v: string | undefined): number | null => {
  const m = v ? /^(-?(?:\d+\.?\d*|\.\d+))px$/.exec(v.trim()) : null;
  return m ? Number(m[1]) : null;
};

/** The rotation in degrees from a rotate property or a rotate() in the transform; null when none. */
function rotation(style: Map<string, string>): number | null {
  const own = /^(-?(?:\d+\.?\d*|\.\d+))deg$/.exec(style.get('rotate') ?? '');
  if (own) return Number(own[1]);
  const t = /rotate\(\s*(-?(?:\d+\.?\d*|\.\d+))deg\s*\)/.exec(style.get('transform') ?? '');
  return t ? Number(t[1]) : null;
}

function segmentDistance(p: { x: number; y: number }, a: { x: number; y: number }, b: { x: number; y: number }): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** The id of the topmost shape element under `point` (page pixels), or null. */
export function hitShape(page: string, point: { x: number; y: number }, tolerance = 4): string | null {
  let hit: string | null = null;
  for (const tag of bodyTags(page)) {
    const id = tag.attrs.get('data-tz');
    const styleText = tag.attrs.get('style');
    if (!id || styleText === undefined || tag.attrs.has('hidden')) continue;
    const style = styleMap(styleText);
    if (style.get('display') === 'none' || style.get('position') !== 'absolute') continue;
    const left = pxOf(style.get('left'));
    const top = pxOf(style.get('top'));
    if (left === null || top === null) continue;
    const width = pxOf(style.get('width'));
    const height = pxOf(style.get('height'));
    const name = tag.attrs.get('data-name');
    const angle = rotation(style);
    if ((name === 'Line' || name === 'Arrow') && angle !== null) {
      const a = { x: left, y: top + (height ?? 0) / 2 };
      const rad = (angle * Math.PI) / 180;
      const len = width ?? 0;
      const b = { x: a.x + Math.cos(rad) * len, y: a.y + Math.sin(rad) * len };
      if (segmentDistance(point, a, b) <= tolerance + 2) hit = id;
      continue;
    }
    let w = width;
    let h = height;
    if (tag.name === 'img' && h === null && w !== null) h = w * 0.5625;
    if (tag.name === 'p' || h === null) {
      const fs = pxOf(style.get('font-size')) ?? 16;
      if (w === null) w = Math.max(fs, tag.text.length * fs * 0.56);
      h = fs * 1.2;
    }
    if (w === null) continue;
    if (point.x >= left - tolerance && point.x <= left + w + tolerance && point.y >= top - tolerance && point.y <= top + h + tolerance) hit = id;
  }
  return hit;
}
