// Providers and keys against the real host: keys saved in a private keyring, checked through a
// fake curl whose answer the test sets, and the stored state read back through providers_status.

import { mkdirSync, mkdtempSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { useHarness } from '../harness';
import { FAKES_DIR, hostCall, screenshot, useE2E } from '../support';

const curlDir = mkdtempSync(join(tmpdir(), 'tovrin-e2e-curl-'));
mkdirSync(join(curlDir, 'bin'));
symlinkSync(join(FAKES_DIR, 'agents', 'curl'), join(curlDir, 'bin', 'curl'));
const statusFile = join(curlDir, 'status');
const curlSays = (code: string) => writeFileSync(statusFile, code);
curlSays('200');

/** Polls long enough for a loaded machine. */
const poll = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 15_000 });

const e2e = useE2E({
  keyring: true,
  env: {
    PATH: `${join(curlDir, 'bin')}:${process.env.PATH ?? '/usr/bin:/bin'}`,
    FAKE_CURL_STATUS_FILE: statusFile,
    FAKE_CURL_LOG: join(curlDir, 'curl.log'),
  },
});
const harness = useHarness(e2e, 'agents');

interface Status {
  active: Record<string, string>;
  providers: Array<{ id: string; saved: boolean; fields: Record<string, string> }>;
}

describe('providers and keys', () => {
  it('connects a pasted key, keeps it when a new key is refused, and removes it', async () => {
    const page = await harness.open({ view: 'providers' });
    const row = page.getByTestId('key-openrouter');
    await poll(() => row.textContent()).toContain('Not set. Claude Code runs on your OpenRouter credits');

    await page.getByTestId('add-key-openrouter').click();
    const sheet = page.getByTestId('add-key');
    await sheet.waitFor();
    await poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('add-key-field');
    await page.getByTestId('add-key-field').fill('sk-or-v1-0123456789abcdWXYZ');
    await poll(() => sheet.textContent()).toContain('OpenRouter key detected.');
    await page.getByTestId('add-key-connect').click();
    await page.getByTestId('add-key-done').waitFor();
    expect(await sheet.textContent()).toContain('OpenRouter connected');
    expect(await sheet.textContent()).toContain('Key ••••WXYZ is in your system keyring.');
    // The key never reaches the page in clear.
    expect(await page.content()).not.toContain('0123456789abcd');

    let status = await hostCall<Status>(page, 'providers_status');
    expect(status.active.claude).toBe('openrouter');
    expect(status.providers.find((p) => p.id === 'openrouter')?.fields).toEqual({ key: '••••WXYZ', model: 'quillset/vun-router' });

    await page.getByTestId('add-key-done').click();
    await poll(() => row.textContent()).toContain('Connected key ••••WXYZ, Claude Code runs on it');
    await screenshot(page, 'providers-connected');

    // A replacement the provider refuses leaves the working key and the active provider alone.
    curlSays('401');
    await row.getByRole('button', { name: 'Replace' }).click();
    await page.getByTestId('add-key-field').fill('sk-or-v1-refused-key-AAAA');
    await page.getByTestId('add-key-connect').click();
    await poll(() => page.getByTestId('add-key-note').textContent())
      .toBe('OpenRouter refused that key, so it was not kept. Copy it again from their key page and paste it here.');
    await screenshot(page, 'providers-refused');
    status = await hostCall<Status>(page, 'providers_status');
    expect(status.active.claude).toBe('openrouter');
    expect(status.providers.find((p) => p.id === 'openrouter')?.fields.key).toBe('••••WXYZ');

    // Opened without a provider (as the account menu does), a key nobody claims needs one picked.
    await page.keyboard.press('Escape');
    await poll(() => sheet.count()).toBe(0);
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('tovrin-add-key')));
    await page.getByTestId('add-key-field').fill('mystery-key');
    await poll(() => page.getByTestId('add-key-note').textContent()).toBe(
      'The key does not say whose it is. Pick the provider above.',
    );
    expect(await page.getByTestId('add-key-connect').isDisabled()).toBe(true);
    await page.keyboard.press('Escape');
    await poll(() => sheet.count()).toBe(0);

    await row.getByRole('button', { name: 'Remove' }).click();
    await poll(() => page.getByTestId('providers-removed').textContent()).toBe('Removed. The key is gone from this computer.');
    await poll(() => row.textContent()).toContain('Not set.');
    status = await hostCall<Status>(page, 'providers_status');
    expect(status.active.claude).toBe('subscription');
    expect(status.providers.find((p) => p.id === 'openrouter')?.saved).toBe(false);
  });

  it('saves another way to run Claude Code through its form and refuses plain http to another machine', async () => {
    curlSays('200');
    const page = await harness.open({ view: 'providers' });
    await page.getByText('More ways to run Claude Code and Codex').click();
    const gateway = page.getByTestId('way-gateway');
    await gateway.getByRole('button', { name: 'Add' }).click();
    await gateway.getByLabel('Base URL').fill('http://gw.example');
    await gateway.getByLabel('Gateway key').fill('gk-1234567890abcdef');
    await gateway.getByRole('button', { name: 'Save and use' }).click();
    await poll(() => gateway.textContent()).toContain('The base URL must start with https://.');

    await gateway.getByLabel('Base URL').fill('https://gw.example/v1');
    await gateway.getByRole('button', { name: 'Save and use' }).click();
    await poll(() => gateway.textContent()).toContain('Saved. Claude Code now runs on Other gateway (any Anthropic-compatible URL).');
    await poll(() => gateway.textContent()).toContain('In use, https://gw.example/v1, key ••••cdef');
    await screenshot(page, 'providers-gateway');
    const status = await hostCall<Status>(page, 'providers_status');
    expect(status.active.claude).toBe('gateway');

    // The key of a local server is refused by the host itself when it would travel in clear.
    await expect(
      hostCall(page, 'save_provider', { id: 'local', fields: { baseUrl: 'http://box:11434/v1', key: 'lk-1' }, makeActive: true }),
    ).rejects.toThrow('A key is only sent over https:// or to this computer.');
  });
});
