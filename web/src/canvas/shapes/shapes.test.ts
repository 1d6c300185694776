import { describe, expect, it } from 'vitest';
import { cleanDrawing } from './clean';
import { hitShape } from './hit';
import { fnv1a, inkOutline, mulberry32, resample, sketchEllipse } from './ink';
import {
  bodyIsEmpty,
  boxFromDrag,
  escapeAttr,
  framePage,
  imageElement,
  imagePlacement,
  insertMarkup,
  newImageNode,
  newShapeNode,
  shapeElement,
} from './templates';

describe('shape templates', () => {
  it('a line dragged from (0, 0) to (30, 40) is 50 long and rotated 53.1 degrees', () => {
    const box = boxFromDrag('line', { x: 0, y: 0 }, { x: 30, y: 40 }, true);
    expect(box).toEqual({ x: 0, y: 0, w: 30, h: 40 });
    expect(shapeElement('line', box, 'line-1').html).toBe(
      '<div data-tz="line-1" data-name="Line" style="position:absolute;left:0px;top:0px;width:50px;height:0;border-top:2px solid #161616;transform-origin:0 0;transform:rotate(53.1deg)"></div>',
    );
  });
  it('an arrow dragged 5 pixels is 14 long, moved up by 6', () => {
    const html = shapeElement('arrow', boxFromDrag('arrow', { x: 10, y: 20 }, { x: 15, y: 20 }, true), 'arrow-1').html;
    expect(html).toContain('left:10px;top:14px;width:14px;height:12px;background-color:#161616;clip-path:polygon(0 5px, calc(100% - 12px) 5px');
    expect(html).toContain('transform-origin:0 6px;transform:rotate(0deg)');
  });
  it.each<['rect' | 'ellipse' | 'line' | 'arrow' | 'text', boolean, { x: number; y: number; w: number; h: number }]>([
    ['rect', false, { x: 5, y: 6, w: 100, h: 100 }],
    ['text', false, { x: 5, y: 6, w: 0, h: 0 }],
    ['line', false, { x: 5, y: 6, w: 120, h: 0 }],
    ['ellipse', true, { x: 1, y: 2, w: 4, h: 4 }],
  ])('a %s gesture (dragged %j) gives its box', (kind, dragged, box) => {
    expect(boxFromDrag(kind, kind === 'ellipse' ? { x: 5, y: 6 } : { x: 5, y: 6 }, { x: 1, y: 2 }, dragged)).toEqual(box);
  });
  it('a clicked text has no width and does not wrap; a wide one has a width', () => {
    expect(shapeElement('text', { x: 1, y: 2, w: 0, h: 0 }, 't').html).toBe(
      '<p data-tz="t" data-name="Text" style="position:absolute;left:1px;top:2px;white-space:nowrap;margin:0;font-size:24px;line-height:1.2">Text</p>',
    );
    expect(shapeElement('text', { x: 1, y: 2, w: 120.26, h: 0 }, 't').html).toContain('width:120.3px;margin:0');
    expect(shapeElement('ellipse', { x: 0, y: 0, w: 10, h: 20 }, 'e').html).toContain('background-color:#d9d9d9;border-radius:50%');
  });
  it('escapes ids and image sources', () => {
    expect(escapeAttr('a"b<c&d')).toBe('a&quot;b&lt;c&amp;d');
    expect(imageElement('x.png?a=1&b="2"', { x: 0, y: 0, w: 10, h: 5 }, 'image-1').html).toBe(
      '<img data-tz="image-1" data-name="Image" src="x.png?a=1&amp;b=&quot;2&quot;" alt="" style="position:absolute;left:0px;top:0px;width:10px;height:auto;display:block">',
    );
    expect(framePage('f"1')).toContain('<body data-tz="f&quot;1" style="margin:0; position:relative; width:100%; min-height:100vh; background-color:#fff">');
  });
  it.each([
    [{ w: 1000, h: 500 }, 0, { w: 480, h: 240 }],
    [{ w: 10, h: 20 }, 0, { w: 16, h: 32 }],
    [{ w: 0, h: 0 }, 0, { w: 16, h: 16 }],
    [{ w: 200, h: 100 }, 50, { w: 50, h: 25 }],
  ])('image of %j wanted %d is placed %j', (natural, wanted, size) => {
    expect(imagePlacement({ x: 1, y: 2 }, natural, wanted)).toEqual({ x: 1, y: 2, ...size });
  });
  it('new shape and image nodes', () => {
    const rect = newShapeNode('rect', 36);
    expect([rect.title, rect.w, rect.h]).toEqual(['Rectangle', 240, 160]);
    expect(rect.html).toContain('<body style="position:relative">\n<div data-tz="rect-10" data-name="Rectangle" style="position:absolute;left:0px;top:0px;width:240px;height:160px;');
    const text = newShapeNode('text', 36);
    expect([text.title, text.w, text.h]).toEqual(['Text', 320, 120]);
    expect(text.html).toContain('left:24px;top:24px;width:272px');
    const img = newImageNode('pic.png', { w: 9, h: 3 }, 'x'.repeat(100), 1);
    expect([img.title.length, img.w, img.h]).toEqual([80, 16, 16]);
    expect(newImageNode('a.png', { w: 300, h: 150 }, '', 1).title).toBe('Image');
  });
  it('empty bodies and inserting markup', () => {
    expect(bodyIsEmpty(framePage('f'))).toBe(true);
    expect(bodyIsEmpty('<body><!-- <p> --> text</body>')).toBe(true);
    expect(bodyIsEmpty('<body><p>x</p></body>')).toBe(false);
    expect(insertMarkup('<body>\n</body>', '<p>x</p>')).toBe('<body>\n<p>x</p>\n</body>');
    expect(insertMarkup('<p>a</p>\n\n', '<p>x</p>')).toBe('<p>a</p><p>x</p>\n');
  });
});

describe('shape hit test', () => {
  const page = (inner: string) => `<!doctype html><html><body style="position:relative">\n${inner}\n</body></html>`;
  const line = shapeElement('line', { x: 0, y: 0, w: 30, h: 40 }, 'line-1').html;
  it('finds a line within 6 pixels of its middle with tolerance 4, not further', () => {
    // The middle is (15, 20); the normal of the line is (-0.8, 0.6).
    expect(hitShape(page(line), { x: 15 - 0.8 * 5.9, y: 20 + 0.6 * 5.9 })).toBe('line-1');
    expect(hitShape(page(line), { x: 15 - 0.8 * 6.5, y: 20 + 0.6 * 6.5 })).toBeNull();
  });
  it('picks the topmost of two overlapping rectangles', () => {
    const a = shapeElement('rect', { x: 0, y: 0, w: 100, h: 100 }, 'a').html;
    const b = shapeElement('rect', { x: 50, y: 50, w: 100, h: 100 }, 'b').html;
    expect(hitShape(page(a + b), { x: 60, y: 60 })).toBe('b');
    expect(hitShape(page(a + b), { x: 10, y: 10 })).toBe('a');
    expect(hitShape(page(a + b), { x: 153, y: 153 })).toBe('b');
    expect(hitShape(page(a + b), { x: 155, y: 155 })).toBeNull();
  });
  it('skips hidden and unplaced elements; sizes text and images without a height', () => {
    const hidden = '<div data-tz="h" hidden style="position:absolute;left:0px;top:0px;width:50px;height:50px"></div>';
    const none = '<div data-tz="n" style="position:absolute;left:0px;top:0px;width:50px;height:50px;display:none"></div>';
    const flow = '<div data-tz="f" style="left:0px;top:0px;width:50px;height:50px"></div>';
    expect(hitShape(page(hidden + none + flow), { x: 10, y: 10 })).toBeNull();
    const text = shapeElement('text', { x: 0, y: 100, w: 0, h: 0 }, 'txt').html;
    // "Text" at 24px: max(24, 4 × 24 × 0.56) = 53.76 wide, 28.8 high.
    expect(hitShape(page(text), { x: 57, y: 130 })).toBe('txt');
    expect(hitShape(page(text), { x: 58, y: 110 })).toBeNull();
    const img = imageElement('a.png', { x: 0, y: 0, w: 160, h: 90 }, 'img').html;
    expect(hitShape(page(img), { x: 100, y: 93 })).toBe('img');
    expect(hitShape(page(img), { x: 100, y: 95 })).toBeNull();
  });
});

describe('sketch ink', () => {
  it('mulberry32 and FNV-1a match their published values', () => {
    const r = mulberry32(1);
    expect([r(), r()].map((v) => v.toFixed(10))).toEqual(['0.6270739406', '0.0027357212']);
    expect(mulberry32(0)()).toBe(mulberry32(1)());
    expect(fnv1a('')).toBe(0x811c9dc5);
    expect(fnv1a('a')).toBe(0xe40c292c);
    expect(fnv1a('foobar')).toBe(0xbf9cf968);
  });
  it('resamples at even spacing and keeps a far last point', () => {
    expect(resample([{ x: 0, y: 0 }, { x: 0, y: 0 }, { x: 10, y: 0 }], 4)).toEqual([
      { x: 0, y: 0 },
      { x: 4, y: 0 },
      { x: 8, y: 0 },
      { x: 10, y: 0 },
    ]);
    expect(resample([{ x: 0, y: 0 }, { x: 8.5, y: 0 }], 4)).toEqual([{ x: 0, y: 0 }, { x: 4, y: 0 }, { x: 8, y: 0 }]);
    expect(resample([{ x: 1, y: 1 }], 4)).toEqual([{ x: 1, y: 1 }]);
  });
  it('an outline is a closed path of curves, the same for the same seed', () => {
    const pts = [{ x: 0, y: 0 }, { x: 40, y: 10 }, { x: 80, y: 0 }];
    const a = inkOutline(pts, 4, 7);
    expect(a).toMatch(/^M-?[\d.]+ -?[\d.]+(Q[-\d. ]+)+Z$/);
    expect(inkOutline(pts, 4, 7)).toBe(a);
    expect(inkOutline(pts, 4, 8)).not.toBe(a);
    expect(inkOutline([{ x: 5, y: 5 }], 10, 1)).toBe('M1.5 5A3.5 3.5 0 1 0 8.5 5A3.5 3.5 0 1 0 1.5 5Z');
    expect(inkOutline([], 4, 1)).toBe('');
    for (const n of a.match(/-?\d+\.\d+/g) ?? []) expect(n.split('.')[1]!.length).toBeLessThanOrEqual(2);
  });
  it('a sketch ellipse goes a little more than once around', () => {
    const pts = sketchEllipse(0, 0, 100, 50, 3);
    expect(pts.length).toBeGreaterThan(24);
    const turn = (p: { x: number; y: number }) => Math.atan2(p.y / 50, p.x / 100);
    let total = 0;
    for (let i = 1; i < pts.length; i++) {
      let d = turn(pts[i]!) - turn(pts[i - 1]!);
      if (d > Math.PI) d -= 2 * Math.PI;
      if (d < -Math.PI) d += 2 * Math.PI;
      total += d;
    }
    expect(total / (2 * Math.PI)).toBeGreaterThan(1.06 - 1e-9);
    expect(total / (2 * Math.PI)).toBeLessThan(1.12 + 1e-9);
  });
});

describe('drawing cleaner', () => {
  it.each<[string, string, string | null]>([
    ['no svg', '<div><p>hi</p></div>', null],
    [
      'onclick, script and href go, the rest stays',
      '<svg viewBox="0 0 10 10" onclick="x()"><script>alert(1)</script><a href="http://e"><path d="M0 0L5 5" stroke="red"/></a></svg>',
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><path d="M0 0L5 5" stroke="red"/></svg>',
    ],
    [
      'javascript: and outside url() values go; inside references stay',
      '<svg xmlns="http://www.w3.org/2000/svg"><rect fill="url(#g)" style="fill:url(http://x/a.png)" data-x="java&#115;cript:1"/><g mask="url(\'#m\')" filter="javascript:x"/></svg>',
      '<svg xmlns="http://www.w3.org/2000/svg"><rect fill="url(#g)"/><g mask="url(\'#m\')"/></svg>',
    ],
    [
      'dropped elements lose their content, unknown ones keep it, names are respelt, a stray < skips to its >',
      '<!-- c --><?xml x?><SVG><foreignObject><div>x</div></foreignObject><defs><LINEARGRADIENT id="g"><stop offset="0"/></LINEARGRADIENT></defs><unknown><text x="1">a &amp; b < c</text></unknown></SVG>',
      '<svg xmlns="http://www.w3.org/2000/svg"><defs><linearGradient id="g"><stop offset="0"/></linearGradient></defs><text x="1">a &amp; b </text></svg>',
    ],
    [
      'open elements are closed; a missing closing tag of a dropped element ends the walk',
      '<svg><g><path d="M0 0"/><style>path{}',
      '<svg xmlns="http://www.w3.org/2000/svg"><g><path d="M0 0"/></g></svg>',
    ],
    [
      'xlink, xmlns prefixes, is, event names in any case and odd names go',
      '<svg xmlns:xlink="http://www.w3.org/1999/xlink"><use xlink:href="#a"/><path ONLOAD="x" is="y" d="M1 1" 1bad="z" stroke-width="2"/></svg>',
      '<svg xmlns="http://www.w3.org/2000/svg"><path d="M1 1" stroke-width="2"/></svg>',
    ],
    ['data: and @import go', '<svg><path d="M0 0" style="@import x"/><image src="data:x"/></svg>', '<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0"/></svg>'],
  ])('%s', (_name, input, output) => expect(cleanDrawing(input)).toBe(output));

  it('nothing before the first svg, nothing after it closes', () => {
    expect(cleanDrawing('<path d="M9 9"/><svg><g/></svg><svg><path d="M1 1"/></svg>')).toBe('<svg xmlns="http://www.w3.org/2000/svg"><g/></svg>');
  });
  it('cleaning is idempotent', () => {
    const once = cleanDrawing('<svg viewBox="0 0 4 4"><path d="M0 0" data-box="1 2 3 4" data-targets="a b" stroke="#ff5c7a"/></svg>')!;
    expect(cleanDrawing(once)).toBe(once);
  });
});
