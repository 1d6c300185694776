import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { countReplacements, screenshot, useE2E } from './support';

const NO_ROOT = 'No project folder. Open the canvas with ?root=<project path>, or ?mock=1 for the demo canvas.';

const e2e = useE2E();

function project(name: string): string {
  return e2e.serve.project(name, { nodes: [{ id: 'a', title: 'First', html: '<p>first</p>', place: { x: 0, y: 0 } }] });
}

async function openCanvas(root: string): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.waitForFunction(() => typeof (window as { tovrin?: unknown }).tovrin === 'object', null, { timeout: 20_000 });
  return page;
}

describe('canvas page', () => {
  it('without a root shows the reason text', async () => {
    const page = await e2e.open('/canvas.html');
    await expect(page.locator('main.cv-none p').textContent({ timeout: 20_000 })).resolves.toBe(NO_ROOT);
    await page.close();
  });

  it('opens a project folder and follows a node that an outside script adds', async () => {
    const root = project('follow');
    const page = await openCanvas(root);
    expect(await page.evaluate(() => (window as any).tovrin.doc().nodes.map((n: any) => n.meta.id))).toEqual(['a']);
    expect(await page.evaluate(() => (window as any).tovrin.host)).toBe('bridge');
    // Give the folder watch time to start before the change.
    await page.waitForTimeout(500);
    mkdirSync(join(root, '.tovrin', 'nodes', 'x'));
    writeFileSync(join(root, '.tovrin', 'nodes', 'x', 'node.json'), JSON.stringify({ id: 'x', title: 'From outside' }));
    // No reload: the watch alone brings the node in.
    await page.waitForFunction(() => (window as any).tovrin.doc().nodes.some((n: any) => n.meta.id === 'x'), null, {
      timeout: 15_000,
      polling: 20,
    });
    await expect(page.locator('[data-node="x"] .cv-card-title').textContent()).resolves.toBe('From outside');
    await screenshot(page);
    await page.close();
  });

  it('writes a layout change made through the adapter to canvas.json once', async () => {
    const root = project('layout');
    const page = await openCanvas(root);
    await page.waitForTimeout(500);
    const file = join(root, '.tovrin', 'canvas.json');
    const counter = countReplacements(file);
    await page.evaluate(() => {
      const t = (window as any).tovrin;
      const layout = t.doc().layout;
      t.folder.saveLayout({ ...layout, place: { ...layout.place, a: { page: 'p1', x: 321, y: 45 } } });
    });
    // Past the re-read that follows the write (1300 ms) and the watch events it causes.
    await page.waitForTimeout(3500);
    expect(counter.stop()).toBe(1);
    expect(JSON.parse(readFileSync(file, 'utf8')).place.a).toEqual({ page: 'p1', x: 321, y: 45 });
    expect(await page.evaluate(() => (window as any).tovrin.doc().layout.place.a.x)).toBe(321);
    await page.close();
  });
});

describe('main page', () => {
  async function firstPaintTheme(stored: string | null): Promise<{ theme: string | null; background: string }> {
    const page = await e2e.browser.context.newPage();
    await page.addInitScript((value) => {
      if (value === null) localStorage.removeItem('tovrin-theme');
      else localStorage.setItem('tovrin-theme', value);
      requestAnimationFrame(() => {
        (window as any).__firstFrameTheme = document.documentElement.getAttribute('data-theme');
        (window as any).__firstFrameBackground = getComputedStyle(document.body).backgroundColor;
      });
    }, stored);
    await page.goto(e2e.serve.page('/index.html'));
    await page.waitForFunction(() => (window as any).__firstFrameTheme !== undefined);
    const theme = await page.evaluate(() => (window as any).__firstFrameTheme as string | null);
    // Read in the same frame: once the shell is up, its layout preferences choose the theme.
    const background = await page.evaluate(() => (window as any).__firstFrameBackground as string);
    await page.close();
    return { theme, background };
  }

  it.each([
    ['light', 'light', 'rgb(247, 247, 247)'],
    ['dark', 'dark', 'rgb(37, 37, 37)'],
    ['sepia', 'dark', 'rgb(37, 37, 37)'],
    [null, 'dark', 'rgb(37, 37, 37)'],
  ])('stored theme %s paints %s from the first frame', async (stored, theme, background) => {
    await expect(firstPaintTheme(stored)).resolves.toEqual({ theme, background });
  });

  it('chooses the development host and shows the shell in place of the boot bar', async () => {
    const page = await e2e.open('/index.html');
    const shell = page.locator('[data-testid="shell"][data-state="ready"]');
    await shell.waitFor({ timeout: 20_000 });
    await expect(shell.getAttribute('data-host')).resolves.toBe('bridge');
    await expect(page.locator('[data-testid="boot-bar"]').count()).resolves.toBe(0);
    await screenshot(page);
    await page.close();
  });
});
