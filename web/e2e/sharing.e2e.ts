// Live sharing against a loopback stand-in of the account and sharing service: publishing a
// project's canvas gives a link and uploads its nodes under their locks; a service that has
// sharing switched off is told once and not asked again.

import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hostCall, screenshot, useE2E } from './support';
import { newCanvas, startAccountStandin, type AccountStandin } from './sharing/standin';

const e2e = useE2E({ keyring: true });
let service: AccountStandin;
const TOKEN = 'tok-owner-fixed';

beforeAll(async () => {
  service = await startAccountStandin({ id: 'user-ann', email: 'ann@example.test', name: 'Ann Example' });
  service.tokens.set(TOKEN, { id: 'user-ann', email: 'ann@example.test', name: 'Ann Example' });
});
afterAll(async () => {
  await service?.stop();
});

async function openCanvas(root: string, init: Record<string, string> = {}, clock = false): Promise<Page> {
  const page = await e2e.browser.context.newPage();
  if (clock) await page.clock.install();
  await page.addInitScript(
    ({ base, init }) => {
      localStorage.setItem('tovrin.account.base', base);
      for (const [k, v] of Object.entries(init)) localStorage.setItem(k, v);
    },
    { base: service.url, init },
  );
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(e2e.serve.page('/canvas.html', { root }));
  await page.locator('[data-testid="canvas-stage"] [data-node="a"]').waitFor({ timeout: 20_000 });
  return page;
}

const TWO_PAGES = [
  { id: 'a', title: 'Landing', html: '<h1>Landing</h1>' },
  { id: 'b', title: 'Pricing', html: '<h1>Pricing</h1>' },
];

/** Signs the project's host in to the service: the token is stored from a page of its own, closed again. */
async function signIn(root: string): Promise<void> {
  const first = await openCanvas(root);
  await hostCall(first, 'set_secret', { key: 'tovrin.token', value: TOKEN });
  await first.close();
}

const sessionCalls = () => service.calls.filter((c) => c.path === '/api/rudeze/share/session').length;

describe('live sharing', () => {
  it('publishes the canvas, uploads its pages under their locks and shows the link', async () => {
    const root = e2e.serve.project('shared-demo', { nodes: TWO_PAGES });
    await signIn(root);
    const page = await openCanvas(root);
    await page.getByTestId('share-button').click();
    const sheet = page.getByTestId('share-sheet');
    await sheet.getByText('Put it online and copy a link.', { exact: false }).waitFor();
    await screenshot(page, 'share-sheet-not-shared');
    await sheet.getByRole('button', { name: 'Make a link' }).click();
    const note = sheet.getByRole('status');
    await note.waitFor({ timeout: 15_000 });
    await expect(note.textContent()).resolves.toMatch(/^Anyone who has the link can look at the canvas\. (The link is copied\.|Copy it from here: http:\/\/127\.0\.0\.1:\d+\/s\/proj-\d+\/view)$/);

    const canvas = [...service.canvases.values()][0]!;
    expect([...canvas.nodes.keys()].sort()).toEqual(['a', 'b']);
    // The pages reached the service through the upload under each node's lock.
    await expect.poll(() => canvas.nodes.get('a')!.files.get('index.html'), { timeout: 10_000 }).toBe('<h1>Landing</h1>');
    expect(canvas.nodes.get('b')!.files.get('index.html')).toBe('<h1>Pricing</h1>');
    const stored = JSON.parse((await page.evaluate((k) => localStorage.getItem(k), `tovrin.share:${root}`))!);
    expect(stored).toMatchObject({ projectId: canvas.projectId, apiBase: service.url, outbox: [] });
    expect(stored.nodes.sort()).toEqual(['a', 'b']);
    // The owner calls carried the account token; the session calls their own.
    const publish = service.calls.find((c) => c.path === '/api/rudeze/share/canvases')!;
    expect(publish.bearer).toBe(TOKEN);
    const snapshot = service.calls.find((c) => c.path === '/api/rudeze/share/canvas')!;
    expect(snapshot.bearer).toMatch(/^sess-/);

    await sheet.getByRole('heading', { name: 'Share', exact: true }).waitFor();
    await sheet.locator('[data-role="view"]').getByRole('button', { name: 'Copy link' }).waitFor();
    await screenshot(page, 'share-sheet-shared');

    // Escape closes the sheet and gives the focus back to the Share button; the sheet takes the
    // focus when it opens again.
    const focused = () => page.evaluate(() => document.activeElement?.closest('[data-testid]')?.getAttribute('data-testid') ?? null);
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    await expect(focused()).resolves.toBe('share-button');
    await page.keyboard.press('Enter');
    await sheet.waitFor();
    await expect(focused()).resolves.toBe('share-sheet');
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    await expect(focused()).resolves.toBe('share-button');
    await page.close();
  });

  it('a service with sharing switched off is told once and not asked again', async () => {
    const root = e2e.serve.project('not-ready', { nodes: [{ id: 'a', html: '<p>a</p>' }] });
    const projectId = 'proj-waiting';
    service.canvases.set(projectId, newCanvas(projectId, 'x', 'user-ann'));
    await signIn(root);
    service.sessionAnswer = 503;
    try {
      const before = sessionCalls();
      const page = await openCanvas(
        root,
        { [`tovrin.share:${root}`]: JSON.stringify({ projectId, apiBase: service.url, seq: 0, outbox: [], nodes: [] }) },
        true,
      );
      const bar = page.getByTestId('share-bar');
      await bar.getByText('Sharing is not switched on at Tovrin yet.').waitFor({ timeout: 10_000 });
      await expect(bar.getAttribute('data-status')).resolves.toBe('off');
      // A failure that may recover would be tried again after 15 s; this one is not.
      await page.clock.runFor(16_000);
      // A page that retried would have asked again by now; let any such request land.
      await page.evaluate(() => fetch(location.href).then(() => undefined));
      expect(sessionCalls() - before).toBe(1);
      await screenshot(page, 'share-not-ready');
      await page.close();
    } finally {
      service.sessionAnswer = 'ok';
    }
  }, 40_000);

  it('a snapshot listing no nodes leaves the folder alone, and names that climb out of a node are refused', async () => {
    const root = e2e.serve.project('guarded', { nodes: TWO_PAGES });
    await signIn(root);
    const page = await openCanvas(root);
    await page.getByTestId('share-button').click();
    await page.getByTestId('share-sheet').getByRole('button', { name: 'Make a link' }).click();
    await page.getByTestId('share-sheet').getByRole('status').waitFor({ timeout: 15_000 });
    const canvas = [...service.canvases.values()].find((c) => c.name === 'guarded')!;
    await expect.poll(() => page.getByTestId('share-bar').getAttribute('data-status'), { timeout: 15_000 }).toBe('live');
    const topic = `tzp:s:${canvas.projectId}`;
    const nodeDir = (id: string) => join(root, '.tovrin', 'nodes', id);

    // The service suddenly lists no nodes at all.
    const reads = () => service.calls.filter((c) => c.path === '/api/rudeze/share/canvas').length;
    const before = reads();
    service.tamper = (snap) => ({ ...snap, nodes: [] });
    service.realtime.broadcast(topic, 'node', {});
    await expect.poll(reads, { timeout: 10_000 }).toBeGreaterThan(before);
    // The owner is asked before the folder is emptied.
    const ask = page.getByTestId('share-removals');
    await ask.getByText('All 2 nodes are gone from the shared canvas').waitFor({ timeout: 10_000 });
    await screenshot(page, 'share-removals');
    service.tamper = null;

    // Then a newer page of a, with an asset beside it and one that climbs out; and b's entry
    // pointing out of its folder.
    const a = canvas.nodes.get('a')!;
    a.files.set('index.html', '<h1>From the service</h1>');
    a.files.set('assets/ok.png', 'PNG');
    a.files.set('../x', 'climbed out');
    a.files.set('assets/../../x', 'climbed out');
    a.contentRev = 7;
    const b = canvas.nodes.get('b')!;
    b.meta = { ...b.meta, entry: '../x.html' };
    b.files.set('../x.html', '<p>outside</p>');
    b.contentRev = 7;
    service.realtime.broadcast(topic, 'node', {});
    await expect.poll(() => (existsSync(join(nodeDir('a'), 'assets', 'ok.png')) ? readFileSync(join(nodeDir('a'), 'index.html'), 'utf8') : null), { timeout: 15_000 }).toBe('<h1>From the service</h1>');

    // The folder kept both nodes and their places, through the empty snapshot; the question went
    // away with the snapshot that lists them again.
    await ask.waitFor({ state: 'detached' });
    expect(existsSync(nodeDir('a')) && existsSync(nodeDir('b'))).toBe(true);
    const layout = JSON.parse(readFileSync(join(root, '.tovrin', 'canvas.json'), 'utf8'));
    expect(Object.keys(layout.place).sort()).toEqual(['a', 'b']);
    // Nothing was fetched or written outside a node folder.
    const fetched = service.calls.filter((c) => c.path.includes('/share/n/')).map((c) => c.path);
    expect(fetched.length).toBeGreaterThan(0);
    expect(fetched.every((p) => p.startsWith(`/api/rudeze/share/n/a/@7~${canvas.projectId}/`) && /\/(index\.html|assets\/ok\.png)$/.test(p))).toBe(true);
    for (const f of [join(root, '.tovrin', 'nodes', 'x'), join(root, '.tovrin', 'x'), join(root, '.tovrin', 'x.html'), join(nodeDir('a'), 'x'), join(root, 'x')]) expect(existsSync(f)).toBe(false);
    expect(JSON.parse(readFileSync(join(nodeDir('b'), 'node.json'), 'utf8')).entry).toBe('index.html');
    expect(readFileSync(join(nodeDir('b'), 'index.html'), 'utf8')).toBe('<h1>Pricing</h1>');
    await page.close();
  }, 60_000);
});
