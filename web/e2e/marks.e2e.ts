// Board marks on the real canvas: drawn with the mark tools, saved in canvas.json with their
// meaning, and taken back by undo.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshot, useE2E } from './support';

const e2e = useE2E();

const PAGE = (text: string) => `<!doctype html><html><body style="margin:0;font:600 28px sans-serif;display:grid;place-items:center;height:100vh"><h1>${text}</h1></body></html>`;
const canvasJson = (root: string) => JSON.parse(readFileSync(join(root, '.tovrin', 'canvas.json'), 'utf8'));

async function openBoard(name: string): Promise<{ page: Page; root: string }> {
  const root = e2e.serve.project(name, {
    nodes: [
      { id: 'a', title: 'Landing', html: PAGE('Landing'), meta: { w: 400, h: 300 }, place: { x: 0, y: 0 } },
      { id: 'b', title: 'Pricing', html: PAGE('Pricing'), meta: { w: 400, h: 300 }, place: { x: 700, y: 0 } },
    ],
  });
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator('[data-testid="canvas-stage"] [data-node="a"]').waitFor({ timeout: 20_000 });
  // Let the opening camera settle.
  let last = '';
  for (let i = 0; i < 40; i++) {
    const now = await page.locator('[data-testid="canvas-world"]').evaluate((el) => (el as HTMLElement).style.transform);
    if (now && now === last) break;
    last = now;
    await page.waitForTimeout(250);
  }
  return { page, root };
}

async function until(check: () => boolean, what: string): Promise<void> {
  const end = Date.now() + 5000;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function drag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
  await page.mouse.move(to.x, to.y, { steps: 4 });
  await page.mouse.up();
}

describe('board marks on the canvas', () => {
  it('a ring around A targets it; an arrow from A to B gets both ends; undo takes them back', async () => {
    const { page, root } = await openBoard('marks');
    const a = (await page.locator('[data-node="a"]').boundingBox())!;
    const b = (await page.locator('[data-node="b"]').boundingBox())!;

    await page.keyboard.press('o');
    await drag(page, { x: a.x - 30, y: a.y - 40 }, { x: a.x + a.width + 30, y: a.y + a.height + 30 });
    await until(() => Array.isArray(canvasJson(root).marks), 'the ring in canvas.json');
    expect(canvasJson(root).marks[0]).toMatchObject({ kind: 'ellipse', by: 'you', targets: ['a'] });
    await expect(page.getByText('Ringed Landing. The agent reads it from the canvas.').count()).resolves.toBe(1);

    await page.keyboard.press('a');
    await drag(page, { x: a.x + a.width - 20, y: a.y + a.height / 2 }, { x: b.x + 20, y: b.y + b.height / 2 });
    await until(() => canvasJson(root).marks?.length === 2, 'the arrow in canvas.json');
    expect(canvasJson(root).marks[1]).toMatchObject({ kind: 'arrow', colour: 'mark', from: 'a', to: 'b', targets: ['a', 'b'] });
    await expect(page.locator('.cv-mark').count()).resolves.toBe(2);
    await screenshot(page, 'canvas-marks');

    await page.keyboard.press('Control+z');
    await until(() => canvasJson(root).marks?.length === 1, 'the arrow to go');
    await page.keyboard.press('Control+z');
    await until(() => !('marks' in canvasJson(root)), 'marks to leave canvas.json');
    await expect(page.locator('.cv-mark').count()).resolves.toBe(0);
    await page.close();
  });

  it('a click with the line tool makes nothing and tells how to draw it', async () => {
    const { page, root } = await openBoard('marks-click');
    const a = (await page.locator('[data-node="a"]').boundingBox())!;
    await page.keyboard.press('n');
    await page.mouse.click(a.x + 50, Math.min(780, a.y + a.height + 60));
    await expect(page.getByText('Drag to draw it: from the thing it starts at to the thing it points at.').count()).resolves.toBe(1);
    expect('marks' in canvasJson(root)).toBe(false);
    await page.close();
  });
});
