// References, the draw button and dropped files in the docked composer, and the standalone
// composer page: its card among the satellite cards, the chat list above it, the compact card of
// small windows.

import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { agentInputs, openCanvas, screenshot, useE2E } from './support';

const e2e = useE2E({ env: { TOVRIN_CHECK: 'off' } });

// A 1 by 1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

function remember(projects: Array<{ root: string; name: string }>): void {
  const dir = join(e2e.serve.home, '.local', 'share', 'app.tovrin.studio');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'recent-projects.json'), JSON.stringify(projects, null, 2));
}

/** Drops a file (or a text) on an element as the window's drag and drop does. */
async function drop(page: Page, selector: string, what: { png?: string; text?: string }) {
  await page.evaluate(
    ({ selector, what, png }) => {
      const el = document.querySelector(selector)!;
      const dt = new DataTransfer();
      if (what.png) {
        const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
        dt.items.add(new File([bytes], what.png, { type: 'image/png' }));
      }
      if (what.text) dt.setData('text/plain', what.text);
      for (const type of ['dragenter', 'dragover', 'drop']) el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
    },
    { selector, what, png: PNG.toString('base64') },
  );
}

/** Pastes files (or a text) into an element as the window's clipboard does; answers whether the page took the paste over. */
async function paste(page: Page, selector: string, what: { png?: string; text?: string }): Promise<boolean> {
  return page.evaluate(
    ({ selector, what, png }) => {
      const dt = new DataTransfer();
      if (what.png) dt.items.add(new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], what.png, { type: 'image/png' }));
      if (what.text) dt.setData('text/plain', what.text);
      const event = new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: dt });
      document.querySelector(selector)!.dispatchEvent(event);
      return event.defaultPrevented;
    },
    { selector, what, png: PNG.toString('base64') },
  );
}

/** A project with one node, open in the docked composer on its canvas or on the standalone composer page. */
async function openSurface(surface: 'docked' | 'page', name: string): Promise<Page> {
  const root = e2e.serve.project(name, { nodes: [{ id: 'hero', title: 'Hero', html: '<h1>Hero</h1>' }], git: true });
  if (surface === 'docked') return openCanvas(e2e, root);
  remember([{ root, name }]);
  const page = await e2e.browser.context.newPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(e2e.serve.page('/', { composer: '1' }));
  await page.getByTestId('card-repository').getByText(name).waitFor({ timeout: 30_000 });
  return page;
}

describe('references in the docked composer', () => {
  it('takes links from the picker, files from its upload cell and from a drop, and turns the draw tool on', async () => {
    const root = e2e.serve.project('refs', { nodes: [{ id: 'hero', title: 'Hero', html: '<h1>Hero</h1>' }] });
    const page = await e2e.browser.context.newPage();
    await page.setViewportSize({ width: 1200, height: 860 });
    await page.goto(e2e.serve.page('/canvas.html', { root }));
    await page.getByTestId('composer-input').waitFor({ timeout: 30_000 });

    await page.getByTestId('composer-attach').click();
    const picker = page.getByTestId('refs-picker');
    await picker.getByText('0 added').waitFor();
    const link = picker.getByRole('textbox', { name: 'Paste a link' });
    // Only http and https addresses are taken.
    await link.fill('javascript:alert(1)');
    await link.press('Enter');
    await link.fill('https://www.youtube.com/watch?v=abc');
    await link.press('Enter');
    await picker.getByText('1 added').waitFor();
    await expect.poll(() => page.getByTestId('ref-chip').allTextContents()).toEqual(['YouTube video×']);

    // The upload cell's file dialog.
    const png = join(root, 'moodboard.png');
    writeFileSync(png, PNG);
    await picker.getByTestId('refs-file').setInputFiles(png);
    await picker.getByText('2 added').waitFor();
    await screenshot(page, 'composer-refs-picker');
    await page.keyboard.press('Escape');

    // A file dropped on the card.
    await drop(page, '.cc-dock-card', { png: 'dropped.png' });
    await expect.poll(() => page.getByTestId('ref-chip').count()).toBe(3);
    // Removing a chip.
    await page.getByRole('button', { name: 'Remove YouTube video' }).click();
    await expect.poll(() => page.getByTestId('ref-chip').count()).toBe(2);

    // References are kept in the session's composer value.
    const session = () => {
      try {
        return (JSON.parse(readFileSync(join(root, '.tovrin', 'session.json'), 'utf8')) as { composer?: { refs?: unknown[] } }).composer?.refs ?? [];
      } catch {
        return [];
      }
    };
    await expect.poll(session, { timeout: 20_000 }).toEqual([
      { kind: 'image', note: 'dropped file moodboard.png' },
      { kind: 'image', note: 'dropped file dropped.png' },
    ]);

    // The draw button turns the board's draw tool on and off.
    const draw = page.getByTestId('composer-draw');
    await draw.click();
    await expect.poll(() => page.getByTestId('canvas-stage').getAttribute('data-tool')).toBe('draw');
    await expect.poll(() => draw.getAttribute('aria-pressed')).toBe('true');
    await draw.click();
    await expect.poll(() => page.getByTestId('canvas-stage').getAttribute('data-tool')).toBe('select');
    await page.close();
  });
});

describe('the standalone composer page', () => {
  it('floats the card among its satellite cards, shows the chat above it, and turns compact in small windows', async () => {
    const root = e2e.serve.project('solo', { git: true });
    remember([{ root, name: 'solo' }]);
    const page = await e2e.browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(e2e.serve.page('/', { composer: '1' }));
    const card = page.getByTestId('composer');
    await card.waitFor({ timeout: 30_000 });
    const repo = page.getByTestId('card-repository');
    await repo.getByText('solo').waitFor();
    await repo.getByText(/ · Start$/).waitFor();
    expect(await repo.getByRole('button', { name: 'main' }).count()).toBe(1);
    const box = (await card.boundingBox())!;
    expect(Math.round(box.width)).toBe(410);
    expect(Math.round(box.x + box.width / 2)).toBe(720);
    await screenshot(page, 'composer-page-idle');

    await page.getByTestId('composer-input').fill('A poster for a jazz night @slow:3');
    await page.getByTestId('composer-input').press('Enter');
    const list = page.getByTestId('chat-list');
    await list.locator('[data-role="user"]').getByText('A poster for a jazz night @slow:3').waitFor({ timeout: 20_000 });
    await list.getByText('solo/main').waitFor();
    await list.getByText('Working on turn 1').waitFor({ timeout: 30_000 });
    await expect.poll(() => agentInputs(e2e.serve), { timeout: 20_000 }).toContainEqual(expect.stringContaining('A poster for a jazz night'));
    await screenshot(page, 'composer-page-running');
    await list.locator('[data-role="assistant"]').getByText(/^Worked for \d+s · \d+ steps?$/).waitFor({ timeout: 30_000 });
    // The chat stands above the card.
    const chatBox = (await list.boundingBox())!;
    expect(chatBox.y + chatBox.height).toBeLessThanOrEqual(box.y);

    // Small windows: the card is compact and alone.
    await page.setViewportSize({ width: 800, height: 900 });
    await expect.poll(async () => Math.round((await card.boundingBox())!.width)).toBe(410);
    expect(await card.getAttribute('data-compact')).toBe('');
    expect(await repo.count()).toBe(0);
    await page.setViewportSize({ width: 400, height: 760 });
    await expect.poll(async () => Math.round((await card.boundingBox())!.width)).toBe(376);
    await screenshot(page, 'composer-page-compact');
    await page.close();
  });

  // The docked composer on the canvas and the composer page share the menu; the docked one draws
  // each effort's bars.
  it.each([
    { surface: 'docked' as const, bars: 6 },
    { surface: 'page' as const, bars: 0 },
  ])('picks a model and an effort from the $surface model menu', async ({ surface, bars }) => {
    const page = await openSurface(surface, `menu-${surface}`);
    const menu = page.getByTestId('model-menu');
    const models = menu.getByRole('listbox', { name: 'Models' }).getByRole('option');
    const efforts = menu.getByRole('listbox', { name: 'Effort' }).getByRole('option');
    const selected = async (options: typeof models) =>
      (await options.evaluateAll((els) => els.filter((e) => e.getAttribute('aria-selected') === 'true').map((e) => e.textContent)));

    await page.getByTestId('composer-model').click();
    expect(await models.allTextContents()).toEqual(['Opus 5.5', 'Sonnet 5.5', 'Haiku 5.5']);
    expect(await selected(models)).toEqual(['Opus 5.5']);
    expect(await efforts.allTextContents()).toEqual(['Ultracode', 'Max', 'Extra high', 'High', 'Medium', 'Low']);
    expect(await efforts.first().locator('.cc-menu-bars i').count()).toBe(bars);
    await screenshot(page, `composer-model-menu-${surface}`);

    // An effort is taken and the menu stays; a model is taken and the menu closes.
    await efforts.filter({ hasText: 'Low' }).click();
    await expect.poll(() => selected(efforts)).toEqual(['Low']);
    await models.filter({ hasText: 'Sonnet 5.5' }).click();
    await expect.poll(() => menu.count()).toBe(0);
    await expect.poll(() => page.locator('[data-testid="composer-model"] span').textContent()).toBe('Sonnet 5.5');
    await page.getByTestId('composer-model').click();
    expect(await selected(models)).toEqual(['Sonnet 5.5']);
    expect(await selected(efforts)).toEqual(['Low']);

    // Escape closes it, and so does a press outside the composer.
    await page.keyboard.press('Escape');
    await expect.poll(() => menu.count()).toBe(0);
    await page.getByTestId('composer-model').click();
    await menu.waitFor();
    await page.mouse.click(5, 300);
    await expect.poll(() => menu.count()).toBe(0);
    await page.close();
  });

  it.each(['docked' as const, 'page' as const])('takes a pasted image and a pasted lone link as references in the %s composer, and leaves other text to the field', async (surface) => {
    const page = await openSurface(surface, `paste-${surface}`);
    const field = '[data-testid="composer-input"]';
    const chips = () => page.getByTestId('ref-chip').allTextContents();
    expect(await paste(page, field, { text: 'a poster for a jazz night' })).toBe(false);
    expect(await paste(page, field, { text: 'see https://example.com/a and https://example.com/b' })).toBe(false);
    expect(await chips()).toEqual([]);
    expect(await paste(page, field, { text: 'https://www.youtube.com/watch?v=abc' })).toBe(true);
    await expect.poll(chips).toEqual(['YouTube video×']);
    expect(await paste(page, field, { png: 'pasted.png', text: 'https://example.com/ignored' })).toBe(true);
    // The files of a paste win over its text.
    await expect.poll(chips).toEqual(['YouTube video×', 'Image×']);
    await page.close();
  });
});
