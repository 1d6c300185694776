// The first-run setup against the real host with an empty HOME: a signed-out fake Claude Code,
// then signed in by changing its state file, reaches ready by itself and offers the welcome
// project.

import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { useHarness } from '../harness';
import { screenshot, useE2E } from '../support';

const dir = mkdtempSync(join(tmpdir(), 'tovrin-e2e-setup-'));
const claudeState = join(dir, 'claude-state');
writeFileSync(claudeState, 'signed-out');

const e2e = useE2E({
  // Codex is installed but signed out; Claude Code reads its sign-in from the state file.
  fakes: { codex: 'agents/agent' },
  env: { FAKE_SIGNED_OUT: '1', FAKE_CLAUDE_STATE: claudeState, FAKE_PLAN: 'max' },
});
const harness = useHarness(e2e, 'agents');

describe('first-run setup', () => {
  it('shows the sign-in step, then reaches ready by itself and opens the welcome project', async () => {
    const page = await harness.open({ view: 'setup' });
    const setup = page.getByTestId('setup');
    await expect.poll(() => setup.getAttribute('data-state'), { timeout: 20_000 }).toBe('none-signed-in');
    expect(await setup.textContent()).toContain('One step left: sign in to Claude Code');
    const agents = page.getByTestId('setup-agent');
    await expect.poll(() => agents.count()).toBe(2);
    expect(await agents.first().textContent()).toContain('Not signed in');
    expect(await agents.first().getByTestId('setup-copy').textContent()).toContain('claude');
    await screenshot(page, 'setup-signed-out');

    // A manual check that changes nothing says so in the footer.
    await page.getByTestId('setup-check').click();
    await expect
      .poll(() => page.getByTestId('setup').textContent(), { timeout: 15_000 })
      .toContain('Still not there. Tovrin checks again every few seconds.');

    writeFileSync(claudeState, 'signed-in');
    await expect.poll(() => setup.getAttribute('data-state'), { timeout: 15_000 }).toBe('ready');
    expect(await setup.textContent()).toContain('Claude Code is ready.');
    expect(await setup.textContent()).toContain('Signed in as Claude Max.');
    const onboarding = JSON.parse((await page.evaluate(() => localStorage.getItem('tovrin-onboarding'))) ?? '{}');
    expect(onboarding.agentReadyAt).toEqual(expect.any(Number));
    await screenshot(page, 'setup-ready');

    await page.getByTestId('setup-open').click();
    await expect.poll(() => page.evaluate(() => window.opened.map((p) => p.name)), { timeout: 15_000 }).toEqual(['Welcome to Tovrin']);
    await expect.poll(() => setup.count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('tovrin-welcomed'))).toBe('1');
  });

  it('a skip outside "checking" is remembered, and a setup request brings it back', async () => {
    writeFileSync(claudeState, 'signed-out');
    const page = await harness.open({ view: 'setup' });
    const setup = page.getByTestId('setup');
    await expect.poll(() => setup.getAttribute('data-state'), { timeout: 20_000 }).toBe('none-signed-in');
    await page.getByTestId('setup-key').click();
    await expect.poll(() => setup.getAttribute('data-state')).toBe('key');
    await page.getByTestId('setup-key-body').getByTestId('key-openrouter').waitFor();
    await screenshot(page, 'setup-key');
    await page.keyboard.press('Escape');
    await expect.poll(() => setup.getAttribute('data-state')).toBe('none-signed-in');
    await page.getByTestId('setup-skip').click();
    await expect.poll(() => setup.count()).toBe(0);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('tovrin-onboarding'))) ?? '{}').skipped).toBe(true);

    await page.reload();
    await page.waitForTimeout(2500);
    expect(await page.getByTestId('setup').count()).toBe(0);
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('tovrin-setup')));
    await expect.poll(() => page.getByTestId('setup').getAttribute('data-state'), { timeout: 10_000 }).toBe('none-signed-in');
    expect(await page.getByTestId('setup-close').count()).toBe(0);
  });
});
