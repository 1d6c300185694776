import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './harness';
import { screenshot, useE2E } from './support';

const e2e = useE2E();
const harness = useHarness(e2e, 'board-marks');

async function open(query: Record<string, string> = {}, reduced = false): Promise<Page> {
  const page = await harness.open(query, { size: { width: 940, height: 520 }, reducedMotion: reduced });
  await page.getByTestId('board-marks').waitFor({ state: 'attached', timeout: 30_000 });
  return page;
}

describe('board marks and drawings in the browser', () => {
  it('draws every mark kind with its meaning, the selected box with bounds and grips', async () => {
    const page = await open();
    const marks = await page.evaluate(() => window.marksTest.marks.map((m) => ({ kind: m.kind, targets: m.targets, from: m.from, to: m.to })));
    expect(marks).toEqual([
      { kind: 'ellipse', targets: ['a'], from: undefined, to: undefined },
      { kind: 'arrow', targets: ['b'], from: undefined, to: 'b' },
      { kind: 'rect', targets: ['b'], from: undefined, to: undefined },
      { kind: 'line', targets: undefined, from: undefined, to: undefined },
      { kind: 'text', targets: undefined, from: undefined, to: undefined },
      { kind: 'draw', targets: undefined, from: undefined, to: undefined },
    ]);
    await expect(page.locator('.cv-mark').count()).resolves.toBe(5);
    await expect(page.locator('.cv-mark[data-kind="arrow"] path').getAttribute('d')).resolves.toMatch(/^M[-\d. ]+L450 150L/);
    await expect(page.locator('.cv-mark[data-kind="draw"] path').getAttribute('d')).resolves.toMatch(/^M.*Z$/);
    await expect(page.locator('.cv-mark-grip').count()).resolves.toBe(4);
    await expect(page.locator('.cv-mark-bounds').count()).resolves.toBe(1);
    await expect(page.locator('.cv-note').textContent()).resolves.toBe('Make this the hero');
    await screenshot(page, 'board-marks');
    await page.close();
  });

  it('a drawing is cleaned and inked: stroked shapes become ink, filled ones stay, nothing runs', async () => {
    const page = await open();
    const drawing = page.getByTestId('node-drawing').locator('svg');
    await drawing.waitFor();
    const read = () =>
      drawing.evaluate((svg) => ({
        inked: svg.getAttribute('data-inked'),
        ink: [...svg.querySelectorAll('path.cv-ink')].map((p) => ({ d: p.getAttribute('d'), fill: p.getAttribute('fill'), targets: p.getAttribute('data-targets') })),
        rects: [...svg.querySelectorAll('rect')].map((r) => r.id),
        circles: svg.querySelectorAll('circle').length,
        scripts: svg.querySelectorAll('script').length,
        links: svg.querySelectorAll('a').length,
        onload: svg.hasAttribute('onload'),
        text: svg.textContent,
      }));
    const first = await read();
    expect(first.inked).toBe('1');
    expect(first.rects).toEqual(['filled']);
    expect(first.circles).toBe(0);
    expect(first.ink).toHaveLength(3);
    expect(first.ink.map((i) => i.fill)).toEqual(['#ff5c7a', '#161616', '#22a55b']);
    expect(first.ink[0]!.targets).toBe('hero');
    expect([first.scripts, first.links, first.onload, first.text]).toEqual([0, 0, false, 'link']);
    expect(await page.evaluate(() => window.marksTest.drawingRan)).toBe(false);

    // The same drawing inked again (a fresh page) draws the same outlines.
    const again = await open();
    const second = await again.getByTestId('node-drawing').locator('svg path.cv-ink').evaluateAll((ps) => ps.map((p) => p.getAttribute('d')));
    expect(second).toEqual(first.ink.map((i) => i.d));
    await again.close();
    await page.close();
  });

  it('a note is written in place and ends with Escape; the preset bar toggles back to Free', async () => {
    const page = await open({ note: '1' });
    const field = page.getByTestId('note-field');
    await field.waitFor();
    await expect(page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).resolves.toBe('note-field');
    await page.keyboard.type('Move this up');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await screenshot(page, 'board-marks-note');
    await page.keyboard.press('Escape');
    expect(await page.evaluate(() => window.marksTest.notes)).toEqual(['Move this up']);
    await expect(field.count()).resolves.toBe(0);

    const phone = page.getByTestId('frame-presets').locator('[data-preset="phone"]');
    await phone.click();
    await expect(phone.getAttribute('aria-checked')).resolves.toBe('true');
    await phone.click();
    await page.getByTestId('frame-presets').getByText('Tablet').click();
    expect(await page.evaluate(() => window.marksTest.presets)).toEqual(['phone', null, 'tablet']);
    await page.close();
  });

  const dotPixels = (page: Page) =>
    page.locator('.cv-ink-dot').first().evaluate((c) => {
      const canvas = c as HTMLCanvasElement;
      const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
      const w = canvas.width;
      return { centre: data[((w / 2) * w + w / 2) * 4 + 3]!, corner: data[3]!, sum: data.reduce((a, b) => a + b, 0) };
    });

  it('ink dots draw a round picture that moves, and stand still with reduced motion', async () => {
    const page = await open();
    await page.waitForTimeout(200);
    const a = await dotPixels(page);
    expect(a.centre).toBeGreaterThan(200);
    expect(a.corner).toBe(0);
    await page.waitForTimeout(600);
    expect((await dotPixels(page)).sum).not.toBe(a.sum);
    await page.close();

    const still = await open({}, true);
    await still.waitForTimeout(200);
    const s1 = await dotPixels(still);
    expect(s1.centre).toBeGreaterThan(200);
    expect(s1.corner).toBe(0);
    await still.waitForTimeout(600);
    expect((await dotPixels(still)).sum).toBe(s1.sum);
    await still.close();
  });
});
