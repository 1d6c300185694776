import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Frame, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { countReplacements, screenshot, settled, useE2E, waitFor } from './support';

const e2e = useE2E();

const PAGE = (text: string, colour: string) =>
  `<!doctype html><html><body style="margin:0;font:600 28px sans-serif;background:${colour};display:grid;place-items:center;height:100vh"><h1>${text}</h1></body></html>`;

function board(name: string): string {
  return e2e.serve.project(name, {
    nodes: [
      { id: 'a', title: 'Landing', html: PAGE('Landing', '#f4efe6'), meta: { w: 400, h: 300 }, place: { x: 0, y: 0 } },
      { id: 'b', title: 'Pricing', html: PAGE('Pricing', '#e6eef4'), meta: { w: 400, h: 300 }, place: { x: 300, y: 600 } },
    ],
  });
}

const canvasJson = (root: string) => JSON.parse(readFileSync(join(root, '.tovrin', 'canvas.json'), 'utf8'));

async function openBoard(root: string, fitAll = false): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator('[data-testid="canvas-stage"] [data-node="a"]').waitFor({ timeout: 20_000 });
  await settled(page);
  if (fitAll) {
    // Zoom to fit (Shift 1) so that every card is on screen.
    await page.keyboard.press('Shift+Digit1');
    await settled(page);
  }
  return page;
}

/** The page frame of a node, once it is attached and loaded. */
async function nodeFrame(page: Page, id: string): Promise<Frame> {
  await page.locator(`[data-node="${id}"] iframe`).waitFor({ timeout: 10_000 });
  const end = Date.now() + 10_000;
  for (;;) {
    const frame = page.frames().find((f) => f.url().includes(`/${id}/index.html`));
    if (frame) {
      await frame.waitForLoadState('load');
      return frame;
    }
    if (Date.now() > end) throw new Error(`no page frame for node ${id}`);
    await page.waitForTimeout(50);
  }
}

async function zoomOf(page: Page): Promise<number> {
  return page.locator('[data-testid="canvas-world"]').evaluate((el) => new DOMMatrix(getComputedStyle(el).transform).a);
}

/** Drags a card by a screen offset with a few moves between. */
async function drag(page: Page, id: string, dx: number, dy: number, alt = false): Promise<void> {
  const box = (await page.locator(`[data-node="${id}"] .cv-card-body`).boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  if (alt) await page.keyboard.down('Alt');
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) await page.mouse.move(x + (dx * i) / 5, y + (dy * i) / 5);
  await page.mouse.up();
  if (alt) await page.keyboard.up('Alt');
}

describe('the board', () => {
  it('shows the nodes at their places as cards with their pages', async () => {
    const root = board('places');
    const page = await openBoard(root);
    const zoom = await zoomOf(page);
    const a = (await page.locator('[data-node="a"] .cv-card-body').boundingBox())!;
    const b = (await page.locator('[data-node="b"] .cv-card-body').boundingBox())!;
    expect(b.x - a.x).toBeCloseTo(300 * zoom, 0);
    expect(b.y - a.y).toBeCloseTo(600 * zoom, 0);
    expect(a.width).toBeCloseTo(400 * zoom, 0);
    const card = page.locator('[data-node="a"]');
    await expect(card.getAttribute('data-node-id')).resolves.toBe('a');
    await expect(card.getAttribute('data-status')).resolves.toBe('ready');
    await expect(card.locator('.cv-card-title').textContent()).resolves.toBe('Landing');
    await expect(card.locator('iframe').getAttribute('sandbox')).resolves.toBe('allow-scripts');
    const frame = await nodeFrame(page, 'a');
    await expect(frame.locator('h1').textContent()).resolves.toBe('Landing');
    await screenshot(page);
    await page.close();
  });

  it('places a node an outside script adds with a source 240 right of it and saves the place', async () => {
    const root = board('arrival');
    const page = await openBoard(root);
    const dir = join(root, '.tovrin', 'nodes', 'c');
    mkdirSync(dir);
    writeFileSync(join(dir, 'index.html'), PAGE('Variant', '#efe6f4'));
    writeFileSync(
      join(dir, 'node.json'),
      JSON.stringify({ id: 'c', title: 'Variant', kind: 'page', w: 400, h: 300, status: 'ready', by: 'claude', updatedAt: '2026-01-02T00:00:00.000Z', from: 'a' }),
    );
    await page.locator('[data-node="c"]').waitFor({ timeout: 5000 });
    const saved = await waitFor(() => canvasJson(root).place.c, (p) => p !== undefined);
    expect(saved).toEqual({ page: 'p1', x: 640, y: 0 });
    await settled(page);
    await screenshot(page);
    await page.close();
  });

  it('keeps a fit pressed while the board is still opening', async () => {
    const root = board('early-fit');
    const page = await e2e.open('/canvas.html', { root });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.locator('[data-testid="canvas-stage"] [data-node="a"]').waitFor({ timeout: 20_000 });
    // At once, before the opening view is placed again for the fonts.
    await page.keyboard.press('Shift+Digit1');
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(1000);
    await settled(page);
    const stage = (await page.locator('[data-testid="canvas-stage"]').boundingBox())!;
    const b = (await page.locator('[data-node="b"] .cv-card-body').boundingBox())!;
    expect(b.y + b.height).toBeLessThanOrEqual(stage.y + stage.height);
    await page.close();
  });

  it('snaps a dragged node to its neighbour, writes canvas.json once, and Ctrl-Z puts it back', async () => {
    const root = board('snap');
    const page = await openBoard(root, true);
    const zoom = await zoomOf(page);
    const file = join(root, '.tovrin', 'canvas.json');
    const counter = countReplacements(file);
    // From x 300 to about x 8: within 10 screen pixels of a's left edge.
    await drag(page, 'b', -(292 * zoom), 0);
    await expect(page.locator('[data-testid="snap-guides"]').count()).resolves.toBe(0);
    await page.waitForTimeout(3000);
    expect(counter.stop()).toBe(1);
    expect(canvasJson(root).place.b).toEqual({ page: 'p1', x: 0, y: 600 });

    await page.keyboard.press('Control+z');
    const back = await waitFor(() => canvasJson(root).place.b, (p) => p.x === 300);
    expect(back).toEqual({ page: 'p1', x: 300, y: 600 });
    await page.close();
  });

  it('shows guides while dragging and Alt turns snapping off', async () => {
    const root = board('alt');
    const page = await openBoard(root, true);
    const zoom = await zoomOf(page);
    const box = (await page.locator('[data-node="b"] .cv-card-body').boundingBox())!;
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 100 * zoom, y);
    await page.mouse.move(x - 292 * zoom, y);
    await expect(page.locator('[data-testid="canvas-stage"]').getAttribute('data-gesture')).resolves.toBe('drag');
    await expect(page.locator('[data-testid="snap-guides"] line').count()).resolves.toBeGreaterThan(0);
    await screenshot(page, 'board-guides');
    await page.mouse.up();
    await waitFor(() => canvasJson(root).place.b.x, (v) => v === 0);

    await drag(page, 'b', 8 * zoom + 0.5, 0, true);
    const moved = await waitFor(() => canvasJson(root).place.b.x, (v) => v !== 0);
    expect(moved).toBeGreaterThanOrEqual(7);
    expect(moved).toBeLessThanOrEqual(10);
    await page.close();
  });

  it('selects with a click and a marquee, and a press on empty canvas clears', async () => {
    const root = board('select');
    const page = await openBoard(root, true);
    await page.locator('[data-node="a"] .cv-card-body').click();
    await expect(page.locator('[data-node="a"]').getAttribute('data-selected')).resolves.toBe('primary');
    await page.waitForTimeout(600);
    const stage = (await page.locator('[data-testid="canvas-stage"]').boundingBox())!;
    const a = (await page.locator('[data-node="a"] .cv-card-body').boundingBox())!;
    const b = (await page.locator('[data-node="b"] .cv-card-body').boundingBox())!;
    // A marquee from the top-left empty corner across both cards.
    await page.mouse.move(Math.min(a.x, b.x) - 40, a.y - 80);
    await page.mouse.down();
    await page.mouse.move(b.x + 20, b.y + 20, { steps: 4 });
    await expect(page.locator('[data-testid="marquee"]').count()).resolves.toBe(1);
    await page.mouse.up();
    await expect(page.locator('[data-selected]').count()).resolves.toBe(2);
    await page.mouse.click(stage.x + stage.width - 30, stage.y + 80);
    await expect(page.locator('[data-selected]').count()).resolves.toBe(0);
    await page.close();
  });
});

describe('node pages', () => {
  it('run their scripts but cannot reach the interface, its storage or the bridge', async () => {
    const probe = `<!doctype html><body><p id="r">waiting</p><script>
      const out = [];
      try { out.push(window.parent.document ? 'parent-document' : 'no-parent-document'); } catch (e) { out.push('parent-blocked'); }
      try { out.push(typeof window.parent.tovrin === 'object' ? 'bridge' : 'no-bridge'); } catch (e) { out.push('bridge-blocked'); }
      try { localStorage.setItem('x', '1'); out.push('storage'); } catch (e) { out.push('storage-blocked'); }
      document.getElementById('r').textContent = out.join(' ');
    </script></body>`;
    const root = e2e.serve.project('probe', { nodes: [{ id: 'a', title: 'Probe', html: probe, meta: { w: 400, h: 300 }, place: { x: 0, y: 0 } }] });
    const page = await openBoard(root);
    const frame = await nodeFrame(page, 'a');
    await frame.waitForFunction(() => document.getElementById('r')?.textContent !== 'waiting');
    await expect(frame.locator('#r').textContent()).resolves.toBe('parent-blocked bridge-blocked storage-blocked');
    // The interface's own page still has its handle.
    await expect(page.evaluate(() => typeof (window as { tovrin?: unknown }).tovrin)).resolves.toBe('object');
    await page.close();
  });
});

describe('lines, groups and agent activity', () => {
  function linked(name: string): string {
    return e2e.serve.project(name, {
      nodes: [
        { id: 'a', title: 'Landing', html: PAGE('Landing', '#f4efe6'), meta: { w: 400, h: 300 }, place: { x: 0, y: 0 } },
        { id: 'b', title: 'Pricing', html: PAGE('Pricing', '#e6eef4'), meta: { w: 400, h: 300 }, place: { x: 600, y: 40 } },
        { id: 'c', title: 'Variant B', html: PAGE('Variant B', '#efe6f4'), meta: { w: 400, h: 300, from: 'a', by: 'claude' }, place: { x: 0, y: 520 } },
      ],
      links: [{ from: 'a', to: 'b' }],
      layout: { groups: [{ id: 'g1', name: 'Hero set', nodes: ['a', 'b'] }] },
    });
  }

  it('draws links, lineage and group outlines; the group label drags its nodes', async () => {
    const root = linked('lines');
    const page = await openBoard(root, true);
    const link = page.locator('.cv-link[data-link="a>b"] path');
    // Side by side with overlapping heights: one straight line at the middle of the overlap.
    const d = (await link.getAttribute('d'))!;
    const m = /^M ([\d.]+) ([\d.]+) L ([\d.]+) ([\d.]+)$/.exec(d);
    expect(m).not.toBeNull();
    expect(Number(m![2])).toBe(Number(m![4]));
    // The middle of the band where both boxes overlap (their headers included), inside both nodes.
    expect(Number(m![2])).toBeGreaterThan(40);
    expect(Number(m![2])).toBeLessThan(300);
    await expect(page.locator('.cv-link[data-kind="lineage"]').getAttribute('data-link')).resolves.toBe('a~c');
    const label = page.getByRole('button', { name: 'Select Hero set' });
    await expect(label.count()).resolves.toBe(1);
    await screenshot(page, 'board-lines-groups');

    // Zoom out a step so that the label above the outline is on screen.
    await page.keyboard.press('Control+Minus');
    await settled(page);
    const zoom = await zoomOf(page);
    const box = (await label.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 4; i++) await page.mouse.move(box.x + box.width / 2 + (37 * zoom * i) / 4, box.y + box.height / 2 + (200 * zoom * i) / 4);
    await page.mouse.up();
    await expect(page.locator('[data-selected]').count()).resolves.toBe(2);
    const after = await waitFor(() => canvasJson(root).place, (p) => p.a.y !== 0);
    expect(after.b.x - after.a.x).toBe(600);
    expect(after.b.y - after.a.y).toBe(40);
    expect(after.c).toEqual({ page: 'p1', x: 0, y: 520 });
    await page.close();
  });

  it('shows an outside page change as work and a review whose undo puts the old page back', async () => {
    const root = linked('review');
    const page = await openBoard(root, true);
    await page.waitForTimeout(500);
    const file = join(root, '.tovrin', 'nodes', 'b', 'index.html');
    const original = readFileSync(file, 'utf8');
    writeFileSync(file, PAGE('Pricing, rewritten', '#ffe9d6'));
    const card = page.locator('[data-node="b"]');
    await card.getByTestId('node-working').waitFor({ timeout: 5000 });
    await expect(card.getByTestId('node-working').getAttribute('data-source')).resolves.toBe('write');
    await expect(card.getByTestId('node-working-edge').count()).resolves.toBe(1);
    await screenshot(page, 'board-agent-writing');
    // The write stops counting after 8 s; the review stays.
    await card.getByTestId('node-review').waitFor({ timeout: 12_000 });
    await expect(card.getByTestId('node-review').locator('span').first().textContent()).resolves.toBe('An agent changed this');
    await card.getByTestId('review-before').click();
    await expect(card.locator('iframe').getAttribute('srcdoc')).resolves.toBe(original);
    await card.getByTestId('review-before').click();
    await card.getByTestId('review-undo').click();
    const back = await waitFor(() => readFileSync(file, 'utf8'), (t) => t === original);
    expect(back).toBe(original);
    await page.waitForTimeout(2000);
    await expect(card.getByTestId('node-review').count()).resolves.toBe(0);
    await page.close();
  });

  it('opens the node and board menus, the shortcut sheet, and switches tools by key', async () => {
    const root = linked('menus');
    const page = await openBoard(root, true);
    await page.locator('[data-node="a"] .cv-card-body').click({ button: 'right' });
    const menu = page.getByTestId('canvas-menu');
    await expect(menu.getAttribute('aria-label')).resolves.toBe('Landing');
    await expect(page.locator('[data-node="a"]').getAttribute('data-selected')).resolves.toBe('primary');
    await expect(menu.getByTestId('menu-duplicate').locator('.cv-menu-hint').textContent()).resolves.toBe('Ctrl D');
    await screenshot(page, 'board-node-menu');
    await page.keyboard.press('Escape');
    await expect(menu.count()).resolves.toBe(0);

    const stage = (await page.locator('[data-testid="canvas-stage"]').boundingBox())!;
    await page.mouse.click(stage.x + stage.width - 60, stage.y + 120, { button: 'right' });
    await expect(menu.getAttribute('aria-label')).resolves.toBe('Canvas');
    await menu.getByTestId('menu-grid').click();
    await expect(page.locator('[data-testid="canvas-stage"]').getAttribute('data-grid')).resolves.toBe('on');
    await expect.poll(() => page.getByTestId('canvas-toast').textContent()).toBe('Grid on.');

    await page.keyboard.press('Shift+Slash');
    await expect(page.getByRole('dialog', { name: 'Keyboard shortcuts' }).count()).resolves.toBe(1);
    await expect(page.getByTestId('shortcut-sheet').getByText('Ctrl Shift Z').count()).resolves.toBe(1);
    await screenshot(page, 'board-shortcut-sheet');
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('shortcut-sheet').count()).resolves.toBe(0);

    await page.keyboard.press('h');
    await expect(page.getByRole('button', { name: /^Hand \(H\)/ }).getAttribute('aria-pressed')).resolves.toBe('true');
    await expect(page.getByTestId('canvas-hint').textContent()).resolves.toContain('Drag to move around.');
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('tool-select').getAttribute('aria-pressed')).resolves.toBe('true');
    await page.close();
  });
});
