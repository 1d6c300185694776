// Editing inside a node on the real canvas: entering it, picking elements in the real page,
// typing a heading's text, nudging a placed element, undo, leaving, and what lands in the node's
// index.html and hand.json.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshot, useE2E } from './support';

const e2e = useE2E();
/** The machine may be busy: frames can take a while to load. */
const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout, interval: 100 });

// The page's own script forges editor messages with the token it can read from the page script's
// tag: a type the interface never takes from a page, and a known type with fields of the wrong kind.
const FORGER = `<script>
setTimeout(function () {
  var s = document.querySelector('script[data-tz-editor]');
  var m = s && /\\("(tz-[^"]+)"\\)/.exec(s.textContent);
  if (!m) return;
  parent.postMessage({ tz: m[1], t: 'style', patches: { 'h1-1': { color: 'red' } } }, '*');
  parent.postMessage({ tz: m[1], t: 'commit', patches: { 'h1-1': { color: 'red' } }, label: 'x' }, '*');
  parent.postMessage({ tz: m[1], t: 'text', id: 'h1-1', html: { forged: true }, seq: 0 }, '*');
  parent.postMessage({ tz: m[1], t: 'commit-select', ids: 'p-2' }, '*');
  document.body.setAttribute('data-forged', '');
}, 300);
</script>`;

const PAGE = `<!doctype html>
<html>
<head>
  <meta charset="utf-8">
  <style>
    body { margin: 0; font: 16px/1.4 sans-serif; }
    h1 { margin: 24px; font-size: 40px; }
    p { margin: 0 24px; }
    .badge { position: absolute; left: 400px; top: 300px; width: 120px; height: 40px; background: #ff5a1f; border-radius: 8px; }
  </style>
</head>
<body>
  <h1>Welcome home</h1>
  <p>A quiet page about <b>nothing</b> at all.</p>
  <div class="badge" style="position:absolute;left:400px;top:300px"></div>
  ${FORGER}
</body>
</html>
`;

function project(name: string): { root: string; file: (f: string) => string; read: (f: string) => string } {
  const root = e2e.serve.project(name, {
    nodes: [{ id: 'home', title: 'Home', html: PAGE, meta: { kind: 'page', w: 640, h: 400 }, place: { x: 0, y: 0 } }],
  });
  const file = (f: string) => join(root, '.tovrin', 'nodes', 'home', f);
  return { root, file, read: (f) => readFileSync(file(f), 'utf8') };
}

async function openCanvas(root: string): Promise<Page> {
  const page = await e2e.open('/canvas.html', { root });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForFunction(() => typeof (window as { tovrin?: unknown }).tovrin === 'object', null, { timeout: 20_000 });
  await page.locator('[data-node="home"] iframe').waitFor({ timeout: 20_000 });
  return page;
}

/**
 * Clicks the middle of an element of the editing frame. The board scales its cards, and the
 * browser driver places points in a frame without that scale, so the point is worked out here.
 */
async function inFrame(page: Page, selector: string, how: 'click' | 'dblclick' | 'contextmenu'): Promise<void> {
  const iframe = page.locator('[data-testid="node-iframe"][data-editing]');
  const el = page.frameLocator('[data-testid="node-iframe"][data-editing]').locator(selector);
  const r = await el.evaluate((e) => {
    const b = e.getBoundingClientRect();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  });
  const box = (await iframe.boundingBox())!;
  const scale = box.width / (await iframe.evaluate((f) => (f as HTMLIFrameElement).clientWidth));
  const x = box.x + r.x * scale;
  const y = box.y + r.y * scale;
  if (how === 'click') await page.mouse.click(x, y);
  else if (how === 'contextmenu') await page.mouse.click(x, y, { button: 'right' });
  else await page.mouse.dblclick(x, y);
}

const readOr = (read: (f: string) => string, f: string) => {
  try {
    return read(f);
  } catch {
    return null;
  }
};

/** Lines of `after` that are not in `before`, and the other way round. */
function lineDiff(before: string, after: string): { gone: string[]; added: string[] } {
  const a = before.split('\n');
  const b = after.split('\n');
  return { gone: a.filter((l, i) => b[i] !== l), added: b.filter((l, i) => a[i] !== l) };
}

describe('editing inside a node', () => {
  it('selecting a node writes nothing; entering it gives ids, typing and nudging write only those, undo restores the file', async () => {
    const p = project('edit');
    const page = await openCanvas(p.root);
    const card = page.locator('[data-node="home"]');

    // Selecting without entering leaves the page as it was.
    await card.click({ position: { x: 300, y: 10 } });
    await page.locator('[data-testid="basics-frame"]').waitFor({ state: 'attached', timeout: 20_000 });
    await page.waitForTimeout(2500);
    expect(p.read('index.html')).toBe(PAGE);
    expect(readOr(p.read, 'hand.json')).toBeNull();

    // Entering writes the ids once.
    await card.dblclick({ position: { x: 300, y: 200 } });
    const frame = page.frameLocator('[data-testid="node-iframe"][data-editing]');
    await page.locator('[data-testid="node-editor"][data-ready]').waitFor({ timeout: 20_000 });
    await poll(() => p.read('index.html')).toContain('data-tz="h1-1"');
    const withIds = p.read('index.html');
    expect(withIds).toBe(
      PAGE.replace('<h1>', '<h1 data-tz="h1-1">')
        .replace('<p>', '<p data-tz="p-2">')
        .replace('<div class="badge" style="position:absolute;left:400px;top:300px">', '<div class="badge" style="position:absolute;left:400px;top:300px" data-tz="div-3">'),
    );

    // The forged messages of the page's own script change nothing.
    await frame.locator('body[data-forged]').waitFor({ timeout: 10_000 });

    // Pick the heading in the real page and type its text.
    await inFrame(page, 'h1', 'click');
    await page.locator('[data-testid="element-selection"][data-el="h1-1"]').waitFor();
    await page.locator('[data-testid="editor-layers"] [data-layer="h1-1"][aria-selected="true"]').waitFor();
    await screenshot(page, 'editor-heading-selected');
    await inFrame(page, 'h1', 'dblclick');
    await frame.locator('h1[contenteditable]').waitFor();
    await page.keyboard.type('Hello there');
    await page.keyboard.press('Enter');
    await poll(() => p.read('index.html')).toContain('>Hello there</h1>');
    const typed = p.read('index.html');
    expect(lineDiff(withIds, typed)).toEqual({ gone: ['  <h1 data-tz="h1-1">Welcome home</h1>'], added: ['  <h1 data-tz="h1-1">Hello there</h1>'] });
    await poll(() => JSON.parse(readOr(p.read, 'hand.json') ?? '{}').touched?.['h1-1']?.text).toBe(true);

    // Nudge the placed badge: its style attribute, and nothing else, changes.
    await inFrame(page, '.badge', 'click');
    await page.locator('[data-testid="element-selection"][data-el="div-3"]').waitFor();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Shift+ArrowDown');
    await poll(() => p.read('index.html')).toContain('left: 401px; top: 310px');
    const nudged = p.read('index.html');
    expect(lineDiff(typed, nudged)).toEqual({
      gone: ['  <div class="badge" style="position:absolute;left:400px;top:300px" data-tz="div-3"></div>'],
      added: ['  <div class="badge" style="position: absolute; left: 401px; top: 310px" data-tz="div-3"></div>'],
    });
    await poll(() => JSON.parse(p.read('hand.json')).touched['div-3']?.style).toEqual(['left', 'top']);
    const hand = JSON.parse(p.read('hand.json'));
    expect(hand.v).toBe(1);
    expect(Object.keys(hand.touched)).toEqual(['h1-1', 'div-3']);
    expect(p.read('hand.json').endsWith('\n}\n')).toBe(true);
    await screenshot(page, 'editor-badge-nudged');

    // Undo, from inside the page, restores the file byte for byte: first the nudge, then the typing.
    await page.keyboard.press('Control+z');
    await poll(() => p.read('index.html')).toBe(typed);
    await page.keyboard.press('Control+z');
    await poll(() => p.read('index.html')).toBe(withIds);

    // Escape climbs to nothing, then leaves the node; the page keeps what was written.
    await inFrame(page, 'h1', 'click');
    await page.locator('[data-testid="element-selection"][data-el="h1-1"]').waitFor();
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="node-editor"]').waitFor({ state: 'detached' });
    await page.waitForTimeout(1500);
    expect(p.read('index.html')).toBe(withIds);
    expect(p.read('index.html')).not.toContain('color: red');
    await page.close();
  });

  it('hides an element from the Layers panel, writing the attribute in place', async () => {
    const p = project('layers');
    const page = await openCanvas(p.root);
    await page.locator('[data-node="home"]').dblclick({ position: { x: 300, y: 200 } });
    await page.locator('[data-testid="node-editor"][data-ready]').waitFor({ timeout: 20_000 });
    const row = page.locator('[data-testid="editor-layers"] [data-layer="p-2"]');
    await row.hover();
    await row.getByRole('button', { name: 'Hide' }).click();
    await poll(() => p.read('index.html')).toContain('<p data-tz="p-2" hidden="">');
    await expect.poll(() => row.getAttribute('class')).toContain('is-dimmed');
    await expect.poll(() => page.frameLocator('[data-testid="node-iframe"]').locator('p').isVisible()).toBe(false);
    await page.locator('[data-testid="editor-layers"]').screenshot({ path: join(process.env.TMPDIR ?? '/tmp', 'tovrin-shots', 'editor-layers.png') });
    await page.keyboard.press('Control+z');
    await poll(() => p.read('index.html')).toContain('<p data-tz="p-2">');
    await page.close();
  });

  it('duplicates from the element menu, copies and pastes with the keys, and deletes', async () => {
    const p = project('menu');
    const page = await openCanvas(p.root);
    await page.locator('[data-node="home"]').dblclick({ position: { x: 300, y: 200 } });
    await page.locator('[data-testid="node-editor"][data-ready]').waitFor({ timeout: 20_000 });
    await poll(() => p.read('index.html')).toContain('data-tz="div-3"');
    const withIds = p.read('index.html');

    await inFrame(page, '.badge', 'click');
    await page.locator('[data-testid="element-selection"][data-el="div-3"]').waitFor();
    await inFrame(page, '.badge', 'contextmenu');
    const menu = page.getByRole('menu');
    await menu.waitFor();
    await screenshot(page, 'editor-element-menu');
    await menu.getByRole('menuitem', { name: /Duplicate/ }).click();
    await poll(() => (p.read('index.html').match(/class="badge"/g) ?? []).length).toBe(2);
    expect(p.read('index.html')).toContain('<div class="badge" style="position:absolute;left:400px;top:300px" data-tz="div-4"></div>');

    // The copy is selected: copy it, paste it after itself, then delete the pasted one.
    await page.locator('[data-testid="element-selection"][data-el="div-4"]').waitFor();
    await page.keyboard.press('Control+c');
    await page.locator('[data-testid="canvas-toast"]', { hasText: 'Copied the element.' }).waitFor();
    await page.keyboard.press('Control+v');
    await poll(() => (p.read('index.html').match(/class="badge"/g) ?? []).length).toBe(3);
    await page.locator('[data-testid="element-selection"][data-el="div-5"]').waitFor();
    await page.keyboard.press('Delete');
    await poll(() => (p.read('index.html').match(/class="badge"/g) ?? []).length).toBe(2);
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await poll(() => p.read('index.html')).toBe(withIds);
    await page.close();
  });
});

describe('branching an element into a node', () => {
  it('makes a linked component node of the element from the element menu, and undo takes it away', async () => {
    const p = project('branch');
    const page = await openCanvas(p.root);
    await page.locator('[data-node="home"]').dblclick({ position: { x: 300, y: 200 } });
    await page.locator('[data-testid="node-editor"][data-ready]').waitFor({ timeout: 20_000 });
    await poll(() => p.read('index.html')).toContain('data-tz="div-3"');
    const home = p.read('index.html');

    await inFrame(page, '.badge', 'click');
    await page.locator('[data-testid="element-selection"][data-el="div-3"]').waitFor();
    await inFrame(page, '.badge', 'contextmenu');
    await page.getByRole('menu').getByRole('menuitem', { name: 'Branch into a node' }).click();
    await page.locator('[data-testid="canvas-toast"]', { hasText: 'Branched into a node of its own, linked from this one.' }).waitFor();

    const dir = join(p.root, '.tovrin', 'nodes', 'home-div');
    const canvas = () => JSON.parse(readFileSync(join(p.root, '.tovrin', 'canvas.json'), 'utf8'));
    await poll(() => readOr((f) => readFileSync(join(dir, f), 'utf8'), 'node.json')).toContain('"component"');
    const meta = JSON.parse(readFileSync(join(dir, 'node.json'), 'utf8'));
    // The badge's box is 120 by 40: the node takes the smallest size a node may have.
    expect(meta).toMatchObject({ id: 'home-div', title: 'Home, div', kind: 'component', status: 'ready', by: 'you', from: 'home', w: 160, h: 120 });
    await poll(() => readOr((f) => readFileSync(join(dir, f), 'utf8'), 'index.html')).toContain('class="badge"');
    const branched = readFileSync(join(dir, 'index.html'), 'utf8');
    expect(branched).toMatch(/^<!doctype html>/i);
    expect(branched).toContain('.badge { position: absolute;');
    expect(branched).not.toContain('data-tz=');
    await poll(() => canvas().links ?? []).toContainEqual({ from: 'home', to: 'home-div' });
    // The page it came from keeps the element.
    expect(p.read('index.html')).toBe(home);

    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+z');
    await poll(() => Object.keys(canvas().place)).not.toContain('home-div');
    await page.close();
  });
});

describe('menus over the docked composer', () => {
  /**
   * Every item of the open menu that lies over the composer is the topmost element at its middle:
   * the menu is drawn above the composer, not under it. Returns how many items were over it, so a
   * layout where nothing overlaps cannot pass unnoticed.
   */
  async function itemsOnTop(page: Page): Promise<{ over: number; hidden: string[] }> {
    return page.evaluate(() => {
      const dock = document.querySelector('[data-testid="composer-dock"]')!.getBoundingClientRect();
      let over = 0;
      const hidden: string[] = [];
      for (const item of document.querySelectorAll('[role="menu"] [role="menuitem"]')) {
        const r = item.getBoundingClientRect();
        const x = r.x + r.width / 2;
        const y = r.y + r.height / 2;
        if (x < dock.left || x > dock.right || y < dock.top || y > dock.bottom) continue;
        over++;
        const top = document.elementFromPoint(x, y);
        if (!top || !item.contains(top)) hidden.push(`${item.textContent} under ${top?.className}`);
      }
      return { over, hidden };
    });
  }

  it('the node menu and the element menu show above the composer', async () => {
    const p = project('over');
    const page = await openCanvas(p.root);
    // A short window, so a menu opened near the bottom is pushed up over the composer.
    await page.setViewportSize({ width: 1280, height: 560 });
    const dock = page.locator('[data-testid="composer-dock"]');
    await dock.waitFor();
    const d = (await dock.boundingBox())!;
    const card = (await page.locator('[data-node="home"]').boundingBox())!;
    const x = Math.max(card.x + 20, Math.min(card.x + card.width - 20, d.x + d.width / 2));
    expect(d.y - 12).toBeGreaterThan(card.y);

    // The node's own menu, opened just above the composer.
    await page.mouse.click(x, d.y - 12, { button: 'right' });
    await page.getByTestId('canvas-menu').waitFor();
    const nodeMenu = await itemsOnTop(page);
    await screenshot(page, 'menu-over-composer');
    expect(nodeMenu.over).toBeGreaterThan(0);
    expect(nodeMenu.hidden).toEqual([]);
    await page.keyboard.press('Escape');
    await page.getByTestId('canvas-menu').waitFor({ state: 'detached' });

    // The element menu inside the entered node.
    await page.mouse.dblclick(x, card.y + 40);
    await page.locator('[data-testid="node-editor"][data-ready]').waitFor({ timeout: 20_000 });
    // The paragraph sits just above the composer; its menu is pushed up over it.
    // The frame may still be settling after entering: a click it missed is made again.
    const selected = page.locator('[data-testid="element-selection"][data-el="p-2"]');
    for (let i = 0; i < 10 && !(await selected.count()); i++) {
      await inFrame(page, 'p', 'click');
      await selected.waitFor({ timeout: 2000 }).catch(() => {});
    }
    await selected.waitFor();
    await inFrame(page, 'p', 'contextmenu');
    await page.getByRole('menu').waitFor();
    const elementMenu = await itemsOnTop(page);
    await screenshot(page, 'element-menu-over-composer');
    expect(elementMenu.over).toBeGreaterThan(0);
    expect(elementMenu.hidden).toEqual([]);
    await page.close();
  });
});
