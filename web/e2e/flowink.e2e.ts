// The flow-ink shader in headless Chromium. The fixture's browser runs with --disable-gpu, so
// WebGL 2 comes from Chromium's software renderer (SwiftShader through ANGLE).
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { screenshot, useE2E } from './support';
import { shaderScript } from './shader/bundle';

const e2e = useE2E();

async function mount(page: Page, opts: { reduced?: boolean; params?: Record<string, number> } = {}): Promise<void> {
  await page.emulateMedia({ reducedMotion: opts.reduced ? 'reduce' : 'no-preference' });
  await page.addScriptTag({ content: await shaderScript() });
  await page.evaluate((params) => {
    const el = document.createElement('div');
    el.id = 'ink';
    el.setAttribute('data-testid', 'setup-shader');
    el.style.cssText = 'position:fixed;left:0;top:0;width:480px;height:300px;z-index:5;--bg:#f4f1ea;--fg:#1b1b1b;--accent:#ff5a1f;background:#f4f1ea';
    document.body.appendChild(el);
    const s = (window as any).__shader;
    (window as any).__host = new s.ShaderHost(el, { fragment: s.FLOW_INK, params: params ?? s.FLOW_INK_PARAMS, still: 9 });
  }, opts.params ?? null);
}

/** The canvas's pixels as a histogram summary: distinct colours and how many pixels differ from the ground. */
async function picture(page: Page): Promise<{ colours: number; inked: number; hash: string }> {
  return page.evaluate(() => {
    const canvas = document.querySelector('#ink canvas') as HTMLCanvasElement;
    const gl = canvas.getContext('webgl2')!;
    const w = canvas.width;
    const h = canvas.height;
    const px = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
    const seen = new Set<number>();
    let inked = 0;
    let hash = 0;
    for (let i = 0; i < px.length; i += 4) {
      const r = px[i]!;
      const g = px[i + 1]!;
      const b = px[i + 2]!;
      seen.add((r << 16) | (g << 8) | b);
      // The ground is #f4f1ea; ink darkens it well beyond the paper's grain.
      if (Math.abs(r - 0xf4) + Math.abs(g - 0xf1) + Math.abs(b - 0xea) > 40) inked++;
      hash = (Math.imul(hash, 31) + r * 3 + g * 5 + b * 7) | 0;
    }
    return { colours: seen.size, inked, hash: String(hash) };
  });
}

describe('flow-ink shader', () => {
  it('renders with software GL, marks itself ready and draws ink in the accent colour', async () => {
    const page = await e2e.open('/index.html');
    await mount(page, { reduced: true });
    await page.waitForFunction(() => document.getElementById('ink')?.dataset.ready === '1', null, { timeout: 20_000 });
    expect(await page.evaluate(() => document.getElementById('ink')!.dataset.fallback ?? null)).toBeNull();
    const p = await picture(page);
    expect(p.colours).toBeGreaterThan(50);
    expect(p.inked).toBeGreaterThan(1000);
    await screenshot(page, 'flow-ink');
    await page.close();
  });

  it('draws the same still frame on every start under reduced motion', async () => {
    const hashes: string[] = [];
    for (let i = 0; i < 2; i++) {
      const page = await e2e.open('/index.html');
      await mount(page, { reduced: true });
      await page.waitForFunction(() => document.getElementById('ink')?.dataset.ready === '1', null, { timeout: 20_000 });
      await page.waitForTimeout(300);
      hashes.push((await picture(page)).hash);
      await page.close();
    }
    expect(hashes[0]).toBe(hashes[1]);
  });

  it('moves while animating, and recolours without restarting when the theme changes', async () => {
    const page = await e2e.open('/index.html');
    await mount(page);
    await page.waitForFunction(() => document.getElementById('ink')?.dataset.ready === '1', null, { timeout: 20_000 });
    const first = await picture(page);
    await page.waitForTimeout(700);
    const later = await picture(page);
    expect(later.hash).not.toBe(first.hash);
    // A darker ground through the element's own custom property, picked up on the theme change.
    await page.evaluate(() => {
      document.getElementById('ink')!.style.setProperty('--bg', '#203040');
      document.documentElement.setAttribute('data-theme', 'light');
    });
    await page.waitForTimeout(200);
    const dark = await page.evaluate(() => {
      const c = document.querySelector('#ink canvas') as HTMLCanvasElement;
      const gl = c.getContext('webgl2')!;
      const px = new Uint8Array(4);
      gl.readPixels(2, 2, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      return [...px];
    });
    // The corner is bare ground: close to #203040.
    expect(Math.abs(dark[0]! - 0x20) + Math.abs(dark[1]! - 0x30) + Math.abs(dark[2]! - 0x40)).toBeLessThan(24);
    await page.evaluate(() => (window as any).__host.dispose());
    expect(await page.locator('#ink canvas').count()).toBe(0);
    await page.close();
  });

  it('marks "compile" and logs the error when the shader does not compile', async () => {
    const page = await e2e.open('/index.html');
    const errors: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text());
    });
    await page.addScriptTag({ content: await shaderScript() });
    const mark = await page.evaluate(() => {
      const el = document.createElement('div');
      document.body.appendChild(el);
      const s = (window as any).__shader;
      new s.ShaderHost(el, { fragment: '#version 300 es\nthis is not a shader' });
      return { fallback: el.dataset.fallback, ready: el.dataset.ready ?? null, children: el.children.length };
    });
    expect(mark).toEqual({ fallback: 'compile', ready: null, children: 0 });
    expect(errors.some((e) => e.startsWith('[shader]'))).toBe(true);
    await page.close();
  });

  it('shades the orbs on Home with WebGL 2', async () => {
    const page = await e2e.open('/index.html');
    await page.locator('[data-testid="home"][data-state="ready"]').waitFor({ timeout: 20_000 });
    // Each orb shows its CSS picture until the page has painted, then its shaded picture.
    const orb = page.locator('[data-orb]').first();
    await orb.waitFor();
    await page.waitForFunction(() => document.querySelector('[data-orb]')?.tagName === 'IMG');
    expect(await orb.getAttribute('src')).toMatch(/^data:image\/png;base64,/);
    expect(await page.locator('[data-orb-fallback]').count()).toBe(0);
    await page.close();
  });
});
