import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { hostCall, screenshot, useE2E } from './support';

/** Polls with room for a loaded machine. */
const poll = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: 30_000, interval: 100 });

const e2e = useE2E();

/** Opens the shell with one project tab showing `view`. */
async function openProject(root: string, name: string, view: 'design' | 'code'): Promise<Page> {
  const dir = join(e2e.serve.home, '.tovrin');
  mkdirSync(dir, { recursive: true });
  writeFileSync(
    join(dir, 'tabs.json'),
    JSON.stringify({ version: 1, tabs: [{ root, name, view }], active: root, at: new Date().toISOString() }),
  );
  const page = await e2e.open('/index.html');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator('[data-testid="shell"][data-state="ready"]').waitFor({ timeout: 20_000 });
  // The shell opens on Home; the project's tab shows its view.
  await page.locator('[data-testid="project-tab"]').click();
  return page;
}

/** The text on an emulator's screen, one line per row, trailing blanks cut. */
async function screenText(box: Locator): Promise<string> {
  return box.locator('.xterm-rows').evaluate((rows) =>
    [...rows.children]
      .map((r) => (r.textContent ?? '').replace(/\u00a0/g, ' ').trimEnd())
      .join('\n')
      .trimEnd(),
  );
}

async function waitForText(box: Locator, want: RegExp, ms = 30_000): Promise<string> {
  const end = Date.now() + ms;
  let text = '';
  while (Date.now() < end) {
    text = await screenText(box).catch(() => '');
    if (want.test(text)) return text;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the screen never showed ${want}; it shows:\n${text}`);
}

function dropRequest(root: string, req: Record<string, unknown>): void {
  const inbox = join(root, '.tovrin', 'terminal', 'inbox');
  mkdirSync(inbox, { recursive: true });
  // Written aside and renamed in, as agents do, so the host never reads half a file.
  const tmp = join(root, '.tovrin', 'terminal', `${req.id}.tmp`);
  writeFileSync(tmp, JSON.stringify(req));
  renameSync(tmp, join(inbox, `${req.id}.json`));
}

describe('terminal views', () => {
  it('Ctrl+J opens a login shell in the drawer that replays the same screen after closing and reopening', async () => {
    const root = e2e.serve.project('drawer', { git: true });
    const page = await openProject(root, 'drawer', 'code');
    await page.locator('[data-testid="code-view"]').waitFor();
    await page.keyboard.press('Control+j');
    const drawer = page.locator('[data-testid="terminal-drawer"]');
    await drawer.waitFor();
    await expect(page.locator('[data-testid="terminal-drawer-tab"]').allTextContents()).resolves.toEqual(['Terminal×']);
    const shell = page.locator('[data-testid="terminal-drawer-shell"]:visible');
    await waitForText(shell, /[$#]\s*$/m);
    await page.keyboard.type('echo hi');
    await page.keyboard.press('Enter');
    const before = await waitForText(shell, /^hi$/m);
    expect(before).toMatch(/echo hi\nhi\n/);
    await screenshot(page, 'terminal-drawer');

    // The drawer has focus: Ctrl+J closes it; again opens it and the screen comes back from the log.
    await page.keyboard.press('Control+j');
    await drawer.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+j');
    await drawer.waitFor();
    const after = await waitForText(shell, /^hi$/m);
    expect(after).toBe(before);
    expect(after.match(/echo hi/g)).toHaveLength(1);
    await expect(page.locator('[data-testid="terminal-drawer-tab"]').count()).resolves.toBe(1);

    // Ctrl+N inside the drawer opens "Terminal 2"; closing both closes the drawer.
    await page.keyboard.press('Control+n');
    await poll(() => page.locator('[data-testid="terminal-drawer-tab"]').allTextContents()).toEqual(['Terminal×', 'Terminal 2×']);
    await page.getByRole('button', { name: 'Close Terminal 2' }).click();
    await page.getByRole('button', { name: 'Close Terminal', exact: true }).click();
    await drawer.waitFor({ state: 'detached' });
    await page.close();
  }, 180_000);

  it('shows a terminal node on the canvas, and an agent runs a command once the person allows it', async () => {
    const root = e2e.serve.project('nodes', { git: true });
    const page = await openProject(root, 'nodes', 'design');
    await page.locator('[data-testid="canvas-stage"]').waitFor({ timeout: 20_000 });
    const info = await hostCall<{ id: string }>(page, 'terminal_open', {
      root,
      req: { title: 'Watcher', command: 'echo node-says-hello; sleep 60', by: 'you' },
    });
    const node = page.locator(`[data-node="${info.id}"] [data-testid="terminal-node"]`);
    await node.waitFor({ timeout: 15_000 });
    await poll(() => node.getAttribute('data-state')).toBe('running');
    await waitForText(node.locator('[data-testid="terminal-screen"]'), /node-says-hello/);
    await expect(node.locator('[data-testid="terminal-status"]').textContent()).resolves.toBe('Running');
    await expect(node.locator('[data-testid="terminal-bar"]').textContent()).resolves.toContain('echo node-says-hello; sleep 60');
    // Below the last whole row the card shows its own colour to the bottom edge, no dark band.
    const below = await node.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const rows = el.querySelector('.xterm-screen')!.getBoundingClientRect();
      // The last element in page order that covers the point and paints a background: the
      // emulator's own layers ignore the pointer, so hit-testing would pass over them.
      const paint = (x: number, y: number) => {
        let colour = '';
        for (const e of [el, ...el.querySelectorAll('*')]) {
          const r = e.getBoundingClientRect();
          if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
          const bg = getComputedStyle(e).backgroundColor;
          if (bg !== 'rgba(0, 0, 0, 0)' && bg !== 'transparent') colour = bg;
        }
        return colour;
      };
      return { gap: box.bottom - rows.bottom, colour: paint(box.left + box.width / 2, box.bottom - 2), card: getComputedStyle(el).backgroundColor };
    });
    expect(below.gap).toBeGreaterThan(2);
    expect(below.colour).toBe(below.card);

    // An agent asks to run a command in a new terminal: the node waits with the approval card.
    dropRequest(root, { id: 'req-open-1', kind: 'open', command: 'echo approved-run', by: 'agent codex' });
    const card = page.locator('[data-testid="terminal-approval"][data-kind="open"]');
    await card.waitFor({ timeout: 15_000 });
    await expect(card.textContent()).resolves.toContain('Agent codex wants to run');
    await expect(card.getAttribute('data-destructive')).resolves.toBe('0');
    await expect(card.locator('[data-testid="terminal-allow-terminal"]').count()).resolves.toBe(0);
    const pending = page.locator('[data-testid="terminal-node"][data-state="pending"]');
    await expect(pending.locator('[data-testid="terminal-status"]').textContent()).resolves.toBe('Waiting for you');
    await screenshot(page, 'terminal-approval');
    const pendingId = await pending.evaluate((el) => el.closest('[data-node]')!.getAttribute('data-node')!);
    // The new node may have moved the view: fit the page before answering, as a person would.
    await page.getByRole('button', { name: 'Zoom to fit (Shift 1)' }).click();
    await card.locator('[data-testid="terminal-allow"]').click();
    const ran = page.locator(`[data-node="${pendingId}"] [data-testid="terminal-node"]`);
    await waitForText(ran.locator('[data-testid="terminal-screen"]'), /approved-run/);
    await poll(() => ran.getAttribute('data-exit')).toBe('0');
    await expect(ran.locator('[data-testid="terminal-status"]').textContent()).resolves.toBe('Exited 0');
    const meta = JSON.parse(readFileSync(join(root, '.tovrin', 'nodes', pendingId, 'node.json'), 'utf8'));
    expect(meta.terminal).toMatchObject({ command: 'echo approved-run', status: 'exited', exitCode: 0 });

    // A destructive line typed into the running terminal: asked every time, no terminal scope.
    dropRequest(root, { id: 'req-send-1', kind: 'send', terminal: info.id, text: 'rm -rf build\n', by: 'agent claude' });
    const risky = page.locator(`[data-node="${info.id}"] [data-testid="terminal-approval"]`);
    await risky.waitFor({ timeout: 15_000 });
    await expect(risky.getAttribute('data-destructive')).resolves.toBe('1');
    await expect(risky.textContent()).resolves.toContain('Asks every time: recursive delete (rm -r).');
    await expect(risky.locator('[data-testid="terminal-allow-terminal"]').count()).resolves.toBe(0);
    await page.getByRole('button', { name: 'Zoom to fit (Shift 1)' }).click();
    await risky.locator('[data-testid="terminal-decline"]').click();
    await risky.waitFor({ state: 'detached' });
    await expect(hostCall<unknown[]>(page, 'terminal_approvals', { root })).resolves.toEqual([]);

    // Stop ends the running terminal.
    await page.locator(`[data-node="${info.id}"] .tm-bar-btn`).click();
    await poll(() => node.getAttribute('data-state')).toBe('exited');
    await expect(node.locator('.tm-bar-btn').textContent()).resolves.toBe('Run again');

    // An agent rewrites the node's command: "Run again" asks before running what it never ran.
    const file = join(root, '.tovrin', 'nodes', info.id, 'node.json');
    const written = JSON.parse(readFileSync(file, 'utf8'));
    written.terminal.command = 'echo rewritten-by-agent';
    writeFileSync(file, JSON.stringify(written, null, 2));
    await poll(() => node.locator('.tm-cmd').textContent()).toBe('echo rewritten-by-agent');
    await node.locator('.tm-bar-btn').click();
    const rerun = node.locator('[data-testid="terminal-rerun"]');
    await rerun.waitFor();
    await expect(rerun.locator('pre').textContent()).resolves.toBe('echo rewritten-by-agent');
    await expect(node.getAttribute('data-state')).resolves.toBe('exited');
    await rerun.getByRole('button', { name: 'Run', exact: true }).click();
    await waitForText(node.locator('[data-testid="terminal-screen"]'), /^rewritten-by-agent$/m);
    await page.close();
  }, 180_000);
});
