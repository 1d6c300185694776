// The first start in the real shell with an empty HOME and a signed-out fake Claude Code: Home
// shows the setup and makes no welcome project yet; once the fake says it is signed in, the
// setup reaches ready by itself and opens the welcome project, made once from the lesson
// template.

import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { hostCall, screenshot, useE2E } from './support';

const dir = mkdtempSync(join(tmpdir(), 'tovrin-e2e-welcome-'));
const claudeState = join(dir, 'claude-state');
writeFileSync(claudeState, 'signed-out');

const e2e = useE2E({
  fakes: { codex: 'agents/agent' },
  env: { FAKE_SIGNED_OUT: '1', FAKE_CLAUDE_STATE: claudeState, FAKE_PLAN: 'pro' },
});

describe('the first start', () => {
  it('waits for a signed-in agent, then opens the welcome project from the setup, made once', { timeout: 120_000 }, async () => {
    const page = await e2e.open('/index.html');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.locator('[data-testid="shell"][data-state="ready"]').waitFor({ timeout: 20_000 });
    const setup = page.getByTestId('setup');
    await expect.poll(() => setup.getAttribute('data-state'), { timeout: 20_000 }).toBe('none-signed-in');
    await screenshot(page, 'home-setup-signed-out');

    const names = async () => (await hostCall<Array<{ name: string }>>(page, 'recent_projects')).map((p) => p.name).sort();
    // The Scratchpad is made at once; the welcome project waits for an agent.
    await expect.poll(names, { timeout: 15_000 }).toEqual(['Scratchpad']);
    expect(await page.evaluate(() => localStorage.getItem('tovrin-welcomed'))).toBeNull();

    writeFileSync(claudeState, 'signed-in');
    await expect.poll(() => setup.getAttribute('data-state'), { timeout: 15_000 }).toBe('ready');
    await expect(setup.textContent()).resolves.toContain('Open the welcome project');
    await screenshot(page, 'home-setup-ready');
    await page.getByTestId('setup-open').click();

    const welcome = join(e2e.serve.projects, 'welcome-to-tovrin');
    const tab = page.locator(`[data-testid="project-tab"][data-root="${welcome}"]`);
    await tab.waitFor({ timeout: 20_000 });
    await expect(tab.getAttribute('aria-selected')).resolves.toBe('true');
    expect(existsSync(join(welcome, '.tovrin', 'nodes', 'l0', 'index.html'))).toBe(true);
    const place = (JSON.parse(readFileSync(join(welcome, '.tovrin', 'canvas.json'), 'utf8')) as { place: Record<string, unknown> }).place;
    expect(place.l0).toBeDefined();
    expect(await page.evaluate(() => localStorage.getItem('tovrin-welcomed'))).toBe('1');

    // Home's own welcome check finds it already done: no second welcome project.
    await page.keyboard.press('Control+1');
    await page.locator('[data-testid="home"][data-state="ready"]').waitFor();
    await page.locator(`[data-testid="project-card"][data-root="${welcome}"]`).waitFor();
    await page.waitForTimeout(1500);
    expect(await names()).toEqual(['Scratchpad', 'Welcome to Tovrin']);
    await page.close();
  });
});
