import { describe, expect, it } from 'vitest';
import { colourHex, formatColour, hexInput, hsvToRgb, parseColour, rgbToHsv } from './colour';
import {
  EMPTY_IMAGE,
  colourAt,
  formatLayer,
  layerOpacity,
  parseLayer,
  parsePosition,
  readLayers,
  replaceImageUrls,
  setLayerOpacity,
  writeLayers,
  type FillLayer,
} from './fill';
import { formatFilters, parseFilters } from './filter';
import { formatShadows, parseShadows } from './shadow';
import { splitTop } from './split';

describe('top-level split', () => {
  it.each([
    ['a, b ,c', ',', ['a', 'b', 'c']],
    ['rgb(1, 2, 3), red', ',', ['rgb(1, 2, 3)', 'red']],
    ['url("a,b"), x', ',', ['url("a,b")', 'x']],
    ["'a b' c  [d e]", ' ', ["'a b'", 'c', '[d e]']],
    [' , ,', ',', []],
  ])('%j at %j', (text, sep, out) => expect(splitTop(text, sep)).toEqual(out));
});

describe('colours', () => {
  it.each([
    ['transparent', { r: 0, g: 0, b: 0, a: 0 }],
    ['#abc', { r: 170, g: 187, b: 204, a: 1 }],
    ['#ABCD', { r: 170, g: 187, b: 204, a: 221 / 255 }],
    ['#aabbcc80', { r: 170, g: 187, b: 204, a: 128 / 255 }],
    ['#abcde', null],
    ['#abcdeff', null],
    ['rgba(10, 20, 30, 50%)', { r: 10, g: 20, b: 30, a: 0.5 }],
    ['rgb(10 20 30 / .25)', { r: 10, g: 20, b: 30, a: 0.25 }],
    ['RGB(10,20,30)', { r: 10, g: 20, b: 30, a: 1 }],
    ['rgb(300 -2 3)', { r: 300, g: -2, b: 3, a: 1 }],
    ['rgb(1 2)', null],
    ['rgb(1 2 x)', null],
    ['red', null],
    ['hsl(0 0% 0%)', null],
  ])('parse %j', (text, colour) => expect(parseColour(text)).toEqual(colour));

  it.each([
    [{ r: 170, g: 187, b: 204, a: 0.5 }, 'rgb(170 187 204 / 0.5)'],
    [{ r: 170, g: 187, b: 204, a: 1 }, '#aabbcc'],
    [{ r: 1.4, g: 2.6, b: 300, a: 0.333 }, 'rgb(1 3 300 / 0.33)'],
    [{ r: 0, g: 0, b: 0, a: 0 }, 'rgb(0 0 0 / 0)'],
  ])('format %j', (c, text) => expect(formatColour(c)).toBe(text));

  it('hex clamps and upper-cases', () => {
    expect(colourHex({ r: 300, g: -5, b: 10.6, a: 1 })).toBe('FF000B');
  });

  it.each([
    ['abc', 0.5, { r: 170, g: 187, b: 204, a: 0.5 }],
    ['#A0B0C0', undefined, { r: 160, g: 176, b: 192, a: 1 }],
    ['abcd', 1, null],
    ['xyz', 1, null],
  ])('hex input %j', (text, alpha, c) => expect(hexInput(text, alpha)).toEqual(c));

  it.each([
    [{ r: 255, g: 0, b: 0, a: 1 }, { h: 0, s: 1, v: 1 }],
    [{ r: 0, g: 255, b: 0, a: 1 }, { h: 120, s: 1, v: 1 }],
    [{ r: 0, g: 0, b: 255, a: 1 }, { h: 240, s: 1, v: 1 }],
    [{ r: 128, g: 128, b: 128, a: 1 }, { h: 0, s: 0, v: 128 / 255 }],
  ])('hsv of %j and back', (c, hsv) => {
    expect(rgbToHsv(c)).toEqual(hsv);
    expect(hsvToRgb(hsv)).toEqual(c);
  });

  it('hsv round trip keeps any colour', () => {
    for (const c of [{ r: 12, g: 200, b: 77, a: 1 }, { r: 250, g: 251, b: 3, a: 1 }, { r: 1, g: 0, b: 2, a: 1 }]) {
      expect(hsvToRgb(rgbToHsv(c))).toEqual(c);
    }
  });
});

describe('shadows', () => {
  it('reads a list with inset, lengths and colours', () => {
    expect(parseShadows('inset 0 2px 4px red, 1px 1px blue')).toEqual([
      { inset: true, x: 0, y: 2, blur: 4, spread: 0, color: 'red' },
      { inset: false, x: 1, y: 1, blur: 0, spread: 0, color: 'blue' },
    ]);
  });
  it.each([
    ['', []],
    ['none', []],
    ['2px 3px', [{ inset: false, x: 2, y: 3, blur: 0, spread: 0, color: 'rgb(0 0 0 / 0.2)' }]],
    ['rgb(0 0 0 / 0.5) -1px 2px 3px 4px', [{ inset: false, x: -1, y: 2, blur: 3, spread: 4, color: 'rgb(0 0 0 / 0.5)' }]],
  ])('parse %j', (text, out) => expect(parseShadows(text)).toEqual(out));
  it('writes them back', () => {
    const text = formatShadows(parseShadows('inset 0 2px 4px red, 1px 1px rgb(0 0 0 / 0.5)'));
    expect(text).toBe('inset 0px 2px 4px 0px red, 1px 1px 0px 0px rgb(0 0 0 / 0.5)');
    expect(formatShadows([])).toBe('');
  });
});

describe('filters', () => {
  it.each([
    ['brightness(1.5)', [{ fn: 'brightness', amount: 150 }]],
    ['blur(3px)', [{ fn: 'blur', amount: 3 }]],
    ['drop-shadow(0 0 2px rgb(0 0 0)) sepia(40%)', [{ fn: 'sepia', amount: 40 }]],
    ['hue-rotate(45deg) contrast(x)', [{ fn: 'hue-rotate', amount: 45 }, { fn: 'contrast', amount: 100 }]],
    ['grayscale(0.3333)', [{ fn: 'grayscale', amount: 33.33 }]],
    ['none', []],
    ['', []],
  ])('parse %j', (text, out) => {
    expect(parseFilters(text)).toEqual(out.map((f) => ({ ...f, backdrop: false })));
  });
  it('carries the backdrop flag and writes the units', () => {
    const list = parseFilters('blur(2px) saturate(1.2) hue-rotate(90deg)', true);
    expect(list.every((f) => f.backdrop)).toBe(true);
    expect(formatFilters(list)).toBe('blur(2px) saturate(120%) hue-rotate(90deg)');
  });
});

describe('fill layers', () => {
  it.each<[string, FillLayer | null]>([
    ['linear-gradient(to right, red, blue 80%)', { type: 'gradient', angle: 90, stops: [{ color: 'red', at: 0 }, { color: 'blue', at: 80 }] }],
    [
      'linear-gradient(red, #fff, blue)',
      { type: 'gradient', angle: 180, stops: [{ color: 'red', at: 0 }, { color: '#fff', at: 50 }, { color: 'blue', at: 100 }] },
    ],
    ['linear-gradient(45deg, red 10%, blue)', { type: 'gradient', angle: 45, stops: [{ color: 'red', at: 10 }, { color: 'blue', at: 100 }] }],
    ['linear-gradient(to top left, red, blue)', { type: 'gradient', angle: 180, stops: [{ color: 'red', at: 0 }, { color: 'blue', at: 100 }] }],
    [
      'radial-gradient(circle at 20% 30%, red, blue)',
      { type: 'gradient', shape: 'radial', angle: 180, at: '20% 30%', ellipse: false, stops: [{ color: 'red', at: 0 }, { color: 'blue', at: 100 }] },
    ],
    [
      'radial-gradient(red, blue)',
      { type: 'gradient', shape: 'radial', angle: 180, at: '50% 50%', ellipse: true, stops: [{ color: 'red', at: 0 }, { color: 'blue', at: 100 }] },
    ],
    [
      'radial-gradient(10px 20px, red, blue)',
      { type: 'gradient', shape: 'radial', angle: 180, at: '50% 50%', ellipse: true, stops: [{ color: 'red', at: 0 }, { color: 'blue', at: 100 }] },
    ],
    [
      'conic-gradient(from 30deg at 10% 10%, red, blue)',
      { type: 'gradient', shape: 'conic', angle: 30, at: '10% 10%', stops: [{ color: 'red', at: 0 }, { color: 'blue', at: 100 }] },
    ],
    ['url("a b.png")', { type: 'image', url: 'a b.png', size: 'cover' }],
    ["url('x.png')", { type: 'image', url: 'x.png', size: 'cover' }],
    ['url(x.png)', { type: 'image', url: 'x.png', size: 'cover' }],
    ['#fff', { type: 'solid', color: '#fff' }],
    ['var(--bg)', { type: 'solid', color: 'var(--bg)' }],
    ['red', null],
    ['image-set(a.png 1x)', null],
  ])('parse %j', (text, layer) => expect(parseLayer(text)).toEqual(layer));

  it.each<[FillLayer, string]>([
    [{ type: 'solid', color: '#fff' }, '#fff'],
    [{ type: 'gradient', angle: 90, stops: [{ color: 'red', at: 0 }, { color: 'blue', at: 80 }] }, 'linear-gradient(90deg, red 0%, blue 80%)'],
    [{ type: 'gradient', shape: 'radial', angle: 0, at: '20% 30%', ellipse: false, stops: [{ color: 'red', at: 0 }] }, 'radial-gradient(circle at 20% 30%, red 0%)'],
    [{ type: 'gradient', shape: 'conic', angle: 30, stops: [{ color: 'red', at: 0 }] }, 'conic-gradient(from 30deg at 50% 50%, red 0%)'],
    [{ type: 'image', url: 'a"b.png' }, 'url("a\\"b.png")'],
  ])('format %j', (layer, text) => expect(formatLayer(layer)).toBe(text));

  it('parsing a formatted layer gives it back', () => {
    for (const t of ['linear-gradient(90deg, red 0%, blue 80%)', 'radial-gradient(ellipse at 10% 90%, #fff 0%, #000 100%)', 'url("a\\"b.png")']) {
      expect(formatLayer(parseLayer(t)!)).toBe(t);
    }
  });

  const slotsOf = (props: Record<string, string | null>) => (name: string) => props[name] ?? undefined;

  it('a hidden last solid goes to its slot and reads back hidden', () => {
    const layers: FillLayer[] = [
      { type: 'image', url: 'a.png', size: 'cover' },
      { type: 'solid', color: '#ff0000', hidden: true },
    ];
    const props = writeLayers(layers);
    expect(props['--tz-off-1']).toBe('#ff0000');
    expect(props['--tz-off-0']).toBeNull();
    expect(props['background-color']).toBe('transparent');
    expect(props['background-image']).toBe('url("a.png")');
    expect(props['background-size']).toBe('cover');
    expect(props['background']).toBeNull();
    // Applied in order in a live page, the shorthand's removal must not wipe the longhands.
    expect(Object.keys(props)[0]).toBe('background');
    expect(readLayers(props['background-image']!, props['background-color']!, slotsOf(props))).toEqual(layers);
  });

  it('a hidden first layer is drawn as the placeholder and kept in slot 0', () => {
    const layers: FillLayer[] = [
      { type: 'gradient', angle: 90, stops: [{ color: 'red', at: 0 }, { color: 'blue', at: 100 }], hidden: true },
      { type: 'solid', color: '#00ff00' },
    ];
    const props = writeLayers(layers);
    expect(props['background-image']).toBe('linear-gradient(rgb(0 0 0 / 0), rgb(0 0 0 / 0))');
    expect(props['--tz-off-0']).toBe('linear-gradient(90deg, red 0%, blue 100%)');
    expect(props['background-color']).toBe('#00ff00');
    expect(props['background-size']).toBeNull();
    expect(readLayers(props['background-image']!, props['background-color']!, slotsOf(props))).toEqual(layers);
  });

  it('a solid that is not last is drawn as a flat gradient and read back as solid', () => {
    const layers: FillLayer[] = [{ type: 'solid', color: 'rgb(0 0 0 / 0.5)' }, { type: 'image', url: 'b.png', size: 'cover' }];
    const props = writeLayers(layers);
    expect(props['background-image']).toBe('linear-gradient(rgb(0 0 0 / 0.5), rgb(0 0 0 / 0.5)), url("b.png")');
    expect(props['background-size']).toBe('auto, cover');
    expect(props['background-color']).toBeNull();
    expect(readLayers(props['background-image']!, '', slotsOf(props))).toEqual(layers);
  });

  it('no layers remove every background property and all slots', () => {
    const props = writeLayers([]);
    for (const p of ['background', 'background-color', 'background-image', 'background-size', '--tz-off-0', '--tz-off-15']) {
      expect(props).toHaveProperty([p], null);
    }
    expect(Object.keys(props).filter((k) => k.startsWith('--tz-off-'))).toHaveLength(16);
  });

  it('reads a computed background: transparent colour is no layer, a colour is the last layer', () => {
    expect(readLayers('none', 'rgba(0, 0, 0, 0)', () => undefined)).toEqual([]);
    expect(readLayers('none', 'rgb(1, 2, 3)', () => undefined)).toEqual([{ type: 'solid', color: 'rgb(1, 2, 3)' }]);
    expect(readLayers('', 'var(--x)', () => undefined)).toEqual([{ type: 'solid', color: 'var(--x)' }]);
  });

  it('replaces image addresses in order from the authored background', () => {
    const layers: FillLayer[] = [
      { type: 'image', url: 'http://x/a.png', size: 'cover' },
      { type: 'solid', color: '#fff' },
      { type: 'image', url: 'http://x/b.png', size: 'cover' },
    ];
    const out = replaceImageUrls(layers, 'url(a.png), linear-gradient(#fff, #fff), url("img/b.png")');
    expect(out.map((l) => (l.type === 'image' ? l.url : l.type === 'solid' ? l.color : ''))).toEqual(['a.png', '#fff', 'img/b.png']);
  });

  it.each<[FillLayer, number | null]>([
    [{ type: 'solid', color: 'rgb(0 0 0 / 0.25)' }, 25],
    [{ type: 'solid', color: 'var(--x)' }, 100],
    [{ type: 'gradient', angle: 0, stops: [{ color: 'rgb(0 0 0 / 0.4)', at: 0 }, { color: 'rgb(0 0 0 / 0.6)', at: 100 }] }, 60],
    [{ type: 'image', url: 'a' }, null],
  ])('opacity of %j', (layer, pct) => expect(layerOpacity(layer)).toBe(pct));

  it('sets opacity by scaling gradient stops and replacing a solid alpha', () => {
    const g: FillLayer = { type: 'gradient', angle: 0, stops: [{ color: '#ff0000', at: 0 }, { color: 'rgb(0 0 255 / 0.5)', at: 100 }] };
    const out = setLayerOpacity(g, 50);
    expect(out.type === 'gradient' && out.stops.map((s) => parseColour(s.color)?.a)).toEqual([0.5, 0.25]);
    const zero: FillLayer = { type: 'gradient', angle: 0, stops: [{ color: 'rgb(0 0 0 / 0)', at: 0 }] };
    expect(setLayerOpacity(zero, 150)).toEqual({ ...zero, stops: [{ color: '#000000', at: 0 }] });
    expect(setLayerOpacity({ type: 'solid', color: '#abc' }, 40)).toEqual({ type: 'solid', color: 'rgb(170 187 204 / 0.4)' });
  });

  it.each([
    [50, 'rgb(128 0 128 / 0.75)'],
    [0, '#ff0000'],
    [-10, '#ff0000'],
    [100, 'rgb(0 0 255 / 0.5)'],
    [120, 'rgb(0 0 255 / 0.5)'],
  ])('colour at %d', (pos, out) => {
    expect(colourAt([{ color: 'rgb(0 0 255 / 0.5)', at: 100 }, { color: '#ff0000', at: 0 }], pos)).toBe(out);
  });
  it('colour at a stop that does not parse is that stop', () => {
    expect(colourAt([{ color: 'red', at: 0 }, { color: '#000', at: 100 }], 50)).toBe('red');
  });

  it.each([
    ['20% 70%', { x: 20, y: 70 }],
    ['center', { x: 50, y: 50 }],
    ['10px 5px', { x: 50, y: 50 }],
  ])('position %j', (t, p) => expect(parsePosition(t)).toEqual(p));

  it('the empty image is a one-pixel gif data address', () => {
    expect(EMPTY_IMAGE.startsWith('data:image/gif;base64,')).toBe(true);
    expect(Buffer.from(EMPTY_IMAGE.split(',')[1]!, 'base64').subarray(0, 6).toString()).toBe('GIF89a');
  });
});
