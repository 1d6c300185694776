import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FAKES_DIR, hostCall, screenshot, useE2E } from './support';

const scratch = mkdtempSync(join(tmpdir(), 'tovrin-code-'));
const THREADS = join(scratch, 'threads.json');
const ORCH_RECORD = join(scratch, 'orch.jsonl');
const GH_STATE = join(scratch, 'gh');
mkdirSync(GH_STATE);
writeFileSync(THREADS, '[]');

/** Polls with room for a loaded machine. */
const poll = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: 30_000, interval: 100 });

const e2e = useE2E({
  env: {
    TOVRIN_ORCH_BIN: join(FAKES_DIR, 'runs', 'orch-threads'),
    FAKE_ORCH_THREADS: THREADS,
    FAKE_ORCH_RECORD: ORCH_RECORD,
    TOVRIN_GH_BIN: join(FAKES_DIR, 'vcs', 'gh-repo'),
    FAKE_GH_STATE: GH_STATE,
  },
});

function git(root: string, ...args: string[]): string {
  const r = spawnSync('git', args, { cwd: root, encoding: 'utf8', env: { ...process.env, HOME: e2e.serve.home, GIT_CONFIG_NOSYSTEM: '1' } });
  if (r.status !== 0) throw new Error(`git ${args.join(' ')}: ${r.stderr}`);
  return r.stdout.trim();
}

async function openCode(root: string, name: string, thread?: string): Promise<Page> {
  const dir = join(e2e.serve.home, '.tovrin');
  mkdirSync(dir, { recursive: true });
  const tab: Record<string, string> = { root, name, view: 'code' };
  if (thread) tab.thread = thread;
  writeFileSync(join(dir, 'tabs.json'), JSON.stringify({ version: 1, tabs: [tab], active: root, at: new Date().toISOString() }));
  const page = await e2e.open('/index.html');
  await page.setViewportSize({ width: 1360, height: 820 });
  await page.locator('[data-testid="shell"][data-state="ready"]').waitFor({ timeout: 20_000 });
  // The shell opens on Home; the project's tab shows its view.
  await page.locator('[data-testid="project-tab"]').click();
  await page.locator('[data-testid="code-view"]').waitFor({ timeout: 20_000 });
  return page;
}

function orchCalls(method: string): Array<Record<string, unknown>> {
  if (!existsSync(ORCH_RECORD)) return [];
  return readFileSync(ORCH_RECORD, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l) as { method: string; params: Record<string, unknown> })
    .filter((c) => c.method === method)
    .map((c) => c.params);
}

function ghCalls(): string[][] {
  return readdirSync(e2e.serve.ghCalls)
    .sort((a, b) => Number(a.split('-')[1]) - Number(b.split('-')[1]))
    .map((f) => {
      const parts = readFileSync(join(e2e.serve.ghCalls, f), 'utf8').split('\0');
      return parts.slice(parts.indexOf('--') + 1, -1);
    });
}

const at = (s: number) => new Date(Date.UTC(2026, 0, 1, 0, 0, s)).toISOString();
function thread(id: string, root: string, over: Record<string, unknown> = {}) {
  return {
    meta: { id, title: `Thread ${id}`, createdAt: at(0), integrationBranch: `o/${id}/main`, model: 'claude-opus-4-1', effort: 'high', budgetUsd: 5, root },
    state: { agents: {}, budget: { softUsd: 4, hardUsd: 8 } },
    conversation: [{ id: 'u1', role: 'you', text: 'Build the login page', at: at(1) }],
    ...over,
  };
}

describe('the code workbench', () => {
  it('shows the diff of the working tree with "+++" and "---" lines as content, numbered right', async () => {
    const root = e2e.serve.project('diffs', { git: true });
    writeFileSync(join(root, 'schema.sql'), 'create table a;\n-- x\nselect 1;\n');
    git(root, 'add', '-A');
    git(root, 'commit', '-qm', 'schema');
    writeFileSync(join(root, 'schema.sql'), 'create table a;\n++x\nselect 1;\n');
    mkdirSync(join(root, 'web'));
    writeFileSync(join(root, 'web', 'notes.md'), '# Notes\nline two\n');
    const page = await openCode(root, 'diffs');
    await page.keyboard.press('Control+d');
    const panel = page.locator('[data-testid="changes-panel"]');
    await panel.waitFor();
    await poll(() => page.locator('[data-testid="changes-file"]').evaluateAll((els) => els.map((e) => e.getAttribute('data-path')))).toEqual([
      'schema.sql',
      'web/notes.md',
    ]);
    await expect(page.locator('[data-testid="changes-summary"]').textContent()).resolves.toBe('2 files +3 −1');
    const rows = () =>
      page.locator('[data-testid="changes-diff"] tr.cd-line').evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)));
    await poll(rows).toEqual([
      ['1', '1', '', 'create table a;'],
      ['2', '', '−', '-- x'],
      ['', '2', '+', '++x'],
      ['3', '3', '', 'select 1;'],
    ]);
    // j moves to the next file: a new file, every line added from 1.
    await page.locator('[data-testid="changes-files"]').focus();
    await page.keyboard.press('j');
    await poll(() => page.locator('[data-testid="changes-diff"]').getAttribute('data-path')).toBe('web/notes.md');
    await expect(page.locator('[data-testid="changes-file"][data-path="web/notes.md"] .cd-new').textContent()).resolves.toBe('new');
    await poll(rows).toEqual([
      ['', '1', '+', '# Notes'],
      ['', '2', '+', 'line two'],
    ]);
    await page.keyboard.press('k');
    await screenshot(page, 'code-diff');
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    await page.close();
  }, 180_000);

  it('makes a checkpoint before each message, asks before replacing unsaved changes, and Undo brings them back', async () => {
    const root = e2e.serve.project('checkpoints', { git: true });
    writeFileSync(join(root, 'page.html'), '<h1>Start</h1>\n');
    git(root, 'add', '-A');
    git(root, 'commit', '-qm', 'page');
    writeFileSync(THREADS, JSON.stringify([thread('t1', root)]));
    const page = await openCode(root, 'checkpoints', 't1');
    await poll(() => page.locator('.cd-title').textContent()).toBe('Thread t1');

    await page.locator('[data-testid="code-composer"] [data-testid="composer-input"]').fill('Make the header blue');
    await page.keyboard.press('Enter');
    await poll(() => orchCalls('orchSay').length).toBe(1);
    expect(orchCalls('orchSay')[0]).toMatchObject({ root, text: 'Make the header blue', thread: 't1' });
    const list = await hostCall<Array<{ thread: string; turn: string; label: string; ref: string }>>(page, 'list_checkpoints', { root, thread: null });
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ thread: 't1', label: 'Make the header blue' });
    expect(list[0]!.turn).toMatch(/^before-[0-9a-z]+$/);
    // The message shows at once, and once.
    await poll(() => page.locator('[data-testid="thread-conversation"] .tx-person .tx-bubble').allTextContents()).toEqual(['Build the login page', 'Make the header blue']);

    // The person edits the page; restoring the checkpoint asks first.
    writeFileSync(join(root, 'page.html'), '<h1>Edited by hand</h1>\n');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('restore');
    await page.keyboard.press('Enter');
    const dialog = page.locator('[data-testid="checkpoint-confirm"]');
    await dialog.waitFor();
    await expect(dialog.locator('h2').textContent()).resolves.toBe('Replace your unsaved changes?');
    await expect(dialog.locator('p').textContent()).resolves.toBe(
      '1 file has changed since the last commit. The files go back to “Make the header blue”. What is there now is saved first, so you can undo this.',
    );
    await screenshot(page, 'checkpoint-confirm');
    await dialog.getByRole('button', { name: 'Restore' }).click();
    const note = page.locator('[data-testid="checkpoint-note"]');
    await note.waitFor();
    await expect(note.locator('span').textContent()).resolves.toBe('Files back to “Make the header blue”');
    expect(readFileSync(join(root, 'page.html'), 'utf8')).toBe('<h1>Start</h1>\n');
    await note.getByRole('button', { name: 'Undo' }).click();
    await poll(() => readFileSync(join(root, 'page.html'), 'utf8')).toBe('<h1>Edited by hand</h1>\n');
    await page.close();
  }, 180_000);

  it('commits, pushes and opens a pull request through gh, then squash-merges it', async () => {
    const root = e2e.serve.project('prs', { git: true });
    const remote = join(scratch, 'remote.git');
    spawnSync('git', ['init', '-q', '--bare', remote]);
    git(root, 'remote', 'add', 'origin', remote);
    git(root, 'push', '-q', 'origin', 'main');
    git(root, 'checkout', '-q', '-b', 'o/t1/main');
    writeFileSync(join(root, 'login.html'), '<form>login</form>\n');
    writeFileSync(THREADS, JSON.stringify([thread('t1', root, { meta: { ...thread('t1', root).meta, title: 'Login page' } })]));
    const page = await openCode(root, 'prs', 't1');
    const card = page.locator('[data-testid="pr-card"]');
    await card.getByRole('button', { name: 'Open a pull request' }).click();
    await poll(() => card.locator('.cd-check').textContent()).toBe('1 file has changes that are not committed. Commit them first.');
    await expect(card.locator('input[type="checkbox"]').isChecked()).resolves.toBe(true);
    await expect(card.locator('input[aria-label="Pull request title"]').inputValue()).resolves.toBe('Login page');
    await card.getByRole('button', { name: 'Open', exact: true }).click();
    await poll(() => card.getAttribute('data-state')).toBe('open');
    await expect(card.locator('.cd-pr-checks').textContent()).resolves.toBe('No checks');
    const create = ghCalls().find((c) => c[0] === 'pr' && c[1] === 'create')!;
    expect(create).toEqual(['pr', 'create', '--head', 'o/t1/main', '--base', 'main', '--title', 'Login page', '--body', 'Opened from Tovrin Rudeze.']);
    expect(git(root, 'log', '-1', '--format=%s')).toBe('Login page');
    expect(git(remote, 'rev-parse', 'o/t1/main')).toBe(git(root, 'rev-parse', 'HEAD'));
    // The thread learns of its pull request.
    await poll(() => orchCalls('orchCommand').map((c) => (c.cmd as Record<string, unknown>).kind)).toContain('pr');
    const pr = orchCalls('orchCommand').find((c) => (c.cmd as Record<string, unknown>).kind === 'pr')!.cmd as Record<string, unknown>;
    expect(pr).toMatchObject({ kind: 'pr', number: 1, url: 'https://github.com/acme/site/pull/1', by: 'person', thread: 't1' });
    await screenshot(page, 'code-pr-open');

    await card.getByRole('button', { name: 'Merge' }).click();
    await poll(() => card.getAttribute('data-state')).toBe('merged');
    await expect(card.locator('a').textContent()).resolves.toBe('Merged #1');
    expect(ghCalls().some((c) => c.join(' ') === 'pr merge 1 --squash')).toBe(true);
    await page.close();
  }, 180_000);

  it('lists the threads and explains a stalled agent that went quiet', async () => {
    const root = e2e.serve.project('threads', { git: true });
    const agents = {
      a1: {
        id: 'a1', parent: 'main', by: 'person', role: 'builder', model: 'claude-sonnet-4-5', effort: 'high', title: 'Login form',
        workspace: 'worktree', branch: 'o/t2/login-form', state: 'stalled', reason: 'exit code 137 (SIGKILL)',
        spawnedAt: at(2), startedAt: at(3), costUsd: 0.42, turns: 3, locks: [],
      },
      a2: {
        id: 'a2', parent: 'main', by: 'person', role: 'designer', model: 'claude-opus-4-20250514', effort: 'medium', title: 'Hero',
        workspace: 'worktree', branch: 'o/t2/hero', state: 'reported', spawnedAt: at(2), startedAt: at(3), endedAt: at(64),
        costUsd: 1.5, turns: 5, locks: [], report: { summary: 'Merged the hero into o/t2/main.', commits: 2 },
      },
    };
    writeFileSync(
      THREADS,
      JSON.stringify([
        thread('t1', root),
        thread('t2', root, {
          meta: { ...thread('t2', root).meta, title: 'Sign-in flow', createdAt: at(30) },
          state: { agents, budget: { softUsd: 4, hardUsd: 8 } },
          conversation: [
            { id: 'u1', role: 'you', text: 'Make sign-in work', at: at(31) },
            { id: 'o1', role: 'orchestrator', text: 'Two agents on o/t2/main.', at: at(32), agents: ['a1', 'a2'] },
          ],
        }),
      ]),
    );
    const page = await openCode(root, 'threads');
    // The newest thread shows first.
    await poll(() => page.locator('.cd-title').textContent()).toBe('Sign-in flow');
    await expect(page.locator('[data-testid="thread-header"] .cd-meta').textContent()).resolves.toContain('Opus 4.1 plans');
    await expect(page.locator('[data-testid="thread-header"] .cd-tally').textContent()).resolves.toBe('1 blocked');
    const conversation = page.locator('[data-testid="thread-conversation"]');
    await expect(conversation.locator('.tx-prose').first().textContent()).resolves.toBe("Two agents on the thread's branch.");
    await expect(conversation.locator('.tx-person .tx-bubble').allTextContents()).resolves.toEqual(['Make sign-in work']);
    await expect(conversation.locator('li.tx-agent').evaluateAll((els) => els.map((e) => `${e.getAttribute('data-agent')}:${e.getAttribute('data-state')}`))).resolves.toEqual([
      'a1:stalled',
      'a2:reported',
    ]);
    // The stalled agent's card says why in the person's words, not the raw exit code.
    await expect(conversation.locator('li.tx-agent[data-agent="a1"]').textContent()).resolves.not.toContain('137');
    // The docked composer: the orchestrator's own settings, the permission locked.
    const composer = page.locator('[data-testid="code-composer"]');
    await expect(composer.locator('[data-testid="composer-input"]').getAttribute('placeholder')).resolves.toBe('Ask or steer an agent by name');
    await expect(composer.locator('[data-testid="composer-model"] span').textContent()).resolves.toBe('Opus 5.5');
    await expect(composer.locator('[data-testid="composer-permission"]').getAttribute('title')).resolves.toBe(
      'The orchestrator sets the model, effort and permission for each agent it runs',
    );
    await expect(composer.locator('[data-testid="composer-permission"]').getAttribute('aria-disabled')).resolves.toBe('true');
    await screenshot(page, 'code-view');
    await conversation.locator('li.tx-agent[data-agent="a1"] .tx-agent-main').click();
    await expect(composer.locator('[data-testid="composer-input"]').getAttribute('placeholder')).resolves.toBe('Message Login form');
    await expect(composer.locator('[data-testid="composer-target"]').textContent()).resolves.toContain('Login form');
    const detail = page.locator('[data-testid="agent-detail"]');
    await detail.waitFor();
    await expect(detail.locator('[data-testid="agent-waits"] p').first().textContent()).resolves.toBe('It went quiet for too long.');
    await expect(detail.locator('.cd-meta').textContent()).resolves.toContain('Builder, Sonnet 4.5 at high');
    await screenshot(page, 'code-agent');
    await detail.getByRole('button', { name: 'Nudge it' }).click();
    await poll(() => orchCalls('orchCommand').filter((c) => (c.cmd as Record<string, unknown>).kind === 'send').length).toBe(1);
    const nudge = orchCalls('orchCommand').find((c) => (c.cmd as Record<string, unknown>).kind === 'send')!.cmd as Record<string, unknown>;
    expect(nudge).toMatchObject({ kind: 'send', agent: 'a1', mode: 'auto', thread: 't2', by: 'person', text: 'You have been quiet for a while. Say where you are, or report what you have.' });
    expect(String(nudge.cmdId)).toMatch(/^ui-[0-9a-z]+-[0-9a-z]{6}$/);
    // Escape goes back to the whole thread; the palette shows the other thread.
    await page.keyboard.press('Escape');
    await detail.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+Shift+BracketRight');
    await poll(() => page.locator('.cd-title').textContent()).toBe('Thread t1');
    await page.close();
  }, 180_000);

  it('shows the runs of the last 26 weeks above an empty code view', async () => {
    const busy = e2e.serve.project('busy', { git: true });
    const empty = e2e.serve.project('empty', { git: true });
    const now = new Date().toISOString();
    const agent = (id: string) => ({ id, parent: 'main', by: 'person', role: 'builder', model: 'sonnet', effort: 'high', title: id, workspace: 'worktree', state: 'reported', spawnedAt: now, costUsd: 0, turns: 1, locks: [] });
    writeFileSync(THREADS, JSON.stringify([thread('t9', busy, { state: { agents: { a1: agent('a1'), a2: agent('a2') } } })]));
    const data = join(e2e.serve.home, '.local', 'share', 'app.tovrin.studio');
    mkdirSync(data, { recursive: true });
    writeFileSync(join(data, 'recent-projects.json'), JSON.stringify([{ root: busy, name: 'busy' }]));
    const page = await openCode(empty, 'empty');
    const grid = page.locator('[data-testid="runs-grid"]');
    await grid.waitFor({ timeout: 30_000 });
    await expect(grid.locator('figcaption').textContent()).resolves.toBe('2 runs in the last 26 weeks');
    const d = new Date();
    const day = `${d.toLocaleDateString('en-GB', { weekday: 'short' })} ${d.getDate()} ${d.toLocaleDateString('en-GB', { month: 'short' })}`;
    await expect(grid.locator('title').allTextContents()).resolves.toContain(`2 runs on ${day}`);
    await expect(page.getByRole('heading', { name: 'What do you want to ship?' }).count()).resolves.toBe(1);
    await screenshot(page, 'code-runs-grid');
    await page.close();
  }, 180_000);
  it('shows the selected design node in the Node tab, switches nodes, copies its page and follows a change', async () => {
    const first = '<main>\n  <h1>Pricing</h1>\n</main>\n';
    const second = '<section class="hero">\n  <p>Welcome</p>\n</section>\n';
    const root = e2e.serve.project('nodes', {
      git: true,
      nodes: [
        { id: 'pricing', title: 'Pricing', html: first, meta: { w: 800, h: 600, updatedAt: at(5) } },
        { id: 'hero', title: 'Hero', html: second, meta: { updatedAt: at(2) } },
        { id: 'term', title: 'Shell', meta: { kind: 'terminal', updatedAt: at(9) } },
      ],
      session: { page: 'p1', selection: ['hero'], focused: 'hero', viewport: { x: 0, y: 0, zoom: 1, w: 1360, h: 820 }, tool: 'select', at: at(3) },
    });
    writeFileSync(THREADS, '[]');
    const page = await openCode(root, 'nodes');
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: e2e.serve.url.origin });
    // A selected node opens the panel on its Node tab, the selected node first; terminals are not offered.
    const panel = page.locator('.cd-node');
    await panel.waitFor({ timeout: 30_000 });
    await expect(page.getByTestId('changes-panel').getByRole('tab', { name: 'Node', exact: true }).getAttribute('aria-selected')).resolves.toBe('true');
    const which = panel.getByRole('combobox', { name: 'Which node' });
    await expect(which.locator('option').allTextContents()).resolves.toEqual(['Hero (selected)', 'Pricing']);
    await poll(() => panel.locator('.cd-node-title').textContent()).toBe('Hero');
    await expect(panel.locator('.cd-node-size').textContent()).resolves.toBe('640 × 400');
    const lines = () => panel.locator('.cd-source tr').evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)));
    await poll(lines).toEqual([
      ['1', '<section class="hero">'],
      ['2', '  <p>Welcome</p>'],
      ['3', '</section>'],
      ['4', ''],
    ]);
    await poll(() => panel.frameLocator('iframe').locator('p').textContent()).toBe('Welcome');

    // Another node: its size, its page in the frame and its source.
    await which.selectOption('pricing');
    await poll(() => panel.locator('.cd-node-title').textContent()).toBe('Pricing');
    await expect(panel.locator('.cd-node-size').textContent()).resolves.toBe('800 × 600');
    await poll(() => panel.frameLocator('iframe').locator('h1').textContent()).toBe('Pricing');
    await poll(lines).toEqual([
      ['1', '<main>'],
      ['2', '  <h1>Pricing</h1>'],
      ['3', '</main>'],
      ['4', ''],
    ]);
    const clip = () => page.evaluate(() => navigator.clipboard.readText());
    await panel.getByRole('button', { name: 'Copy HTML' }).click();
    await poll(clip).toBe(first);
    await expect(panel.getByRole('button', { name: 'Copied' }).count()).resolves.toBe(1);
    await panel.getByRole('button', { name: 'Copy as React' }).click();
    await poll(clip).toContain('Pricing');
    const react = await clip();
    expect(react).not.toBe(first);
    expect(react).toMatch(/export /);
    await screenshot(page, 'code-node-panel');

    // The agent rewrites the node: Refresh shows the new page.
    writeFileSync(join(root, '.tovrin', 'nodes', 'pricing', 'index.html'), '<main>\n  <h1>Plans</h1>\n</main>\n');
    const metaFile = join(root, '.tovrin', 'nodes', 'pricing', 'node.json');
    writeFileSync(metaFile, JSON.stringify({ ...JSON.parse(readFileSync(metaFile, 'utf8')), updatedAt: at(30) }));
    await panel.getByRole('button', { name: 'Refresh' }).click();
    await poll(() => panel.locator('.cd-source tr').nth(1).locator('td').nth(1).textContent()).toBe('  <h1>Plans</h1>');
    await poll(() => panel.frameLocator('iframe').locator('h1').textContent()).toBe('Plans');

    // Hide closes the panel; Ctrl+D brings it back on the same tab.
    await panel.getByRole('button', { name: 'Hide' }).click();
    await panel.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+d');
    await panel.waitFor();
    await poll(() => panel.locator('.cd-node-title').textContent()).toBe('Hero');
    await page.close();
  }, 180_000);

  it('says there are no design nodes in the Node tab of a project without any', async () => {
    const root = e2e.serve.project('nonodes', { git: true });
    writeFileSync(THREADS, '[]');
    const page = await openCode(root, 'nonodes');
    // The panel remembers whether it was open; open it if it is not.
    await page.waitForTimeout(500);
    if ((await page.getByTestId('changes-panel').count()) === 0) await page.keyboard.press('Control+d');
    await page.getByTestId('changes-panel').getByRole('tab', { name: 'Node', exact: true }).click();
    await poll(() => page.locator('.cd-node .cd-empty p').textContent()).toBe('No design nodes yet. Draw a frame on the Design side, or ask an agent for one.');
    await page.getByRole('button', { name: /Go to Design/ }).click();
    await page.locator('[data-testid="code-view"]').waitFor({ state: 'detached', timeout: 20_000 });
    await page.close();
  }, 180_000);
});
