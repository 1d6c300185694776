// The pen on a real board: a closed path drawn on a page is saved in that page with a grey fill,
// a path on empty canvas becomes a vector node, and moving a point of a vector node outward
// grows the node while the drawing stays where it was.

import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { readLayout, screenshot, settled, useE2E, waitFor } from './support';

const e2e = useE2E();

const PAGE = `<!doctype html><html><body style="margin:0;background:#f4efe6;height:100vh"><h1>Poster</h1></body></html>`;

function project(name: string): string {
  return e2e.serve.project(name, {
    nodes: [{ id: 'poster', title: 'Poster', html: PAGE, meta: { kind: 'page', w: 600, h: 400 }, place: { x: 0, y: 0 } }],
  });
}

const pageOf = (root: string, id: string) => {
  const f = join(root, '.tovrin', 'nodes', id, 'index.html');
  return existsSync(f) ? readFileSync(f, 'utf8') : '';
};

async function openBoard(root: string): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator('[data-testid="canvas-stage"] [data-node="poster"]').waitFor({ timeout: 20_000 });
  await settled(page);
  return page;
}

const zoomOf = (page: Page) =>
  page.locator('[data-testid="canvas-world"]').evaluate((el) => Number(/scale\(([\d.]+)\)/.exec((el as HTMLElement).style.transform)?.[1] ?? 1));

describe('pen paths', () => {
  it('three points and the first again save a closed grey path in the page', async () => {
    const root = project('pen-page');
    const page = await openBoard(root);
    const body = (await page.locator('[data-node="poster"] .cv-card-body').boundingBox())!;
    await page.keyboard.press('p');
    const pts = [
      { x: body.x + 60, y: body.y + 60 },
      { x: body.x + 260, y: body.y + 80 },
      { x: body.x + 160, y: body.y + 220 },
    ];
    for (const p of pts) await page.mouse.click(p.x, p.y);
    await expect(page.getByTestId('pen-draft').getAttribute('data-anchors')).resolves.toBe('3');
    // Near the first anchor (within 9 px) the path closes.
    await page.mouse.click(pts[0]!.x + 4, pts[0]!.y + 3);
    const html = await waitFor(() => pageOf(root, 'poster'), (t) => t.includes('data-tz-pen'));
    expect(html).toContain('fill="#d9d9d9"');
    expect(html).toMatch(/<svg[^>]*data-tz-pen[^>]*style="position:absolute;left:-?\d+px;top:-?\d+px;width:\d+px;height:\d+px;overflow:visible"/);
    expect(html.indexOf('data-tz-pen')).toBeLessThan(html.lastIndexOf('</body>'));
    expect(/ Z"/.test(html)).toBe(true);
    await expect(page.getByTestId('canvas-toast').textContent()).resolves.toBe('Path saved into Poster. Drag its points to reshape it.');
    await expect(page.getByTestId('pen-anchor').count()).resolves.toBe(3);
    await screenshot(page, 'pen-closed-path');
    // A double press on the path adds a point there.
    await page.mouse.dblclick((pts[0]!.x + pts[1]!.x) / 2, (pts[0]!.y + pts[1]!.y) / 2);
    const four = await waitFor(() => pageOf(root, 'poster'), (t) => /data-pen='\{"c":1,"a":\[(\[[^\]]*\],?){4}\]\}'/.test(t));
    expect(four).toMatch(/data-pen='\{"c":1,"a":\[(\[[^\]]*\],?){4}\]\}'/);
    await page.keyboard.press('Escape');

    // Enter after two points leaves a path open with no fill.
    await page.keyboard.press('p');
    await page.mouse.click(body.x + 380, body.y + 60);
    await page.mouse.click(body.x + 480, body.y + 160);
    await page.keyboard.press('Enter');
    const two = await waitFor(() => pageOf(root, 'poster'), (t) => (t.match(/data-tz-pen/g) ?? []).length === 2);
    expect(two).toContain('fill="none"');
    await page.close();
  });

  it('a path on empty canvas becomes a vector node that grows when a point moves out, the drawing staying put', async () => {
    const root = project('pen-vector');
    const page = await openBoard(root);
    const body = (await page.locator('[data-node="poster"] .cv-card-body').boundingBox())!;
    const x0 = body.x + body.width + 80;
    const y0 = body.y + 40;
    await page.keyboard.press('p');
    await page.mouse.click(x0, y0);
    // A drag while pressing makes the second point smooth.
    await page.mouse.move(x0 + 120, y0 + 40);
    await page.mouse.down();
    await page.mouse.move(x0 + 160, y0 + 40, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.press('Escape');
    const id = await waitFor(() => Object.keys(readLayout(root).place).find((k) => k.startsWith('vector-')), (v) => !!v);
    expect(id).toBeTruthy();
    const html = await waitFor(() => pageOf(root, id!), (t) => t.includes('data-vector'));
    const meta = JSON.parse(readFileSync(join(root, '.tovrin', 'nodes', id!, 'node.json'), 'utf8'));
    expect(meta).toMatchObject({ kind: 'image', title: 'Vector', by: 'you', status: 'ready' });
    expect(html).toContain('fill="none"');
    expect(html).toMatch(/data-pen='\{"c":0,"a":\[\[16,16,null,null,null,null\],\[[\d.]+,[\d.]+,[\d.]+,[\d.]+,[\d.]+,[\d.]+\]\]\}'/);
    const before = readLayout(root).place[id!];

    // The editor shows right after the save: drag the first point 100 screen pixels left.
    await settled(page);
    const anchor = page.getByTestId('pen-anchor').first();
    const a = (await anchor.boundingBox())!;
    const zoom = await zoomOf(page);
    await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + a.width / 2 - 50, a.y + a.height / 2, { steps: 3 });
    await page.mouse.move(a.x + a.width / 2 - 100, a.y + a.height / 2, { steps: 3 });
    await page.mouse.up();
    const after = await waitFor(() => readLayout(root).place[id!], (p) => p.x < before.x);
    const dx = 100 / zoom;
    expect(after.x).toBeCloseTo(before.x - dx, -0.5);
    expect(after.w).toBeGreaterThan(before.w + dx - 2);
    // The second point stays where it was on the board: its page position moved by the growth.
    const moved = await waitFor(() => pageOf(root, id!), (t) => t !== html);
    const rec = (t: string) => JSON.parse(/data-pen='([^']*)'/.exec(t)![1]!).a as number[][];
    const svgLeft = (t: string) => Number(/left:(-?\d+)px/.exec(t)![1]);
    const worldX = (place: { x: number }, t: string, i: number) => place.x + svgLeft(t) + rec(t)[i]![0]!;
    expect(Math.abs(worldX(after, moved, 1) - worldX(before, html, 1))).toBeLessThanOrEqual(1);
    await screenshot(page, 'pen-vector');
    await page.close();
  });
});
