import { unzlibSync, zlibSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import type { CanvasLayout, NodeMeta } from '../model';
import { componentName, type ExportInput, fileName, inlineAssets, pdfName, pngName, promptText, reactSource, splitPage } from './forms';
import { exportEntry } from './extension';
import { writePdf } from './pdf';
import { readPng } from './png';

const meta: NodeMeta = {
  id: 'hero',
  title: 'Home / Pricing?',
  kind: 'page',
  w: 1440,
  h: 900.4,
  entry: 'index.html',
  status: 'ready',
  by: 'claude',
  updatedAt: '2026-12-01T00:00:00Z',
};
const layout: CanvasLayout = { version: 1, pages: [], place: {}, links: [] };
const input = (over: Partial<ExportInput> = {}): ExportInput => ({
  meta,
  html: '',
  comments: [],
  annotations: null,
  layout,
  titles: {},
  ...over,
});

describe('names', () => {
  it.each([
    [pngName('Home / Pricing?', 1), 'Home Pricing.png'],
    [pngName('Home / Pricing?', 2), 'Home Pricing @2x.png'],
    [fileName(' a\u0001b\t\tc ', 'svg'), 'a b c.svg'],
    [fileName('<>|', 'svg'), 'export.svg'],
    [fileName('x'.repeat(90), 'png'), `${'x'.repeat(80)}.png`],
    [pdfName(['One', 'Two']), 'One and 1 more.pdf'],
    [pdfName(['One']), 'One.pdf'],
  ])('%s', (got, want) => {
    expect(got).toBe(want);
  });

  it.each([
    ['3 cards', 'Node3Cards'],
    ['gig poster', 'GigPoster'],
    ['Home / Pricing?', 'HomePricing'],
    ['über-page', 'BerPage'],
    ['', 'Node'],
  ])('component name of %j is %s', (title, want) => {
    expect(componentName(title)).toBe(want);
  });
});

describe('prompt', () => {
  it('is two lines for a bare node', () => {
    expect(promptText(input()).split('\n')).toEqual([
      'Implement "Home / Pricing?" (page, 1440x900.4) in this codebase, from .tovrin/nodes/hero/index.html.',
      "Match it exactly with this codebase's own components and tokens. Keep the copy.",
    ]);
  });

  it('lists the brief, linked nodes, open comments and drawing notes', () => {
    const text = promptText(
      input({
        meta: { ...meta, brief: 'A landing page' },
        layout: { ...layout, links: [{ from: 'a', to: 'hero' }, { from: 'composer', to: 'hero' }, { from: 'b', to: 'hero' }, { from: 'hero', to: 'c' }] },
        titles: { a: 'Logo' },
        comments: [
          { id: '1', x: 0.125, y: 0.5, text: 'Bigger', author: 'you', state: 'open', at: '' },
          { id: '2', x: 0, y: 0, text: 'Done', author: 'you', state: 'resolved', at: '' },
          { id: '3', x: 1, y: 0.333, text: 'Blue', author: 'you', state: 'open', at: '' },
        ],
        annotations: '<svg><path data-note="make &quot;this&quot; red"/><g data-note=""/><path data-note=\'move it\'/></svg>',
      }),
    );
    expect(text.split('\n').slice(1, -1)).toEqual([
      'What it is: A landing page',
      'Context nodes linked into it: Logo, b. Read their folders too.',
      'Open comments, as instructions:',
      '1. Bigger (at 13% across, 50% down)',
      '2. Blue (at 100% across, 33% down)',
      'Marked on the drawing: make "this" red; move it. annotations.svg has where.',
    ]);
    expect(promptText(input({ annotations: '<svg><path/></svg>' }))).toContain('\nannotations.svg marks areas to change.\n');
  });
});

describe('page forms', () => {
  const html = '<html><head><style>a{}</style></head><body class=x>\n<p>Hi<br>there</p><img src="a.png"><script>x()</script>\n</body><style>b{}</style></html>';

  it('splits body and styles', () => {
    expect(splitPage(html)).toEqual({ body: '<p>Hi<br>there</p><img src="a.png">', styles: 'a{}\nb{}' });
    expect(splitPage('<p>x</p><script>y</script>').body).toBe('<p>x</p>');
  });

  it('writes a component', () => {
    const src = reactSource(input({ html }));
    expect(src.split('\n')).toEqual([
      '// Home / Pricing?: exported from .tovrin/nodes/hero. Markup and styles as designed; swap in your components.',
      'const css = "a{}\\nb{}"',
      '',
      'export function HomePricing() {',
      '  return (',
      '    <>',
      '      <style>{css}</style>',
      '      <div dangerouslySetInnerHTML={{ __html: "<p>Hi<br>there</p><img src=\\"a.png\\">" }} />',
      '    </>',
      '  )',
      '}',
      '',
    ]);
  });

  it('inlines pictures under assets/ and leaves the rest', async () => {
    const asked: string[] = [];
    const out = await inlineAssets(
      '<img src="assets/a.png"><img src="./assets/b.svg"><a href="x/assets/c.png"></a><i style="background:url(assets/missing.gif)"></i><a href="assets/d.pdf">',
      'http://h/tovrin/p/n/index.html',
      async (url) => {
        asked.push(url);
        return url.endsWith('missing.gif') ? null : new Uint8Array([1, 2, 3]);
      },
    );
    expect(out).toBe(
      '<img src="data:image/png;base64,AQID"><img src="./assets/b.svg"><a href="x/assets/c.png"></a><i style="background:url(assets/missing.gif)"></i><a href="assets/d.pdf">',
    );
    expect(asked.sort()).toEqual(['http://h/tovrin/p/n/assets/a.png', 'http://h/tovrin/p/n/assets/missing.gif']);
  });
});

/** A PNG of the given raw rows (each with its filter byte). */
function png(width: number, height: number, colour: number, rows: number[][], { depth = 8, interlace = 0 } = {}): Uint8Array {
  const chunk = (type: string, data: Uint8Array) => {
    const out = new Uint8Array(12 + data.length);
    new DataView(out.buffer).setUint32(0, data.length);
    out.set([...type].map((c) => c.charCodeAt(0)), 4);
    out.set(data, 8);
    return out;
  };
  const ihdr = new Uint8Array(13);
  const v = new DataView(ihdr.buffer);
  v.setUint32(0, width);
  v.setUint32(4, height);
  ihdr.set([depth, colour, 0, 0, interlace], 8);
  const idat = zlibSync(new Uint8Array(rows.flat()));
  const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', idat.subarray(0, 3)), chunk('IDAT', idat.subarray(3)), chunk('IEND', new Uint8Array())];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

describe('PNG reader', () => {
  it('undoes every row filter', () => {
    // Rows filtered as an encoder would: each filter type on one row of a 3-pixel RGB image.
    const bpp = 3;
    const pixels = [0, 1, 2, 3, 4].map((y) => Array.from({ length: 9 }, (_, x) => (x * 37 + y * 91 + (x * y) % 7) & 0xff));
    const filter = (type: number, row: number[], up: number[] | null) =>
      row.map((v, x) => {
        const a = x >= bpp ? row[x - bpp]! : 0;
        const b = up ? up[x]! : 0;
        const c = up && x >= bpp ? up[x - bpp]! : 0;
        const p = a + b - c;
        const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
        const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][type]!;
        return (v - pred) & 0xff;
      });
    const rows = pixels.map((row, y) => [y, ...filter(y, row, y ? pixels[y - 1]! : null)]);
    const img = readPng(png(3, 5, 2, rows));
    expect(img.alpha).toBeNull();
    expect([...img.rgb]).toEqual(pixels.flat());
  });

  it('keeps alpha only when some pixel is see-through', () => {
    expect(readPng(png(1, 1, 6, [[0, 1, 2, 3, 255]])).alpha).toBeNull();
    const img = readPng(png(2, 1, 6, [[0, 1, 2, 3, 255, 4, 5, 6, 7]]));
    expect([...img.rgb]).toEqual([1, 2, 3, 4, 5, 6]);
    expect([...img.alpha!]).toEqual([255, 7]);
  });

  it.each([
    ['not a PNG', new Uint8Array([1, 2, 3]), 'Not a PNG'],
    ['no header', png(1, 1, 2, [[0, 0, 0, 0]]).filter((_, i) => i < 8), 'PNG has no header'],
    ['grey', png(1, 1, 0, [[0, 0]]), 'PDF pages need 8-bit RGB or RGBA PNGs, not interlaced ones'],
    ['16-bit', png(1, 1, 2, [[0, 0, 0, 0, 0, 0, 0]], { depth: 16 }), 'PDF pages need 8-bit RGB or RGBA PNGs, not interlaced ones'],
    ['interlaced', png(1, 1, 2, [[0, 0, 0, 0]], { interlace: 1 }), 'PDF pages need 8-bit RGB or RGBA PNGs, not interlaced ones'],
    ['short pixels', png(2, 2, 2, [[0, 1, 2, 3, 4, 5, 6]]), 'PNG pixels are short'],
    ['an unknown filter', png(1, 1, 2, [[5, 0, 0, 0]]), 'PNG row filter 5 is unknown'],
  ])('refuses %s', (_, bytes, message) => {
    expect(() => readPng(bytes)).toThrow(message);
  });
});

describe('PDF writer', () => {
  const text = (b: Uint8Array) => new TextDecoder('latin1').decode(b);

  it('writes pages in points with a correct cross-reference table', () => {
    const rgb = { width: 4, height: 2, rgb: new Uint8Array(24).fill(9), alpha: null };
    const rgba = { width: 3, height: 3, rgb: new Uint8Array(27), alpha: new Uint8Array(9).fill(128) };
    const pdf = writePdf([rgb, rgba], 2);
    const t = text(pdf);
    expect(t.startsWith('%PDF-1.4\n%\u00e2\u00e3\u00cf\u00d3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n')).toBe(true);
    expect(t).toContain('2 0 obj\n<< /Type /Pages /Kids [5 0 R 9 0 R] /Count 2 >>');
    expect(t).toContain('/MediaBox [0 0 2 1]');
    expect(t).toContain('/MediaBox [0 0 1.5 1.5]');
    expect(t).toContain('q 2 0 0 1 0 0 cm /Im0 Do Q');
    expect(t).not.toMatch(/3 0 obj\n[^\n]*\/SMask/);
    expect(t).toMatch(/7 0 obj\n<< [^\n]*\/ColorSpace \/DeviceRGB \/Filter \/FlateDecode \/SMask 6 0 R \/Length \d+ >>/);

    const xref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(t)![1]);
    expect(t.slice(xref, xref + 4)).toBe('xref');
    const offsets = [...t.slice(xref).matchAll(/^(\d{10}) 00000 n $/gm)].map((m) => Number(m[1]));
    expect(offsets).toHaveLength(9);
    offsets.forEach((o, i) => expect(t.slice(o, o + `${i + 1} 0 obj`.length)).toBe(`${i + 1} 0 obj`));
    expect(t).toContain('trailer\n<< /Size 10 /Root 1 0 R >>');

    const m = /3 0 obj\n<< [^>]*\/Length (\d+) >>\nstream\n/.exec(t)!;
    const start = m.index + m[0].length;
    expect([...unzlibSync(pdf.subarray(start, start + Number(m[1])))]).toEqual(Array(24).fill(9));
  });

  it('sizes a 2880 by 1800 pixel page at scale 2 as 1440 by 900 points', () => {
    // Only the size matters here; the pixels are not looked at.
    const big = { width: 2880, height: 1800, rgb: new Uint8Array(3), alpha: null };
    expect(text(writePdf([big], 2))).toContain('/MediaBox [0 0 1440 900]');
  });

  it('needs a page', () => {
    expect(() => writePdf([])).toThrow('A PDF needs at least one page');
  });
});

describe('export entries', () => {
  it.each([
    ['png1', { act: 'save', kind: 'png', scale: 1 }],
    ['png3', { act: 'save', kind: 'png', scale: 3 }],
    ['copyPng', { act: 'copy', kind: 'png', scale: 1 }],
    ['copyPng2', { act: 'copy', kind: 'png', scale: 2 }],
    ['svg', { act: 'save', kind: 'svg', scale: 1 }],
    ['react', { act: 'save', kind: 'react', scale: 1 }],
    ['copyReact', { act: 'copy', kind: 'react', scale: 1 }],
    ['copyPrompt', { act: 'copy', kind: 'prompt', scale: 1 }],
    ['png4', null],
    ['pdf', null],
  ])('%s', (arg, want) => {
    expect(exportEntry(arg)).toEqual(want);
  });
});
