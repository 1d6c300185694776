import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './harness';
import { screenshot, useE2E } from './support';

const e2e = useE2E();
const harness = useHarness(e2e, 'controls');

async function open(): Promise<Page> {
  const page = await harness.open({}, { size: { width: 800, height: 700 } });
  await page.getByTestId('sec-layout').waitFor({ timeout: 30_000 });
  return page;
}

const log = (page: Page) => page.evaluate(() => window.controlsTest.log);
const input = (page: Page, id: string) => page.getByTestId(id).locator('input').first();

describe('inspector controls', () => {
  it('numeric field: arithmetic is clamped, keywords and units pass, nonsense commits nothing', async () => {
    const page = await open();
    const w = input(page, 'width');
    for (const typed of ['12*2', 'auto', '3em', 'abc', 'alert(1)']) {
      await w.click();
      // The field shows the last commit once it comes back; type only after that.
      for (let i = 0; i < 50; i++) {
        await w.fill(typed);
        if ((await w.inputValue()) === typed) break;
        await page.waitForTimeout(100);
      }
      await w.press('Enter');
    }
    expect((await log(page)).map((e) => `${e.css} ${e.phase}`)).toEqual(['20px commit', 'auto commit', '3em commit']);
    // Escape drops what was typed; leaving the field commits.
    await w.click();
    await w.fill('7');
    await w.press('Escape');
    await input(page, 'radius').click();
    await input(page, 'radius').fill('9');
    await page.getByTestId('sec-layout').locator('.tz-sec-title').click();
    expect((await log(page)).slice(3)).toEqual([{ field: 'radius', css: '9px', phase: 'commit' }]);
    await page.close();
  });

  it('arrow steps build on the last step with one key, even when the value comes back late', async () => {
    const page = await open();
    const w = input(page, 'width');
    await w.click();
    for (let i = 0; i < 3; i++) await w.press('ArrowUp');
    const steps = await log(page);
    expect(steps.map((e) => e.css)).toEqual(['11px', '12px', '13px']);
    expect(new Set(steps.map((e) => e.key)).size).toBe(1);
    expect(steps[0]!.key).toMatch(/^num-\d+$/);
    // Keys stop at the field; Ctrl-Z leaves it and reaches the page.
    await w.press('Control+z');
    expect(await page.evaluate(() => window.controlsTest.keys)).toEqual(['Ctrl+z']);
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('BODY');
    await page.close();
  });

  it('scrubbing the label previews and commits start plus half the distance; mixed ignores it', async () => {
    const page = await open();
    const label = page.getByTestId('radius').locator('.tz-num-label');
    const box = (await label.boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 4, y);
    await page.mouse.down();
    await page.mouse.move(box.x + 9, y, { steps: 2 });
    await page.mouse.move(box.x + 14, y, { steps: 2 });
    await page.mouse.up();
    const entries = await log(page);
    expect(entries.at(-1)).toEqual({ field: 'radius', css: '9px', phase: 'commit' });
    expect(entries.slice(0, -1).every((e) => e.phase === 'preview')).toBe(true);
    expect(entries.some((e) => e.css === '9px' && e.phase === 'preview')).toBe(true);

    const mixed = page.getByTestId('mixed');
    await expect(mixed.locator('input').inputValue()).resolves.toBe('Mixed');
    await expect(mixed.locator('.tz-num-label').getAttribute('title')).resolves.toBe('Mixed: set a value to change all');
    const mb = (await mixed.locator('.tz-num-label').boundingBox())!;
    await page.mouse.move(mb.x + 2, mb.y + 5);
    await page.mouse.down();
    await page.mouse.move(mb.x + 40, mb.y + 5, { steps: 3 });
    await page.mouse.up();
    await mixed.locator('input').click();
    await mixed.locator('input').press('ArrowUp');
    expect((await log(page)).filter((e) => e.field === 'mixed')).toEqual([]);
    await page.close();
  });

  it('colour row: hex digits keep the alpha; a token shows its name; the picker stays inside the window', async () => {
    const page = await open();
    const hex = page.getByTestId('fill').getByLabel('Hex');
    await expect(hex.inputValue()).resolves.toBe('FF5A1F');
    await hex.click();
    await hex.fill('abc');
    await hex.press('Enter');
    expect(await log(page)).toEqual([{ field: 'fill', css: 'rgb(170 187 204 / 0.5)', phase: 'commit' }]);
    await expect(page.getByTestId('ink').locator('.tz-token').textContent()).resolves.toBe('--ink');
    await expect(page.getByTestId('ink').locator('.tz-uses').getAttribute('title')).resolves.toBe('Used 3 times');

    await page.getByTestId('fill').getByLabel('Pick a colour').click();
    const picker = page.getByTestId('colour-picker');
    await picker.waitFor();
    const pb = (await picker.boundingBox())!;
    expect(pb.x).toBe(8);
    expect(pb.y).toBeGreaterThanOrEqual(8);
    await expect(picker.getByText('Colours in this design').count()).resolves.toBe(1);
    // Only colour tokens are offered.
    await expect(picker.locator('.tz-token-swatch').count()).resolves.toBe(3);
    await screenshot(page, 'inspector-controls-picker');

    // Dragging the hue bar previews, then commits on release.
    const hue = (await picker.locator('.tz-hue').boundingBox())!;
    await page.mouse.move(hue.x + hue.width / 3, hue.y + 6);
    await page.mouse.down();
    await page.mouse.move(hue.x + hue.width / 2, hue.y + 6, { steps: 2 });
    await page.mouse.up();
    const drag = (await log(page)).slice(1);
    expect(drag.at(-1)!.phase).toBe('commit');
    expect(drag.slice(0, -1).every((e) => e.phase === 'preview')).toBe(true);
    expect(drag.at(-1)!.css).toMatch(/^rgb\(\d+ \d+ \d+ \/ 0\.5\)$/);

    await picker.locator('.tz-token-swatch').nth(1).click();
    expect((await log(page)).at(-1)).toEqual({ field: 'fill', css: 'var(--brand)', phase: 'commit' });
    await page.keyboard.press('Escape');
    await expect(picker.count()).resolves.toBe(0);
    await page.close();
  });

  it('sections offer add and remove by their state; the select groups its options', async () => {
    const page = await open();
    await expect(page.getByTestId('sec-shadow').getByLabel('Add shadow').count()).resolves.toBe(1);
    await page.getByTestId('sec-shadow').getByLabel('Add shadow').click();
    await expect(page.getByTestId('sec-shadow').getByLabel('Remove shadow').count()).resolves.toBe(1);
    await expect(page.getByTestId('sec-fill').getByLabel('Add fill').count()).resolves.toBe(1);
    await expect(page.getByTestId('font').locator('optgroup').evaluateAll((g) => g.map((x) => (x as HTMLOptGroupElement).label))).resolves.toEqual(['Sans', 'Serif']);
    await expect(page.getByTestId('sizing').locator('input').inputValue()).resolves.toBe('Fill');
    await page.getByLabel('H sizing').selectOption('fit');
    expect((await log(page)).at(-1)).toEqual({ field: 'sizing-mode', css: 'fit', phase: 'commit' });
    await screenshot(page, 'inspector-controls');
    await page.close();
  });
});
