import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshot, useE2E } from './support';

const e2e = useE2E({ env: { TOVRIN_CHECK: 'off' } });

/** What the fake Claude Code read on its standard input, per run. */
function prompts(): string[] {
  let text = '';
  try {
    text = readFileSync(e2e.serve.record, 'utf8');
  } catch {
    return [];
  }
  return text
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l) as { stdin?: string })
    .flatMap((r) => (typeof r.stdin === 'string' && r.stdin !== '' ? [r.stdin] : []));
}

async function openCanvas(root: string): Promise<Page> {
  const page = await e2e.browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.goto(e2e.serve.page('/canvas.html', { root, voice: 'fake' }));
  await page.getByTestId('composer-input').waitFor({ timeout: 30_000 });
  await page.locator('[data-node="a"]').waitFor();
  await page.keyboard.press('Shift+Digit1');
  await page.waitForTimeout(800);
  return page;
}

const pill = (page: Page) => page.getByTestId('voice-transcript').textContent();

describe('voice on the canvas', () => {
  it('holding Alt over a node and saying "make this darker" sends a prompt aimed at that node', async () => {
    const root = e2e.serve.project('voice', {
      nodes: [
        { id: 'a', title: 'Hero', html: '<h1>Hero</h1>', place: { x: 0, y: 0 } },
        { id: 'b', title: 'Footer', html: '<footer>f</footer>', place: { x: 720, y: 0 } },
      ],
    });
    const page = await openCanvas(root);
    const box = (await page.locator('[data-node="a"] .cv-card-body').boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.down('Alt');
    await page.waitForTimeout(400);
    await expect(page.evaluate(() => document.documentElement.getAttribute('data-voice'))).resolves.toBe('listening');
    await expect(pill(page)).resolves.toBe('Listening…');
    await page.evaluate(() => window.__tovrinVoice!.say('make this darker'));
    await expect(pill(page)).resolves.toBe('make this darker');
    await screenshot(page, 'voice-pill-listening');
    await page.keyboard.up('Alt');
    await expect.poll(() => pill(page)).toBe('Sent to the agent: make this darker');
    await screenshot(page, 'voice-pill-sent');
    await expect.poll(() => prompts().find((p) => p.includes('make this darker')) ?? '', { timeout: 20_000 }).toContain('.tovrin/nodes/a');
    await page.close();
  });

  it('a blank final text and silence end with their messages', async () => {
    const root = e2e.serve.project('voice-errors', { nodes: [{ id: 'a', title: 'Hero', html: '<h1>Hero</h1>' }] });
    const page = await openCanvas(root);
    await page.keyboard.down('Alt');
    await page.waitForTimeout(400);
    await page.evaluate(() => window.__tovrinVoice!.finishWith('   '));
    await expect(pill(page)).resolves.toBe('I did not catch any words.');
    await expect(page.getByTestId('voice-pill').getAttribute('data-phase')).resolves.toBe('error');
    await page.keyboard.up('Alt');

    // No words within 8 s: the page clock runs the wait.
    await page.clock.install();
    await page.keyboard.down('Alt');
    await page.clock.runFor(400);
    await expect(pill(page)).resolves.toBe('Listening…');
    await page.clock.runFor(8000);
    await expect(pill(page)).resolves.toBe('The microphone is not hearing anything. Check the input in System Settings.');
    await page.keyboard.up('Alt');
    await page.clock.runFor(3600);
    await expect(page.getByTestId('voice-pill').count()).resolves.toBe(0);
    await expect(page.evaluate(() => document.documentElement.hasAttribute('data-voice'))).resolves.toBe(false);
    await page.close();
  });
});
