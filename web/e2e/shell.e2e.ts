import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FAKES_DIR, hostCall, screenshot, useE2E } from './support';

// The inbox the fake orchestrator answers with: rewritten by the tests.
const INBOX = join(mkdtempSync(join(tmpdir(), 'tovrin-inbox-')), 'inbox.json');
writeFileSync(INBOX, '[]');
const e2e = useE2E({ env: { TOVRIN_ORCH_BIN: join(FAKES_DIR, 'runs', 'orch-inbox'), FAKE_INBOX: INBOX } });

function dataDir(): string {
  return join(e2e.serve.home, '.local', 'share', 'app.tovrin.studio');
}

/** Puts projects into the recent list, newest first, the way opening them would. */
function remember(projects: Array<{ root: string; name: string }>): void {
  mkdirSync(dataDir(), { recursive: true });
  const file = join(dataDir(), 'recent-projects.json');
  const old = existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as Array<{ root: string }>) : [];
  const roots = new Set(projects.map((p) => p.root));
  writeFileSync(file, JSON.stringify([...projects, ...old.filter((p) => !roots.has(p.root))], null, 2));
}

function tabsFile(): { tabs: Array<{ root: string; view: string }>; active: string | null } | null {
  const file = join(e2e.serve.home, '.tovrin', 'tabs.json');
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}

async function until<T>(read: () => T, ok: (v: T) => boolean, ms = 8000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const v = read();
    if (ok(v)) return v;
    if (Date.now() > end) return v;
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function openShell(query: Record<string, string> = {}): Promise<Page> {
  const page = await e2e.open('/index.html', query);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator('[data-testid="shell"][data-state="ready"]').waitFor({ timeout: 20_000 });
  // Home's health check: the setup holds its "checking" screen back for 2 s and then shows it
  // (taking the focus) until the check answers.
  await page.waitForTimeout(2500);
  await expect.poll(() => page.getByTestId('setup').count(), { timeout: 30_000 }).toBe(0);
  return page;
}

const cards = (page: Page) => page.locator('[data-testid="project-card"]');

describe('the application shell', () => {
  it('makes the Scratchpad on a first start, then once ever the welcome project, since an agent can run', async () => {
    const page = await openShell();
    await page.locator('[data-testid="home"][data-state="ready"]').waitFor();
    await expect(cards(page).first().getAttribute('aria-label')).resolves.toBe('Scratchpad');
    await expect(cards(page).first().textContent()).resolves.toContain('Your permanent draft');
    const scratch = join(e2e.serve.projects, 'scratchpad');
    expect(await until(() => existsSync(join(scratch, '.tovrin', 'canvas.json')), Boolean)).toBe(true);
    await page.locator(`[data-testid="project-card"][data-root="${scratch}"]`).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('tovrin-scratchpad'))).toBe(scratch);

    // Nothing but the Scratchpad, and the fake Claude Code is signed in: the welcome project is
    // made from the lesson template, its folder written before it shows.
    const welcome = join(e2e.serve.projects, 'welcome-to-tovrin');
    await page.locator(`[data-testid="project-card"][data-root="${welcome}"]`).waitFor({ timeout: 20_000 });
    expect(await until(() => existsSync(join(welcome, '.tovrin', 'nodes', 'l0', 'index.html')), Boolean)).toBe(true);
    const placed = () => (JSON.parse(readFileSync(join(welcome, '.tovrin', 'canvas.json'), 'utf8')) as { place: Record<string, unknown> }).place;
    expect(await until(() => Object.keys(placed()), (k) => k.includes('l0'))).toContain('l0');
    expect(await page.evaluate(() => localStorage.getItem('tovrin-welcomed'))).toBe('1');
    const onboarding = JSON.parse((await page.evaluate(() => localStorage.getItem('tovrin-onboarding'))) ?? '{}');
    expect(onboarding.welcomeAt).toEqual(expect.any(Number));
    const names = async () => (await hostCall<Array<{ root: string; name: string }>>(page, 'recent_projects')).map((p) => p.name).sort();
    expect(await names()).toEqual(['Scratchpad', 'Welcome to Tovrin']);
    await expect(cards(page).count()).resolves.toBe(2);

    // Each is made once: a reload makes no second Scratchpad and no second welcome project.
    await page.reload();
    await page.locator('[data-testid="home"][data-state="ready"]').waitFor();
    await page.waitForTimeout(1500);
    expect(await names()).toEqual(['Scratchpad', 'Welcome to Tovrin']);
    await page.locator('[data-testid="project-list"], [data-testid="project-grid"]').waitFor();
    await screenshot(page, 'home-empty');

    // The list view names the columns and keeps its choice.
    await page.getByRole('radio', { name: 'List' }).click();
    await expect(page.locator('[data-testid="project-list"] th').allTextContents()).resolves.toEqual(['Name', 'Edited', 'Location']);
    // The temporary HOME is not under /home/<name>, so the path shows its last three parts.
    await expect(page.locator('[data-testid="project-row"]').first().textContent()).resolves.toContain('…/home/Tovrin/scratchpad');
    expect(await page.evaluate(() => localStorage.getItem('tovrin-dash-view'))).toBe('list');
    await page.getByRole('radio', { name: 'Grid' }).click();
    await page.close();
  });

  it('opens a project from the grid into a design tab that survives a reload, and moves between tabs by keys', { timeout: 150_000 }, async () => {
    const bakery = e2e.serve.project('bakery', {
      nodes: [
        { id: 'hero', title: 'Hero', html: '<body style="margin:0;background:#f4d9b0"><h1 style="font:48px serif;padding:40px">Fresh bread</h1></body>', meta: { updatedAt: new Date(Date.now() - 5 * 60_000).toISOString() } },
        { id: 'menu', title: 'Menu', html: '<body style="margin:0;background:#2d4a3e;color:#fff"><p style="padding:30px;font:24px sans-serif">Menu</p></body>', meta: { status: 'drafting', by: 'claude' } },
      ],
    });
    const studio = e2e.serve.project('studio', {
      nodes: [{ id: 'card', title: 'Card', html: '<body style="background:#cde">card</body>', meta: { updatedAt: new Date(Date.now() - 3 * 86_400_000).toISOString() } }],
    });
    remember([
      { root: bakery, name: 'bakery' },
      { root: studio, name: 'studio' },
    ]);
    const page = await openShell();
    await page.locator(`[data-testid="project-card"][data-root="${bakery}"]`).waitFor();
    // The two, the Scratchpad and the welcome project of the first start.
    await expect(cards(page).count()).resolves.toBe(4);
    const bakeryCard = page.locator(`[data-testid="project-card"][data-root="${bakery}"]`);
    await expect(bakeryCard.textContent()).resolves.toContain('Claude is editing');
    await expect(page.locator(`[data-testid="project-card"][data-root="${studio}"]`).textContent()).resolves.toContain('Edited 3 days ago');
    // The live pages of the nodes show in the thumbnail.
    await bakeryCard.locator('iframe').first().waitFor();
    await page.waitForTimeout(600);
    await screenshot(page, 'home-projects');

    await bakeryCard.click();
    const tab = page.locator(`[data-testid="project-tab"][data-root="${bakery}"]`);
    await tab.waitFor();
    await expect(tab.getAttribute('aria-selected')).resolves.toBe('true');
    await page.locator('.sh-screen[data-screen="design"]').waitFor();
    await page.waitForFunction(() => (window as any).tovrin?.doc?.().nodes.length === 2, null, { timeout: 20_000 });
    const written = await until(tabsFile, (t) => t?.active === bakery);
    expect(written).toMatchObject({ tabs: [{ root: bakery, name: 'bakery', view: 'design' }], active: bakery });
    await screenshot(page, 'project-tab');

    // A reload starts on Home with the tab still there, and writes nothing back.
    await page.reload();
    await page.locator('[data-testid="home"][data-state="ready"]').waitFor();
    await expect(tab.getAttribute('aria-selected')).resolves.toBe('false');
    await page.waitForTimeout(1500);
    expect(tabsFile()?.active).toBe(bakery);

    await page.keyboard.press('Control+2');
    await expect(tab.getAttribute('aria-selected')).resolves.toBe('true');
    await page.locator('.sh-screen[data-screen="design"]').waitFor();
    await page.keyboard.press('Control+1');
    await page.locator('[data-testid="home"]').waitFor();
    await expect(page.locator('[data-testid="home-tab"]').getAttribute('aria-selected')).resolves.toBe('true');
    // Ctrl-9 is the last tab even with one; Ctrl-5 names no tab and does nothing.
    await page.keyboard.press('Control+5');
    await expect(page.locator('[data-testid="home-tab"]').getAttribute('aria-selected')).resolves.toBe('true');
    await page.keyboard.press('Control+9');
    await expect(tab.getAttribute('aria-selected')).resolves.toBe('true');
    // Ctrl-E flips design and code, and the file follows.
    await page.keyboard.press('Control+e');
    await page.locator('.sh-screen[data-screen="code"]').waitFor();
    expect(await until(tabsFile, (t) => t?.tabs[0]?.view === 'code')).toMatchObject({ tabs: [{ view: 'code' }] });
    await page.keyboard.press('Control+Shift+D');
    await page.locator('[data-testid="home"]').waitFor();

    // Another window's tabs arrive through the watch.
    await hostCall(page, 'write_tabs', {
      state: { version: 1, tabs: [{ root: bakery, name: 'bakery', view: 'code' }, { root: studio, name: 'studio', view: 'design' }], active: studio, at: new Date().toISOString() },
    });
    const studioTab = page.locator(`[data-testid="project-tab"][data-root="${studio}"]`);
    await studioTab.waitFor({ timeout: 20_000 });
    await expect(studioTab.getAttribute('aria-selected')).resolves.toBe('true');

    // Closing the active last tab activates the one before it.
    await page.getByRole('button', { name: 'Close studio' }).click();
    await expect(tab.getAttribute('aria-selected')).resolves.toBe('true');
    expect(await until(tabsFile, (t) => t?.tabs.length === 1)).toMatchObject({ tabs: [{ root: bakery }], active: bakery });
    await page.close();
  });

  it.each([
    { view: 'Grid', item: 'project-card' },
    { view: 'List', item: 'project-row' },
  ])("a project's $item gives its menu on a right press and opens on Enter", async ({ view, item }) => {
    const name = `keys-${view.toLowerCase()}`;
    const root = e2e.serve.project(name, { nodes: [{ id: 'a', title: 'A', html: '<p>a</p>' }] });
    remember([{ root, name }]);
    const page = await openShell();
    await page.locator('[data-testid="home"][data-state="ready"]').waitFor();
    await page.getByRole('radio', { name: view }).click();
    const entry = page.getByTestId(item).filter({ hasText: name });
    await entry.click({ button: 'right' });
    const menu = page.getByRole('menu', { name });
    await expect(menu.locator('.sh-menu-label').allTextContents()).resolves.toEqual(['Open the canvas', 'Open in code', 'Copy path']);
    await page.keyboard.press('Escape');
    await expect.poll(() => menu.count()).toBe(0);

    await entry.focus();
    await page.keyboard.press('Enter');
    const tab = page.locator(`[data-testid="project-tab"][data-root="${root}"]`);
    await expect.poll(() => tab.getAttribute('aria-selected'), { timeout: 20_000 }).toBe('true');
    await page.getByRole('button', { name: `Close ${name}` }).click();
    await page.keyboard.press('Control+1');
    await page.locator('[data-testid="home"]').waitFor();
    // The view chosen is kept in this browser: the grid again for the tests after this one.
    await page.getByRole('radio', { name: 'Grid' }).click();
    await page.close();
  });

  it('finds a project in the palette by a fuzzy query and opens it', async () => {
    const page = await openShell();
    await page.locator('[data-testid="home"][data-state="ready"]').waitFor();
    await page.keyboard.press('Control+k');
    const field = page.getByPlaceholder('Type a command, a thread or an agent');
    await field.waitFor();
    await field.fill('stdo');
    const first = page.locator('[data-testid="palette"] [role="option"]').first();
    await expect.poll(() => first.locator('.sh-palette-title').textContent()).toMatch(/^studio$/i);
    await screenshot(page, 'palette');
    await field.fill('zzz');
    await expect.poll(() => page.locator('.sh-palette-none').textContent()).toBe('Nothing matches “zzz”');
    await field.fill('stdo');
    await field.press('Enter');
    await page.locator('[data-testid="palette"]').waitFor({ state: 'detached' });
    const studio = join(e2e.serve.projects, 'studio');
    await page.locator(`[data-testid="project-tab"][data-root="${studio}"][aria-selected="true"]`).waitFor();
    await page.close();
  });

  it('shows the sidebar beside Home but not beside a design view, and moves it with the View menu', async () => {
    const cafe = e2e.serve.project('cafe', { nodes: [{ id: 'a', title: 'A', html: '<p>a</p>' }] });
    remember([{ root: cafe, name: 'cafe' }]);
    const page = await openShell();
    const side = page.locator('[data-testid="sidebar"]');
    const row = side.locator(`[data-testid="sidebar-project"][data-root="${cafe}"]`);
    await row.waitFor();
    await expect(row.textContent()).resolves.toBe('Cafe');
    await page.getByRole('button', { name: 'View' }).click();
    await page.getByRole('menuitem', { name: 'Sidebar on the right' }).click();
    await expect(side.getAttribute('data-side')).resolves.toBe('right');
    const prefs = await page.evaluate(() => JSON.parse(localStorage.getItem('tovrin-ui') ?? '{}'));
    expect(prefs.sidebar.side).toBe('right');
    await page.keyboard.press('Control+Backslash');
    await side.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+Backslash');
    await side.waitFor();
    await page.getByRole('button', { name: 'View' }).click();
    await page.getByRole('menuitem', { name: 'Reset layout' }).click();
    await expect(side.getAttribute('data-side')).resolves.toBe('left');
    // Opening a project's design view hides it.
    await row.click();
    await page.locator('.sh-screen[data-screen="design"]').waitFor();
    await expect(side.count()).resolves.toBe(0);
    await page.keyboard.press('Control+Comma');
    await page.locator('[data-testid="settings"]').waitFor();
    await side.waitFor();
    await page.getByRole('radio', { name: 'Light' }).click();
    await expect(page.evaluate(() => document.documentElement.dataset.theme)).resolves.toBe('light');
    await expect(page.evaluate(() => localStorage.getItem('tovrin-theme'))).resolves.toBe('light');
    await screenshot(page, 'settings-light');
    await page.getByRole('radio', { name: 'Dark' }).click();
    await page.close();
  });

  it('sends a notice for new inbox items while the window is unfocused, and none while focused', async () => {
    writeFileSync(INBOX, '[]');
    const page = await e2e.browser.context.newPage();
    // Stand-ins for the window's focus and the browser's notifications, which record each notice.
    await page.addInitScript(() => {
      const w = window as any;
      w.__focused = true;
      w.__notes = [];
      document.hasFocus = () => w.__focused;
      w.Notification = class {
        static permission = 'granted';
        onclick: unknown = null;
        constructor(title: string, options: { body: string; tag: string }) {
          w.__notes.push({ title, body: options.body, tag: options.tag });
        }
        close() {}
      };
    });
    await page.goto(e2e.serve.page('/index.html'));
    await page.locator('[data-testid="needs-you"]').waitFor({ timeout: 20_000 });
    await expect(page.locator('[data-testid="needs-you"]').textContent()).resolves.toContain('Nothing needs you.');
    const bakery = join(e2e.serve.projects, 'bakery');
    const item = (thread: string, reason: string) => ({
      project: { root: bakery, name: 'bakery' },
      thread: { id: thread, title: `Thread ${thread}` },
      agent: { id: 'a1', title: 'Designer' },
      kind: 'question',
      reason,
      since: new Date().toISOString(),
    });
    // Unfocused: the item is new and makes a notice.
    await page.evaluate(() => ((window as any).__focused = false));
    writeFileSync(INBOX, JSON.stringify([item('t1', 'asks which colour to use')]));
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await page.waitForFunction(() => (window as any).__notes.length > 0, null, { timeout: 5000 });
    expect(await page.evaluate(() => (window as any).__notes)).toEqual([
      { title: 'bakery', body: 'Designer: asks which colour to use', tag: `${bakery}\nt1\na1\nquestion` },
    ]);
    await page.locator('[data-testid="needs-you"] li').first().waitFor();
    await expect(page.locator('[data-testid="needs-you"] li').first().textContent()).resolves.toContain('asks which colour to use');
    await screenshot(page, 'home-needs-you');
    // Focused: a new item shows in the list but sends nothing.
    await page.evaluate(() => ((window as any).__focused = true));
    writeFileSync(INBOX, JSON.stringify([item('t1', 'asks which colour to use'), item('t2', 'wants a review')]));
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.locator('[data-testid="needs-you"] li').nth(1).waitFor({ timeout: 5000 });
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as any).__notes.length)).toBe(1);
    await page.close();
  });

  it('makes a new workspace from a prompt and files, opens its canvas with the first frame, and keeps the tab', { timeout: 120_000 }, async () => {
    const page = await openShell();
    await page.getByRole('button', { name: 'New workspace' }).first().click();
    const dialog = page.locator('[data-testid="new-workspace"]');
    await dialog.waitFor();
    await dialog.getByPlaceholder('Optional: what the first agent should design').fill('Landing page, for a bakery!');
    await expect(dialog.getByRole('textbox').first().getAttribute('placeholder')).resolves.toBe('landing page for a bakery');
    await expect(dialog.locator('.nw-where').textContent()).resolves.toContain('Lives in ~/Tovrin/landing-page-for-a-bakery.');
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
    await dialog.locator('[data-testid="new-workspace-files"]').setInputFiles([
      { name: 'Hero Image.PNG', mimeType: 'image/png', buffer: png },
      { name: 'hero-image.png', mimeType: 'image/png', buffer: png },
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hi') },
    ]);
    await expect(dialog.locator('.nw-refused').textContent()).resolves.toBe(
      'notes.txt: not a file the canvas shows (images, video, svg, html, pdf and fonts)',
    );
    await expect(dialog.locator('.nw-files li').count()).resolves.toBe(2);
    await screenshot(page, 'new-workspace');
    await dialog.getByRole('button', { name: 'Create workspace' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 20_000 });

    const root = join(e2e.serve.projects, 'landing-page-for-a-bakery');
    const nodes = join(root, '.tovrin', 'nodes');
    const frame = JSON.parse(readFileSync(join(nodes, 'frame-1', 'node.json'), 'utf8'));
    expect(frame).toMatchObject({
      id: 'frame-1',
      title: 'landing page for a bakery',
      kind: 'frame',
      w: 1440,
      h: 900,
      brief: 'Landing page, for a bakery!\n\nThe canvas already holds: Hero Image.PNG, hero-image.png. Use them.',
    });
    expect(readFileSync(join(nodes, 'hero-image', 'node.json'), 'utf8')).toMatch(/^\{\n  "id": "hero-image",\n  "title": "Hero Image.PNG",\n  "kind": "image",\n  "w": 800,\n  "h": 600,[\s\S]*\n\}\n$/);
    expect(readFileSync(join(nodes, 'hero-image-2', 'index.html'), 'utf8')).toContain('<img src="data:image/png;base64,');

    const tab = page.locator(`[data-testid="project-tab"][data-root="${root}"]`);
    await expect(tab.getAttribute('aria-selected')).resolves.toBe('true');
    await page.locator('.sh-screen[data-screen="design"]').waitFor();
    expect(new URL(page.url()).searchParams.get('start')).toBe('frame-1');
    expect(await until(tabsFile, (t) => t?.active === root)).toMatchObject({ active: root });

    // The tab survives a reload; Ctrl-1 goes Home and Ctrl-2 back to the first tab.
    await page.goto(e2e.serve.page('/index.html'));
    await page.locator('[data-testid="home"][data-state="ready"]').waitFor({ timeout: 20_000 });
    await tab.waitFor();
    const first = page.locator('[data-testid="project-tab"]').first();
    await page.keyboard.press('Control+2');
    await expect(first.getAttribute('aria-selected')).resolves.toBe('true');
    await page.keyboard.press('Control+1');
    await page.locator('[data-testid="home"]').waitFor();
    await page.keyboard.press('Control+9');
    await expect(tab.getAttribute('aria-selected')).resolves.toBe('true');
    await page.close();
  });
});
