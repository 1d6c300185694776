// The docked composer on the canvas against the real development host and the fake Claude Code:
// a prompt starts a run whose first message is the assembled prompt, the reply streams into the
// chat, a prompt sent during the run is queued and delivered after the result, Ctrl+. stops,
// the model and effort come back from session.json, and a narrow window gets the compact card.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { agentInputs, openCanvas, screenshot, useE2E } from './support';

const e2e = useE2E({ env: { TOVRIN_CHECK: 'off' } });

const STANDING =
  'For any new design node, use the harness skills in order: ux, direction, build, then verify (tells, critique).\n\n';

const project = (name: string) =>
  e2e.serve.project(name, {
    pages: [{ id: 'p-main', name: 'Main' }],
    nodes: [
      { id: 'hero', title: 'Hero', html: '<h1>Hero</h1>' },
      { id: 'footer', title: 'Footer', html: '<footer>f</footer>' },
    ],
  });

describe('the docked composer', () => {
  it('starts a run, streams the reply, queues a follow-up until the result, and stops with Ctrl+.', async () => {
    const root = project('runs');
    const page = await openCanvas(e2e, root);
    const input = page.getByTestId('composer-input');
    await page.getByTestId('composer').waitFor();
    await screenshot(page, 'composer-idle');

    await input.fill('Draw a bolder hero @slow:12');
    await input.press('Enter');
    const chat = page.getByTestId('composer-chat');
    await chat.getByText('Working on turn 1').waitFor({ timeout: 30_000 });
    expect(await input.inputValue()).toBe('');
    await expect.poll(() => agentInputs(e2e.serve), { timeout: 20_000 }).toEqual([`${STANDING}Draw a bolder hero @slow:12`]);
    await screenshot(page, 'composer-running');

    // A second prompt during the run waits as a queued message.
    await input.fill('Now a footer');
    await input.press('Enter');
    await chat.getByText('queued for the next turn').waitFor();
    expect(agentInputs(e2e.serve)).toHaveLength(1);
    await screenshot(page, 'composer-queued');

    // After the result it reaches the agent as the next turn of the same run.
    await chat.getByText('Working on turn 2').waitFor({ timeout: 30_000 });
    const sent = agentInputs(e2e.serve);
    expect(sent).toHaveLength(2);
    expect(sent[1]!.startsWith(`${STANDING}Now a footer`)).toBe(true);
    expect(await chat.getByText('queued for the next turn').count()).toBe(0);
    await expect.poll(() => page.getByTestId('composer').getAttribute('data-state'), { timeout: 30_000 }).toBe('idle');

    // A long turn, stopped from the field.
    await input.fill('Take your time @slow:30');
    await input.press('Enter');
    await chat.getByText('Working on turn 3').waitFor({ timeout: 30_000 });
    await input.focus();
    await page.keyboard.press('Control+.');
    await chat.locator('[data-testid="run-end"][data-reason="stopped"]').waitFor();
    // Nothing of the stopped run follows its end.
    await page.waitForTimeout(3000);
    const kinds = await chat.locator('.tx-block').evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.kind));
    expect(kinds.at(-1)).toBe('end');
    expect(await chat.getByText('Run stopped').count()).toBe(0);
    expect(await page.getByTestId('composer').getAttribute('data-running')).toBeNull();
    await page.close();
  });

  it('keeps the effort and the permission in session.json and reads them back after a reload', async () => {
    const root = project('settings');
    const page = await openCanvas(e2e, root);
    const slider = page.getByTestId('composer-effort').getByRole('slider');
    await slider.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    expect(await page.getByTestId('composer-effort-label').textContent()).toBe('Extra high');
    await page.getByTestId('composer-permission').getByRole('button', { name: 'Plan only' }).click();
    const sessionFile = join(root, '.tovrin', 'session.json');
    const stored = () => {
      try {
        const session = JSON.parse(readFileSync(sessionFile, 'utf8')) as { page?: string; composer?: Record<string, unknown> };
        // The record names the page on screen, never one the canvas does not have.
        return session.composer ? { ...session.composer, page: session.page } : null;
      } catch {
        return null;
      }
    };
    await expect.poll(stored, { timeout: 20_000 }).toMatchObject({ effort: 'xhigh', permission: 'plan', model: 'opus', page: 'p-main' });
    await page.reload();
    await page.getByTestId('composer-input').waitFor({ timeout: 30_000 });
    await expect.poll(() => page.getByTestId('composer-effort-label').textContent(), { timeout: 20_000 }).toBe('Extra high');
    expect(await page.getByTestId('composer-permission').getAttribute('data-mode')).toBe('plan');
    await page.close();
  });

  it('shows the compact card in a 400 pixel window', async () => {
    const root = project('narrow');
    const page = await openCanvas(e2e, root, { size: { width: 400, height: 760 } });
    expect(await page.getByTestId('composer').getAttribute('data-compact')).toBe('');
    const box = (await page.getByTestId('composer').boundingBox())!;
    expect(box.width).toBeLessThanOrEqual(400);
    expect(box.x).toBeGreaterThanOrEqual(0);
    await screenshot(page, 'composer-compact');
    await page.close();
  });
});
