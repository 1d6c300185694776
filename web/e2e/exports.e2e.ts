import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import type { Download, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshot, useE2E } from './support';

const e2e = useE2E();

// A page whose markup is valid HTML but not XML: entities, unquoted attributes, open void tags.
const HERO = `<!doctype html><html><head><style>body{margin:0;background:#f4efe6;font:600 28px sans-serif}
h1{color:#1d3b8a}</style></head><body><h1 class=title>Plans&nbsp;&amp; prices</h1><p>Monthly<br>or yearly &copy; 2026</p>
<img src=assets/dot.png width=40 height=40><input type=checkbox checked><script>document.title='x'</script></body></html>`;
const PRICING = '<!doctype html><html><body style="margin:0;background:#e6eef4"><h2>Pricing</h2></body></html>';
// 1 by 1 opaque red PNG.
const DOT = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC', 'base64');

function project(name: string): string {
  const root = e2e.serve.project(name, {
    nodes: [
      { id: 'hero', title: 'Home / Pricing?', html: HERO, meta: { w: 400, h: 300 }, place: { x: 0, y: 0 } },
      { id: 'plans', title: 'Plans', html: PRICING, meta: { w: 300, h: 200 }, place: { x: 480, y: 0 } },
      { id: 'empty', title: 'Blank frame', meta: { kind: 'frame', w: 300, h: 200 }, place: { x: 0, y: 400 } },
    ],
  });
  mkdirSync(join(root, '.tovrin', 'nodes', 'hero', 'assets'), { recursive: true });
  writeFileSync(join(root, '.tovrin', 'nodes', 'hero', 'assets', 'dot.png'), DOT);
  return root;
}

async function openBoard(root: string): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  // Tall enough that the node menu's Export submenu opens clear of the composer card below.
  await page.setViewportSize({ width: 1280, height: 1400 });
  await page.locator('[data-testid="canvas-stage"] [data-node="hero"]').waitFor({ timeout: 20_000 });
  await page.keyboard.press('Shift+Digit1');
  await page.waitForTimeout(800);
  return page;
}

/** Right-clicks a node, opens its Export submenu and picks an entry; answers the download. */
async function exportFromMenu(page: Page, id: string, entry: string): Promise<Download> {
  await page.locator(`[data-node="${id}"] .cv-card-body`).click({ button: 'right', position: { x: 10, y: 10 } });
  await page.locator('[data-testid="canvas-menu"] > [data-testid="menu-export"]').hover();
  const item = page.getByTestId('canvas-submenu').getByRole('menuitem', { name: entry, exact: true });
  const [download] = await Promise.all([page.waitForEvent('download'), item.click()]);
  return download;
}

async function saved(download: Download): Promise<Buffer> {
  const dir = mkdtempSync(join(tmpdir(), 'tovrin-export-'));
  const file = join(dir, download.suggestedFilename());
  await download.saveAs(file);
  return readFileSync(file);
}

const pngSize = (b: Buffer) => ({ sig: b.subarray(1, 4).toString('latin1'), w: b.readUInt32BE(16), h: b.readUInt32BE(20) });

describe('exports from the board', () => {
  it('saves a node as PNG, SVG and React from its menu, under the cleaned file names', { timeout: 120_000 }, async () => {
    const page = await openBoard(project('single'));

    const png2 = await exportFromMenu(page, 'hero', 'Save PNG 2x');
    expect(png2.suggestedFilename()).toBe('Home Pricing @2x.png');
    expect(pngSize(await saved(png2))).toEqual({ sig: 'PNG', w: 800, h: 600 });
    await expect.poll(() => page.getByTestId('canvas-toast').textContent()).toBe('Saved Home Pricing @2x.png.');
    await screenshot(page, 'exports-saved-notice');

    const png1 = await exportFromMenu(page, 'hero', 'Save PNG 1x');
    expect(png1.suggestedFilename()).toBe('Home Pricing.png');
    const one = await saved(png1);
    expect(pngSize(one)).toEqual({ sig: 'PNG', w: 400, h: 300 });
    // The page is drawn: its heading's blue covers many pixels.
    const blue = await page.evaluate(async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d')!;
      g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i]! - 0x1d) < 12 && Math.abs(d[i + 1]! - 0x3b) < 12 && Math.abs(d[i + 2]! - 0x8a) < 12 && d[i + 3] === 255) n++;
      return n;
    }, one.toString('base64'));
    expect(blue).toBeGreaterThan(500);

    const svg = await exportFromMenu(page, 'hero', 'Save SVG');
    expect(svg.suggestedFilename()).toBe('Home Pricing.svg');
    const text = (await saved(svg)).toString('utf8');
    const parsed = await page.evaluate((t) => {
      const doc = new DOMParser().parseFromString(t, 'image/svg+xml');
      return {
        error: doc.getElementsByTagName('parsererror').length,
        root: doc.documentElement.localName,
        size: [doc.documentElement.getAttribute('width'), doc.documentElement.getAttribute('height')],
        h1: doc.getElementsByTagNameNS('http://www.w3.org/1999/xhtml', 'h1')[0]?.textContent,
        scripts: doc.getElementsByTagNameNS('http://www.w3.org/1999/xhtml', 'script').length,
      };
    }, text);
    expect(parsed).toEqual({ error: 0, root: 'svg', size: ['400', '300'], h1: 'Plans\u00a0& prices', scripts: 0 });

    const react = await exportFromMenu(page, 'hero', 'Save React');
    expect(react.suggestedFilename()).toBe('HomePricing.tsx');
    const source = (await saved(react)).toString('utf8').split('\n');
    expect(source[0]).toBe('// Home / Pricing?: exported from .tovrin/nodes/hero. Markup and styles as designed; swap in your components.');
    expect(source[3]).toBe('export function HomePricing() {');
    await page.close();
  });

  it('copies a prompt for the node', async () => {
    const page = await openBoard(project('copy'));
    await e2e.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
    await page.locator('[data-node="hero"] .cv-card-body').click({ button: 'right', position: { x: 10, y: 10 } });
    await page.locator('[data-testid="canvas-menu"] > [data-testid="menu-export"]').hover();
    await page.getByTestId('canvas-submenu').waitFor();
    await screenshot(page, 'exports-menu');
    await page.getByTestId('canvas-submenu').getByRole('menuitem', { name: 'Copy as prompt', exact: true }).click();
    await expect.poll(() => page.getByTestId('canvas-toast').textContent()).toBe('Copied Home / Pricing? as a prompt.');
    const clip = await page.evaluate(() => navigator.clipboard.readText());
    expect(clip.split('\n')).toEqual([
      'Implement "Home / Pricing?" (component, 400x300) in this codebase, from .tovrin/nodes/hero/index.html.',
      "Match it exactly with this codebase's own components and tokens. Keep the copy.",
    ]);
    await page.close();
  });

  it('saves the selected nodes with a page as one PDF of two pages', async () => {
    const page = await openBoard(project('pdf'));
    await page.keyboard.press('Control+a');
    await page.locator('[data-node="hero"] .cv-card-body').click({ button: 'right' });
    const menu = page.getByTestId('canvas-menu');
    await expect(menu.getAttribute('aria-label')).resolves.toBe('3 nodes');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      menu.getByRole('menuitem', { name: 'Export as PDF', exact: true }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('Home Pricing and 1 more.pdf');
    const pdf = await saved(download);
    const text = pdf.toString('latin1');
    expect(text.startsWith('%PDF-1.4\n')).toBe(true);
    expect(text).toContain('/Count 2 >>');
    expect(text).toContain('/MediaBox [0 0 400 300]');
    expect(text).toContain('/MediaBox [0 0 300 200]');
    await expect.poll(() => page.getByTestId('canvas-toast').textContent()).toBe('Saved Home Pricing and 1 more.pdf.');

    // Every cross-reference entry points at its object, and the first page's picture, inflated,
    // is 800 by 600 RGB pixels (scale 2) showing the red of the picture inlined from assets/.
    const xref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)![1]);
    const offsets = [...text.slice(xref).matchAll(/^(\d{10}) 00000 n $/gm)].map((m) => Number(m[1]));
    offsets.forEach((o, i) => expect(text.slice(o, o + `${i + 1} 0 obj`.length)).toBe(`${i + 1} 0 obj`));
    const image = /\/Width 800 \/Height 600 \/BitsPerComponent 8 \/ColorSpace \/DeviceRGB \/Filter \/FlateDecode(?: \/SMask \d+ 0 R)? \/Length (\d+) >>\nstream\n/.exec(text)!;
    const start = image.index + image[0].length;
    const rgb = inflateSync(pdf.subarray(start, start + Number(image[1])));
    expect(rgb.length).toBe(800 * 600 * 3);
    let reds = 0;
    for (let i = 0; i < rgb.length; i += 3) if (rgb[i]! > 200 && rgb[i + 1]! < 60 && rgb[i + 2]! < 60) reds++;
    // The 40 by 40 picture drawn at twice its size.
    expect(reds).toBeGreaterThan(4000);

    // A real PDF reader renders it: two pages, in the page sizes the file gives.
    const dir = mkdtempSync(join(tmpdir(), 'tovrin-pdf-'));
    writeFileSync(join(dir, 'out.pdf'), pdf);
    const r = spawnSync('pdftoppm', ['-r', '36', '-png', join(dir, 'out.pdf'), join(dir, 'page')], { encoding: 'utf8' });
    expect(r.error).toBeUndefined();
    expect(r.stderr).toBe('');
    expect(r.status).toBe(0);
    const pages = readdirSync(dir).filter((f) => f.endsWith('.png')).sort();
    expect(pages).toEqual(['page-1.png', 'page-2.png']);
    // 400 by 300 points at 36 dpi is 200 by 150 pixels; the PNG header holds the size.
    const head = readFileSync(join(dir, 'page-1.png'));
    expect([head.readUInt32BE(16), head.readUInt32BE(20)]).toEqual([200, 150]);
    await page.close();
  });
});
