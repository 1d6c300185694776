import { cpSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Frame, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { agentInputs, screenshot, useE2E } from './support';

// No agent is signed in unless a test signs Claude in through its state file.
const claudeState = join(mkdtempSync(join(tmpdir(), 'tovrin-e2e-lessons-')), 'claude-state');
writeFileSync(claudeState, 'signed-out');
const e2e = useE2E({
  fakes: { codex: 'agents/agent' },
  env: { FAKE_SIGNED_OUT: '1', FAKE_CLAUDE_STATE: claudeState, TOVRIN_CHECK: 'off' },
});
const TEMPLATE = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'templates', 'welcome');

/** A project whose canvas is the welcome template, as the welcome workspace writes it. */
function welcome(name: string): string {
  const root = e2e.serve.project(name);
  const tovrin = join(root, '.tovrin');
  cpSync(join(TEMPLATE, 'nodes'), join(tovrin, 'nodes'), { recursive: true });
  writeFileSync(join(tovrin, 'canvas.json'), readFileSync(join(TEMPLATE, 'canvas.json')));
  return root;
}

async function openBoard(root: string): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.locator('[data-testid="canvas-stage"] [data-node="l0"]').waitFor({ timeout: 20_000 });
  await page.waitForTimeout(800);
  return page;
}

/** Keeps every toast text the board shows from now on, so a later toast cannot hide an earlier one. */
async function recordToasts(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { __toasts: string[] }).__toasts = seen;
    const note = () => {
      for (const el of document.querySelectorAll('[data-testid="canvas-toast"]')) {
        const t = el.textContent ?? '';
        if (t && seen[seen.length - 1] !== t) seen.push(t);
      }
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  return () => page.evaluate(() => [...(window as unknown as { __toasts: string[] }).__toasts]);
}

/** Clicks a lesson card's "Show me" once the whole board is in view. */
async function showMe(page: Page, id: string): Promise<void> {
  const button = page.locator(`[data-node="${id}"] [data-testid="lesson-show-me"]`);
  const view = page.viewportSize()!;
  for (let i = 0; ; i++) {
    await page.keyboard.press('Shift+Digit1');
    await page.waitForTimeout(800);
    const b = await button.boundingBox();
    if (b && b.x >= 0 && b.y >= 0 && b.x + b.width <= view.width && b.y + b.height <= view.height) break;
    if (i === 5) throw new Error(`the "Show me" button of ${id} never came into view`);
  }
  await button.click();
}

const progress = (page: Page, root: string) =>
  page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? 'null') as { v: number; done: string[]; seen: string[] } | null, `tovrin-lessons:${root}`);

async function lessonFrame(page: Page, id: string): Promise<Frame> {
  const handle = await page.locator(`[data-node="${id}"] iframe`).elementHandle({ timeout: 15_000 });
  const frame = await handle!.contentFrame();
  await frame!.waitForLoadState('load');
  return frame!;
}

/** Selects a node through the board's keyboard-free path: a click on its card's title bar. */
async function selectNode(page: Page, id: string): Promise<void> {
  await page.locator(`[data-node="${id}"] .cv-card-body`).click();
  await page.locator(`[data-node="${id}"][data-selected="primary"]`).waitFor();
}

describe('welcome lessons', () => {
  it('ticks steps from what happens on the board and tells the lesson pages', async () => {
    const root = welcome('Welcome to Tovrin');
    const page = await openBoard(root);

    // Selecting the lesson card itself does not tick "Select the poster frame"; the frame does.
    await page.keyboard.press('Shift+Digit1');
    await page.waitForTimeout(800);
    await selectNode(page, 'l2');
    await expect.poll(async () => (await progress(page, root))?.seen ?? []).toContain('select:l2');
    expect((await progress(page, root))!.seen).not.toContain('select:l2-frame');
    await selectNode(page, 'l2-frame');
    await expect.poll(async () => (await progress(page, root))?.seen ?? []).toContain('select:l2-frame');

    // A frame drawn by the person (a "frame-" node arriving in the folder) ticks "Draw a frame".
    const toasts = await recordToasts(page);
    const frame = join(root, '.tovrin', 'nodes', 'frame-abc');
    mkdirSync(frame, { recursive: true });
    writeFileSync(
      join(frame, 'node.json'),
      JSON.stringify({ id: 'frame-abc', title: 'Frame 1', kind: 'frame', w: 300, h: 200, entry: 'index.html', status: 'ready', by: 'you', updatedAt: '2026-01-01T00:00:00Z' }),
    );
    writeFileSync(join(frame, 'index.html'), '<!doctype html><body><div data-name="Rectangle" style="width:80px;height:60px;background:#ccc"></div></body>');
    const layout = JSON.parse(readFileSync(join(root, '.tovrin', 'canvas.json'), 'utf8'));
    layout.place['frame-abc'] = { page: 'p-welcome', x: 2400, y: 900 };
    writeFileSync(join(root, '.tovrin', 'canvas.json'), JSON.stringify(layout, null, 2));
    await expect.poll(async () => (await progress(page, root))?.done ?? [], { timeout: 10_000 }).toContain('l1');
    await expect.poll(toasts, { timeout: 10_000 }).toContain('Lesson done: Draw a frame.');

    // The lesson page of l1 shows both steps ticked and the lesson done.
    await selectNode(page, 'l1');
    await page.keyboard.press('Shift+Digit2');
    await page.waitForTimeout(800);
    const l1 = await lessonFrame(page, 'l1');
    await expect.poll(() => l1.locator('[data-step][data-ok]').count()).toBe(2);
    await expect(l1.locator('html').getAttribute('data-done')).resolves.toMatch(/^(now|yes)$/);
    await screenshot(page, 'lesson-done');

    // The side panel's rows tick the done lesson and mark the next one.
    const toggle = page.getByTestId('toggle-side-panel');
    if ((await toggle.getAttribute('aria-pressed')) !== 'true') await toggle.click();
    const side = page.getByTestId('side-panel');
    await expect(side.locator('[data-node-row="l1"] [data-testid="lesson-done"]').count()).resolves.toBe(1);
    await expect(side.locator('[data-testid="lesson-current"]').count()).resolves.toBe(1);
    await expect(side.locator('[data-node-row="l1"] [data-testid="lesson-current"]').count()).resolves.toBe(0);
    await page.close();
  });

  it('"Show me" plays the ticket for the play lesson, and fills the poster without an agent', async () => {
    const root = welcome('Welcome show me');
    const page = await openBoard(root);
    // The play lesson's "Show me" from the node inspector.
    await page.locator('[data-node="l4"] .cv-card-body').click({ position: { x: 8, y: 8 } });
    await page.locator('[data-node="l4"][data-selected="primary"]').waitFor();
    await page.getByTestId('toggle-details').click();
    await page.getByTestId('inspector-show-me').click();
    await page.locator('[data-node="l4-a"][data-selected="primary"]').waitFor();
    await expect.poll(() => page.locator('[data-node="l4-a"] iframe').getAttribute('sandbox')).toBe('allow-scripts allow-forms');
    await expect.poll(async () => (await progress(page, root))?.done ?? []).toContain('l4');

    const toasts = await recordToasts(page);
    await showMe(page, 'l2');
    await expect
      .poll(toasts, { timeout: 10_000 })
      .toContain('No agent is signed in, so this is the result it makes. Connect one to watch it work.');
    // The poster's page and its new meta land in the node's folder.
    const dir = join(root, '.tovrin', 'nodes', 'l2-frame');
    await expect
      .poll(() => {
        try {
          return readFileSync(join(dir, 'index.html'), 'utf8');
        } catch {
          return '';
        }
      }, { timeout: 10_000 })
      .toContain('The Lantern');
    await expect.poll(() => JSON.parse(readFileSync(join(dir, 'node.json'), 'utf8')), { timeout: 5000 }).toMatchObject({
      title: 'Friday at The Lantern',
      kind: 'page',
      status: 'ready',
      by: 'tovrin',
    });
    await screenshot(page, 'lesson-show-me');
    await page.close();
  });

  it(`"Show me" with an agent signed in sends the lesson's turn to it, aimed at the lesson's frame`, async () => {
    writeFileSync(claudeState, 'signed-in');
    try {
      const root = welcome('Welcome with an agent');
      const page = await openBoard(root);
      await page.getByTestId('composer-input').waitFor({ timeout: 30_000 });
      const toasts = await recordToasts(page);
      await showMe(page, 'l2');
      await expect.poll(() => agentInputs(e2e.serve).find((p) => p.includes("a poster for Friday's gig at The Lantern")) ?? '', { timeout: 20_000 }).toContain('Fill the frame l2-frame from its brief');
      // The composer is aimed at the lesson's frame.
      const frameTitle = JSON.parse(readFileSync(join(root, '.tovrin', 'nodes', 'l2-frame', 'node.json'), 'utf8')).title as string;
      await expect.poll(() => page.getByTestId('composer-target').textContent()).toContain(frameTitle);
      await expect.poll(async () => (await progress(page, root))?.done ?? []).toContain('l2');
      expect(await toasts()).not.toContain('No agent is signed in, so this is the result it makes. Connect one to watch it work.');
      // The stored result is not put on the board: the frame keeps its own page.
      expect(JSON.parse(readFileSync(join(root, '.tovrin', 'nodes', 'l2-frame', 'node.json'), 'utf8')).title).not.toBe('Friday at The Lantern');
      await page.close();
    } finally {
      writeFileSync(claudeState, 'signed-out');
    }
  });
});
