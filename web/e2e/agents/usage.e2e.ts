// Plan usage and the connect panel against the real host: the fake Claude Code's usage probe
// answers from a file the test rewrites.

import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { useHarness } from '../harness';
import { hostCall, screenshot, useE2E } from '../support';

const dir = mkdtempSync(join(tmpdir(), 'tovrin-e2e-usage-'));
const usageFile = join(dir, 'usage.jsonl');
const reportSays = (limits: unknown[]) =>
  writeFileSync(usageFile, `{"type":"system","subtype":"init"}\n${JSON.stringify({ type: 'result', usage_report: { rate_limits: { limits } } })}\n`);

const e2e = useE2E({ env: { FAKE_USAGE: usageFile } });
const harness = useHarness(e2e, 'agents');
const poll = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 15_000 });

describe('plan usage', () => {
  it('shows the meter at 85 % and the limited state at 100 % with its reset time', async () => {
    reportSays([
      { kind: 'session', percent: 30, severity: 'normal', is_active: true, resets_at: '2030-01-01T15:00:00Z' },
      { kind: 'weekly_all', percent: 85, severity: 'warning', is_active: true },
    ]);
    const page = await harness.open({ view: 'usage' });
    await page.getByTestId('usage-settings').waitFor();
    await page.getByTestId('usage-settings').getByTestId('usage-check').click();
    const meter = page.getByTestId('usage-meter');
    await poll(() => meter.count()).toBe(1);
    expect(await meter.textContent()).toBe('Week85%');
    const stored = await hostCall<{ claude: { state: string } }>(page, 'read_usage');
    expect(stored.claude.state).toBe('warning');
    await meter.click();
    const panel = page.getByTestId('usage-panel');
    expect(await panel.textContent()).toContain('This week, all models85%');
    expect(await panel.textContent()).toContain('5-hour window30%');
    await screenshot(page, 'usage-warning');
    await page.keyboard.press('Escape');
    await poll(() => panel.count()).toBe(0);

    reportSays([
      { kind: 'session', percent: 100, severity: 'critical', is_active: true, resets_at: '2030-01-01T15:00:00Z' },
      { kind: 'weekly_all', percent: 60, severity: 'normal', is_active: true },
    ]);
    await page.getByTestId('usage-settings').getByTestId('usage-check').click();
    await poll(() => meter.textContent()).toBe('Session100%');
    await meter.click();
    const time = await page.evaluate(() => {
      const d = new Date('2030-01-01T15:00:00Z');
      const h = d.getHours();
      return `${h % 12 === 0 ? 12 : h % 12}:${String(d.getMinutes()).padStart(2, '0')} ${h < 12 ? 'am' : 'pm'}`;
    });
    await poll(() => page.getByTestId('usage-limited').textContent()).toContain(`Claude is at its limit until`);
    expect(await page.getByTestId('usage-limited').textContent()).toContain(time);
    await screenshot(page, 'usage-limited');
  });

  it('keeps the meter hidden below 80 % and says when usage cannot be read', async () => {
    reportSays([{ kind: 'session', percent: 40, severity: 'normal', is_active: true }]);
    const page = await harness.open({ view: 'usage' });
    const settings = page.getByTestId('usage-settings');
    await settings.waitFor();
    await settings.getByTestId('usage-check').click();
    await poll(() => settings.textContent()).toContain('5-hour window40%');
    expect(await page.getByTestId('usage-meter').count()).toBe(0);

    writeFileSync(usageFile, '{"type":"result","rate_limits":null}\n');
    await settings.getByTestId('usage-check').click();
    await poll(() => settings.textContent()).toContain('Tovrin cannot read your plan usage with this sign-in.');
    expect(await page.getByTestId('usage-meter').count()).toBe(0);
  });
});

describe('connect panel', () => {
  it('lists the agents with their state and opens the setup prompt', { timeout: 120_000 }, async () => {
    const page = await harness.open({ view: 'connect', project: 'Harbor' });
    const panel = page.getByTestId('connect-panel');
    await panel.waitFor();
    const rows = page.getByTestId('connect-row');
    await poll(() => rows.count()).toBe(4);
    // This machine has no kit for the host to connect with: the status read fails, the panel says
    // why in its error line and the rows wait for a status.
    await expect
      .poll(() => page.getByTestId('connect-error').textContent(), { timeout: 30_000 })
      .toContain('cannot find the Tovrin kit');
    const claude = page.locator('[data-testid="connect-row"][data-agent="claude-code"]');
    expect(await claude.getByTestId('connect-state').textContent()).toBe('Checking');
    await claude.getByText('Claude Code').click();
    await poll(() => claude.textContent()).toContain('Draw three directions for the Harbor hero on the Tovrin canvas');
    await screenshot(page, 'connect-panel');

    await page.getByTestId('connect-panel-see-prompt').click();
    await poll(() => panel.count()).toBe(0);
  });

  it('shows the setup prompt dialog with the commands per agent', async () => {
    const page = await harness.open({ view: 'prompt' });
    const dialog = page.getByTestId('connect-prompt-dialog');
    await dialog.waitFor();
    expect(await page.getByTestId('connect-command').textContent()).toBe(
      'claude mcp add --scope user tovrin-studio -- npx -y tovrincli@0.2.0 mcp --root .',
    );
    await page.getByTestId('connect-tab-cursor').click();
    expect(await page.getByTestId('connect-command').textContent()).toContain('"tovrin-rudeze"');
    await page.getByTestId('connect-prompt-more').click();
    expect(await page.getByTestId('connect-prompt-text').textContent()).toContain('Connect Tovrin to this agent');
    await screenshot(page, 'connect-prompt');
    await page.keyboard.press('Escape');
    await poll(() => dialog.count()).toBe(0);
  });
});
