// Settings' agent sections against the real host: the connected agents with connecting one of
// them (its configuration written by the fake agent), and the connectors the fake Claude Code
// lists, merged and sorted.

import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshot, useE2E } from './support';

const dir = mkdtempSync(join(tmpdir(), 'tovrin-settings-'));
const MCP = join(dir, 'mcp.txt');
const LOG = join(dir, 'agents.log');
writeFileSync(
  MCP,
  [
    'Figma: https://mcp.figma.test/mcp (HTTP) - \u2713 Connected',
    'figma: npx figma-mcp - \u2717 Failed to connect',
    'plugin:vercel:vercel: https://mcp.vercel.test (HTTP) - \u26a0 Needs authentication',
    'claude.ai Linear: https://mcp.linear.test (HTTP) - \u2713 Connected',
    '',
  ].join('\n'),
);

// The smallest kit the host connects agents with: its marketplace file and one skill.
const KIT = join(dir, 'kit');
mkdirSync(join(KIT, 'plugin', 'marketplace', '.claude-plugin'), { recursive: true });
writeFileSync(join(KIT, 'plugin', 'marketplace', '.claude-plugin', 'marketplace.json'), '{"name":"tovrin","plugins":[]}\n');
mkdirSync(join(KIT, 'harness', 'skills', 'layout'), { recursive: true });
writeFileSync(join(KIT, 'harness', 'skills', 'layout', 'SKILL.md'), '# Layout\n');
mkdirSync(join(KIT, 'harness', 'commands'), { recursive: true });

const e2e = useE2E({
  fakes: { gemini: 'connect/agent' },
  env: { FAKE_MCP: MCP, FAKE_STATE: dir, FAKE_LOG: LOG, TOVRIN_KIT: KIT },
});

async function openSettings(): Promise<Page> {
  const page = await e2e.open('/index.html', { settings: '1' });
  await page.setViewportSize({ width: 1180, height: 900 });
  await page.locator('[data-testid="settings"]').waitFor({ timeout: 20_000 });
  return page;
}

const section = (page: Page, id: string) => page.locator(`section[data-section="${id}"]`);

describe('Settings: connected agents and connectors', () => {
  it('lists the four agents, connects one through the host, and says so again after reading', async () => {
    const page = await openSettings();
    const rows = section(page, 'connected-agents').getByTestId('connected-agent');
    await expect.poll(() => rows.evaluateAll((els) => els.map((e) => e.getAttribute('data-agent')))).toEqual([
      'claude-code',
      'codex',
      'cursor',
      'gemini',
    ]);
    const gemini = section(page, 'connected-agents').locator('[data-agent="gemini"]');
    const connect = gemini.getByRole('button', { name: 'Connect', exact: true });
    await connect.waitFor({ timeout: 20_000 });
    // Cursor has no folder in this home: not installed, so nothing to press.
    await expect(section(page, 'connected-agents').locator('[data-agent="cursor"] button').count()).resolves.toBe(0);
    await expect(section(page, 'connected-agents').locator('[data-agent="cursor"] [data-testid="connected-agent-status"]').textContent()).resolves.toBe(
      'Not found on this computer',
    );

    await connect.click();
    await gemini.getByRole('button', { name: 'Connect again' }).waitFor({ timeout: 20_000 });
    // The fake agent kept the server it was asked to add, and the row shows the host's answer.
    expect(existsSync(join(dir, 'gemini-mcp-tovrin-studio'))).toBe(true);
    expect(readFileSync(LOG, 'utf8')).toMatch(/^gemini\|mcp\|add\|/m);
    const status = (await gemini.getByTestId('connected-agent-status').textContent()) ?? '';
    expect(status.length).toBeGreaterThan(0);
    expect(status).not.toBe('Checking');

    // A fresh opening reads the connection back from the agent.
    await page.reload();
    await section(page, 'connected-agents').locator('[data-agent="gemini"]').getByRole('button', { name: 'Connect again' }).waitFor({ timeout: 20_000 });

    // "Open" on the last row asks for the connect panel.
    await section(page, 'connected-agents').getByRole('button', { name: 'Open' }).click();
    await page.getByRole('dialog').first().waitFor();
    await page.keyboard.press('Escape');
  });

  it('lists the connectors of the ready agent: one row per name, the worst status first', async () => {
    const page = await openSettings();
    const rows = section(page, 'connectors').getByTestId('connector');
    await rows.first().waitFor({ timeout: 30_000 });
    const shown = await rows.evaluateAll((els) =>
      els.map((e) => `${e.querySelector('.st-row-title')?.textContent}=${e.getAttribute('data-status')}: ${e.querySelector('.st-row-line')?.textContent}`),
    );
    expect(shown).toEqual([
      'Figma=failed: Did not start.',
      'Vercel=needs-auth: Needs sign-in. Run /mcp in Claude Code.',
      'Linear=connected: Connected',
    ]);
    await expect(section(page, 'connectors').locator('h3').first().textContent()).resolves.toBe('Claude Code');
    await section(page, 'connectors').scrollIntoViewIfNeeded();
    await screenshot(page, 'settings-agents');
  });
});
