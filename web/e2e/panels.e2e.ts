// The side panel and the right-hand panels over a real project: finding a node by its title,
// switching pages, the device sizes of the node inspector, the place fields, and the align bar
// of the group panel, with what lands in canvas.json.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { hostCall, readLayout, screenshot, settled, useE2E, waitFor } from './support';

const e2e = useE2E();

const PAGE = (text: string) => `<!doctype html><html><body style="margin:0;font:600 24px sans-serif"><h1>${text}</h1><p>Some words</p></body></html>`;

function project(name: string): string {
  return e2e.serve.project(name, {
    pages: [
      { id: 'p1', name: 'Home' },
      { id: 'p2', name: 'Checkout' },
    ],
    nodes: [
      { id: 'hero', title: 'Hero Card', html: PAGE('Hero'), meta: { kind: 'page', w: 390, h: 844, by: 'claude' }, place: { x: 0, y: 0 } },
      { id: 'tall', title: 'Pricing', html: PAGE('Pricing'), meta: { kind: 'page', w: 390, h: 845 }, place: { x: 500, y: 0 } },
      { id: 'foot', title: 'Footer', html: PAGE('Footer'), meta: { kind: 'page', w: 600, h: 300 }, place: { x: 1000, y: 200 } },
      { id: 'cart', title: 'Cart', html: PAGE('Cart'), meta: { kind: 'page', w: 600, h: 400 }, place: { page: 'p2', x: 0, y: 0 } },
    ],
  });
}

async function openBoard(root: string): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.locator('[data-testid="canvas-stage"] [data-node="hero"]').waitFor({ timeout: 20_000 });
  return page;
}

/** Opens both sides (the browser remembers how an earlier test left them). */
async function openPanels(page: Page): Promise<void> {
  for (const id of ['toggle-side-panel', 'toggle-details']) {
    const t = page.getByTestId(id);
    if ((await t.getAttribute('aria-pressed')) !== 'true') await t.click();
  }
}

const selectedOf = (page: Page, id: string) => page.locator(`[data-testid="canvas-stage"] [data-node="${id}"]`).first().getAttribute('data-selected');

describe('side panel and inspectors', () => {
  it('finds a node by title, switches pages and marks the device that fits exactly', async () => {
    const root = project('side');
    const page = await openBoard(root);
    // Both sides start closed and open with their toggles.
    await expect(page.getByTestId('side-panel').count()).resolves.toBe(0);
    await page.getByTestId('toggle-side-panel').click();
    await page.getByTestId('toggle-details').click();
    await expect(page.getByTestId('page-panel').count()).resolves.toBe(1);
    await expect(page.getByTestId('page-name').textContent()).resolves.toBe('Home');

    const find = page.getByTestId('find');
    await find.fill('  hero   CARD ');
    await expect(page.getByTestId('find-count').textContent()).resolves.toBe('1 match');
    await expect(page.getByTestId('sidebar-node').count()).resolves.toBe(1);
    await find.press('Enter');
    await expect.poll(() => selectedOf(page, 'hero')).toBe('primary');
    await find.fill('nothing like it');
    await expect(page.getByTestId('find-count').textContent()).resolves.toBe('No match');
    await find.press('Escape');
    await expect(page.getByTestId('sidebar-node').count()).resolves.toBe(3);
    // A row's disclosure shows what is inside its node.
    const disclose = page.locator('[data-node-row="hero"] [data-testid="node-disclosure"]');
    await expect(disclose.getAttribute('aria-label')).resolves.toBe('Show what is inside Hero Card');
    await disclose.click();
    await expect(page.locator('[data-testid="side-panel"] [data-testid="layer-row"]').allTextContents()).resolves.toEqual(['Hero', 'Some words']);
    await expect(disclose.getAttribute('aria-label')).resolves.toBe('Close Hero Card');

    // The inspector for the selected node: Phone is pressed for exactly 390 × 844.
    await expect(page.getByTestId('inspector').getAttribute('aria-label')).resolves.toBe('Hero Card details');
    await expect(page.getByTestId('size-phone').getAttribute('aria-pressed')).resolves.toBe('true');
    await screenshot(page, 'panels-side-and-inspector');
    await page.locator('[data-node-row="tall"]').click();
    await expect(page.getByTestId('inspector').getAttribute('aria-label')).resolves.toBe('Pricing details');
    for (const d of ['phone', 'tablet', 'desktop']) await expect(page.getByTestId(`size-${d}`).getAttribute('aria-pressed')).resolves.toBe('false');

    // Typed sizes: text keeps the width, a large one is clamped; the device button sets both.
    const w = page.getByTestId('field-node-w');
    await w.fill('abc');
    await w.press('Enter');
    await expect(w.inputValue()).resolves.toBe('390');
    await w.fill('50000');
    await w.press('Enter');
    await waitFor(() => readLayout(root).place.tall.w, (v) => v === 20000);
    expect(readLayout(root).place.tall.w).toBe(20000);
    await page.getByTestId('size-tablet').click();
    const tall = await waitFor(() => readLayout(root).place.tall, (p) => p.w === 820);
    expect(tall).toMatchObject({ w: 820, h: 1180 });
    await expect(page.getByTestId('size-tablet').getAttribute('aria-pressed')).resolves.toBe('true');

    // Pages: the other page shows its own nodes.
    await page.getByTestId('sidebar-page').filter({ hasText: 'Checkout' }).click();
    await page.locator('[data-testid="canvas-stage"] [data-node="cart"]').waitFor();
    await expect(page.getByTestId('sidebar-node').allTextContents()).resolves.toEqual([expect.stringContaining('Cart')]);
    await page.close();
  });

  it('shows Distribute only with three selected and aligns the selection', async () => {
    const root = project('align');
    const page = await openBoard(root);
    await openPanels(page);
    // Fitting the page leaves the panels' room free: every card can be clicked.
    await page.locator('[data-testid="canvas-stage"]').click({ position: { x: 700, y: 30 } });
    await page.keyboard.press('Shift+Digit1');
    await settled(page);
    await page.locator('[data-node-row="hero"]').click();
    await page.locator('[data-testid="canvas-stage"] [data-node="tall"] .cv-card-body').click({ modifiers: ['Shift'] });
    await expect(page.getByTestId('inspector').getAttribute('aria-label')).resolves.toBe('2 nodes selected');
    await expect(page.getByTestId('align-left').count()).resolves.toBe(1);
    await expect(page.getByTestId('distribute-h').count()).resolves.toBe(0);
    await page.locator('[data-testid="canvas-stage"] [data-node="foot"] .cv-card-body').click({ modifiers: ['Shift'] });
    await expect(page.getByTestId('inspector').getAttribute('aria-label')).resolves.toBe('3 nodes selected');
    await expect(page.getByTestId('distribute-h').count()).resolves.toBe(1);
    await screenshot(page, 'panels-group');
    await page.getByTestId('align-top').click();
    const place = await waitFor(() => readLayout(root).place, (p) => p.foot.y === 0);
    expect([place.hero.y, place.tall.y, place.foot.y]).toEqual([0, 0, 0]);
    await page.keyboard.press('Control+z');
    await waitFor(() => readLayout(root).place.foot.y, (y) => y === 200);
    expect(readLayout(root).place.foot.y).toBe(200);
    await page.close();
  });

  it('the Layers tab lists each node with its element tree, searches it and changes a page that is not entered', async () => {
    const root = e2e.serve.project('layers', {
      nodes: [
        {
          id: 'shop',
          title: 'Shop',
          html: '<!doctype html><html><body><main><section class="price-row"><h2>Price list</h2><p>Basic price 9</p></section><footer><p>Contact us</p></footer></main></body></html>',
          meta: { kind: 'page', w: 600, h: 500, by: 'codex' },
          place: { x: 0, y: 0 },
        },
        { id: 'note', title: 'Draft', html: PAGE('Draft'), meta: { kind: 'page', w: 400, h: 300, by: 'claude', status: 'drafting' }, place: { x: 700, y: 0 } },
        { id: 'ok', title: 'Chosen', html: PAGE('Chosen'), meta: { kind: 'page', w: 400, h: 300, by: 'ana' }, place: { x: 1200, y: 0 } },
      ],
      layout: { approvals: { ok: 'approved' } },
    });
    const page = await e2e.open('/canvas.html', { root });
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.locator('[data-testid="canvas-stage"] [data-node="shop"]').waitFor({ timeout: 20_000 });
    await openPanels(page);
    const side = page.getByTestId('side-panel');

    // Row marks: the author's logo for an agent, "Unfinished" for a stopped draft, "Approved" for a verdict.
    await expect(side.locator('[data-node-row="shop"] [data-author="codex"] svg').count()).resolves.toBe(1);
    await expect(side.locator('[data-node-row="note"]').textContent()).resolves.toContain('Unfinished');
    await expect(side.locator('[data-node-row="note"] .ip-unfinished').getAttribute('title')).resolves.toBe('Claude stopped mid-edit');
    await expect(side.locator('[data-node-row="ok"] .ip-approved').getAttribute('title')).resolves.toBe('Approved, made by ana');

    await page.getByTestId('side-layers').click();
    const shop = side.locator('[data-testid="layer-node"][data-node-row="shop"]');
    await expect(page.getByTestId('layer-node').count()).resolves.toBe(3);
    await shop.getByRole('button', { name: 'Expand' }).click();
    const rows = side.getByTestId('layer-row');
    // The lone main starts open: its section and footer show under it.
    await expect(rows.allTextContents()).resolves.toEqual(['Main', 'Price row', 'Footer']);
    await screenshot(page, 'panels-layers-tree');

    // Searching keeps the matching elements and their ancestors, in every node.
    await page.getByTestId('find').fill('price');
    await expect(page.getByTestId('find-count').textContent()).resolves.toBe('2 matches');
    await expect(rows.allTextContents()).resolves.toEqual(['Main', 'Price row', 'Price list', 'Basic price 9']);
    await expect(side.locator('[data-testid="layer-row"] mark').allTextContents()).resolves.toEqual(['Price', 'Price', 'price']);
    await expect(page.getByTestId('layer-node').count()).resolves.toBe(1);
    await screenshot(page, 'panels-layers-search');

    // Hiding an element of a node that is not entered writes its page (ids given first) and undoes.
    const file = join(root, '.tovrin', 'nodes', 'shop', 'index.html');
    const original = readFileSync(file, 'utf8');
    await rows.filter({ hasText: 'Basic price 9' }).getByRole('button', { name: 'Hide' }).click();
    const hidden = await waitFor(() => readFileSync(file, 'utf8'), (t) => t.includes('hidden'));
    expect(hidden).toMatch(/<p data-tz="p-\d+" hidden="">Basic price 9<\/p>/);
    expect(hidden).toMatch(/<h2 data-tz="h2-\d+">Price list/);
    await page.getByTestId('find').press('Escape');
    await page.keyboard.press('Control+z');
    await waitFor(() => readFileSync(file, 'utf8'), (t) => t === original);
    expect(readFileSync(file, 'utf8')).toBe(original);

    // Choosing an element of a node that is not entered enters it and selects that element.
    await page.getByTestId('find').fill('contact');
    await page.getByTestId('find').press('Enter');
    const editorRow = page.locator('[data-testid="editor-layers"] [data-testid="layer-row"][aria-selected="true"]');
    await expect.poll(() => editorRow.allTextContents(), { timeout: 10_000 }).toEqual(['Contact us']);
    await expect.poll(() => readFileSync(file, 'utf8')).toMatch(/<p data-tz="p-\d+">Contact us/);
    await page.getByTestId('find').press('Escape');

    // A right press on a row opens that node's menu at the pointer: a hidden node, which the board
    // does not draw, is shown again from its row.
    await page.keyboard.press('Escape');
    const row = side.locator('[data-testid="layer-node"][data-node-row="ok"]');
    await row.click({ button: 'right' });
    await expect.poll(() => selectedOf(page, 'ok')).toBe('primary');
    await page.getByRole('menuitem', { name: /^Hide/ }).click();
    await waitFor(() => readLayout(root).place.ok.hide, (v) => v === true);
    await expect(page.locator('[data-testid="canvas-stage"] [data-node="ok"]').count()).resolves.toBe(0);
    await expect(row.getAttribute('data-dim')).resolves.toBe('');
    await row.click({ button: 'right' });
    await page.getByRole('menuitem', { name: /^Show/ }).click();
    await waitFor(() => readLayout(root).place.ok.hide, (v) => v === undefined);
    expect(readLayout(root).place.ok.hide).toBeUndefined();
    await page.close();
  });

  it('the library and find keys open the side panel on their tab', async () => {
    const root = project('library');
    const page = await openBoard(root);
    const side = page.getByTestId('toggle-side-panel');
    if ((await side.getAttribute('aria-pressed')) === 'true') await side.click();
    await expect(page.getByTestId('side-panel').count()).resolves.toBe(0);
    await page.locator('[data-testid="canvas-stage"]').click({ position: { x: 700, y: 30 } });
    await page.keyboard.press('Shift+I');
    await page.getByTestId('side-panel').waitFor();
    await expect(page.getByTestId('side-library').getAttribute('aria-selected')).resolves.toBe('true');
    await expect(page.getByTestId('library').textContent()).resolves.toContain(
      'This host has no library yet. Agents can still use it from the terminal with library search.',
    );
    await screenshot(page, 'panels-library');

    await side.click();
    await expect(page.getByTestId('side-panel').count()).resolves.toBe(0);
    await page.locator('[data-testid="canvas-stage"]').click({ position: { x: 700, y: 30 } });
    await page.keyboard.press('Control+f');
    await page.getByTestId('side-panel').waitFor();
    await expect(page.getByTestId('side-layers').getAttribute('aria-selected')).resolves.toBe('true');
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('find');
    await page.close();
  });

  it('the project menu lists other recent projects, never this one', async () => {
    const first = await openBoard(project('menu'));
    // Projects made through the host are recent ones; the board opens the second of them.
    await hostCall(first, 'create_project', { name: 'Elsewhere' });
    const current = await hostCall<{ root: string }>(first, 'create_project', { name: 'Current' });
    await first.close();
    const page = await e2e.open('/canvas.html', { root: current.root });
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.getByTestId('canvas-stage').waitFor({ timeout: 20_000 });
    await openPanels(page);
    await page.getByTestId('project-switcher').click();
    const menu = page.getByTestId('project-menu');
    await menu.waitFor();
    for (const id of ['menu-back-to-projects', 'menu-thread', 'menu-connect', 'menu-connect-prompt']) await expect(page.getByTestId(id).count()).resolves.toBe(1);
    await expect.poll(() => page.getByTestId('menu-recent').allTextContents()).toEqual([expect.stringContaining('Elsewhere')]);
    await screenshot(page, 'panels-project-menu');
    await page.keyboard.press('Escape');
    await expect(menu.count()).resolves.toBe(0);
    await page.close();
  });
});
