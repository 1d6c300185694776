// Sign-in with a device code against a loopback stand-in of the account service, the account
// row in Settings, sign-out, and the token kept only in the host's secret store.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hostCall, screenshot, useE2E } from './support';
import { newCanvas, startAccountStandin, type AccountStandin } from './sharing/standin';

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
    await expect.poll(() => service.calls.filter((c) => c.path === '/api/v1/device/token').length, { timeout: 10_000 }).toBeGreaterThan(1);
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
  it('the account menu in the tab bar, and the invite popup with the project\'s link and who is in', { timeout: 120_000 }, async () => {
    const page = await openSettings();
    await expect(page.getByTestId('account-button').count()).resolves.toBe(0);
    await account(page).getByRole('button', { name: 'Sign in' }).click();
    service.approve(await startSignIn(page));
    await page.getByTestId('account-who').waitFor({ timeout: 10_000 });

    // Signed in: the avatar opens the menu with the person and its items.
    const avatar = page.getByTestId('account-button');
    await avatar.waitFor();
    await expect(avatar.getAttribute('aria-label')).resolves.toBe('Account');
    await avatar.click();
    const menu = page.getByTestId('account-menu');
    await menu.waitFor();
    await expect(menu.locator('.ac-menu-name').textContent()).resolves.toBe('Ann Example');
    await expect(menu.locator('.ac-menu-email').textContent()).resolves.toBe('ann@example.test');
    // No OpenRouter key is saved: the menu offers one, once the status was read.
    await menu.getByTestId('account-add-key').waitFor();
    await expect(menu.getByRole('menuitem').allTextContents()).resolves.toEqual([
      'SettingsCtrl+,',
      'Invite members',
      'Add an OpenRouter key to turn on Vun',
      'Connect your agent',
      'Agent setup prompt',
      'Back to projectsCtrl+Shift+D',
      'Sign out',
    ]);
    await screenshot(page, 'account-menu');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });

    // No project yet: the popup says so.
    await avatar.click();
    await page.getByTestId('account-invite').click();
    const invite = page.getByTestId('invite');
    await invite.waitFor();
    await expect(invite.textContent()).resolves.toBe('Invite membersMake a project first. People are invited to a project, not to the app.');
    await page.keyboard.press('Escape');
    await invite.waitFor({ state: 'detached' });

    // A project, not shared yet: the link box sends the person to the canvas.
    const made = await hostCall<{ root: string; name: string }>(page, 'create_project', { name: 'Bakery' });
    await avatar.click();
    await page.getByTestId('account-invite').click();
    await invite.waitFor();
    await expect(invite.locator('h2').textContent()).resolves.toBe('Invite to Bakery');
    await expect(invite.getByTestId('invite-link-line').textContent()).resolves.toBe('Not shared yet. Open the canvas and press Share to make a link.');
    await invite.getByRole('button', { name: 'Open canvas' }).waitFor();
    // The send button stays off; a real address only earns it a tooltip.
    await invite.getByLabel('E-mail').fill('sam@studio');
    await expect(invite.getByTestId('invite-send').getAttribute('title')).resolves.toBeNull();
    await invite.getByLabel('E-mail').fill('sam@studio.com');
    await expect(invite.getByTestId('invite-send').getAttribute('title')).resolves.toBe('Email invites are coming soon');
    await expect(invite.getByRole('button', { name: 'Send invite' }).isDisabled()).resolves.toBe(true);
    // It stands beside its anchor and inside the window.
    const [a, b] = [(await avatar.boundingBox())!, (await invite.boundingBox())!];
    expect(b.width).toBe(336);
    expect(b.x + b.width).toBeLessThanOrEqual(a.x - 8 + 0.5);
    expect(b.y).toBeGreaterThanOrEqual(8);
    // A press outside closes it.
    await page.mouse.click(300, 700);
    await invite.waitFor({ state: 'detached' });

    // Shared: the stored share record names the canvas; its link and members come from the service.
    service.canvases.set('proj-bakery', { ...newCanvas('proj-bakery', 'Bakery', 'user-ann'), members: new Map([['user-bo', 'edit']]) });
    await page.evaluate((root) => localStorage.setItem(`tovrin.share:${root}`, JSON.stringify({ projectId: 'proj-bakery', outbox: [], nodes: [] })), made.root);
    await e2e.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
    await avatar.click();
    await page.getByTestId('account-invite').click();
    await invite.waitFor();
    await expect.poll(() => invite.getByTestId('invite-link-line').textContent()).toBe('Anyone with the link sees it live. No account.');
    await expect(invite.getByTestId('invite-who').locator('li').allTextContents()).resolves.toEqual(['Ann Example (you)Owner', 'SomeoneCan edit']);
    await invite.getByLabel('What they can do').selectOption('edit');
    await expect(invite.getByTestId('invite-link-line').textContent()).resolves.toBe('Signed in. Can change anything on the canvas.');
    await invite.getByRole('button', { name: 'Copy link' }).click();
    await expect(invite.getByTestId('invite-said').textContent()).resolves.toBe('Link copied.');
    await expect(page.evaluate(() => navigator.clipboard.readText())).resolves.toBe(`${service.url}/s/proj-bakery/edit`);
    const asked = service.calls.filter((c) => c.path === '/api/rudeze/share/canvases/proj-bakery/links').map((c) => c.method);
    expect(asked).toEqual(['GET', 'POST']);
    await screenshot(page, 'account-invite');
    await page.close();
  });
});
