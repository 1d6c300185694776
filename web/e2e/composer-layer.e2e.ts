// The composer layer over the canvas, driven as a person would: the board aims the composer at a
// node and sends its own requests through it, the chat folds while another node is selected, and
// on a crowded page the composer folds into its tab bar on a wheel and comes back on "/" and Ctrl+L
// with what was typed meanwhile.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { agentInputs, openCanvas, screenshot, useE2E } from './support';

const e2e = useE2E({ env: { TOVRIN_CHECK: 'off' } });

const STANDING =
  'For any new design node, use the harness skills in order: ux, direction, build, then verify (tells, critique).\n\n';

const focusedTestId = (page: Page) => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.testid ?? null);

/** A press near the top middle of a node's card (clear of the tool rail and of the composer at the bottom). */
async function pressNode(page: Page, id: string, button: 'left' | 'right' = 'left') {
  const body = page.locator(`[data-node="${id}"] .cv-card-body`);
  const box = (await body.boundingBox())!;
  await body.click({ position: { x: box.width / 2, y: 24 }, button });
}

describe('the composer layer', () => {
  it('takes the board’s aim and requests, and folds its chat while another node is selected', async () => {
    const root = e2e.serve.project('aim', {
      nodes: [
        { id: 'hero', title: 'Hero', html: '<h1>Hero</h1>', place: { x: 0, y: 0 }, meta: { w: 400, h: 260 } },
        { id: 'footer', title: 'Footer', html: '<footer>f</footer>', place: { x: 520, y: 0 }, meta: { w: 400, h: 260 } },
      ],
    });
    const page = await openCanvas(e2e, root);
    const input = page.getByTestId('composer-input');

    // Enter on a selected node aims the composer at it and gives the field the focus.
    await pressNode(page, 'hero');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.getByTestId('composer-target').textContent()).toContain('Hero');
    await expect.poll(() => focusedTestId(page)).toBe('composer-input');
    expect(await input.getAttribute('placeholder')).toBe('Ask about Hero');
    await page.keyboard.type('Make it blue');
    await page.keyboard.press('Enter');
    await expect.poll(() => agentInputs(e2e.serve), { timeout: 20_000 }).toEqual([`${STANDING}About the node "Hero" (.tovrin/nodes/hero): Make it blue`]);
    await expect.poll(() => page.getByTestId('composer').getAttribute('data-state'), { timeout: 30_000 }).toBe('idle');

    // The target chip's close button lets go of the node.
    await page.getByRole('button', { name: 'Stop asking about Hero' }).click();
    expect(await page.getByTestId('composer-target').count()).toBe(0);

    // Another node selected than when the chat was opened: the chat folds to its header.
    await pressNode(page, 'footer');
    const chat = page.getByTestId('composer-chat');
    await expect.poll(() => chat.getAttribute('data-folded')).toBe('');
    expect(await chat.locator('.cc-chat-head').textContent()).toContain('Chat, folded while you work');
    await screenshot(page, 'composer-chat-folded');
    await page.getByTestId('chat-show').click();
    await expect.poll(() => chat.getAttribute('data-folded')).toBeNull();
    await chat.getByText('Working on turn 1').waitFor();

    // A request the board writes (variations from the node's menu) goes to the agent as a message.
    await pressNode(page, 'footer', 'right');
    await page.getByRole('menuitem', { name: 'Make 3 variations' }).click();
    await expect.poll(() => agentInputs(e2e.serve).length, { timeout: 20_000 }).toBe(2);
    expect(agentInputs(e2e.serve)[1]!.startsWith(`${STANDING}Make 3 variations of "Footer" (.tovrin/nodes/footer).`)).toBe(true);
    await page.close();
  });

  it('shows a cursor where the agent works, labelled with what it does', async () => {
    const root = e2e.serve.project('cursor', {
      nodes: [{ id: 'hero', title: 'Hero', html: '<h1>Hero</h1>', place: { x: 0, y: 0 }, meta: { w: 400, h: 260 } }],
    });
    const page = await openCanvas(e2e, root);
    const input = page.getByTestId('composer-input');
    await input.fill('Rework the hero @node:hero @slow:6');
    await input.press('Enter');
    const cursor = page.locator('[data-testid="agent-cursor"][data-on-node="hero"]');
    await cursor.waitFor({ timeout: 30_000 });
    expect(await cursor.textContent()).toMatch(/^(Editing|Adding) Hero$/);
    // It stands on the node's card.
    const card = (await page.locator('[data-node="hero"] .cv-card-body').boundingBox())!;
    await expect
      .poll(async () => {
        const b = (await cursor.boundingBox())!;
        return b.x >= card.x && b.x <= card.x + card.width && b.y >= card.y && b.y <= card.y + card.height;
      })
      .toBe(true);
    await screenshot(page, 'composer-agent-cursor');
    await page.close();
  });

  it('folds into the tab bar on a crowded page and comes back on / and Ctrl+L with what was typed', async () => {
    const nodes = ['a', 'b', 'c', 'd'].map((id, i) => ({
      id,
      title: id.toUpperCase(),
      html: `<p>${id}</p>`,
      place: { x: (i % 2) * 460, y: Math.floor(i / 2) * 320 },
      meta: { w: 400, h: 240 },
    }));
    const root = e2e.serve.project('crowded', { nodes });
    const page = await openCanvas(e2e, root);
    const dock = page.getByTestId('composer-dock');
    const input = page.getByTestId('composer-input');

    // Text in the field keeps the card open.
    await input.fill('keep me');
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.mouse.move(600, 120);
    await page.mouse.wheel(0, 80);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await dock.getAttribute('data-layout')).toBe('docked');
    await input.fill('');
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());

    // A wheel over the canvas folds it into the tab bar.
    await page.mouse.wheel(0, 80);
    await page.getByTestId('composer-tab').waitFor();
    expect(await dock.getAttribute('data-layout')).toBe('tab');
    expect(await page.getByTestId('composer').count()).toBe(0);
    expect(await page.getByTestId('composer-tab').getByRole('button', { name: 'Open the composer (Idle)' }).getAttribute('title')).toBe(
      'Open the composer, or press /',
    );
    await screenshot(page, 'composer-tab');

    // The effort mark in the tab bar changes the effort.
    await page.getByTestId('effort-mark-high').click();
    await expect.poll(() => page.getByTestId('effort-mark-high').getAttribute('aria-checked')).toBe('true');

    // "/" brings the card back; what is typed before the field is on screen goes into it.
    await page.keyboard.press('/');
    await page.keyboard.type('abc');
    await expect.poll(() => input.inputValue()).toBe('abc');
    expect(await focusedTestId(page)).toBe('composer-input');
    expect(await page.getByTestId('composer-effort-label').textContent()).toBe('High');

    // Ctrl+L from the tab bar.
    await input.fill('');
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.mouse.move(600, 120);
    await page.mouse.wheel(0, -80);
    await page.getByTestId('composer-tab').waitFor();
    await page.keyboard.press('Control+l');
    await input.waitFor();
    await expect.poll(() => focusedTestId(page)).toBe('composer-input');

    // The tab's own button opens it too.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.mouse.move(600, 120);
    await page.mouse.wheel(0, 80);
    await page.getByTestId('composer-tab').waitFor();
    await page.getByRole('button', { name: 'Open the composer', exact: true }).click();
    await input.waitFor();
    await page.close();
  });
});
