// Copying, pasting and importing nodes on the board, checked in the project's files: copies with
// their pages and pictures, a refused clipboard record, and a pasted SVG cleaned of its handlers.

import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { readLayout, screenshot, useE2E, waitFor } from './support';

const e2e = useE2E();

// A 1 by 1 PNG, as its file and its Base64 text.
const PNG_B64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const HERO = `<!doctype html><html><body style="margin:0;background:#f4efe6"><h1>Hero</h1><img src="assets/logo.png" alt=""></body></html>`;

function project(name: string): string {
  const root = e2e.serve.project(name, {
    nodes: [{ id: 'hero', title: 'Hero', html: HERO, meta: { kind: 'page', w: 400, h: 300 }, place: { x: 0, y: 0 } }],
  });
  return root;
}

const nodeDir = (root: string, id: string) => join(root, '.tovrin', 'nodes', id);

async function openBoard(root: string): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator('[data-testid="canvas-stage"] [data-node="hero"]').waitFor({ timeout: 20_000 });
  return page;
}

/** Fires the page's paste event with the given clipboard contents, as the system would. */
async function pasteEvent(page: Page, data: Record<string, string>): Promise<void> {
  await page.evaluate((d) => {
    const dt = new DataTransfer();
    for (const [type, text] of Object.entries(d)) dt.setData(type, text);
    document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  }, data);
}

const toast = (page: Page) => page.getByTestId('canvas-toast');

describe('node clipboard and import', () => {
  it('copy and paste twice makes hero-copy and hero-copy-2 with their pages and pictures, 40 apart', async () => {
    const root = project('copies');
    // The picture the page uses, in the node's assets.
    const { writeFileSync, mkdirSync } = await import('node:fs');
    mkdirSync(join(nodeDir(root, 'hero'), 'assets'), { recursive: true });
    writeFileSync(join(nodeDir(root, 'hero'), 'assets', 'logo.png'), Buffer.from(PNG_B64, 'base64'));
    const page = await openBoard(root);
    await page.locator('[data-node="hero"] .cv-card-body').click();
    await page.keyboard.press('Control+c');
    await expect(toast(page).textContent()).resolves.toBe('Copied Hero.');
    await page.keyboard.press('Control+v');
    const first = await waitFor(() => readLayout(root).place['hero-copy'], (p) => !!p);
    expect(first).toBeTruthy();
    await page.keyboard.press('Control+v');
    const second = await waitFor(() => readLayout(root).place['hero-copy-2'], (p) => !!p);
    expect(second).toMatchObject({ x: first.x + 40, y: first.y + 40, page: first.page });

    for (const id of ['hero-copy', 'hero-copy-2']) {
      const meta = await waitFor(
        () => (existsSync(join(nodeDir(root, id), 'node.json')) ? JSON.parse(readFileSync(join(nodeDir(root, id), 'node.json'), 'utf8')) : null),
        (m) => !!m,
      );
      expect(meta).toMatchObject({ id, title: 'Hero copy', by: 'you', kind: 'page' });
      const html = await waitFor(() => (existsSync(join(nodeDir(root, id), 'index.html')) ? readFileSync(join(nodeDir(root, id), 'index.html'), 'utf8') : ''), (t) => !!t);
      expect(html).toBe(HERO);
      const pictures = await waitFor(
        // A write in progress shows as a hidden temporary file beside the picture.
        () => (existsSync(join(nodeDir(root, id), 'assets')) ? readdirSync(join(nodeDir(root, id), 'assets')).filter((f) => !f.startsWith('.')) : []),
        (l) => l.length > 0,
      );
      expect(pictures).toEqual(['logo.png']);
      expect(readFileSync(join(nodeDir(root, id), 'assets', 'logo.png')).toString('base64')).toBe(PNG_B64);
    }
    await expect(page.locator('[data-node="hero-copy-2"]').getAttribute('data-selected')).resolves.toBe('primary');
    await screenshot(page, 'clipboard-copies');

    // One undo takes the last paste back.
    await page.keyboard.press('Control+z');
    await waitFor(() => existsSync(nodeDir(root, 'hero-copy-2')), (v) => !v);
    expect(readLayout(root).place['hero-copy-2']).toBeUndefined();
    expect(readLayout(root).place['hero-copy']).toBeTruthy();
    await page.close();
  });

  it('a clipboard record with one bad id changes nothing', async () => {
    const root = project('bad-record');
    const page = await openBoard(root);
    const before = readFileSync(join(root, '.tovrin', 'canvas.json'), 'utf8');
    const entry = (id: string) => ({
      id,
      meta: { id, title: id, kind: 'page', entry: 'index.html', status: 'ready', by: 'you', updatedAt: 't', w: 100, h: 100 },
      html: '<p>x</p>',
      annotations: null,
      place: { page: 'p1', x: 0, y: 0 },
    });
    const text = JSON.stringify({ tovrin: 'nodes', v: 1, nodes: [entry('fine'), entry('../bad')], links: [] });
    await pasteEvent(page, { 'text/plain': text });
    await expect(toast(page).textContent()).resolves.toBe('Nothing to paste. Copy a node first.');
    await page.waitForTimeout(1500);
    expect(readFileSync(join(root, '.tovrin', 'canvas.json'), 'utf8')).toBe(before);
    expect(readdirSync(join(root, '.tovrin', 'nodes'))).toEqual(['hero']);

    // The same record with both ids sound pastes both.
    await pasteEvent(page, { 'text/plain': JSON.stringify({ tovrin: 'nodes', v: 1, nodes: [entry('fine'), entry('good')], links: [] }) });
    const place = await waitFor(() => readLayout(root).place, (p) => !!p['fine-copy'] && !!p['good-copy']);
    expect(Object.keys(place).sort()).toEqual(['fine-copy', 'good-copy', 'hero']);
    await page.close();
  });

  it('a pasted SVG with an onload handler becomes a component node without it', async () => {
    const root = project('svg');
    const page = await openBoard(root);
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120" onload="alert(1)"><title>Badge</title>' +
      '<script>alert(2)</script><a href="javascript:alert(3)"><rect width="200" height="120" fill="#c33" onclick="alert(4)"/></a></svg>';
    await pasteEvent(page, { 'text/plain': svg });
    await expect(toast(page).textContent()).resolves.toBe('Imported as a node. Cmd-Z takes it back.');
    const html = await waitFor(
      () => (existsSync(join(nodeDir(root, 'badge'), 'index.html')) ? readFileSync(join(nodeDir(root, 'badge'), 'index.html'), 'utf8') : ''),
      (t) => !!t,
    );
    expect(html).toContain('<rect');
    expect(html).not.toMatch(/onload|onclick|<script|javascript:/i);
    const meta = JSON.parse(readFileSync(join(nodeDir(root, 'badge'), 'node.json'), 'utf8'));
    expect(meta).toMatchObject({ kind: 'component', title: 'Badge', w: 200, h: 120 });
    expect(readLayout(root).place.badge).toMatchObject({ w: 200, h: 120 });

    // Plain prose makes no node; a bold fragment from a web page does.
    await pasteEvent(page, { 'text/plain': 'Just a sentence.' });
    await expect(toast(page).textContent()).resolves.toBe('Nothing to paste. Copy a node first.');
    await pasteEvent(page, { 'text/plain': 'Big news', 'text/html': '<html><body><!--StartFragment--><b onmouseover="x()">Big</b> news<!--EndFragment--></body></html>' });
    const frag = await waitFor(() => readLayout(root).place['big-news'], (p) => !!p);
    expect(frag).toMatchObject({ w: 640, h: 360 });
    await screenshot(page, 'clipboard-import');
    await page.close();
  });

  it('a picture over 3 MB is refused on the board; a small one becomes a picture node', async () => {
    const root = project('pictures');
    const page = await openBoard(root);
    const pastePicture = (bytes: number | null) =>
      page.evaluate(
        ({ bytes, b64 }) => {
          const dt = new DataTransfer();
          const data = bytes === null ? Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)) : new Uint8Array(bytes);
          dt.items.add(new File([data], 'team_photo.png', { type: 'image/png' }));
          document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
        },
        { bytes, b64: PNG_B64 },
      );
    await page.locator('[data-testid="canvas-stage"]').click({ position: { x: 1200, y: 700 } });
    await pastePicture(4_000_000);
    await expect(toast(page).textContent()).resolves.toBe('Pictures added here stay under 3 MB. Put a larger one inside a page with the Image tool.');
    expect(readdirSync(join(root, '.tovrin', 'nodes'))).toEqual(['hero']);
    await pastePicture(null);
    const meta = await waitFor(
      () => (existsSync(join(nodeDir(root, 'team-photo'), 'node.json')) ? JSON.parse(readFileSync(join(nodeDir(root, 'team-photo'), 'node.json'), 'utf8')) : null),
      (m) => !!m,
    );
    expect(meta).toMatchObject({ title: 'team photo', kind: 'component', w: 16, h: 16 });
    await page.close();
  });

  it('pictures of elements pasted into another node travel with them, reusing an equal file', async () => {
    const { writeFileSync, mkdirSync } = await import('node:fs');
    const IMG = `<!doctype html><html><body style="margin:0"><img src="assets/logo.png" alt="" style="display:block;width:100%;height:300px"></body></html>`;
    const root = e2e.serve.project('element-pictures', {
      nodes: [
        { id: 'hero', title: 'Hero', html: IMG, meta: { kind: 'page', w: 400, h: 300 }, place: { x: 0, y: 0 } },
        { id: 'target', title: 'Target', html: '<!doctype html><html><body style="margin:0"><h1>Target</h1></body></html>', meta: { kind: 'page', w: 400, h: 300 }, place: { x: 600, y: 0 } },
      ],
    });
    for (const [id, bytes] of [['hero', Buffer.from(PNG_B64, 'base64')], ['target', Buffer.from('another picture')]] as const) {
      mkdirSync(join(nodeDir(root, id), 'assets'), { recursive: true });
      writeFileSync(join(nodeDir(root, id), 'assets', 'logo.png'), bytes);
    }
    const page = await openBoard(root);
    const enter = async (id: string) => {
      await page.locator(`[data-node="${id}"] .cv-card-body`).dblclick();
      await page.locator('[data-testid="node-editor"][data-ready]').waitFor({ timeout: 20_000 });
    };
    await enter('hero');
    const card = (await page.locator('[data-node="hero"] .cv-card-body').boundingBox())!;
    await page.mouse.click(card.x + card.width / 2, card.y + 60);
    await page.locator('[data-testid="element-selection"]').first().waitFor();
    await page.keyboard.press('Control+c');
    await page.locator('[data-testid="canvas-toast"]', { hasText: 'Copied the element.' }).waitFor();
    for (let i = 0; i < 4 && (await page.locator('[data-testid="node-editor"]').count()); i++) await page.keyboard.press('Escape');
    await enter('target');
    const targetPage = () => readFileSync(join(nodeDir(root, 'target'), 'index.html'), 'utf8');
    // The target holds another file under the same name: the picture is written beside it.
    await page.keyboard.press('Control+v');
    await waitFor(targetPage, (t) => t.includes('assets/logo-2.png'));
    expect(targetPage()).toContain('src="assets/logo-2.png"');
    expect(readFileSync(join(nodeDir(root, 'target'), 'assets', 'logo-2.png')).toString('base64')).toBe(PNG_B64);
    // Pasted again, the equal file is used again rather than written a third time.
    await page.keyboard.press('Control+v');
    await waitFor(targetPage, (t) => (t.match(/assets\/logo-2\.png/g) ?? []).length === 2);
    expect((targetPage().match(/assets\/logo-2\.png/g) ?? []).length).toBe(2);
    expect(readdirSync(join(nodeDir(root, 'target'), 'assets')).sort()).toEqual(['logo-2.png', 'logo.png']);
    await page.close();
  });
});
