// Live sharing between two copies of the application: two development hosts with their own
// HOMEs and browsers, one account and sharing stand-in with its realtime service. The owner
// publishes; the second person, who opened an edit link, gets the nodes in a folder of their
// own (where a node of their own moves clear of them) and sees the owner's cursor; a node moved
// by the owner reaches the second folder; the second holding a node's lock makes the owner's
// changed page go to a conflict copy; a comment of the second waits for the owner's Run and runs
// capped at "acceptEdits"; revoking ends it.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import WebSocket from 'ws';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { realtimeSync } from '../src/sharing/realtime';
import { ownPresence } from '../src/sharing/peers';
import { readSession } from '../src/sharing/shareApi';
import { hostCall, screenshot, useE2E, type E2E } from './support';
import { startAccountStandin, type AccountStandin } from './sharing/standin';

const one = useE2E({ keyring: true });
const two = useE2E({ keyring: true });
let service: AccountStandin;
const ANN = { id: 'user-ann', email: 'ann@example.test', name: 'Ann Example' };
const BO = { id: 'user-bo', email: 'bo@example.test', name: 'Bo Berg' };
const CY = { id: 'user-cy', email: 'cy@example.test', name: 'Cy Web' };
const TOKEN_ANN = 'tok-ann';
const TOKEN_BO = 'tok-bo';
const TOKEN_CY = 'tok-cy';

beforeAll(async () => {
  service = await startAccountStandin(ANN);
  service.tokens.set(TOKEN_ANN, ANN);
  service.tokens.set(TOKEN_BO, BO);
  service.tokens.set(TOKEN_CY, CY);
});
afterAll(async () => {
  await service?.stop();
});

async function until<T>(read: () => T | Promise<T>, ok: (v: T) => boolean, what: string, ms = 20_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = await read();
    if (ok(v)) return v;
    if (Date.now() > end) throw new Error(`never: ${what} (last: ${JSON.stringify(v)})`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Opens the canvas of `root` on one copy, with the stand-in as the account service. */
async function openCanvas(e2e: E2E, root: string, init: Record<string, string> = {}, waitNode: string | null = 'a'): Promise<Page> {
  const page = await e2e.browser.context.newPage();
  await page.addInitScript(
    ({ base, init }) => {
      localStorage.setItem('tovrin.account.base', base);
      for (const [k, v] of Object.entries(init)) localStorage.setItem(k, v);
    },
    { base: service.url, init },
  );
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(e2e.serve.page('/canvas.html', { root }));
  await page.locator(waitNode ? `[data-testid="canvas-stage"] [data-node="${waitNode}"]` : '[data-testid="canvas-stage"]').waitFor({ timeout: 30_000 });
  return page;
}

async function signIn(e2e: E2E, root: string, token: string, waitNode: string | null): Promise<void> {
  const page = await openCanvas(e2e, root, {}, waitNode);
  await hostCall(page, 'set_secret', { key: 'tovrin.token', value: token });
  await page.close();
}

const readJson = (file: string) => {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
};

/** Moves the pointer over the middle of the stage in a few steps, so a cursor goes out. */
async function wave(page: Page, dx = 0): Promise<void> {
  const box = (await page.getByTestId('canvas-stage').boundingBox())!;
  for (let i = 0; i < 4; i++) await page.mouse.move(box.x + 700 + dx + i * 15, box.y + 260 + i * 10);
}

describe('live sharing between two copies', () => {
  let projectId = '';
  let rootAnn = '';
  let rootBo = '';
  let ann: Page;
  let bo: Page;

  it('the owner publishes; the second opens the link, gets the nodes in their own folder and sees the owner cursor', async () => {
    rootAnn = one.serve.project('studio', {
      nodes: [
        { id: 'a', title: 'Landing', html: '<h1>Landing</h1>' },
        { id: 'b', title: 'Pricing', html: '<h1>Pricing</h1>' },
      ],
    });
    await signIn(one, rootAnn, TOKEN_ANN, 'a');
    ann = await openCanvas(one, rootAnn);
    await ann.getByTestId('share-button').click();
    const sheet = ann.getByTestId('share-sheet');
    await sheet.getByRole('button', { name: 'Make a link' }).click();
    await sheet.getByRole('status').waitFor({ timeout: 15_000 });
    projectId = [...service.canvases.values()].find((c) => c.ownerId === ANN.id)!.projectId;
    await until(() => service.canvases.get(projectId)!.nodes.get('b')!.files.get('index.html'), (v) => v === '<h1>Pricing</h1>', 'pages uploaded');
    await ann.getByTestId('share-button').click();
    await sheet.waitFor({ state: 'detached' });
    await until(() => ann.getByTestId('share-bar').getAttribute('data-status'), (s) => s === 'live', 'owner live');

    // Bo opened the edit link in the browser while signed in; his copy joins the same canvas
    // into a folder of its own, which already has a node of his where Ann's first one stands.
    service.openLink(projectId, BO.id, 'edit');
    rootBo = two.serve.project('from-ann', { nodes: [{ id: 'notes', title: 'Notes', html: '<h1>Notes</h1>' }] });
    await signIn(two, rootBo, TOKEN_BO, null);
    bo = await openCanvas(two, rootBo, {
      [`tovrin.share:${rootBo}`]: JSON.stringify({ projectId, apiBase: service.url, seq: 0, outbox: [], nodes: [] }),
    });
    await bo.locator('[data-testid="canvas-stage"] [data-node="b"]').waitFor({ timeout: 20_000 });
    expect(readFileSync(join(rootBo, '.tovrin', 'nodes', 'a', 'index.html'), 'utf8')).toBe('<h1>Landing</h1>');
    expect(readJson(join(rootBo, '.tovrin', 'nodes', 'b', 'node.json'))).toMatchObject({ title: 'Pricing' });
    await until(() => bo.getByTestId('share-bar').getAttribute('data-status'), (s) => s === 'live', 'second live');

    // Bo's own node moved clear of the shared ones. Only the owner adds nodes to the shared
    // canvas, so it stays in Bo's folder alone, offered once.
    const boxes = (root: string) => {
      const place = readJson(join(root, '.tovrin', 'canvas.json'))?.place ?? {};
      return Object.fromEntries(Object.entries(place as Record<string, { x: number; y: number }>).map(([id, p]) => [id, { ...p, w: 640, h: 400 }]));
    };
    const overlap = (a: { x: number; y: number; w: number; h: number }, b: { x: number; y: number; w: number; h: number }) =>
      a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    await until(() => boxes(rootBo), (p) => !!p.notes && !!p.a && !!p.b && !overlap(p.notes, p.a) && !overlap(p.notes, p.b), 'notes clear of a and b');
    expect(readFileSync(join(rootBo, '.tovrin', 'nodes', 'notes', 'index.html'), 'utf8')).toBe('<h1>Notes</h1>');
    await bo.locator('[data-testid="canvas-stage"] [data-node="notes"]').waitFor({ state: 'attached' });
    expect(service.canvases.get(projectId)!.nodes.has('notes')).toBe(false);
    expect(existsSync(join(rootAnn, '.tovrin', 'nodes', 'notes'))).toBe(false);
    expect(service.calls.filter((c) => c.path === '/api/rudeze/share/canvases' && c.bearer === TOKEN_BO)).toHaveLength(1);

    // Each sees the other in presence; the owner's pointer shows as a cursor on the second.
    const annOnBo = bo.locator('[data-testid="person-cursor"][data-name="Ann Example"]');
    await annOnBo.waitFor({ state: 'attached', timeout: 15_000 });
    await wave(ann);
    await annOnBo.waitFor({ state: 'visible', timeout: 15_000 });
    await wave(bo, -300);
    await ann.locator('[data-testid="person-cursor"][data-name="Bo Berg"]').waitFor({ state: 'visible', timeout: 15_000 });

    // A third person on the web joins the people channel with a session of their own.
    service.openLink(projectId, CY.id, 'comment');
    const answer = await fetch(`${service.url}/api/rudeze/share/session`, {
      method: 'POST',
      headers: { authorization: `Bearer ${TOKEN_CY}`, 'content-type': 'application/json' },
      body: JSON.stringify({ projectId }),
    });
    const cy = readSession(await answer.json())!;
    const web = realtimeSync(cy, cy.sid, { transport: WebSocket });
    try {
      await new Promise<void>((resolve) => {
        web.onStatus((s) => s === 'live' && resolve());
        web.connect();
      });
      web.track({ ...ownPresence(cy), client: 'web' });
      const cyOnBo = bo.locator('[data-testid="person-cursor"][data-name="Cy Web"]');
      await cyOnBo.waitFor({ state: 'attached', timeout: 15_000 });
      const stage = (await bo.getByTestId('canvas-stage').boundingBox())!;
      const annAt = await annOnBo.boundingBox();
      // Cy points a little left of and below where Ann's cursor stands on Bo's screen.
      const at = { x: (annAt?.x ?? stage.x + 600) - stage.x - 220, y: (annAt?.y ?? stage.y + 260) - stage.y + 120 };
      const world = await bo.evaluate(({ x, y }) => {
        const w = document.querySelector('[data-testid="canvas-world"]')!;
        const m = new DOMMatrix(getComputedStyle(w).transform);
        return { x: (x - m.e) / m.a, y: (y - m.f) / m.a };
      }, at);
      const page = readJson(join(rootBo, '.tovrin', 'canvas.json'))?.place?.a?.page ?? 'p1';
      for (let i = 0; i < 3; i++) web.send('cur', { sid: cy.sid, x: world.x + i, y: world.y, page });
      await cyOnBo.waitFor({ state: 'visible', timeout: 15_000 });
      await wave(ann);
      await annOnBo.waitFor({ state: 'visible' });
      await screenshot(bo, 'shared-canvas-two-cursors');
    } finally {
      web.close();
    }
  }, 120_000);

  it('a node moved in the first reaches the folder of the second', async () => {
    const before = readJson(join(rootBo, '.tovrin', 'canvas.json'))?.place?.a;
    const box = (await ann.locator('[data-node="a"] .cv-card-body').boundingBox())!;
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await ann.mouse.move(x, y);
    await ann.mouse.down();
    for (let i = 1; i <= 5; i++) await ann.mouse.move(x + i * 30, y + i * 20);
    await ann.mouse.up();
    const moved = await until(() => readJson(join(rootAnn, '.tovrin', 'canvas.json'))?.place?.a, (p) => !!p && p.x !== before?.x, 'moved in the first');
    await until(() => readJson(join(rootBo, '.tovrin', 'canvas.json'))?.place?.a, (p) => !!p && p.x === moved.x && p.y === moved.y, 'place reached the second');
    expect(service.canvases.get(projectId)!.ops.some((op) => op.kind === 'place' && op.node === 'a')).toBe(true);
  });

  it('the second holding a node lock makes the first keep its changed page as a conflict copy', async () => {
    // Bo's copy changes page a and uploads it under the node's lock.
    await hostCall(bo, 'write_node_file', { root: rootBo, nodeId: 'a', file: 'index.html', contents: '<h1>Landing by Bo</h1>' });
    await until(() => service.canvases.get(projectId)!.locks.get('a'), (l) => !!l && l.label === 'Bo Berg', 'Bo holds a');
    // While Bo still holds it, Ann's copy changes the same page.
    await hostCall(ann, 'write_node_file', { root: rootAnn, nodeId: 'a', file: 'index.html', contents: '<h1>Landing by Ann</h1>' });
    const conflicts = join(rootAnn, '.tovrin', 'nodes', 'a', '.conflicts');
    // Bo keeps working on the page, so his lock stays taken however slowly Ann's copy gets to it.
    let round = 0;
    const copies = await until(
      async () => {
        // A copy being written is a hidden temporary file until it is renamed into place.
        const found = existsSync(conflicts) ? readdirSync(conflicts).filter((f) => !f.startsWith('.')) : [];
        if (found.length === 0 && ++round % 15 === 0) {
          await hostCall(bo, 'write_node_file', { root: rootBo, nodeId: 'a', file: 'index.html', contents: `<h1>Landing by Bo ${round}</h1>` });
        }
        return found;
      },
      (l) => l.length > 0,
      'a conflict copy',
    );
    // Bo's copy reports the work on the page; Ann's card shows whose it is.
    await ann.locator('[data-node="a"]').getByText(/\(Bo's\) is editing/).first().waitFor({ timeout: 15_000 });
    await screenshot(ann, 'shared-remote-agent');
    expect(copies[0]).toMatch(/^\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.html$/);
    expect(copies.map((f) => readFileSync(join(conflicts, f), 'utf8'))).toContain('<h1>Landing by Ann</h1>');
    expect(service.canvases.get(projectId)!.nodes.get('a')!.files.get('index.html')).toMatch(/^<h1>Landing by Bo( \d+)?<\/h1>$/);
  }, 60_000);

  it('a comment of the second waits for the owner Run and runs at acceptEdits although the owner composer is on Full auto', async () => {
    await ann.getByTestId('composer-permission').getByRole('button', { name: 'Full auto' }).click();
    await until(() => ann.getByTestId('composer-permission').getAttribute('data-mode'), (m) => m === 'bypassPermissions', 'owner on full auto');
    const starts = () => runStarts(one.serve.record).length;
    const startsBefore = starts();
    await hostCall(bo, 'write_comments', {
      root: rootBo,
      nodeId: 'b',
      comments: [{ id: 'c1', x: 40, y: 30, text: 'Make the "Pricing" title bigger', author: 'Bo Berg', state: 'open', at: new Date().toISOString() }],
    });
    const waiting = ann.getByTestId('share-bar').getByRole('button', { name: /1 comment/ });
    await waiting.waitFor({ timeout: 20_000 });
    const turn = () => service.canvases.get(projectId)!.turns.find((t) => t.commentId === 'c1');
    expect(turn()?.status).toBe('queued');
    // Nothing runs until the owner says so; the line above the composer shows what waits.
    expect(starts()).toBe(startsBefore);
    const line = ann.getByTestId('share-waiting-line');
    await line.getByText('Bo Berg on Pricing: Make the "Pricing" title bigger').waitFor();
    const lineBox = (await line.boundingBox())!;
    const dockBox = (await ann.getByTestId('composer').boundingBox())!;
    expect(lineBox.y + lineBox.height).toBeLessThanOrEqual(dockBox.y);
    await screenshot(ann, 'share-waiting-line');
    await waiting.click();
    const sheet = ann.getByTestId('waiting-sheet');
    await sheet.getByText('Bo Berg on Pricing: Make the "Pricing" title bigger').waitFor();
    await screenshot(ann, 'share-waiting-sheet');
    await sheet.getByRole('button', { name: 'Run' }).click();
    await until(turn, (t) => t?.status === 'done', 'turn done', 40_000);
    await line.waitFor({ state: 'detached' });
    const calls = service.canvases.get(projectId)!.turnCalls.filter((c) => c.commentId === 'c1').map((c) => c.action);
    expect(calls).toEqual(['approve', 'claim', 'finish']);
    const run = runStarts(one.serve.record).slice(startsBefore);
    expect(run.length).toBe(1);
    const argv = run[0]!;
    expect(argv[argv.indexOf('--permission-mode') + 1]).toBe('acceptEdits');
    expect(argv).not.toContain('bypassPermissions');
    expect(argv.join(' ')).not.toContain('dangerously');
    // The prompt named the node and the comment.
    expect(stdinOf(one.serve.record).some((t) => t.includes("Bo Berg commented on \"Pricing\" (.tovrin/nodes/b) on the shared canvas: \"Make the 'Pricing' title bigger\"."))).toBe(true);
  }, 90_000);

  it('comments start by themselves only after the owner turned that on here, and still run at acceptEdits', async () => {
    await ann.getByTestId('share-button').click();
    const sheet = ann.getByTestId('share-sheet');
    await sheet.getByRole('button', { name: /Run it for me/ }).click();
    const confirm = sheet.getByTestId('share-auto-confirm');
    await confirm.waitFor();
    // Nothing changed at the service before the owner confirms.
    expect(service.canvases.get(projectId)!.commentTurns).toBe('ask');
    await screenshot(ann, 'share-auto-confirm');
    await confirm.getByRole('button', { name: 'Run them for me' }).click();
    await until(() => service.canvases.get(projectId)!.commentTurns, (m) => m === 'auto', 'auto at the service');
    await sheet.getByText('Anyone with the comment link can now tell your agent what to do on your computer.', { exact: false }).waitFor();
    await ann.getByTestId('share-button').click();

    const startsBefore = runStarts(one.serve.record).length;
    await hostCall(bo, 'write_comments', {
      root: rootBo,
      nodeId: 'b',
      comments: [
        ...(readJson(join(rootBo, '.tovrin', 'nodes', 'b', 'comments.json')) ?? []),
        { id: 'c2', x: 60, y: 50, text: 'Add a footer', author: 'Bo Berg', state: 'open', at: new Date().toISOString() },
      ],
    });
    const turn = () => service.canvases.get(projectId)!.turns.find((t) => t.commentId === 'c2');
    await until(turn, (t) => t?.status === 'done', 'the turn ran by itself', 40_000);
    const run = runStarts(one.serve.record).slice(startsBefore);
    for (const argv of run) expect(argv[argv.indexOf('--permission-mode') + 1]).toBe('acceptEdits');
    expect(stdinOf(one.serve.record).some((t) => t.includes('Bo Berg commented on "Pricing" (.tovrin/nodes/b) on the shared canvas: "Add a footer".'))).toBe(true);
    expect(service.canvases.get(projectId)!.turnCalls.filter((c) => c.commentId === 'c2').map((c) => c.action)).toEqual(['approve', 'claim', 'finish']);
  }, 90_000);

  it('a node deleted in the second leaves the folder of the first, which keeps a copy under .tovrin/.conflicts', async () => {
    await ann.locator('[data-node="b"]').waitFor();
    await bo.locator('[data-node="a"] .cv-card-body').click();
    await bo.keyboard.press('Delete');
    await bo.getByTestId('confirm-yes').click();
    await until(() => existsSync(join(rootBo, '.tovrin', 'nodes', 'a')), (v) => !v, 'gone from the second');
    await until(() => service.canvases.get(projectId)!.nodes.has('a'), (v) => !v, 'gone from the service');
    await until(() => existsSync(join(rootAnn, '.tovrin', 'nodes', 'a')), (v) => !v, 'gone from the first');
    const aside = join(rootAnn, '.tovrin', '.conflicts');
    const kept = readdirSync(aside).filter((f) => f.startsWith('a-'));
    expect(kept).toHaveLength(1);
    expect(kept[0]).toMatch(/^a-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z$/);
    expect(readJson(join(aside, kept[0]!, 'node.json'))).toMatchObject({ title: 'Landing' });
    expect(readFileSync(join(aside, kept[0]!, 'index.html'), 'utf8')).toMatch(/^<h1>Landing by /);
    // The other node stays, on the board and at the service; nothing asked the owner.
    await ann.locator('[data-node="a"]').waitFor({ state: 'detached' });
    expect(existsSync(join(rootAnn, '.tovrin', 'nodes', 'b', 'node.json'))).toBe(true);
    expect(service.canvases.get(projectId)!.nodes.has('b')).toBe(true);
    expect(await ann.getByTestId('share-removals').count()).toBe(0);
  }, 60_000);

  it('following the owner brings the second to the owner view, until the second moves the canvas', async () => {
    /** The world point at the middle of the stage, and the zoom. */
    const view = (page: Page) =>
      page.evaluate(() => {
        const stage = document.querySelector('[data-testid="canvas-stage"]')!;
        const m = new DOMMatrix(getComputedStyle(document.querySelector('[data-testid="canvas-world"]')!).transform);
        return { x: (stage.clientWidth / 2 - m.e) / m.a, y: (stage.clientHeight / 2 - m.f) / m.a, zoom: m.a };
      });
    const near = (a: { x: number; y: number; zoom: number }, b: { x: number; y: number; zoom: number }) =>
      Math.abs(a.x - b.x) < 2 && Math.abs(a.y - b.y) < 2 && Math.abs(a.zoom - b.zoom) < 0.01;
    const annButton = bo.getByTestId('share-bar').getByRole('button', { name: 'Ann Example. Click to follow.' });
    // Ann looks somewhere else than Bo first.
    const stage = (await ann.getByTestId('canvas-stage').boundingBox())!;
    // Over the empty corner left of the composer, where the wheel reaches the canvas.
    await ann.mouse.move(stage.x + 150, stage.y + stage.height - 60);
    await ann.mouse.wheel(240, 180);
    await until(async () => [await view(ann), await view(bo)], ([a, b]) => !near(a!, b!), 'two different views');
    await annButton.click();
    const following = bo.getByTestId('share-bar').getByRole('button', { name: 'Following Ann Example. Click to stop.' });
    await expect(following.getAttribute('aria-pressed')).resolves.toBe('true');
    await bo.getByTestId('share-following').getByText('Following Ann Example').waitFor();
    await until(async () => [await view(ann), await view(bo)], ([a, b]) => near(a!, b!), 'the second at the owner view');
    // Ann zooms out; Bo's camera goes along.
    const z0 = (await view(ann)).zoom;
    await ann.keyboard.down('Control');
    await ann.mouse.wheel(0, 200);
    await ann.keyboard.up('Control');
    await until(() => view(ann), (v) => v.zoom < z0 - 0.02, 'the owner zoomed out');
    await until(async () => [await view(ann), await view(bo)], ([a, b]) => a!.zoom < z0 - 0.02 && near(a!, b!), 'the second at the owner view again');
    await screenshot(bo, 'shared-following');
    // Bo scrolls his own canvas: following stops and Ann's moves no longer carry him.
    const boStage = (await bo.getByTestId('canvas-stage').boundingBox())!;
    await bo.mouse.move(boStage.x + 150, boStage.y + boStage.height - 60);
    await bo.mouse.wheel(0, 150);
    await annButton.waitFor();
    await bo.getByTestId('share-following').waitFor({ state: 'detached' });
    let last = await view(bo);
    const mine = await until(
      async () => {
        const prev = last;
        await new Promise((r) => setTimeout(r, 150));
        last = await view(bo);
        return near(prev, last) ? last : null;
      },
      (v) => v !== null,
      'the second at rest',
    );
    await ann.mouse.wheel(-300, 0);
    await until(() => view(ann), (a) => !near(a, mine!), 'the owner moved');
    expect(near(await view(bo), mine!)).toBe(true);
  }, 60_000);

  it('revoking shows the second that the canvas is no longer shared', async () => {
    service.revoke(projectId, BO.id);
    const bar = bo.getByTestId('share-bar');
    await bar.getByText('This canvas is no longer shared with you.').waitFor({ timeout: 20_000 });
    expect(await bar.getAttribute('data-status')).toBe('revoked');
    await ann.close();
    await bo.close();
  });
});

function records(file: string): Array<{ argv?: string[]; stdin?: string }> {
  try {
    return readFileSync(file, 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((l) => JSON.parse(l));
  } catch {
    return [];
  }
}

/** The argument lists of the claude runs the fake recorded (probes left out). */
function runStarts(file: string): string[][] {
  return records(file)
    .filter((r) => Array.isArray(r.argv) && r.argv.includes('--permission-mode'))
    .map((r) => r.argv!);
}

function stdinOf(file: string): string[] {
  return records(file)
    .filter((r) => typeof r.stdin === 'string')
    .map((r) => r.stdin!);
}
