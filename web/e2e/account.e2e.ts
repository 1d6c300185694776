// Sign-in with a device code against a loopback stand-in of the account service, the account
// row in Settings, sign-out, and the token kept only in the host's secret store.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hostCall, screenshot, useE2E } from './support';
import { startAccountStandin, type AccountStandin } from './sharing/standin';

const e2e = useE2E({ keyring: true });
let service: AccountStandin;

beforeAll(async () => {
  service = await startAccountStandin({ id: 'user-ann', email: 'ann@example.test', name: 'Ann Example' });
});
afterAll(async () => {
  await service?.stop();
});

async function openSettings(): Promise<Page> {
  await e2e.browser.context.addInitScript((base) => localStorage.setItem('tovrin.account.base', base), service.url);
  const page = await e2e.open('/index.html', { settings: '1' });
  await page.setViewportSize({ width: 1180, height: 820 });
  await page.locator('[data-testid="settings"]').waitFor({ timeout: 20_000 });
  return page;
}

const account = (page: Page) => page.locator('section[data-section="account"]');

async function startSignIn(page: Page): Promise<string> {
  await page.getByTestId('signin-start').click();
  const code = page.getByTestId('signin-code');
  await code.waitFor();
  return (await code.textContent())!.trim();
}

describe('sign-in and account', () => {
  it('signs in with a device code, keeps the token in the secret store and signs out', async () => {
    const page = await openSettings();
    await account(page).getByText('Nobody yet.', { exact: false }).waitFor();
    await account(page).getByRole('button', { name: 'Sign in' }).click();
    await page.getByTestId('signin').getByText('Your projects and your agents, in one window.').waitFor();
    await screenshot(page, 'account-signin-idle');

    const code = await startSignIn(page);
    expect(code).toMatch(/^WXYZ-\d+$/);
    await expect(page.getByTestId('signin-code').getAttribute('aria-label')).resolves.toBe(`Sign-in code ${code}`);
    await page.getByText('Check that this code matches the one in your browser, then approve Tovrin.').waitFor();
    await screenshot(page, 'account-signin-code');
    // Nothing is approved yet: the panel keeps polling.
    await page.waitForTimeout(1500);
    expect(service.calls.filter((c) => c.path === '/api/v1/device/token').length).toBeGreaterThan(0);
    await expect(page.getByTestId('signin-code').isVisible()).resolves.toBe(true);

    service.approve(code);
    const who = page.getByTestId('account-who');
    await who.waitFor({ timeout: 10_000 });
    await expect(who.textContent()).resolves.toContain('Ann Example');
    await expect(who.textContent()).resolves.toContain('ann@example.test');
    await screenshot(page, 'account-signed-in');

    // The token is in the secret store and nowhere in the page's storage.
    const token = [...service.tokens.keys()][0]!;
    await expect(hostCall(page, 'get_secret', { key: 'tovrin.token' })).resolves.toBe(token);
    const stored = await page.evaluate(() => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'));
    expect(stored).not.toContain(token);
    const me = service.calls.find((c) => c.path === '/api/rudeze/me' && c.bearer === token);
    expect(me).toBeTruthy();

    await account(page).getByRole('button', { name: 'Sign out' }).click();
    await account(page).getByText('Nobody yet.', { exact: false }).waitFor();
    await expect(hostCall(page, 'get_secret', { key: 'tovrin.token' })).resolves.toBeNull();
    expect(service.calls.some((c) => c.method === 'DELETE' && c.path === '/api/v1/keys/current' && c.bearer === token)).toBe(true);
    expect(service.tokens.has(token)).toBe(false);
    await page.close();
  });

  it('refuses a key made for something else, and cancelling returns to the start quietly', async () => {
    const page = await openSettings();
    await account(page).getByRole('button', { name: 'Sign in' }).click();
    const code = await startSignIn(page);
    service.approve(code, { scope: 'cli' });
    const alert = page.getByTestId('signin').getByRole('alert');
    await alert.waitFor({ timeout: 10_000 });
    await expect(alert.textContent()).resolves.toBe('That sign-in is not for Tovrin. Start again.');
    await expect(page.getByTestId('signin-start').textContent()).resolves.toBe('Try again');
    await expect(hostCall(page, 'get_secret', { key: 'tovrin.token' })).resolves.toBeNull();
    await screenshot(page, 'account-signin-refused');

    await startSignIn(page);
    await page.getByTestId('signin').getByRole('button', { name: 'Cancel' }).click();
    await expect(page.getByTestId('signin-start').textContent()).resolves.toBe('Sign in with the browser');
    await expect(page.getByTestId('signin').getByRole('alert').count()).resolves.toBe(0);
    await page.close();
  });
});
