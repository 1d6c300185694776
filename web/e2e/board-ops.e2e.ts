// Node operations driven on the board as a person would: the frame tool, link handles and the
// link tool, lock, delete, stacking order, renaming, the node toolbar and comments; each checked
// in the project's files.

import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { readLayout, screenshot, settled, useE2E, waitFor } from './support';

const e2e = useE2E();

const PAGE = (text: string, colour: string) =>
  `<!doctype html><html><body style="margin:0;font:600 28px sans-serif;background:${colour};display:grid;place-items:center;height:100vh"><h1>${text}</h1></body></html>`;

function board(name: string): string {
  return e2e.serve.project(name, {
    nodes: [
      { id: 'a', title: 'Landing', html: PAGE('Landing', '#f4efe6'), meta: { w: 400, h: 300 }, place: { x: 0, y: 0 } },
      { id: 'b', title: 'Pricing', html: PAGE('Pricing', '#e6eef4'), meta: { w: 400, h: 300 }, place: { x: 700, y: 0 } },
    ],
  });
}

const nodeDir = (root: string, id: string) => join(root, '.tovrin', 'nodes', id);

/** A node's node.json, once it is there: the layout that names the node may land first. */
async function nodeMeta(root: string, id: string): Promise<{ w: number; h: number } & Record<string, unknown>> {
  const file = join(nodeDir(root, id), 'node.json');
  await waitFor(() => existsSync(file), (v) => v);
  return JSON.parse(readFileSync(file, 'utf8'));
}

async function openBoard(root: string): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator('[data-testid="canvas-stage"] [data-node="a"]').waitFor({ timeout: 20_000 });
  await settled(page);
  await page.keyboard.press('Shift+Digit1');
  await settled(page);
  return page;
}

const body = (page: Page, id: string) => page.locator(`[data-node="${id}"] .cv-card-body`);
const toast = (page: Page) => page.getByTestId('canvas-toast');

async function dragBetween(page: Page, from: { x: number; y: number }, to: { x: number; y: number }) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 6; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / 6, from.y + ((to.y - from.y) * i) / 6);
  await page.mouse.up();
}

describe('node operations on the board', () => {
  it('a frame drawn over a node moves to a free spot, is saved with its page, and Ctrl-Z removes it', async () => {
    const root = board('frame');
    const page = await openBoard(root);
    await page.keyboard.press('f');
    await expect(page.getByTestId('frame-presets').count()).resolves.toBe(1);
    const a = (await body(page, 'a').boundingBox())!;
    await dragBetween(page, { x: a.x + 20, y: a.y + 20 }, { x: a.x + a.width * 0.6, y: a.y + a.height * 0.6 });
    const id = await waitFor(
      () => Object.keys(readLayout(root).place).find((k) => k.startsWith('frame-')),
      (v) => !!v,
    );
    expect(id).toBeTruthy();
    // It moved off node a (a margin of 40 and the header allowance on the board).
    const place = await waitFor(() => readLayout(root).place[id!], (p) => !(p.x < 400 && p.x + 240 > 0 && p.y < 300 && p.y > -200));
    const meta = await nodeMeta(root, id!);
    expect(meta).toMatchObject({ kind: 'frame', title: 'Frame 1', by: 'you' });
    const overlaps = place.x < 400 && place.x + meta.w > 0 && place.y < 300 && place.y + meta.h > 0;
    expect(overlaps).toBe(false);
    await expect(page.locator(`[data-node="${id}"]`).getAttribute('data-selected')).resolves.toBe('primary');
    await expect(page.getByTestId('tool-select').getAttribute('aria-pressed')).resolves.toBe('true');
    await screenshot(page, 'board-ops-frame');

    await page.keyboard.press('Control+z');
    await waitFor(() => existsSync(nodeDir(root, id!)), (v) => !v);
    expect(existsSync(nodeDir(root, id!))).toBe(false);
    expect(readLayout(root).place[id!]).toBeUndefined();
    await page.close();
  });

  it('a frame drawn over the docked composer moves off its card', async () => {
    const root = board('frame-composer');
    const page = await openBoard(root);
    const card = (await page.locator('[data-testid="composer-layer"] .cc-dock-card').boundingBox())!;
    const stage = (await page.getByTestId('canvas-stage').boundingBox())!;
    const t = await page.getByTestId('canvas-world').evaluate((el) => (el as HTMLElement).style.transform);
    const [cx, cy, zoom] = (t.match(/-?[\d.]+/g) ?? []).map(Number) as [number, number, number];
    // The card as a box of the world, without the top strip a frame's header may overlap.
    const strip = 36 / zoom;
    const box = { x: (card.x - stage.x - cx) / zoom, y: (card.y - stage.y - cy) / zoom + strip, w: card.width / zoom, h: card.height / zoom - strip };
    // Drawn from the empty canvas between the two nodes down into the card.
    await page.keyboard.press('f');
    const x = card.x + card.width / 2;
    await dragBetween(page, { x: x - 50, y: card.y - 30 }, { x: x + 50, y: card.y + card.height / 2 });
    const id = await waitFor(
      () => Object.keys(readLayout(root).place).find((k) => k.startsWith('frame-')),
      (v) => !!v,
    );
    expect(id).toBeTruthy();
    const meta = await nodeMeta(root, id!);
    const overlaps = (p: { x: number; y: number }) => p.x < box.x + box.w && p.x + meta.w > box.x && p.y < box.y + box.h && p.y + meta.h > box.y;
    const place = await waitFor(() => readLayout(root).place[id!], (p) => !overlaps(p));
    expect(overlaps(place)).toBe(false);
    await page.close();
  });

  it('links from a handle, refuses a second link, and a handle dropped on empty canvas branches a frame', async () => {
    const root = board('links');
    const page = await openBoard(root);
    await body(page, 'a').hover();
    const handle = page.locator('[data-node="a"] [data-link-handle="right"]');
    const h = (await handle.boundingBox())!;
    const b = (await body(page, 'b').boundingBox())!;
    await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + 40, b.y + 60, { steps: 5 });
    await expect(page.getByTestId('ghost-link').getAttribute('data-over')).resolves.toBe('b');
    await screenshot(page, 'board-ops-ghost-link');
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 3 });
    await page.mouse.up();
    await expect(toast(page).textContent()).resolves.toBe('Linked Landing to Pricing.');
    const links = await waitFor(() => readLayout(root).links, (l) => l.length === 1);
    expect(links).toEqual([{ from: 'a', to: 'b' }]);

    // The link tool from b back to a: they are linked already.
    await page.keyboard.press('l');
    const a = (await body(page, 'a').boundingBox())!;
    await dragBetween(page, { x: b.x + b.width / 2, y: b.y + b.height / 2 }, { x: a.x + a.width / 2, y: a.y + a.height / 2 });
    await expect(toast(page).textContent()).resolves.toBe('Those two are already linked.');
    await page.waitForTimeout(1500);
    expect(readLayout(root).links).toHaveLength(1);

    // Escape cancels a link being drawn.
    await page.keyboard.press('l');
    await page.mouse.move(a.x + 50, a.y + 50);
    await page.mouse.down();
    await page.mouse.move(a.x + 50, a.y + a.height + 200, { steps: 4 });
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('ghost-link').count()).resolves.toBe(0);
    await page.mouse.up();

    // From a's bottom handle to empty canvas below it: a new frame branched from a.
    await page.keyboard.press('v');
    await body(page, 'a').hover();
    const bottom = (await page.locator('[data-node="a"] [data-link-handle="bottom"]').boundingBox())!;
    // Dropped on the canvas, short of the docked composer's card (a drop on the card is not the canvas).
    const card = (await page.locator('[data-testid="composer-layer"] .cc-dock-card').boundingBox())!;
    const dropY = Math.min(bottom.y + 220, card.y - 30);
    await dragBetween(page, { x: bottom.x + bottom.width / 2, y: bottom.y + bottom.height / 2 }, { x: bottom.x, y: dropY });
    const branched = await waitFor(() => readLayout(root).links as Array<{ from: string; to: string }>, (l) => l.length === 2);
    const made = branched.find((l) => l.to.startsWith('frame-'));
    expect(made?.from).toBe('a');
    const meta = await nodeMeta(root, made!.to);
    expect(meta).toMatchObject({ kind: 'frame', from: 'a', w: 360, h: 240 });
    await page.close();
  });

  it('locks, refuses to delete a locked node, answers z-order, and deletes after asking on this host', async () => {
    const root = board('lock');
    const page = await openBoard(root);
    await body(page, 'a').click();
    await page.keyboard.press('Control+Shift+KeyL');
    await waitFor(() => readLayout(root).place.a.lock, (v) => v === true);
    await expect(page.locator('[data-node="a"]').getAttribute('data-locked')).resolves.toBe('');
    await page.keyboard.press('Delete');
    await expect(toast(page).textContent()).resolves.toBe('That node is locked. Unlock it to delete it.');
    expect(existsSync(nodeDir(root, 'a'))).toBe(true);

    // b stands in front (document order); bringing it forward changes nothing.
    await body(page, 'b').click();
    await page.keyboard.press('Control+BracketRight');
    await expect(toast(page).textContent()).resolves.toBe('Already in front.');
    await page.keyboard.press('Control+BracketLeft');
    const z = await waitFor(() => readLayout(root).place, (p) => p.a.z === 1);
    expect(z.a.z).toBe(1);
    expect(z.b.z).toBeUndefined();
    await page.keyboard.press('Control+z');
    await waitFor(() => readLayout(root).place.a.z, (v) => v === undefined);

    await page.keyboard.press('Delete');
    const dialog = page.getByTestId('confirm-dialog');
    await expect(dialog.getAttribute('aria-label')).resolves.toBe('Delete Pricing? This app cannot undo a delete yet.');
    await screenshot(page, 'board-ops-confirm');
    await page.getByTestId('confirm-yes').click();
    await waitFor(() => existsSync(nodeDir(root, 'b')), (v) => !v);
    expect(existsSync(nodeDir(root, 'b'))).toBe(false);
    await waitFor(() => readLayout(root).place.b, (v) => v === undefined);
    expect(readLayout(root).place.b).toBeUndefined();
    await expect(page.locator('[data-node="b"]').count()).resolves.toBe(0);
    await page.close();
  });

  it('renames from F2, shows the toolbar over the selected node, and pins a comment sent to the agent', async () => {
    const root = board('rename');
    const page = await openBoard(root);
    await body(page, 'a').click();
    await page.getByTestId('node-toolbar').waitFor();
    const card = (await body(page, 'a').boundingBox())!;
    await page.keyboard.press('F2');
    const field = page.getByTestId('node-rename');
    await field.fill('Home page');
    await field.press('Enter');
    const meta = await waitFor(() => JSON.parse(readFileSync(join(nodeDir(root, 'a'), 'node.json'), 'utf8')), (m) => m.title === 'Home page');
    expect(meta.title).toBe('Home page');
    await expect(page.locator('[data-node="a"] .cv-card-title').textContent()).resolves.toBe('Home page');

    // The comment tool: a click pins a comment at that point and opens its bubble.
    await page.keyboard.press('c');
    await page.mouse.click(card.x + card.width * 0.25, card.y + card.height * 0.5);
    const bubble = page.getByTestId('comment-bubble');
    await bubble.waitFor();
    await page.getByTestId('comment-field').fill('Tighten the header');
    await screenshot(page, 'board-ops-comment');
    await page.getByTestId('comment-field').press('Enter');
    await expect(toast(page).textContent()).resolves.toBe('Comment pinned and sent to the agent.');
    // The message started a run, which opened the composer's chat over the bottom of the board.
    await page.getByTestId('chat-hide').click();
    const file = join(nodeDir(root, 'a'), 'comments.json');
    const comments = await waitFor(() => (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : []), (c) => c.length === 1 && c[0].text !== '');
    expect(comments[0]).toMatchObject({ text: 'Tighten the header', author: 'you', state: 'open' });
    expect(comments[0].x).toBeCloseTo(0.25, 1);
    expect(comments[0].y).toBeCloseTo(0.5, 1);
    const pin = page.locator('[data-node="a"]').getByTestId('comment-pin');
    await expect(pin.getAttribute('aria-label')).resolves.toBe('Comment 1 of 1, open: Tighten the header');

    // An empty comment leaves nothing behind.
    await page.keyboard.press('c');
    await page.mouse.click(card.x + card.width * 0.7, card.y + card.height * 0.3);
    await bubble.waitFor();
    await page.getByTestId('comment-field').press('Escape');
    await expect(bubble.count()).resolves.toBe(0);
    await page.waitForTimeout(1500);
    expect(JSON.parse(readFileSync(file, 'utf8'))).toHaveLength(1);

    // The pin opens the comment; Resolve sets its state.
    await pin.click();
    await bubble.getByRole('button', { name: 'Resolve' }).click();
    await waitFor(() => JSON.parse(readFileSync(file, 'utf8'))[0].state, (s) => s === 'resolved');
    expect(JSON.parse(readFileSync(file, 'utf8'))[0].state).toBe('resolved');
    await page.close();
  });
});

describe('direction stacks, the tool rail and a narrow window', () => {
  it('approving a wireframe tucks its siblings under it; a press on a tucked one opens the stack', async () => {
    const wire = (id: string, x: number) => ({
      id,
      title: `Direction ${id.toUpperCase()}: ${id === 'a' ? 'calm' : id === 'b' ? 'bold' : 'playful'}`,
      html: PAGE(`Direction ${id.toUpperCase()}`, '#eeeeee'),
      meta: { kind: 'wireframe', group: 'dir', w: 400, h: 300, note: `Why ${id.toUpperCase()} works.` },
      place: { x, y: 0 },
    });
    const root = e2e.serve.project('stacks', { nodes: [wire('a', 0), wire('b', 600), wire('c', 1200)] });
    const page = await e2e.open('/canvas.html', { root });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.locator('[data-node="b"]').waitFor({ timeout: 20_000 });
    await settled(page);
    await page.keyboard.press('Shift+Digit1');
    await settled(page);
    await expect(page.getByTestId('verdict').count()).resolves.toBe(3);
    await screenshot(page, 'board-ops-directions');
    await page.locator('[data-node="b"]').getByRole('button', { name: 'Approve' }).click();
    await expect(toast(page).textContent()).resolves.toBe('Approved Direction B. The composer has the next step.');
    await page.getByTestId('chat-hide').click();
    const approvals = await waitFor(() => readLayout(root).approvals, (a) => a?.b === 'approved');
    expect(approvals).toEqual({ b: 'approved' });
    await expect(page.locator('[data-node="a"]').getAttribute('data-stack')).resolves.toBe('tucked');
    await expect(page.locator('[data-node="c"]').getAttribute('data-stack')).resolves.toBe('tucked');
    await expect(page.locator('[data-node="b"]').getAttribute('data-stack')).resolves.toBe('lead');
    await page.waitForTimeout(400);
    // The tucked cards stand over the lead's place, not their own.
    const a = (await page.locator('[data-node="a"] .cv-card-body').boundingBox())!;
    const b = (await page.locator('[data-node="b"] .cv-card-body').boundingBox())!;
    expect(Math.abs(a.x - b.x)).toBeLessThan(b.width * 0.2);
    await screenshot(page, 'board-ops-stack-tucked');

    await page.locator('[data-node="b"]').getByRole('button', { name: 'Show all three' }).click();
    await expect(page.locator('[data-node="a"]').getAttribute('data-stack')).resolves.toBe('dim');
    await page.locator('[data-node="b"]').getByRole('button', { name: 'Tuck the others' }).click();
    await expect(page.locator('[data-node="a"]').getAttribute('data-stack')).resolves.toBe('tucked');
    // A press on a tucked member opens the stack and does not move it.
    // Its edge peeks out right of the lead once it has slid back.
    await page.waitForTimeout(500);
    const c = (await page.locator('[data-node="c"] .cv-card-body').boundingBox())!;
    await page.mouse.click(c.x + c.width - 3, c.y + c.height * 0.85);
    await expect(page.locator('[data-node="c"]').getAttribute('data-stack')).resolves.toBe('dim');
    await page.locator('[data-node="b"]').getByRole('button', { name: 'Undo' }).click();
    await waitFor(() => readLayout(root).approvals, (v) => v === undefined);
    expect(readLayout(root).approvals).toBeUndefined();
    await page.close();
  });

  it('shows drawn icons on the tool rail', async () => {
    const root = board('rail');
    const page = await openBoard(root);
    const rail = page.getByTestId('tool-rail');
    await expect(rail.locator('svg[data-icon]').count()).resolves.toBe(13);
    await expect(page.getByTestId('tool-frame').textContent()).resolves.toBe('');
    const shot = (await rail.boundingBox())!;
    await page.screenshot({ path: await screenshot(page, 'board-ops-rail'), clip: shot });
    await page.close();
  });

  it('opens a crowded canvas in a narrow window reflowed into one column, without saving it', async () => {
    const root = e2e.serve.project('narrow', {
      nodes: [
        { id: 'a', title: 'Desktop', html: PAGE('Desktop', '#f4efe6'), meta: { w: 1440, h: 900 }, place: { x: 0, y: 0 } },
        { id: 'b', title: 'Second', html: PAGE('Second', '#e6eef4'), meta: { w: 1440, h: 900 }, place: { x: 1540, y: 0 } },
      ],
    });
    const page = await e2e.browser.context.newPage();
    await page.setViewportSize({ width: 500, height: 800 });
    await page.goto(e2e.serve.page('/canvas.html', { root }));
    await page.locator('[data-node="b"]').waitFor({ timeout: 20_000 });
    await settled(page);
    const a = (await page.locator('[data-node="a"] .cv-card-body').boundingBox())!;
    const b = (await page.locator('[data-node="b"] .cv-card-body').boundingBox())!;
    expect(Math.abs(a.x - b.x)).toBeLessThan(2);
    expect(b.y).toBeGreaterThan(a.y + a.height);
    await screenshot(page, 'board-ops-narrow');
    await page.waitForTimeout(1500);
    expect(readLayout(root).place.b).toEqual({ page: 'p1', x: 1540, y: 0 });
    await page.close();
  });
});
