// HTML of shape elements put into node pages, of new frame, shape and image nodes, and the small
// page edits that insert them.

export type ShapeKind = 'rect' | 'ellipse' | 'line' | 'arrow' | 'text';

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const SHAPE_FILL = '#d9d9d9';
export const SHAPE_INK = '#161616';
const ARROW_CLIP =
  'polygon(0 5px, calc(100% - 12px) 5px, calc(100% - 12px) 0, 100% 6px, calc(100% - 12px) 12px, calc(100% - 12px) 7px, 0 7px)';

/** Escapes text for an attribute value in double quotes (and for element text). */
export function escapeAttr(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

const one = (n: number) => {
  const r = Math.round(n * 10) / 10;
  return Object.is(r, -0) ? 0 : r;
};
const px = (n: number) => `${one(n)}px`;

export function shapeId(kind: ShapeKind | 'image', now: number): string {
  return `${kind}-${now.toString(36)}`;
}

/** The box a shape tool's gesture gives, in the node page's pixels. */
export function boxFromDrag(kind: ShapeKind, start: { x: number; y: number }, end: { x: number; y: number }, dragged: boolean): Box {
  if (kind === 'line' || kind === 'arrow') {
    return dragged ? { x: start.x, y: start.y, w: end.x - start.x, h: end.y - start.y } : { x: start.x, y: start.y, w: 120, h: 0 };
  }
  if (dragged) {
    return { x: Math.min(start.x, end.x), y: Math.min(start.y, end.y), w: Math.abs(end.x - start.x), h: Math.abs(end.y - start.y) };
  }
  const side = kind === 'text' ? 0 : 100;
  return { x: start.x, y: start.y, w: side, h: side };
}

const NAMES: Record<ShapeKind, string> = { rect: 'Rectangle', ellipse: 'Ellipse', line: 'Line', arrow: 'Arrow', text: 'Text' };

/** The markup of a shape element at `box`, carrying its id and name. */
export function shapeElement(kind: ShapeKind, box: Box, id: string): { id: string; name: string; html: string } {
  const name = NAMES[kind];
  const attrs = (style: string[]) => `data-tz="${escapeAttr(id)}" data-name="${name}" style="${style.join(';')}"`;
  const pos = ['position:absolute', `left:${px(box.x)}`];
  let html: string;
  if (kind === 'line' || kind === 'arrow') {
    const length = Math.hypot(box.w, box.h);
    const angle = one((Math.atan2(box.h, box.w) * 180) / Math.PI);
    if (kind === 'line') {
      const style = [...pos, `top:${px(box.y)}`, `width:${px(Math.max(1, length))}`, 'height:0', `border-top:2px solid ${SHAPE_INK}`, 'transform-origin:0 0', `transform:rotate(${angle}deg)`];
      html = `<div ${attrs(style)}></div>`;
    } else {
      const style = [
        ...pos,
        `top:${px(box.y - 6)}`,
        `width:${px(Math.max(14, length))}`,
        'height:12px',
        `background-color:${SHAPE_INK}`,
        `clip-path:${ARROW_CLIP}`,
        'transform-origin:0 6px',
        `transform:rotate(${angle}deg)`,
      ];
      html = `<div ${attrs(style)}></div>`;
    }
  } else if (kind === 'text') {
    const style = [...pos, `top:${px(box.y)}`, box.w > 8 ? `width:${px(box.w)}` : 'white-space:nowrap', 'margin:0', 'font-size:24px', 'line-height:1.2'];
    html = `<p ${attrs(style)}>Text</p>`;
  } else {
    const style = [...pos, `top:${px(box.y)}`, `width:${px(box.w)}`, `height:${px(box.h)}`, `background-color:${SHAPE_FILL}`];
    if (kind === 'ellipse') style.push('border-radius:50%');
    html = `<div ${attrs(style)}></div>`;
  }
  return { id, name, html };
}

export function imageElement(src: string, box: Box, id: string): { id: string; name: string; html: string } {
  const style = ['position:absolute', `left:${px(box.x)}`, `top:${px(box.y)}`, `width:${px(box.w)}`, 'height:auto', 'display:block'];
  return {
    id,
    name: 'Image',
    html: `<img data-tz="${escapeAttr(id)}" data-name="Image" src="${escapeAttr(src)}" alt="" style="${style.join(';')}">`,
  };
}

/** The box of a placed image: the wanted width when over 8, else the natural width kept in 16..480. */
export function imagePlacement(point: { x: number; y: number }, natural: { w: number; h: number }, wanted = 0): Box {
  const w = wanted > 8 ? wanted : Math.min(480, Math.max(16, natural.w || 0));
  const h = natural.w > 0 ? (w * natural.h) / natural.w : w;
  return { x: point.x, y: point.y, w, h };
}

/** The page of a new empty frame node. */
export function framePage(id: string): string {
  return (
    '<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>Frame</title>\n' +
    '<style>html,body{overflow:hidden}</style>\n</head>\n' +
    `<body data-tz="${escapeAttr(id)}" style="margin:0; position:relative; width:100%; min-height:100vh; background-color:#fff">\n</body>\n</html>\n`
  );
}

/** The page of a new shape or image node holding one element. */
export function shapeNodePage(title: string, markup: string): string {
  return (
    `<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>${escapeAttr(title)}</title>\n` +
    '<style>html,body{margin:0;background:#fff;color:#161616;font-family:Inter,ui-sans-serif,system-ui,sans-serif}</style>\n' +
    `</head>\n<body style="position:relative">\n${markup}\n</body>\n</html>\n`
  );
}

/** Whether a page's body holds no element tags. */
export function bodyIsEmpty(page: string): boolean {
  const open = /<body\b[^>]*>/i.exec(page);
  const start = open ? open.index + open[0].length : 0;
  const close = page.toLowerCase().lastIndexOf('</body');
  const inner = page.slice(start, close >= start ? close : page.length);
  return !/<[a-zA-Z]/.test(inner.replace(/<!--[\s\S]*?-->/g, ''));
}

/** Puts markup and a line feed before the closing body tag, or at the end of the page. */
export function insertMarkup(page: string, markup: string): string {
  const close = page.toLowerCase().lastIndexOf('</body');
  if (close < 0) return page.replace(/\s+$/, '') + markup + '\n';
  return page.slice(0, close) + markup + '\n' + page.slice(close);
}

export function newShapeNode(kind: 'rect' | 'text', now: number): { title: string; w: number; h: number; html: string } {
  if (kind === 'rect') {
    const el = shapeElement('rect', { x: 0, y: 0, w: 240, h: 160 }, shapeId('rect', now));
    return { title: 'Rectangle', w: 240, h: 160, html: shapeNodePage('Rectangle', el.html) };
  }
  const el = shapeElement('text', { x: 24, y: 24, w: 272, h: 0 }, shapeId('text', now));
  return { title: 'Text', w: 320, h: 120, html: shapeNodePage('Text', el.html) };
}

export function newImageNode(src: string, natural: { w: number; h: number }, fileName: string, now: number): { title: string; w: number; h: number; html: string } {
  const title = fileName.slice(0, 80) || 'Image';
  const place = imagePlacement({ x: 0, y: 0 }, natural);
  const w = Math.max(16, Math.round(place.w));
  const h = Math.max(16, Math.round(place.h));
  const el = imageElement(src, { x: 0, y: 0, w, h }, shapeId('image', now));
  return { title, w, h, html: shapeNodePage(title, el.html) };
}
