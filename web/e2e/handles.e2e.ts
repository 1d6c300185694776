// Dragging and shaping elements inside an entered node on the real canvas: an absolutely placed
// element dragged near a sibling snaps to its edges with guides drawn, and only its left and top
// are written; with Control held it moves freely; Escape cancels a drag. Handles on the selected
// element: padding (Shift rounds to 8), radius; Alt measures distances to a hovered element.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshot, useE2E } from './support';

const e2e = useE2E();
const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout, interval: 100 });

const PAGE = `<!doctype html>
<html>
<head>
  <meta charset="utf-8">
  <style>
    body { margin: 0; font: 16px/1.4 sans-serif; }
    .card { position: absolute; left: 100px; top: 100px; width: 200px; height: 120px; background: #e8eefc; border-radius: 12px; }
    .badge { position: absolute; width: 120px; height: 40px; background: #ff5a1f; border-radius: 8px; }
    .panel { position: absolute; left: 360px; top: 40px; width: 220px; display: flex; gap: 12px; padding: 16px; background: #f3f3f3; }
    .panel span { width: 40px; height: 40px; background: #999; }
  </style>
</head>
<body>
  <div class="card"></div>
  <div class="badge" style="position:absolute;left:400px;top:300px"></div>
  <div class="panel"><span></span><span></span><span></span></div>
</body>
</html>
`;

function project(name: string) {
  const root = e2e.serve.project(name, {
    nodes: [{ id: 'home', title: 'Home', html: PAGE, meta: { kind: 'page', w: 640, h: 400 }, place: { x: 0, y: 0 } }],
  });
  const file = (f: string) => join(root, '.tovrin', 'nodes', 'home', f);
  return { root, read: (f: string) => readFileSync(file(f), 'utf8') };
}

async function enter(root: string): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForFunction(() => typeof (window as { tovrin?: unknown }).tovrin === 'object', null, { timeout: 20_000 });
  await page.locator('[data-node="home"] iframe').waitFor({ timeout: 20_000 });
  await page.locator('[data-node="home"]').dblclick({ position: { x: 300, y: 200 } });
  await page.locator('[data-testid="node-editor"][data-ready]').waitFor({ timeout: 20_000 });
  return page;
}

const iframe = (page: Page): Locator => page.locator('[data-testid="node-iframe"][data-editing]');

/** The screen point of a frame point: the board draws the card at its zoom. */
async function toScreen(page: Page, x: number, y: number): Promise<{ x: number; y: number; scale: number }> {
  const f = iframe(page);
  const box = (await f.boundingBox())!;
  const scale = box.width / (await f.evaluate((el) => (el as HTMLIFrameElement).clientWidth));
  return { x: box.x + x * scale, y: box.y + y * scale, scale };
}

/** Presses at a frame point and moves by a frame offset in steps, leaving the button down. */
async function dragFrom(page: Page, x: number, y: number, dx: number, dy: number): Promise<void> {
  const a = await toScreen(page, x, y);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(a.x + dx * a.scale, a.y + dy * a.scale, { steps: 12 });
}

describe('dragging elements inside a node', () => {
  it('snaps a placed element to a sibling edge with guides, writes only its left and top, and moves freely with Control', async () => {
    const p = project('drag');
    const page = await enter(p.root);
    await poll(() => p.read('index.html')).toContain('data-tz="div-2"');
    const before = p.read('index.html');
    expect(before).toContain('<div class="badge" style="position:absolute;left:400px;top:300px" data-tz="div-2"></div>');

    // Badge from 400,300 to about 103,222: its left edge meets the card's left edge (100) and its
    // top the card's bottom (220), both within the reach.
    await dragFrom(page, 460, 320, -297, -78);
    await page.locator('[data-testid="snap-guide"][data-axis="x"][data-at="100"]').waitFor();
    await page.locator('[data-testid="snap-guide"][data-axis="y"][data-at="220"]').waitFor();
    await screenshot(page, 'element-drag-guides');
    await page.mouse.up();
    await poll(() => p.read('index.html')).toContain('left: 100px; top: 220px');
    const after = p.read('index.html');
    expect(after).toBe(before.replace('style="position:absolute;left:400px;top:300px" data-tz="div-2"', 'style="position: absolute; left: 100px; top: 220px" data-tz="div-2"'));
    await poll(() => JSON.parse(p.read('hand.json')).touched['div-2']?.style).toEqual(['left', 'top']);
    await page.locator('[data-testid="snap-display"]').waitFor({ state: 'detached' });

    // With Control held a drag of 3,3 stays where the pointer put it, with no guides (without
    // it, both edges would snap back).
    await page.keyboard.down('Control');
    await dragFrom(page, 160, 240, 3, 3);
    await page.locator('[data-testid="snap-display"]').waitFor({ state: 'attached' });
    expect(await page.locator('[data-testid="snap-guide"]').count()).toBe(0);
    await page.mouse.up();
    await page.keyboard.up('Control');
    await poll(() => p.read('index.html')).toContain('left: 103px; top: 223px');

    // Alt over the panel measures from the selected badge (103,223 120×40) to it (360,40 252×72).
    const over = await toScreen(page, 370, 46);
    await page.mouse.move(over.x, over.y, { steps: 3 });
    await page.keyboard.down('Alt');
    await poll(() => page.locator('[data-testid="element-distance"]').allTextContents()).toEqual(['137', '111']);
    await screenshot(page, 'element-distances');
    await page.keyboard.up('Alt');
    await page.locator('[data-testid="element-distances"]').waitFor({ state: 'detached' });

    // Escape during a drag puts the badge back and records nothing: one undo then takes back
    // the Control drag.
    await dragFrom(page, 160, 240, 60, 60);
    await page.locator('[data-testid="snap-display"]').waitFor({ state: 'attached' });
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="snap-display"]').waitFor({ state: 'detached' });
    await page.mouse.up();
    await page.keyboard.press('Control+z');
    await poll(() => p.read('index.html')).toContain('left: 100px; top: 220px');
    await page.close();
  });

  it('a padding handle with Shift writes a multiple of 8, a release in place writes nothing; radius, gap and size handles write their properties', async () => {
    const p = project('pad');
    const page = await enter(p.root);
    await poll(() => p.read('index.html')).toContain('data-tz="div-3"');
    const before = p.read('index.html');

    // The panel's padding area picks the panel itself.
    const at = await toScreen(page, 366, 46);
    await page.mouse.click(at.x, at.y);
    await page.locator('[data-testid="element-selection"][data-el="div-3"]').waitFor();
    await poll(() => page.locator('[data-testid="element-size"]').textContent()).toBe('252 × Fit 72');
    const handle = page.locator('[data-testid="element-handle"][data-key="pad-top"]');
    const gap = page.locator('[data-testid="element-handle"][data-key="gap-x-0"]');
    await gap.waitFor();
    expect(await page.locator('[data-testid="element-handle"][data-kind="radius"]').count()).toBe(4);
    await screenshot(page, 'element-handles');

    // A press and release without moving commits nothing.
    const h = (await handle.boundingBox())!;
    await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
    await page.mouse.down();
    await page.mouse.up();

    // Down by 13 frame px with Shift: 16 + 13 = 29, written as 32.
    await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
    await page.mouse.down();
    await page.keyboard.down('Shift');
    await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2 + 13 * at.scale, { steps: 6 });
    await page.locator('[data-testid="element-handle"][data-key="pad-top"][data-active]').getByText('32').waitFor();
    // Only padding handles show while one is dragged.
    expect(await page.locator('[data-testid="element-handle"][data-kind="radius"]').count()).toBe(0);
    await screenshot(page, 'element-padding-handle');
    await page.mouse.up();
    await page.keyboard.up('Shift');
    await poll(() => p.read('index.html')).toContain('data-tz="div-3" style="padding-top: 32px"');
    expect(p.read('index.html')).toBe(before.replace('<div class="panel" data-tz="div-3">', '<div class="panel" data-tz="div-3" style="padding-top: 32px">'));
    await poll(() => JSON.parse(p.read('hand.json')).touched['div-3']?.style).toEqual(['padding-top']);

    // The radius handle shows a live value at the pointer while dragged.
    const r = (await page.locator('[data-testid="element-handle"][data-key="radius-top-left"]').boundingBox())!;
    await page.mouse.move(r.x + r.width / 2, r.y + r.height / 2);
    await page.mouse.down();
    await page.mouse.move(r.x + r.width / 2 + 10 * at.scale, r.y + r.height / 2 + 10 * at.scale, { steps: 4 });
    await poll(() => page.locator('[data-testid="handle-live"]').textContent()).toBe('Radius 14');
    await screenshot(page, 'element-radius-handle');
    await page.mouse.up();
    await poll(() => p.read('index.html')).toContain('style="padding-top: 32px; border-radius: 14px"');

    // Two undos go back to the page as it was: the press without a move recorded nothing.
    await page.keyboard.press('Control+z');
    await poll(() => p.read('index.html')).toContain('data-tz="div-3" style="padding-top: 32px">');
    await page.keyboard.press('Control+z');
    await poll(() => p.read('index.html')).toBe(before);

    // The gap between the first two squares, 8 px wider: the one-line flex box's "gap".
    const g = (await page.locator('[data-testid="element-handle"][data-key="gap-x-0"]').boundingBox())!;
    await page.mouse.move(g.x + g.width / 2, g.y + g.height / 2);
    await page.mouse.down();
    await page.mouse.move(g.x + g.width / 2 + 8 * at.scale, g.y + g.height / 2, { steps: 4 });
    await page.locator('[data-testid="element-handle"][data-key="gap-x-0"][data-active]').getByText('20').waitFor();
    await screenshot(page, 'element-gap-handle');
    await page.mouse.up();
    await poll(() => p.read('index.html')).toContain('data-tz="div-3" style="gap: 20px"');

    // The bottom-right corner 10 px out each way: the content box (220 × 40) grows to 230 × 50.
    const c = (await page.locator('[data-testid="element-handle"][data-key="size-bottom-right"]').boundingBox())!;
    await page.mouse.move(c.x + c.width / 2, c.y + c.height / 2);
    await page.mouse.down();
    await page.mouse.move(c.x + c.width / 2 + 10 * at.scale, c.y + c.height / 2 + 10 * at.scale, { steps: 4 });
    await poll(() => page.locator('[data-testid="handle-live"]').textContent()).toBe('230 × 50');
    await screenshot(page, 'element-size-handle');
    await page.mouse.up();
    await poll(() => p.read('index.html')).toContain('data-tz="div-3" style="gap: 20px; width: 230px; height: 50px"');
    await poll(() => page.locator('[data-testid="element-size"]').textContent()).toBe('262 × 82');
    await page.close();
  });
});
