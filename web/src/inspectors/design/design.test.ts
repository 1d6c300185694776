import { describe, expect, it } from 'vitest';
import type { ElementInfo } from '../../editor/editor';
import { contrastRatio, contrastVerdict, isLargeText } from './contrast';
import { CATEGORY_NAMES, FONTS, currentFamily, familyValue, findFont, fontById, hasFontLink, weightsOf, withFontLink } from './fonts';
import { animationValue, easingByValue, easingOf, msOf, setKeyframes, transitionValue } from './motion';
import { alignCell, alignPatch, alignPatches, borderPatch, boxShadowValue, flipped, flowNote, headerOf, isText, modePatch, readBorder, sizePatch, textShadowValue, trackingCss, trackingPercent } from './sections';
import { parseShadows } from '../../lib/style/shadow';
import { assetName, resolveAsset } from './assets';
import { asShader, shaderParams, snapParam } from './shader';
import { linkTargetOf } from './DesignInspector';

function info(over: Partial<ElementInfo> & { computed?: Record<string, string> } = {}): ElementInfo {
  return {
    id: 'div-1',
    tag: 'div',
    rect: { x: 10, y: 20, w: 120.4, h: 40.6 },
    text: false,
    inline: '',
    authored: {},
    computed: {},
    parent: { id: 'body-0', display: 'block', dir: 'row', rect: { x: 0, y: 0, w: 600, h: 400 }, padding: [0, 0, 0, 0] },
    kids: [],
    children: [],
    offset: { x: 10, y: 20 },
    w: 'fixed',
    h: 'fit',
    childCount: 0,
    bg: 'rgb(255, 255, 255)',
    shader: null,
    ...over,
  };
}

describe('contrast', () => {
  it.each([
    // text, behind, ratio
    ['rgb(119, 119, 119)', 'rgb(255, 255, 255)', 4.48],
    ['rgb(0, 0, 0)', 'rgb(255, 255, 255)', 21],
    ['rgb(255, 255, 255)', 'rgb(255, 255, 255)', 1],
    ['#ffffff', '#000000', 21],
    ['rgb(118, 118, 118)', 'rgb(255, 255, 255)', 4.54],
    // Half-transparent black over white is mid grey before it is measured.
    ['rgba(0, 0, 0, 0.5)', 'rgb(255, 255, 255)', 3.98],
    ['rgb(255, 90, 31)', 'rgb(37, 37, 37)', 4.92],
  ])('%s on %s is %s:1', (text, behind, ratio) => {
    expect(contrastRatio(text, behind)).toBe(ratio);
  });

  it.each([
    // size, weight, shown, aa, aaa, large
    [16, 400, '4.5:1', false, false, false],
    [24, 400, '4.5:1', true, false, true],
    [18.66, 700, '4.5:1', true, false, true],
    [18.66, 600, '4.5:1', false, false, false],
    [18, 700, '4.5:1', false, false, false],
  ])('mid grey on white at %s px weight %s', (size, weight, shown, aa, aaa, large) => {
    const v = contrastVerdict('rgb(119, 119, 119)', 'rgb(255, 255, 255)', size, weight)!;
    expect({ shown: v.shown, aa: v.aa, aaa: v.aaa, large: v.large }).toEqual({ shown, aa, aaa, large });
    expect(v.title).toContain(large ? '3:1 for AA and 4.5:1 for AAA' : '4.5:1 for AA and 7:1 for AAA');
  });

  it('passes AAA only at 7:1 for body text and 4.5:1 for large text', () => {
    expect(contrastVerdict('rgb(89, 89, 89)', 'rgb(255, 255, 255)', 16, 400)).toMatchObject({ aa: true, aaa: true });
    expect(contrastVerdict('rgb(90, 90, 90)', 'rgb(255, 255, 255)', 16, 400)).toMatchObject({ aa: true, aaa: false });
    expect(isLargeText(23.9, 400)).toBe(false);
    expect(contrastVerdict('nonsense', 'white', 16, 400)).toBeNull();
  });
});

describe('fonts catalogue', () => {
  it('holds 63 families in four categories with the counts and order given', () => {
    expect(FONTS).toHaveLength(63);
    const count = (c: string) => FONTS.filter((f) => f.category === c).length;
    expect([count('sans'), count('serif'), count('mono'), count('display')]).toEqual([28, 23, 8, 4]);
    expect(FONTS.slice(0, 3).map((f) => f.id)).toEqual(['inter', 'geist', 'instrument-sans']);
    expect(FONTS.at(-1)!.id).toBe('petrona');
    expect(new Set(FONTS.map((f) => f.id)).size).toBe(63);
    expect(FONTS.filter((f) => f.weights.join() === '400,500,600,700')).toHaveLength(43);
    expect(FONTS.filter((f) => f.catalog)).toHaveLength(10);
    expect(Object.keys(CATEGORY_NAMES)).toEqual(['sans', 'serif', 'mono', 'display']);
  });

  it.each([
    ['inter', 'Inter', [400, 500, 600, 700], 'https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600;700&display=swap'],
    ['ibm-plex-sans', 'IBM Plex Sans', [400, 500, 600, 700], 'https://fonts.googleapis.com/css2?family=IBM+Plex+Sans:wght@400;500;600;700&display=swap'],
    ['geist', 'Geist', [300, 400, 500, 600, 700], 'https://fonts.googleapis.com/css2?family=Geist:wght@300;400;500;600;700&display=swap'],
    ['instrument-serif', 'Instrument Serif', [400], 'https://fonts.googleapis.com/css2?family=Instrument+Serif:ital,wght@0,400;1,400&display=swap'],
    ['brygada-1918', 'Brygada 1918', [400, 500, 600, 700], 'https://fonts.googleapis.com/css2?family=Brygada+1918:wght@400;500;600;700&display=swap'],
    ['dm-mono', 'DM Mono', [400, 500], 'https://fonts.googleapis.com/css2?family=DM+Mono:wght@400;500&display=swap'],
  ])('%s is %s with its weights and style sheet', (id, family, weights, css) => {
    const f = fontById(id)!;
    expect([f.family, f.weights, f.css]).toEqual([family, weights, css]);
  });

  it.each([
    ['"Inter", system-ui, sans-serif', 'Inter'],
    ["ui-sans-serif, system-ui, 'Fraunces', serif", 'Fraunces'],
    ['-apple-system, BlinkMacSystemFont, sans-serif', null],
    ['Helvetica Neue, Arial', 'Helvetica Neue'],
  ])('the current family of %s is %s', (list, family) => {
    expect(currentFamily(list)).toBe(family);
  });

  it('matches families ignoring case, writes a fallback by category and offers 300 to 800 for others', () => {
    expect(findFont('jetbrains mono')?.id).toBe('jetbrains-mono');
    expect(familyValue(fontById('lora')!)).toBe('"Lora", Georgia, serif');
    expect(familyValue(fontById('geist-mono')!)).toBe('"Geist Mono", ui-monospace, monospace');
    expect(familyValue(fontById('syne')!)).toBe('"Syne", system-ui, sans-serif');
    expect(weightsOf(findFont('Comic Sans'))).toEqual([300, 400, 500, 600, 700, 800]);
  });

  it('links a font once, before the closing head tag', () => {
    const page = '<!doctype html><html><head><title>x</title></head><body></body></html>';
    const once = withFontLink(page, fontById('fraunces')!);
    expect(once).toBe(
      '<!doctype html><html><head><title>x</title><link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Fraunces:wght@400;600;700&amp;display=swap" data-tz-font="fraunces">\n</head><body></body></html>',
    );
    expect(withFontLink(once, fontById('fraunces')!)).toBe(once);
    const both = withFontLink(once, fontById('inter')!);
    expect(both.match(/data-tz-font/g)).toHaveLength(2);
    expect(hasFontLink("<link data-tz-font='inter' href=x>", 'inter')).toBe(true);
    expect(hasFontLink('<link data-tz-font="inter-tight">', 'inter')).toBe(false);
  });
});

describe('motion', () => {
  it.each([
    ['cubic-bezier(0.16, 1, 0.3, 1)', 'reveal'],
    ['cubic-bezier(.16,1,.3,1)', 'reveal'],
    ['ease', 'hover'],
    ['cubic-bezier(0.32, 0.72, 0, 1)', 'drawer'],
    ['linear', 'linear'],
    ['ease-in-out', null],
  ])('the timing %s is the %s preset', (fn, preset) => {
    expect(easingOf(fn)?.value ?? null).toBe(preset);
  });

  it('writes transitions and animations in the given order', () => {
    expect(transitionValue(180, easingByValue('hover'), 0)).toBe('all 180ms ease');
    expect(transitionValue(300, null, 50)).toBe('all 300ms cubic-bezier(.16, 1, .3, 1) 50ms');
    expect(animationValue('tz-rise', 700, easingByValue('reveal'), 0, false)).toBe('tz-rise 700ms cubic-bezier(.16, 1, .3, 1) 0ms 1 both');
    expect(animationValue('tz-spin', 1000, easingByValue('linear'), 0, true)).toBe('tz-spin 1000ms linear 0ms infinite none');
    expect([msOf('0.18s'), msOf('250ms'), msOf('1s, 2s'), msOf('x')]).toEqual([180, 250, 1000, 0]);
  });

  it('keeps one motion block: added before the head closes, rules replaced by name, removed when empty', () => {
    const page = '<html><head><title>t</title></head><body></body></html>';
    const one = setKeyframes(page, 'tz-fade', 'from { opacity: 0 } to { opacity: 1 }');
    expect(one).toBe('<html><head><title>t</title><style data-tz-motion>\n@keyframes tz-fade { from { opacity: 0 } to { opacity: 1 } }\n</style>\n</head><body></body></html>');
    const two = setKeyframes(one, 'tz-spin', 'to { rotate: 360deg }');
    expect(two).toContain('@keyframes tz-fade { from { opacity: 0 } to { opacity: 1 } }\n@keyframes tz-spin { to { rotate: 360deg } }\n</style>');
    const replaced = setKeyframes(two, 'tz-fade', 'to { opacity: 1 }');
    expect(replaced.match(/@keyframes tz-fade/g)).toHaveLength(1);
    expect(replaced).toContain('@keyframes tz-fade { to { opacity: 1 } }');
    const gone = setKeyframes(setKeyframes(two, 'tz-fade', null), 'tz-spin', null);
    expect(gone).toBe(page);
    expect(setKeyframes('<p>x</p>', 'tz-spin', 'to { rotate: 360deg }')).toBe('<style data-tz-motion>\n@keyframes tz-spin { to { rotate: 360deg } }\n</style>\n<p>x</p>');
  });
});

describe('sections', () => {
  const rowChild = (over: Partial<ElementInfo> = {}) =>
    info({ parent: { id: 'row', display: 'flex', dir: 'row', rect: { x: 0, y: 0, w: 600, h: 100 }, padding: [0, 0, 0, 0] }, ...over });

  it.each([
    ['w', 'fill', { 'flex-grow': '1', 'flex-basis': '0', width: null }],
    ['w', 'fit', { width: 'fit-content', 'flex-grow': '0', 'flex-basis': null }],
    ['w', 'fixed', { width: '120px', 'flex-grow': '0', 'flex-shrink': '0', 'flex-basis': null }],
    ['h', 'fill', { 'align-self': 'stretch', height: null }],
    ['h', 'fit', { height: 'fit-content', 'align-self': 'flex-start' }],
    ['h', 'fixed', { height: '41px' }],
  ] as const)('a child of a row, %s set to %s', (axis, mode, patch) => {
    expect(modePatch(rowChild(), axis, mode)).toEqual(patch);
  });

  it('sizes outside a flex box and typed sizes on the main axis', () => {
    expect(modePatch(info(), 'w', 'fill')).toEqual({ width: '100%' });
    expect(sizePatch(rowChild(), 'w', '200px')).toEqual({ width: '200px', 'flex-grow': '0', 'flex-basis': null });
    expect(sizePatch(rowChild(), 'h', '20px')).toEqual({ height: '20px' });
    expect(flowNote(rowChild({ w: 'fill' }))).toBe('In a row of its parent: it fills the free width.');
    expect(flowNote(info())).toBeNull();
  });

  it.each([
    ['none', 'x', '-1 1'],
    ['-1 1', 'x', null],
    ['-1 1', 'y', '-1 -1'],
    ['1 -1', 'y', null],
    ['-1', 'y', '-1 1'],
  ] as const)('flipping scale %s on %s gives %s', (scale, axis, out) => {
    expect(flipped(scale, axis)).toBe(out);
  });

  it('names what is selected and tells text from boxes', () => {
    expect(headerOf([info({ tag: 'h2' })])).toEqual({ tag: 'h2', name: 'Heading' });
    expect(headerOf([info(), info()])).toEqual({ tag: 'Selection', name: '2 elements' });
    expect(headerOf([info({ childCount: 2 })]).name).toBe('Frame');
    expect(headerOf([info({ text: true })]).name).toBe('Text');
    expect(headerOf([info()]).name).toBe('Box');
    expect(isText([info({ tag: 'span' })])).toBe(true);
    expect(isText([info()])).toBe(false);
  });

  it('aligns flex and grid boxes and marks the current cell', () => {
    const row = info({ computed: { display: 'flex', 'flex-direction': 'row', 'justify-content': 'flex-end', 'align-items': 'stretch' } });
    expect(alignCell(row)).toEqual({ row: 1, col: 2 });
    // A column as the page leaves it: packed at the top, stretched across.
    expect(alignCell(info({ computed: { display: 'flex', 'flex-direction': 'column', 'justify-content': 'normal', 'align-items': 'normal' } }))).toEqual({ row: 0, col: 1 });
    expect(alignPatch(row, 2, 0)).toEqual({ 'justify-content': 'flex-start', 'align-items': 'flex-end' });
    const col = info({ computed: { display: 'flex', 'flex-direction': 'column', 'justify-content': 'space-between' } });
    expect(alignPatch(col, 0, 1)).toEqual({ 'align-items': 'center' });
    const grid = info({ computed: { display: 'grid' } });
    expect(alignPatch(grid, 1, 2)).toEqual({ 'justify-items': 'end', 'align-items': 'center' });
  });

  it('reads borders by side and writes them without the shorthand', () => {
    const c = { 'border-top-style': 'none', 'border-top-width': '3px', 'border-right-style': 'dashed', 'border-right-width': '2px', 'border-right-color': 'red', 'border-bottom-style': 'none', 'border-left-style': 'none' };
    const b = readBorder(info({ computed: c }));
    expect(b).toEqual({ on: true, width: 2, side: 'right', style: 'dashed', color: 'red' });
    expect(borderPatch(b)).toEqual({ border: null, 'border-width': '0 2px 0 0', 'border-style': 'dashed', 'border-color': 'red' });
    expect(readBorder(info({ computed: { 'border-top-style': 'none' } })).on).toBe(false);
  });

  it('keeps the other kind of shadow when one kind is edited', () => {
    const all = parseShadows('rgb(0, 0, 0) 0px 2px 8px 0px, rgb(0, 0, 0) 0px 1px 2px 0px inset');
    const outer = all.filter((s) => !s.inset);
    const inner = all.filter((s) => s.inset);
    expect(boxShadowValue([], inner)).toBe('inset 0px 1px 2px 0px rgb(0, 0, 0)');
    expect(boxShadowValue(outer, [])).toBe('0px 2px 8px 0px rgb(0, 0, 0)');
    expect(boxShadowValue([], [])).toBeNull();
    expect(textShadowValue([{ inset: false, x: 1, y: 2, blur: 3, spread: 9, color: 'red' }])).toBe('1px 2px 3px red');
  });

  it('shows letter spacing as a percentage of the size and writes ems', () => {
    expect(trackingPercent('-0.32px', 16)).toBe(-2);
    expect(trackingPercent('normal', 16)).toBe(0);
    expect(trackingCss(-2.5)).toBe('-0.025em');
  });
});

describe('node assets', () => {
  it.each([
    ['Hero Shot.PNG', 'image/png', 'Hero-Shot.png'],
    ['', 'image/jpeg', 'pasted.jpg'],
    ['photo.jpeg', 'image/webp', 'photo.webp'],
    ['../../etc/passwd', 'image/gif', 'passwd.gif'],
    ['notes.txt', 'text/plain', 'notes'],
  ])('%s of type %s is stored as %s', (name, type, out) => {
    expect(assetName(name, type)).toBe(out);
  });

  it.each([
    ['assets/a.png', 'http://127.0.0.1:9000/files/home/index.html', 'http://127.0.0.1:9000/files/home/assets/a.png'],
    ['https://example.com/a.png', 'http://127.0.0.1:9000/files/home/index.html', 'https://example.com/a.png'],
    ['data:image/png;base64,AA==', 'http://h/x/index.html', 'data:image/png;base64,AA=='],
    ['/abs.png', 'http://h/x/index.html', '/abs.png'],
    ['assets/a.png', null, 'assets/a.png'],
  ])('%s against %s is %s', (path, base, out) => {
    expect(resolveAsset(path, base)).toBe(out);
  });
});

describe('shader parameters', () => {
  const shader = { slug: 'grain', id: 'canvas-4', on: 'fill' as const, hidden: false, params: { speed: '0.5', 'grain_size': '3', colour: 'red' } };

  it('takes numeric values of the shader child as parameters, and library entries first', () => {
    const list = shaderParams(shader, { intensity: { default: 0.4, min: 0, max: 1, step: 0.05, what: 'how strong it is' } });
    expect(list.map((p) => [p.key, p.name, p.value, p.min, p.max, p.step])).toEqual([
      ['intensity', 'Intensity', 0.4, 0, 1, 0.05],
      ['speed', 'Speed', 0.5, 0, 1, 0.01],
      ['grain_size', 'Grain size', 3, 0, 6, 0.01],
    ]);
  });

  it.each([
    [0.537, { min: 0, max: 1, step: 0.05 }, '0.55'],
    [0.12, { min: 0, max: 1, step: 0.05 }, '0.10'],
    [7, { min: 1, max: 5, step: 1 }, '5'],
    [-3, { min: 0, max: 2, step: 0.001 }, '0.000'],
    [1.26, { min: 0.1, max: 2, step: 0.25 }, '1.35'],
    [0.33333, { min: 0, max: 1, step: 0.0001 }, '0.333'],
  ])('%s with %o is written %s', (v, p, out) => {
    expect(snapParam(v, p)).toBe(out);
  });

  it('reads only well-formed shader info from the page', () => {
    expect(asShader(null)).toBeNull();
    expect(asShader({ slug: 3 })).toBeNull();
    expect(asShader({ slug: 'x', on: 'sometimes' })).toEqual({ slug: 'x', id: null, on: 'fill', hidden: false, params: {} });
  });
});

describe('aligning several elements', () => {
  const placed = (id: string, x: number, y: number, w: number, h: number) =>
    info({ id, rect: { x: x + 100, y: y + 50, w, h }, offset: { x, y }, computed: { position: 'absolute' } });
  const a = placed('a', 0, 0, 40, 20);
  const b = placed('b', 100, 30, 20, 40);
  const c = placed('c', 300, 10, 60, 10);
  const flow = info({ id: 'f', rect: { x: 500, y: 500, w: 10, h: 10 }, computed: { position: 'static' } });

  it.each([
    ['left', false, { b: { left: '0px' }, c: { left: '0px' } }],
    ['right', false, { a: { left: '320px' }, b: { left: '340px' } }],
    ['hcenter', false, { a: { left: '160px' }, b: { left: '170px' }, c: { left: '150px' } }],
    ['top', false, { b: { top: '0px' }, c: { top: '0px' } }],
    ['vcenter', false, { a: { top: '25px' }, b: { top: '15px' }, c: { top: '30px' } }],
    ['h', true, { b: { left: '160px' } }],
  ])('%s moves only what needs to move', (how, distribute, patches) => {
    expect(alignPatches([a, b, c, flow], how, distribute)).toEqual(patches);
  });

  it('leaves elements in the flow alone and needs three to distribute', () => {
    expect(alignPatches([a, flow], 'left', false)).toEqual({});
    expect(alignPatches([a, b], 'h', true)).toEqual({});
  });
});

describe('prototype links', () => {
  it.each([
    ['<a data-tz="a-1" data-link-to="pricing">Go</a>', 'a-1', 'pricing'],
    ['<a data-link-to="pricing" data-tz="a-1">Go</a>', 'a-1', 'pricing'],
    ['<a data-tz="a-12" data-link-to="x">Go</a><a data-tz="a-1">No</a>', 'a-1', null],
    ['<div data-tz="div-1"></div>', 'div-1', null],
  ])('%s: %s links to %s', (html, id, target) => {
    expect(linkTargetOf(html, id)).toBe(target);
  });
});
