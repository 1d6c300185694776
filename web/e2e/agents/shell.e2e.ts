// The agents' panels where the shell puts them, against the real host with an empty HOME: the
// first-run setup over Home (signed out, then ready by itself, then the welcome project in a
// tab), the providers and usage sections of Settings, the usage meter in the tab bar, and the
// connect panel, the setup prompt and the key sheet opened by their window events.

import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshot, useE2E } from '../support';

const dir = mkdtempSync(join(tmpdir(), 'tovrin-e2e-agents-shell-'));
const claudeState = join(dir, 'claude-state');
writeFileSync(claudeState, 'signed-out');
const usageFile = join(dir, 'usage.jsonl');
writeFileSync(
  usageFile,
  `{"type":"system","subtype":"init"}\n${JSON.stringify({
    type: 'result',
    usage_report: {
      rate_limits: {
        limits: [
          { kind: 'session', percent: 30, severity: 'normal', is_active: true, resets_at: '2030-01-01T15:00:00Z' },
          { kind: 'weekly_all', percent: 85, severity: 'warning', is_active: true },
        ],
      },
    },
  })}\n`,
);

const e2e = useE2E({
  keyring: true,
  fakes: { codex: 'agents/agent' },
  env: { FAKE_SIGNED_OUT: '1', FAKE_CLAUDE_STATE: claudeState, FAKE_PLAN: 'max', FAKE_USAGE: usageFile },
});

async function openShell(): Promise<Page> {
  const page = await e2e.open('/index.html');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator('[data-testid="shell"][data-state="ready"]').waitFor({ timeout: 20_000 });
  return page;
}

/**
 * Waits for Home's health check with a signed-in agent: the setup holds its "checking" screen
 * back for 2 s, so after that either the check has answered (no setup) or the checking screen
 * shows until it does.
 */
async function settled(page: Page): Promise<void> {
  await page.waitForTimeout(2500);
  await expect.poll(() => page.getByTestId('setup').count(), { timeout: 30_000 }).toBe(0);
}

const fire = (page: Page, name: string, detail?: unknown) =>
  page.evaluate(([n, d]) => window.dispatchEvent(new CustomEvent(n as string, { detail: d })), [name, detail] as const);

describe('the agents in the shell', () => {
  it('shows the setup over Home until the agent signs in, then opens the welcome project in a tab', async () => {
    const page = await openShell();
    const setup = page.getByTestId('setup');
    await expect.poll(() => setup.getAttribute('data-state'), { timeout: 20_000 }).toBe('none-signed-in');
    expect(await page.getByTestId('home').count()).toBe(1);
    await screenshot(page, 'shell-setup-signed-out');

    writeFileSync(claudeState, 'signed-in');
    await expect.poll(() => setup.getAttribute('data-state'), { timeout: 15_000 }).toBe('ready');
    await screenshot(page, 'shell-setup-ready');
    await page.getByTestId('setup-open').click();
    const tab = page.getByTestId('project-tab');
    await expect.poll(() => tab.allTextContents(), { timeout: 20_000 }).toEqual([expect.stringContaining('Welcome to Tovrin')]);
    await expect.poll(() => setup.count()).toBe(0);
    await page.close();
  });

  it('puts providers and usage into Settings and the meter into the tab bar', async () => {
    writeFileSync(claudeState, 'signed-in');
    const page = await openShell();
    await settled(page);
    await page.keyboard.press('Control+,');
    const settings = page.getByTestId('settings');
    await settings.waitFor();
    await settings.getByTestId('providers-panel').waitFor();
    // Sections in their order: providers before usage before appearance.
    const usage = settings.getByTestId('usage-settings');
    await usage.waitFor({ timeout: 20_000 });
    const order = await settings.locator('[data-testid="providers-panel"], [data-testid="usage-settings"], [data-section="appearance"]').evaluateAll(
      (els) => els.map((e) => (e as HTMLElement).dataset.testid ?? (e as HTMLElement).dataset.section),
    );
    expect(order).toEqual(['providers-panel', 'usage-settings', 'appearance']);

    const meter = page.getByTestId('tab-bar').getByTestId('usage-meter');
    await usage.getByTestId('usage-check').click();
    await meter.waitFor({ timeout: 30_000 });
    await expect.poll(() => usage.getByTestId('usage-row').allTextContents()).toEqual(
      expect.arrayContaining([expect.stringContaining('85%')]),
    );
    await screenshot(page, 'shell-settings-agents');
    await page.close();
  });

  it('opens the connect panel, the setup prompt and the key sheet from their window events', async () => {
    writeFileSync(claudeState, 'signed-in');
    const page = await openShell();
    await page.locator('[data-testid="home"][data-state="ready"]').waitFor();
    await settled(page);

    await fire(page, 'tovrin-connect');
    const panel = page.getByTestId('connect-panel');
    await panel.waitFor();
    await expect.poll(() => panel.getByTestId('connect-row').count()).toBeGreaterThan(0);
    await panel.getByTestId('connect-panel-see-prompt').click();
    const prompt = page.getByTestId('connect-prompt-dialog');
    await prompt.waitFor();
    expect(await panel.isVisible()).toBe(false);
    await prompt.getByTestId('connect-prompt-close').click();
    await expect.poll(() => prompt.count()).toBe(0);

    await fire(page, 'tovrin-add-key', { provider: 'openrouter' });
    const sheet = page.getByTestId('add-key');
    await sheet.waitFor();
    await sheet.getByTestId('add-key-field').fill('sk-or-v1-' + 'a'.repeat(48));
    await screenshot(page, 'shell-key-sheet');
    await expect.poll(() => sheet.getByTestId('add-key-detected').textContent()).toContain('OpenRouter key detected.');
    await page.close();
  });
});
