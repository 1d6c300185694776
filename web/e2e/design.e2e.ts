// The design inspector on the real canvas: entering a node, selecting an element in the real
// page, and what the inspector's controls write into the node's index.html and hand.json.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshot, SHOTS_DIR, useE2E } from './support';

const e2e = useE2E();
const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout, interval: 100 });

const PAGE = `<!doctype html>
<html>
<head>
  <meta charset="utf-8">
  <title>Notes</title>
  <style>
    body { margin: 0; background: #ffffff; font-family: system-ui, sans-serif; }
    .card { display: flex; flex-direction: column; gap: 12px; margin: 24px; padding: 20px; border-radius: 12px; background: #ffffff; box-shadow: 0 2px 8px rgb(0 0 0 / 0.12); }
    h1 { margin: 0; font-size: 28px; color: #111111; }
    p { margin: 0; font-size: 16px; color: rgb(119, 119, 119); }
  </style>
</head>
<body>
  <div class="card">
    <h1>Quarterly notes</h1>
    <p>Grey words on a white card.</p>
  </div>
</body>
</html>
`;

function project(name: string) {
  const root = e2e.serve.project(name, {
    nodes: [{ id: 'home', title: 'Home', html: PAGE, meta: { kind: 'page', w: 640, h: 400 }, place: { x: 0, y: 0 } }],
  });
  const file = (f: string) => join(root, '.tovrin', 'nodes', 'home', f);
  return { root, read: (f: string) => readFileSync(file(f), 'utf8') };
}

const readOr = (read: (f: string) => string, f: string) => {
  try {
    return read(f);
  } catch {
    return null;
  }
};

async function openCanvas(root: string): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.waitForFunction(() => typeof (window as { tovrin?: unknown }).tovrin === 'object', null, { timeout: 20_000 });
  await page.locator('[data-node="home"] iframe').waitFor({ timeout: 20_000 });
  return page;
}

/** Clicks the middle of an element of the editing frame, allowing for the board's scale. */
async function clickInFrame(page: Page, selector: string): Promise<void> {
  const iframe = page.locator('[data-testid="node-iframe"][data-editing]');
  const r = await page
    .frameLocator('[data-testid="node-iframe"][data-editing]')
    .locator(selector)
    .evaluate((e) => {
      const b = e.getBoundingClientRect();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    });
  const box = (await iframe.boundingBox())!;
  const scale = box.width / (await iframe.evaluate((f) => (f as HTMLIFrameElement).clientWidth));
  await page.mouse.click(box.x + r.x * scale, box.y + r.y * scale);
}

/** Selects an element by Ctrl-clicking it in the page (the deep pick, past its frames). */
async function pick(page: Page, selector: string, id: string): Promise<void> {
  await page.keyboard.down('Control');
  await clickInFrame(page, selector);
  await page.keyboard.up('Control');
  await page.locator(`[data-testid="element-selection"][data-el="${id}"]`).waitFor({ timeout: 20_000 });
}

/** Opens the details panel; the page remembers whether it was left open. */
async function openDetails(page: Page): Promise<void> {
  const toggle = page.locator('[data-testid="toggle-details"]');
  if ((await toggle.getAttribute('aria-pressed')) !== 'true') await toggle.click();
}

async function enterAndSelect(page: Page, selector: string, id: string): Promise<void> {
  const card = page.locator('[data-node="home"]');
  await card.click({ position: { x: 300, y: 10 } });
  await openDetails(page);
  await card.dblclick({ position: { x: 300, y: 200 } });
  await page.locator('[data-testid="node-editor"][data-ready]').waitFor({ timeout: 20_000 });
  await pick(page, selector, id);
  await page.locator('[data-testid="node-design"] [data-testid="sec-type"]').waitFor({ timeout: 20_000 });
}

describe('design inspector', () => {
  it('sizes type, rates contrast and links a catalogue font once', async () => {
    const p = project('design-type');
    const page = await openCanvas(p.root);
    await enterAndSelect(page, 'p', 'p-3');
    const design = page.locator('[data-testid="node-design"]');

    // Mid grey on white at 16 px: 4.48:1, shown as 4.5, yet below the 4.5 AA needs.
    const contrast = design.locator('[data-testid="contrast"]');
    await expect.poll(() => contrast.textContent()).toContain('4.5:1');
    expect(await contrast.textContent()).toContain('AA fail');
    expect(await contrast.textContent()).toContain('AAA fail');
    expect(await contrast.getAttribute('title')).toBe('Text against what is behind it. WCAG needs 4.5:1 for AA and 7:1 for AAA.');
    await design.locator('[data-testid="sec-layout"]').scrollIntoViewIfNeeded();
    await screenshot(page, 'design-inspector');
    await design.locator('[data-testid="sec-type"]').scrollIntoViewIfNeeded();
    await page.locator('[data-testid="inspector"]').screenshot({ path: join(SHOTS_DIR, 'design-inspector-type.png') });

    // Font size 32: written on the paragraph, noted in hand.json, and large text passes AA.
    const size = design.locator('[data-testid="field-font-size"] input');
    await size.click();
    await size.fill('32');
    await size.press('Enter');
    await poll(() => p.read('index.html')).toContain('<p data-tz="p-3" style="font-size: 32px">');
    await poll(() => JSON.parse(readOr(p.read, 'hand.json') ?? '{}').touched?.['p-3']?.style).toEqual(['font-size']);
    await expect.poll(() => contrast.textContent()).toContain('AA pass');
    expect(await contrast.textContent()).toContain('Large text');
    await expect.poll(() => page.frameLocator('[data-testid="node-iframe"][data-editing]').locator('p').evaluate((e) => getComputedStyle(e).fontSize)).toBe('32px');

    // A catalogue font: one link before </head>, the family with its fallback on the element.
    await design.locator('select[data-testid="font-family"]').selectOption('fraunces');
    await poll(() => p.read('index.html')).toContain('<p data-tz="p-3" style="font-size: 32px; font-family: &quot;Fraunces&quot;, Georgia, serif">');
    const once = p.read('index.html');
    expect(once).toContain(
      '<link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Fraunces:wght@400;600;700&amp;display=swap" data-tz-font="fraunces">\n</head>',
    );

    // The same font on the heading adds no second link.
    await pick(page, 'h1', 'h1-2');
    await expect.poll(() => design.locator('[data-testid="design-inspector"] .dz-tag').textContent()).toBe('h1');
    await design.locator('select[data-testid="font-family"]').selectOption('fraunces');
    await poll(() => p.read('index.html')).toContain('<h1 data-tz="h1-2" style="font-family: &quot;Fraunces&quot;, Georgia, serif">');
    expect(p.read('index.html').match(/data-tz-font=/g)).toHaveLength(1);
    await expect.poll(() => design.locator('select[data-testid="font-family"]').inputValue()).toBe('fraunces');

    // Undo takes the heading's font back off and leaves the link the first choice added.
    await page.keyboard.press('Control+z');
    await poll(() => p.read('index.html')).toContain('<h1 data-tz="h1-2">');
    expect(p.read('index.html').match(/data-tz-font=/g)).toHaveLength(1);
    await page.close();
  });

  it('previews a scrubbed radius in the page and records it on release; adds a shadow and a motion block', async () => {
    const p = project('design-box');
    const page = await openCanvas(p.root);
    await enterAndSelect(page, 'p', 'p-3');
    const design = page.locator('[data-testid="node-design"]');
    // Climb to the card: Escape selects the parent.
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="element-selection"][data-el="div-1"]').waitFor();
    await expect.poll(() => design.locator('.dz-name').textContent()).toBe('Frame');
    const before = p.read('index.html');

    // Scrub the radius label: the page shows it at once, the file only after the release.
    const label = design.locator('[data-testid="field-radius"] .tz-num-label');
    const b = (await label.boundingBox())!;
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + b.width / 2 + 20, b.y + b.height / 2, { steps: 4 });
    const card = page.frameLocator('[data-testid="node-iframe"][data-editing]').locator('.card');
    await expect.poll(() => card.evaluate((e) => getComputedStyle(e).borderTopLeftRadius)).toBe('22px');
    expect(p.read('index.html')).toBe(before);
    await page.mouse.up();
    await poll(() => p.read('index.html')).toContain('style="border-radius: 22px"');

    // Add an inner shadow: the outer one stays in the value, first.
    await design.locator('[data-testid="sec-inner-shadow"] button[aria-label="Add inner shadow"]').click();
    await poll(() => p.read('index.html')).toContain('box-shadow: 0px 2px 8px 0px rgba(0, 0, 0, 0.12), inset 0px 1px 2px 0px rgb(0 0 0 / 0.16)');

    // Add an animation: the keyframes go into one motion block in the head.
    await design.locator('[data-testid="sec-animation"] button[aria-label="Add animation"]').click();
    await poll(() => p.read('index.html')).toContain('<style data-tz-motion>\n@keyframes tz-rise { from { opacity: 0; translate: 0 24px } to { opacity: 1; translate: 0 0 } }\n</style>\n</head>');
    await poll(() => p.read('index.html')).toContain('animation: tz-rise 700ms cubic-bezier(.16, 1, .3, 1) 0ms 1 both');
    await poll(() => JSON.parse(p.read('hand.json')).touched['div-1'].style).toEqual(['border-radius', 'box-shadow', 'animation']);
    await design.locator('[data-testid="sec-shadow"]').scrollIntoViewIfNeeded();
    await page.locator('[data-testid="inspector"]').screenshot({ path: join(SHOTS_DIR, 'design-frame.png') });
    await page.close();
  });

  it('shows fill, type and auto layout for a selected node that is not entered, and writes through them', async () => {
    const p = project('design-basics');
    const page = await openCanvas(p.root);
    await page.locator('[data-node="home"]').click({ position: { x: 300, y: 10 } });
    await openDetails(page);
    const design = page.locator('[data-testid="node-design"]');
    await design.locator('[data-testid="sec-autolayout"]').waitFor({ timeout: 20_000 });
    expect(await design.locator('[data-testid="sec-layout"]').count()).toBe(0);
    expect(await design.locator('[data-testid="sec-border"]').count()).toBe(0);
    await design.locator('[data-testid="sec-type"]').waitFor();
    await design.locator('[data-testid="sec-fill"] [data-testid="fill-colour"]').waitFor();
    // The card is a column with a 12 px gap; reading it wrote nothing.
    await expect.poll(() => design.locator('[data-testid="field-gap"] input').inputValue()).toBe('12');
    expect(p.read('index.html')).toBe(PAGE);
    await page.locator('[data-testid="inspector"]').screenshot({ path: join(SHOTS_DIR, 'design-basics.png') });

    const gap = design.locator('[data-testid="field-gap"] input');
    await gap.click();
    await gap.fill('20');
    await gap.press('Enter');
    await poll(() => p.read('index.html')).toContain('<div class="card" data-tz="div-1" style="gap: 20px">');
    await poll(() => JSON.parse(readOr(p.read, 'hand.json') ?? '{}').touched?.['div-1']?.style).toEqual(['gap']);
    await page.close();
  });

  it('turns a fill into an image stored beside the node, and refuses a file that is not an image', async () => {
    const p = project('design-image');
    const page = await openCanvas(p.root);
    await enterAndSelect(page, 'p', 'p-3');
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="element-selection"][data-el="div-1"]').waitFor();
    const fill = page.locator('[data-testid="node-design"] [data-testid="sec-fill"]');
    await fill.locator('select[aria-label="Fill type"]').selectOption('image');
    const picker = fill.locator('[data-testid="image-fill"]');
    await picker.waitFor({ timeout: 20_000 });
    await poll(() => p.read('index.html')).toContain('background-image: url(');

    await picker.locator('[data-testid="image-file"]').setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
    await picker.getByText('That is not an image.').waitFor();

    // A one-pixel PNG; the host stores it under a cleaned, lower-case name.
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
    await picker.locator('[data-testid="image-file"]').setInputFiles({ name: 'Dot Shot.png', mimeType: 'image/png', buffer: png });
    await poll(() => p.read('index.html')).toContain('background-image: url(&quot;assets/dot-shot.png&quot;)');
    expect(readFileSync(join(p.root, '.tovrin', 'nodes', 'home', 'assets', 'dot-shot.png')).equals(png)).toBe(true);
    await picker.locator('button[title="dot-shot.png"]').waitFor();
    await expect.poll(() => picker.locator('input[aria-label="Image address"]').inputValue()).toBe('assets/dot-shot.png');
    await page.close();
  });

  it('styles the selected words of a paragraph being edited', async () => {
    const p = project('design-segment');
    const page = await openCanvas(p.root);
    await enterAndSelect(page, 'p', 'p-3');
    const frame = page.frameLocator('[data-testid="node-iframe"][data-editing]');
    // A double-click on the selected paragraph edits its text; select the first word.
    const iframe = page.locator('[data-testid="node-iframe"][data-editing]');
    const r = await frame.locator('p').evaluate((e) => {
      const b = e.getBoundingClientRect();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    });
    const box = (await iframe.boundingBox())!;
    const scale = box.width / (await iframe.evaluate((f) => (f as HTMLIFrameElement).clientWidth));
    await page.mouse.dblclick(box.x + r.x * scale, box.y + r.y * scale);
    await frame.locator('p[contenteditable]').waitFor();
    await frame.locator('p').evaluate((el) => {
      const range = document.createRange();
      range.setStart(el.firstChild!, 0);
      range.setEnd(el.firstChild!, 4);
      const s = getSelection()!;
      s.removeAllRanges();
      s.addRange(range);
    });
    const seg = page.locator('[data-testid="node-design"] [data-testid="sec-segment"]');
    await seg.waitFor({ timeout: 20_000 });
    await screenshot(page, 'design-segment');
    await seg.locator('[data-testid="seg-bold"]').click();
    await poll(() => p.read('index.html')).toMatch(/<p data-tz="p-3">(<strong>Grey<\/strong>|<b>Grey<\/b>|<span class="[^"]+">Grey<\/span>) words on a white card\.<\/p>/);
    await poll(() => JSON.parse(readOr(p.read, 'hand.json') ?? '{}').touched?.['p-3']?.text).toBe(true);
    await page.close();
  });

  it('shows a shader child as a card whose sliders write its data values', async () => {
    const html = PAGE.replace(
      '<div class="card">',
      '<div class="card"><canvas data-shader="grain" data-speed="0.5" style="position:absolute;inset:0;width:10px;height:10px"></canvas>',
    );
    const root = e2e.serve.project('design-shader', {
      nodes: [{ id: 'home', title: 'Home', html, meta: { kind: 'page', w: 640, h: 400 }, place: { x: 0, y: 0 } }],
    });
    const read = () => readFileSync(join(root, '.tovrin', 'nodes', 'home', 'index.html'), 'utf8');
    const page = await openCanvas(root);
    await enterAndSelect(page, 'p', 'p-4');
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="element-selection"][data-el="div-1"]').waitFor();
    const card = page.locator('[data-testid="node-design"] [data-testid="fill-shader"]');
    await card.waitFor({ timeout: 20_000 });
    expect(await card.locator('.dz-shader-title').textContent()).toBe('grain');
    expect(await card.textContent()).toContain('Shader, behind the content');
    const speed = card.locator('[data-testid="shader-param-speed"]');
    expect(await speed.getAttribute('title')).toBe('Speed. Double-click for 0.5.');
    await speed.locator('[role="slider"]').focus();
    await page.keyboard.press('Shift+ArrowRight');
    await poll(read).toContain('<canvas data-shader="grain" data-speed="0.60"');
    // A value found only on the element is its own default.
    await expect.poll(() => speed.getAttribute('title')).toBe('Speed. Double-click for 0.6.');
    await card.scrollIntoViewIfNeeded();
    await page.locator('[data-testid="inspector"]').screenshot({ path: join(SHOTS_DIR, 'design-shader.png') });
    await card.getByRole('button', { name: 'Hide shader' }).click();
    await poll(read).toMatch(/<canvas data-shader="grain" data-speed="0.60" style="[^"]*display: none"/);
    await page.close();
  });

  it('with two elements in the flow selected, shows the align bar refused', async () => {
    const p = project('design-several');
    const page = await openCanvas(p.root);
    await enterAndSelect(page, 'p', 'p-3');
    await page.keyboard.down('Shift');
    await pick(page, 'h1', 'h1-2');
    await page.keyboard.up('Shift');
    await page.locator('[data-testid="element-selection"][data-el="p-3"]').waitFor();
    const design = page.locator('[data-testid="node-design"]');
    await expect.poll(() => design.locator('.dz-name').textContent()).toBe('2 elements');
    expect(await design.locator('.dz-tag').textContent()).toBe('Selection');
    const bar = design.locator('[data-testid="align-bar"]');
    expect(await bar.getAttribute('data-refused')).toBe('');
    expect(await bar.textContent()).toContain("These sit in their parent's flow, so its layout places them. Reorder them in Layers, or press Shift-A to make a stack.");
    const before = p.read('index.html');
    await bar.locator('[data-testid="align-left"]').click();
    await page.waitForTimeout(500);
    expect(p.read('index.html')).toBe(before);
    await page.close();
  });
});
