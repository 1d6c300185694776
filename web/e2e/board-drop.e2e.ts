// Around the board: the catching layer shows while files are over the board, steps aside over
// the composer, and a drop on it imports the file; a copy that lands off screen brings the
// camera round to it; in a narrow window the tool rail folds down to its current tool.

import type { JSHandle, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { readLayout, screenshot, settled, useE2E, waitFor } from './support';

const e2e = useE2E();

const PAGE = (text: string) => `<!doctype html><html><body style="margin:0;background:#f4efe6"><h1>${text}</h1></body></html>`;
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120"><title>Drop logo</title><rect width="200" height="120" fill="#c33"/></svg>';

async function openBoard(root: string, first: string): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator(`[data-testid="canvas-stage"] [data-node="${first}"]`).waitFor({ timeout: 20_000 });
  await settled(page);
  return page;
}

async function fileTransfer(page: Page): Promise<JSHandle> {
  return page.evaluateHandle((svg) => {
    const dt = new DataTransfer();
    dt.items.add(new File([svg], 'drop-logo.svg', { type: 'image/svg+xml' }));
    return dt;
  }, SVG);
}

describe('files over the board and duplicates off screen', () => {
  it('shows the catching layer over the board, not over the composer, and imports a file dropped on it', async () => {
    const root = e2e.serve.project('drop', {
      nodes: [{ id: 'hero', title: 'Hero', html: PAGE('Hero'), meta: { kind: 'page', w: 400, h: 300 }, place: { x: 0, y: 0 } }],
    });
    const page = await openBoard(root, 'hero');
    const dt = await fileTransfer(page);
    const catcher = page.getByTestId('drop-catcher');
    await expect(catcher.count()).resolves.toBe(0);

    // Over the board (here over the node's page, whose frame would otherwise take the drop).
    const card = (await page.locator('[data-testid="canvas-stage"] [data-node="hero"]').boundingBox())!;
    const over = { clientX: card.x + card.width / 2, clientY: card.y + card.height / 2 };
    await page.getByTestId('canvas-stage').dispatchEvent('dragenter', { dataTransfer: dt, ...over });
    await catcher.waitFor();
    await expect(catcher.textContent()).resolves.toContain('Drop to add to the board');
    await screenshot(page, 'board-drop-catcher');

    // Over the composer it steps aside.
    const dock = (await page.getByTestId('composer-dock').boundingBox())!;
    await catcher.dispatchEvent('dragover', { dataTransfer: dt, clientX: dock.x + dock.width / 2, clientY: dock.y + dock.height / 2 });
    await catcher.waitFor({ state: 'detached' });

    // Back over the board, and dropped: the SVG becomes a node and the layer goes.
    const empty = { clientX: 1100, clientY: 150 };
    await page.getByTestId('canvas-stage').dispatchEvent('dragover', { dataTransfer: dt, ...empty });
    await catcher.waitFor();
    await catcher.dispatchEvent('drop', { dataTransfer: dt, ...empty });
    const place = await waitFor(() => readLayout(root).place['drop-logo'], (p) => !!p);
    expect(place).toMatchObject({ w: 200, h: 120 });
    await catcher.waitFor({ state: 'detached' });
    await page.close();
  });

  it('brings the camera round when a duplicate lands off screen', async () => {
    const root = e2e.serve.project('dup', {
      nodes: [{ id: 'wide', title: 'Wide', html: PAGE('Wide'), meta: { kind: 'page', w: 1100, h: 500 }, place: { x: 0, y: 0 } }],
    });
    const page = await openBoard(root, 'wide');
    await page.locator('[data-testid="canvas-stage"] [data-node="wide"] .cv-card-body').click();
    await page.keyboard.press('Control+d');
    await page.locator('[data-testid="canvas-stage"] [data-node="wide-copy"]').waitFor();
    await settled(page);
    // Both the source and its copy are now wholly on screen.
    for (const id of ['wide', 'wide-copy']) {
      const b = (await page.locator(`[data-testid="canvas-stage"] [data-node="${id}"]`).boundingBox())!;
      expect(b.x).toBeGreaterThanOrEqual(0);
      expect(b.x + b.width).toBeLessThanOrEqual(1280);
    }
    await page.close();
  });

  it('folds the tool rail in a narrow window: the current tool opens it, another tool shuts it', async () => {
    const root = e2e.serve.project('rail', {
      nodes: [{ id: 'hero', title: 'Hero', html: PAGE('Hero'), meta: { kind: 'page', w: 400, h: 300 }, place: { x: 0, y: 0 } }],
    });
    const page = await e2e.open('/canvas.html', { root });
    await page.setViewportSize({ width: 700, height: 800 });
    await page.locator('[data-testid="canvas-stage"] [data-node="hero"]').waitFor({ timeout: 20_000 });
    const rail = page.getByTestId('tool-rail');
    const tools = rail.getByRole('button');
    await expect(tools.count()).resolves.toBe(1);
    await expect(page.getByTestId('tool-select').getAttribute('aria-expanded')).resolves.toBe('false');
    await page.getByTestId('tool-select').click();
    await expect(tools.count()).resolves.toBe(13);
    // The hand tool has no test id; every other one has.
    await expect(rail.locator('[data-testid^="tool-"]').count()).resolves.toBe(12);
    await screenshot(page, 'board-rail-open');
    await page.getByTestId('tool-frame').click();
    await expect(tools.count()).resolves.toBe(1);
    await expect(page.getByTestId('tool-frame').getAttribute('aria-pressed')).resolves.toBe('true');
    // Pressing the current tool folds open and shut without changing the tool.
    await page.getByTestId('tool-frame').click();
    await expect(tools.count()).resolves.toBe(13);
    await page.getByTestId('tool-frame').click();
    await expect(tools.count()).resolves.toBe(1);
    await expect(page.getByTestId('tool-frame').getAttribute('aria-pressed')).resolves.toBe('true');
    // A wide window shows every tool, and pressing the current one changes nothing.
    await page.setViewportSize({ width: 1280, height: 800 });
    await expect.poll(() => tools.count()).toBe(13);
    await page.getByTestId('tool-frame').click();
    await expect(tools.count()).resolves.toBe(13);
    await page.close();
  });
});
