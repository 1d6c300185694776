// The transcript view in Chromium against the real development host: a run of the fake Claude
// Code streams into the transcript test page, a long transcript stays virtualised and follows,
// and prose with code, a diagram and questions is drawn.
//
// The test page (e2e/transcript/) is a harness page (./harness); the Mermaid script it loads
// comes from the development host's embedded build.

import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useHarness } from './harness';
import { FAKES_DIR, screenshot, useE2E } from './support';

const e2e = useE2E({
  env: { CHECK_BIN: join(FAKES_DIR, 'runs', 'check'), FAKE_CHECK_MODE: 'clean', FAKE_CHECK_SLEEP: '1.5' },
});

const harness = useHarness(e2e, 'transcript');

async function openHarness(query: Record<string, string> = {}, size = { width: 900, height: 760 }): Promise<Page> {
  const page = await harness.open(query, { size });
  await page.waitForFunction(() => typeof window.transcriptTest === 'object');
  return page;
}

const push = (page: Page, events: unknown[]) => page.evaluate((ev) => window.transcriptTest.push(...ev), events);

describe('the transcript view', () => {
  it('shows a run of Claude Code as it streams: reply, tool rows, the design check and the end', async () => {
    const root = e2e.serve.project('streamed', {
      nodes: [{ id: 'hero', title: 'Hero', html: '<h1>Hi</h1>' }],
    });
    const page = await openHarness({ mode: 'run', root, prompt: '@stream:claude-reply @node:hero' });

    // The reply and the tool rows show while the design check still runs, before the run ends.
    const prose = page.locator('[data-testid="chat-message"][data-role="assistant"]').first();
    await prose.getByText("I'll read the hero page first.").waitFor().catch(async (e) => {
      console.log(JSON.stringify(await page.evaluate(() => window.transcriptTest.events())).slice(0, 3000));
      await screenshot(page, 'debug-run');
      throw e;
    });
    const check = page.locator('.tx-row[data-kind="check"]');
    await check.getByText('Checking the design').waitFor();
    expect(await page.locator('[data-testid="run-end"]').count()).toBe(0);
    const read = page.locator('.tx-row[data-kind="read"]');
    expect(await read.locator('.tx-row-verb').textContent()).toBe('Read');
    expect(await read.locator('.tx-row-target').textContent()).toBe('index.html');
    const rows = () => page.locator('.tx-row').evaluateAll((els) => els.map((e) => `${(e as HTMLElement).dataset.kind}:${(e as HTMLElement).dataset.state}`));
    expect(await rows()).toEqual(['read:done', 'plan:done', 'run:error', 'check:running']);

    // Then the check's outcome and the end of the run.
    await check.getByText('Checked the design').waitFor();
    expect(await check.locator('.tx-row-status').textContent()).toBe('clean');
    await page.locator('[data-testid="run-end"]').waitFor();
    expect(await page.locator('[data-testid="error-card"]').count()).toBe(0);
    // The questions fence of the reply became a questions block and is not shown as prose.
    await page.getByText('Which tone?', { exact: true }).last().waitFor();
    expect(await prose.textContent()).not.toContain('tovrin-questions');
    const shown = (await page.evaluate(() => window.transcriptTest.events())) as Array<{ type: string }>;
    expect(shown.map((e) => e.type)).toContain('questions');
    await screenshot(page, 'transcript-run');
    await page.close();
  });

  it('keeps 5,000 blocks virtualised, stops following on scrolling up and follows again on request', async () => {
    const page = await openHarness();
    await push(
      page,
      Array.from({ length: 5000 }, (_, i) => ({ type: 'person', id: `m${i}`, text: `Message number ${i}` })),
    );
    await page.getByText('Message number 4999', { exact: true }).waitFor();
    const blocks = () => page.locator('.tx-block').count();
    expect(await blocks()).toBeGreaterThan(0);
    expect(await blocks()).toBeLessThan(200);

    const jump = page.getByRole('button', { name: 'Jump to the newest message' });
    expect(await jump.count()).toBe(0);
    const box = (await page.locator('.tx-scroll').boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 5; i++) await page.mouse.wheel(0, -1500);
    await jump.waitFor();
    // Away from the end, new messages no longer pull the view down.
    await page.waitForFunction(() => {
      const el = document.querySelector('.tx-scroll')!;
      return el.scrollHeight - el.clientHeight - el.scrollTop > 3000;
    });
    await push(page, [{ type: 'person', id: 'late', text: 'A late message' }]);
    await expect.poll(() => page.getByText('A late message', { exact: true }).isVisible()).toBe(false);
    expect(await blocks()).toBeLessThan(200);

    await jump.click();
    await page.getByText('A late message', { exact: true }).waitFor({ state: 'visible' });
    await jump.waitFor({ state: 'detached' });
    // Following again: the next message is scrolled into view.
    await push(page, [{ type: 'person', id: 'after', text: 'After the jump' }]);
    await expect.poll(() => page.getByText('After the jump', { exact: true }).isVisible()).toBe(true);
    expect(await blocks()).toBeLessThan(200);
    await page.close();
  });

  it('draws prose, code, a Mermaid diagram and a questions block', async () => {
    const page = await openHarness({}, { width: 900, height: 1400 });
    const reply = [
      '## The hero, reworked',
      '',
      'I tightened the headline on node:hero and moved the call to action up. See [the guide](https://example.com/guide) — not [this](javascript:alert(1)).',
      '',
      '- Headline: **shorter**, with `text-wrap: balance`',
      '- Buttons: one primary, one quiet',
      '',
      '```ts',
      'export function headline(text: string): string {',
      '  // keep it short',
      '  return text.length > 40 ? text.slice(0, 40) + "…" : text;',
      '}',
      '```',
      '',
      '```mermaid',
      'flowchart LR',
      '  A[Visitor] --> B{Reads headline}',
      '  B -->|clear| C[Clicks Start]',
      '  B -->|unclear| D[Leaves]',
      '```',
      '',
      'Which direction should the next pass take?',
    ].join('\n');
    await push(page, [
      { type: 'person', id: 'p1', text: 'Rework the hero and show me the flow.' },
      { type: 'session', runId: 'r1', sessionId: 's1', model: 'opus', cwd: '' },
      { type: 'text', runId: 'r1', delta: reply },
      {
        type: 'questions',
        runId: 'r1',
        items: [
          { id: 'tone', text: 'Which tone?', options: ['Calm', 'Bold'] },
          { id: 'parts', text: 'Which parts next?', options: ['Pricing', 'Footer', 'Testimonials'], multi: true },
        ],
      },
      { type: 'result', runId: 'r1', ok: true, ms: 65_000, turns: 3, costUsd: 0.42 },
    ]);

    const diagram = page.locator('.tx-diagram svg');
    await diagram.first().waitFor({ timeout: 20_000 });
    expect(await page.locator('.tx-code[data-language="ts"] .tx-hl-kw').count()).toBeGreaterThan(0);
    // The node reference is a chip that selects the node; the safe link opens through the host's
    // action, the javascript: one is plain text.
    await page.locator('.tx-node-chip, [title^="Select"]').first().click();
    expect(await page.evaluate(() => window.transcriptTest.selected)).toEqual(['hero']);
    await page.getByRole('link', { name: 'the guide' }).click();
    expect(await page.evaluate(() => window.transcriptTest.opened)).toEqual(['https://example.com/guide']);
    expect(await page.getByRole('link', { name: 'this' }).count()).toBe(0);
    expect(page.url()).toContain('/__harness/');
    await page.getByText('Which parts next?').waitFor();
    await screenshot(page, 'transcript-prose-code-diagram-questions');
    await page.close();
  });
});
