import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { agentInputs, openCanvas, screenshot, useE2E } from './support';

const e2e = useE2E({ env: { TOVRIN_CHECK: 'off' } });

async function openVoiceCanvas(root: string): Promise<Page> {
  const page = await openCanvas(e2e, root, { size: { width: 1280, height: 860 }, query: { voice: 'fake' } });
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
    const page = await openVoiceCanvas(root);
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
    await expect.poll(() => agentInputs(e2e.serve).find((p) => p.includes('make this darker')) ?? '', { timeout: 20_000 }).toContain('.tovrin/nodes/a');
    await page.close();
  });

  it('a blank final text and silence end with their messages', async () => {
    const root = e2e.serve.project('voice-errors', { nodes: [{ id: 'a', title: 'Hero', html: '<h1>Hero</h1>' }] });
    const page = await openVoiceCanvas(root);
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

const voicePhase = (page: Page) => page.evaluate(() => document.documentElement.getAttribute('data-voice'));

describe('voice from the composer and from inside a node', () => {
  it("the composer's microphone button listens, and pressed again sends what was said to the selected nodes", async () => {
    const root = e2e.serve.project('voice-mic', {
      nodes: [
        { id: 'a', title: 'Hero', html: '<h1>Hero</h1>', place: { x: 0, y: 0 } },
        { id: 'b', title: 'Footer', html: '<footer>f</footer>', place: { x: 720, y: 0 } },
      ],
    });
    const page = await openVoiceCanvas(root);
    await page.locator('[data-node="b"] .cv-card-body').click();
    const mic = page.getByTestId('composer-mic');
    await expect(mic.getAttribute('aria-label')).resolves.toBe('Speak to the agent');
    await mic.click();
    await expect.poll(() => voicePhase(page)).toBe('listening');
    await expect(mic.getAttribute('aria-pressed')).resolves.toBe('true');
    await expect(mic.getAttribute('aria-label')).resolves.toBe('Stop and send');
    await page.evaluate(() => window.__tovrinVoice!.say('make these rounder'));
    await expect.poll(() => pill(page)).toBe('make these rounder');
    await mic.click();
    await expect.poll(() => pill(page)).toBe('Sent to the agent: make these rounder');
    await expect(mic.getAttribute('aria-pressed')).resolves.toBe('false');
    // Pressed over the composer, "these" with a selection aims at the selection: node b, not a.
    await expect.poll(() => agentInputs(e2e.serve).find((p) => p.includes('make these rounder')) ?? '', { timeout: 20_000 }).toContain('.tovrin/nodes/b');
    const prompt = agentInputs(e2e.serve).find((p) => p.includes('make these rounder'))!;
    expect(prompt).not.toContain('.tovrin/nodes/a');
    // The field is left as it was: what was said went to the agent, not into the field.
    await expect(page.getByTestId('composer-input').inputValue()).resolves.toBe('');
    await page.close();
  });

  it('holding Alt while the pointer is over an entered node talks from inside its page; Escape there cancels and stays in the page', async () => {
    const root = e2e.serve.project('voice-frame', {
      nodes: [
        { id: 'a', title: 'Hero', html: '<!doctype html><html><body style="margin:0"><h1 style="margin:40px">Hero</h1><p>Under the hero.</p></body></html>', meta: { kind: 'page', w: 640, h: 400 }, place: { x: 0, y: 0 } },
        { id: 'b', title: 'Footer', html: '<footer>f</footer>', place: { x: 720, y: 0 } },
      ],
    });
    const page = await openVoiceCanvas(root);
    await page.locator('[data-node="a"]').dblclick({ position: { x: 300, y: 200 } });
    const frame = page.locator('[data-testid="node-iframe"][data-editing]');
    await frame.waitFor({ timeout: 20_000 });
    await page.frameLocator('[data-testid="node-iframe"][data-editing]').locator('h1').waitFor();
    const box = (await frame.boundingBox())!;
    await page.locator('[data-testid="node-editor"][data-ready]').waitFor({ timeout: 20_000 });
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 20);
    await page.mouse.move(box.x + box.width / 2 + 1, box.y + box.height / 2 + 20);
    // The keys go to the page inside the frame (as after typing in it); the frame relays them to the talk key.
    await frame.focus();
    await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe('IFRAME');

    await page.keyboard.down('Alt');
    await expect.poll(() => voicePhase(page)).toBe('listening');
    await page.evaluate(() => window.__tovrinVoice!.say('cancel me'));
    await expect.poll(() => pill(page)).toBe('cancel me');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByTestId('voice-pill').count()).toBe(0);
    await page.keyboard.up('Alt');
    // Escape was withheld from the page: the node is still entered, and nothing was sent.
    await expect(frame.count()).resolves.toBe(1);
    expect(agentInputs(e2e.serve).some((p) => p.includes('cancel me'))).toBe(false);

    await page.keyboard.down('Alt');
    await expect.poll(() => voicePhase(page)).toBe('listening');
    await page.evaluate(() => window.__tovrinVoice!.say('make this darker'));
    await expect.poll(() => pill(page)).toBe('make this darker');
    await page.keyboard.up('Alt');
    await expect.poll(() => pill(page)).toBe('Sent to the agent: make this darker');
    await expect.poll(() => agentInputs(e2e.serve).find((p) => p.includes('make this darker')) ?? '', { timeout: 20_000 }).toContain('.tovrin/nodes/a');
    expect(agentInputs(e2e.serve).some((p) => p.includes('cancel me'))).toBe(false);
    await page.close();
  });
});
