import type { Frame, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshot, useE2E } from './support';

const e2e = useE2E();

const PAGE = (body: string, colour = '#f4efe6') =>
  `<!doctype html><html><head><style>body{margin:0;font:600 28px sans-serif;background:${colour}}</style></head><body>${body}</body></html>`;

async function openBoard(root: string, first = 'a'): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator(`[data-testid="canvas-stage"] [data-node="${first}"]`).waitFor({ timeout: 20_000 });
  await page.keyboard.press('Shift+Digit1');
  await page.waitForTimeout(800);
  return page;
}

/** The loaded page inside the frame that `selector` finds. */
async function frameAt(page: Page, selector: string): Promise<Frame> {
  const handle = await page.locator(selector).elementHandle({ timeout: 10_000 });
  const frame = await handle!.contentFrame();
  await frame!.waitForLoadState('load');
  return frame!;
}

/** Clicks an element inside a frame drawn at a scale, at the point where it shows on screen. */
async function clickScaled(page: Page, frameSelector: string, frame: Frame, selector: string): Promise<void> {
  const outer = (await page.locator(frameSelector).boundingBox())!;
  const inner = await frame.locator(selector).evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, w: document.documentElement.clientWidth };
  });
  const scale = outer.width / inner.w;
  await page.mouse.click(outer.x + inner.x * scale, outer.y + inner.y * scale);
}

const counter = (page: Page) => page.getByTestId('present-counter').textContent();

describe('play', () => {
  it('plays a page, follows its link to another frame and goes back', async () => {
    const root = e2e.serve.project('play', {
      nodes: [
        { id: 'a', title: 'Ticket', html: PAGE('<button data-link-to="b" id="go">Book</button>'), meta: { w: 320, h: 300 } },
        { id: 'b', title: 'Booked', html: PAGE('<h1>Booked</h1>', '#e6eef4'), meta: { w: 320, h: 300 } },
        { id: 'c', title: 'Gone', html: PAGE('<a data-link-to="nowhere" id="bad">Nowhere</a>'), meta: { w: 320, h: 300 } },
      ],
    });
    const page = await openBoard(root);
    await page.locator('[data-node="a"] .cv-card-body').click();
    // The selected node has its hidden frame for the inspector until it plays.
    await page.getByTestId('basics-frame').waitFor({ state: 'attached', timeout: 20_000 });
    await page.getByTestId('toolbar-play').click();
    await expect(page.getByTestId('toolbar-play').textContent()).resolves.toBe('Stop');
    await page.getByTestId('basics-frame').waitFor({ state: 'detached' });
    await expect(page.locator('[data-node="a"] iframe').getAttribute('sandbox')).resolves.toBe('allow-scripts allow-forms');
    // The playing page got the play script (it links to another frame) and runs it.
    const a = await frameAt(page, '[data-node="a"] iframe');
    await expect(a.locator('script[data-tz-play]').count()).resolves.toBe(1);
    await a.locator('#go').click();
    await page.locator('[data-node="b"][data-selected="primary"]').waitFor();
    await expect(page.getByTestId('toolbar-play').textContent()).resolves.toBe('Stop');
    await expect(page.locator('[data-node="a"] iframe').getAttribute('sandbox')).resolves.toBe('allow-scripts');
    await screenshot(page, 'play-followed-link');
    await page.getByTestId('play-back').click();
    await page.locator('[data-node="a"][data-selected="primary"]').waitFor();
    await expect(page.locator('[data-node="a"] iframe').getAttribute('sandbox')).resolves.toBe('allow-scripts allow-forms');

    // A link to a node that is not a page is refused in words.
    await page.locator('[data-node="c"] .cv-card-body').click();
    await page.keyboard.press('Shift+P');
    await expect.poll(() => page.locator('[data-node="c"] iframe').getAttribute('sandbox')).toBe('allow-scripts allow-forms');
    const c = await frameAt(page, '[data-node="c"] iframe');
    await expect.poll(() => c.locator('script[data-tz-play]').count(), { timeout: 10_000 }).toBe(1);
    await c.locator('#bad').click();
    await expect.poll(() => page.getByTestId('canvas-toast').textContent()).toBe('That link goes to "nowhere", which is not a page on this canvas.');
    await page.close();
  });
});

describe('present', () => {
  function slides(name: string): string {
    return e2e.serve.project(name, {
      nodes: [
        { id: 'a', title: 'One', html: PAGE('<h1>One</h1><a data-link-to="x" id="out">more</a>'), meta: { w: 400, h: 300 }, place: { x: 0, y: 0 } },
        { id: 'b', title: 'Two', html: PAGE('<h1>Two</h1>'), meta: { w: 400, h: 300 }, place: { x: 500, y: 0 } },
        { id: 'c', title: 'Three', html: PAGE('<h1>Three</h1>'), meta: { w: 400, h: 300 }, place: { x: 0, y: 500 } },
        { id: 'x', title: 'Extra', html: PAGE('<h1>Extra</h1>'), meta: { w: 400, h: 300 }, place: { x: 500, y: 500, hide: true } },
      ],
    });
  }

  it('"Ask" on the toolbar aims the composer at the node and gives it the focus', async () => {
    const root = e2e.serve.project('play-ask', {
      nodes: [
        { id: 'a', title: 'Ticket', html: PAGE('<h1>Ticket</h1>'), meta: { w: 320, h: 300 } },
        { id: 'b', title: 'Booked', html: PAGE('<h1>Booked</h1>', '#e6eef4'), meta: { w: 320, h: 300 } },
      ],
    });
    const page = await openBoard(root);
    await page.getByTestId('composer-input').waitFor({ timeout: 30_000 });
    await page.locator('[data-node="a"] .cv-card-body').click();
    // Selecting leaves the focus on the board; "Ask" hands it to the composer, aimed at the node.
    await expect(page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).resolves.not.toBe('composer-input');
    await page.getByTestId('toolbar-ask').click();
    await expect.poll(() => page.getByTestId('composer-target').textContent()).toContain('Ticket');
    await expect(page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).resolves.toBe('composer-input');
    await page.close();
  });

  it('presents three selected nodes, keeps to the ends, follows a link to an extra slide and exits', async () => {
    const page = await openBoard(slides('present'));
    // Select all takes the three frames on show (the hidden one stays out).
    await page.keyboard.press('Control+a');
    await expect(page.locator('[data-selected]').count()).resolves.toBe(3);
    await page.keyboard.press('Control+Alt+Enter');
    await page.getByTestId('presentation').waitFor();
    await expect.poll(() => counter(page)).toBe('1 of 3');
    await expect(page.evaluate(() => document.documentElement.hasAttribute('data-presenting'))).resolves.toBe(true);
    await page.keyboard.press('End');
    await expect.poll(() => counter(page)).toBe('3 of 3');
    await page.keyboard.press('ArrowRight');
    await expect.poll(() => counter(page)).toBe('3 of 3');
    await page.keyboard.press('Home');
    await expect.poll(() => counter(page)).toBe('1 of 3');
    await page.waitForTimeout(600);
    await screenshot(page, 'presentation');

    // The first slide's link goes to a hidden node with a page: shown as a linked frame.
    const one = await frameAt(page, '[data-slide="current"] iframe');
    await expect(one.locator('h1').textContent()).resolves.toBe('One');
    // The slide may still be settling after Home: click again until the link is taken.
    for (let i = 0; (await counter(page)) !== 'Linked frame'; i++) {
      if (i === 5) throw new Error(`the link was never followed; the counter says ${await counter(page)}`);
      await clickScaled(page, '[data-slide="current"] iframe', one, '#out');
      for (let t = 0; t < 20 && (await counter(page)) !== 'Linked frame'; t++) await page.waitForTimeout(100);
    }
    await page.keyboard.press('ArrowLeft');
    await expect.poll(() => counter(page)).toBe('1 of 3');

    // A "goto" posted by a frame the presentation does not own is ignored.
    await page.evaluate(() => {
      const f = document.createElement('iframe');
      f.srcdoc = `<script>parent.postMessage({tz:'goto',to:'c'},'*')</script>`;
      f.sandbox.add('allow-scripts');
      document.body.appendChild(f);
    });
    await page.waitForTimeout(500);
    await expect.poll(() => counter(page)).toBe('1 of 3');

    // The controls hide after 1.8 s without a move.
    await page.waitForTimeout(2200);
    await expect(page.getByTestId('presentation').getAttribute('data-controls')).resolves.toBe('off');
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('presentation').count()).resolves.toBe(0);
    await expect(page.evaluate(() => document.documentElement.hasAttribute('data-presenting'))).resolves.toBe(false);
    // The keys never reached the board: nothing was deselected or moved.
    await expect(page.locator('[data-selected]').count()).resolves.toBe(3);
    await page.close();
  });

  it('starts at the selected node in reading order and says when there is nothing to present', async () => {
    const page = await openBoard(slides('order'));
    await page.locator('[data-node="b"] .cv-card-body').click({ button: 'right' });
    await page.getByTestId('canvas-menu').getByRole('menuitem', { name: 'Present from here' }).click();
    await expect.poll(() => counter(page)).toBe('2 of 3');
    await page.keyboard.press('Escape');

    const empty = e2e.serve.project('empty-present', { nodes: [{ id: 'a', title: 'Frame', meta: { kind: 'frame' } }] });
    const p2 = await openBoard(empty);
    await p2.keyboard.press('Control+Alt+Enter');
    await expect.poll(() => p2.getByTestId('canvas-toast').textContent()).toBe('Nothing to present yet: no frame on this page has a page of its own.');
    await page.close();
    await p2.close();
  });
});

describe('devices', () => {
  const WIDE_TABLE = '<table style="width:1200px;border-collapse:collapse"><tr><td style="border:1px solid #999;height:60px">wide</td></tr></table>';

  it('shows the page on three devices with the responsive checks and snaps a dragged width', async () => {
    const root = e2e.serve.project('devices', {
      nodes: [
        { id: 'a', title: 'Wide table', html: PAGE(`<h1 style="font-size:20px">Prices</h1>${WIDE_TABLE}`), meta: { w: 640, h: 400 } },
        { id: 'b', title: 'Boxed table', html: PAGE(`<h1 style="font-size:20px">Prices</h1><div style="overflow-x:auto">${WIDE_TABLE}</div>`), meta: { w: 640, h: 400 } },
      ],
    });
    const page = await openBoard(root);
    const opened = page.evaluate(
      () => new Promise<boolean>((resolve) => window.addEventListener('tz-devices-open', (e) => resolve((e as CustomEvent).detail === true), { once: true })),
    );
    await page.locator('[data-node="a"] .cv-card-body').click();
    await page.getByTestId('toolbar-devices').click();
    const view = page.getByRole('dialog', { name: 'Wide table on devices' });
    await view.waitFor();
    await expect(opened).resolves.toBe(true);
    const phone = page.getByTestId('device-status-phone');
    await expect.poll(() => phone.textContent(), { timeout: 10_000 }).toContain('The page scrolls sideways at 390px: it is 1200px wide.');
    await expect.poll(() => page.getByTestId('device-status-desktop').textContent(), { timeout: 10_000 }).toBe('Fits');
    await expect(view.locator('iframe[title="Wide table at 390 px"]').count()).resolves.toBe(1);
    await screenshot(page, 'devices-view');

    // The desktop's screen carried onto the phone: a copy follows the pointer, the phone is
    // marked while the copy is over it, and on release the phone becomes the active device.
    await expect(view.getByText('Drag a screen onto another device.', { exact: false }).count()).resolves.toBe(1);
    const from = (await view.locator('[data-device="desktop"] .pl-dev-screen').boundingBox())!;
    const to = (await view.locator('[data-device="phone"] .pl-dev-screen').boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) {
      await page.mouse.move(from.x + from.width / 2 + ((to.x + to.width / 2 - from.x - from.width / 2) * i) / 8, from.y + from.height / 2 + ((to.y + to.height / 2 - from.y - from.height / 2) * i) / 8);
    }
    await page.getByTestId('device-carried').waitFor();
    await expect(page.getByTestId('device-carried').getAttribute('aria-label')).resolves.toBe('Wide table, carried');
    await expect(page.getByTestId('device-phone').getAttribute('data-target')).resolves.toBe('');
    await screenshot(page, 'devices-carry');
    // Time stands still from here so the flight after release can be stepped through.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    const copy = page.getByTestId('device-carried');
    const activeDevices = () => page.evaluate(() => [...document.querySelectorAll('.pl-device[data-active]')].map((e) => e.getAttribute('data-device')));
    await page.mouse.up();
    await expect(copy.getAttribute('data-landing')).resolves.toBe('phone');
    await page.clock.runFor(2000);
    await copy.waitFor({ state: 'detached' });
    await expect(activeDevices()).resolves.toEqual(['phone']);
    await expect(view.getByText('Drag a screen onto another device.', { exact: false }).count()).resolves.toBe(0);

    // Let go away from every device, the copy flies back to the screen it came from, passing
    // between the release point and that screen, and that device becomes active.
    const lift = async (id: string, x: number, y: number) => {
      const b = (await view.locator(`[data-device="${id}"] .pl-dev-screen`).boundingBox())!;
      await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
      await page.mouse.down();
      for (let i = 1; i <= 8; i++) await page.mouse.move(b.x + b.width / 2 + ((x - b.x - b.width / 2) * i) / 8, b.y + b.height / 2 + ((y - b.y - b.height / 2) * i) / 8);
      await copy.waitFor();
    };
    const vp = page.viewportSize()!;
    const tablet = (await view.locator('[data-device="tablet"] .pl-dev-screen').boundingBox())!;
    await lift('tablet', tablet.x + tablet.width / 2, vp.height - 8);
    await expect(page.evaluate(() => document.querySelectorAll('.pl-device[data-target]').length)).resolves.toBe(0);
    const held = (await copy.boundingBox())!;
    await page.mouse.up();
    await expect(copy.getAttribute('data-landing')).resolves.toBe('tablet');
    await page.clock.runFor(100);
    const mid = (await copy.boundingBox())!;
    await screenshot(page, 'devices-carry-flying-back');
    const home = (await view.locator('[data-device="tablet"] .pl-dev-screen').boundingBox())!;
    expect(mid.y).toBeLessThan(held.y - 1);
    expect(mid.y).toBeGreaterThan(home.y + 1);
    await page.clock.runFor(2000);
    await copy.waitFor({ state: 'detached' });
    await expect(activeDevices()).resolves.toEqual(['tablet']);

    // With reduced motion the copy is on the device at once: no time passes and it is gone.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const desktop = (await view.locator('[data-device="desktop"] .pl-dev-screen').boundingBox())!;
    await lift('phone', desktop.x + desktop.width / 2, desktop.y + desktop.height / 2);
    await expect(page.getByTestId('device-desktop').getAttribute('data-target')).resolves.toBe('');
    await page.mouse.up();
    await copy.waitFor({ state: 'detached' });
    await expect(activeDevices()).resolves.toEqual(['desktop']);
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await page.clock.resume();

    // The phone's edge dragged to about 772 snaps to the tablet's 768.
    const edge = page.getByTestId('device-edge-phone');
    const box = (await edge.boundingBox())!;
    const scale = await page.evaluate(() => {
      const f = document.querySelector('iframe[title="Wide table at 390 px"]') as HTMLElement;
      return new DOMMatrix(getComputedStyle(f).transform).a;
    });
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    const travel = ((772 - 390) / 2) * scale;
    for (let i = 1; i <= 6; i++) await page.mouse.move(box.x + box.width / 2 + (travel * i) / 6, box.y + box.height / 2);
    await expect(page.getByTestId('device-drag-size').textContent()).resolves.toBe('768 × 844 Tablet');
    await page.mouse.up();
    await expect(edge.getAttribute('aria-valuenow')).resolves.toBe('768');
    await page.getByTestId('devices-reset').click();
    await expect(edge.getAttribute('aria-valuenow')).resolves.toBe('390');
    await page.keyboard.press('Escape');
    await expect(view.count()).resolves.toBe(0);

    // The same table in a box that scrolls sideways fits.
    await page.locator('[data-node="b"] .cv-card-body').click();
    await page.getByTestId('toolbar-devices').click();
    await expect.poll(() => page.getByTestId('device-status-phone').textContent(), { timeout: 10_000 }).toBe('Fits');
    await page.getByTestId('devices-done').click();
    await page.close();
  });

  it('stacks the devices in a narrow window', async () => {
    const root = e2e.serve.project('devices-narrow', { nodes: [{ id: 'a', title: 'Page', html: PAGE('<h1>Hi</h1>'), meta: { w: 400, h: 300 } }] });
    const page = await openBoard(root);
    await page.locator('[data-node="a"] .cv-card-body').click();
    await page.setViewportSize({ width: 500, height: 900 });
    await page.getByTestId('toolbar-devices').click();
    await expect(page.getByTestId('devices-view').getAttribute('data-layout')).resolves.toBe('narrow');
    const xs = await Promise.all(['desktop', 'tablet', 'phone'].map(async (d) => (await page.getByTestId(`device-${d}`).boundingBox())!));
    expect(xs[1]!.y).toBeGreaterThan(xs[0]!.y + xs[0]!.height - 1);
    expect(xs[2]!.y).toBeGreaterThan(xs[1]!.y + xs[1]!.height - 1);
    await screenshot(page, 'devices-narrow');
    await page.close();
  });
});
