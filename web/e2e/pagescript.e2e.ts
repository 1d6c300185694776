// The in-node editor's page script inside a real sandboxed frame: picking, drags, marquees, text
// editing and the interface's messages, with the frame at the page's top left so frame and page
// coordinates agree.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { giveIds } from '../src/editor/html';
import { editorDocument } from '../src/editor/page/inject';
import { type Browser, screenshot, startBrowser } from './support';

const TOKEN = 'tz-test-1';
let browser: Browser;
beforeAll(async () => {
  browser = await startBrowser();
});
afterAll(() => browser?.close());

type Msg = Record<string, unknown> & { t: string };

/** The machine may be busy: a frame can take a while to load. */
const poll = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 20_000 });

const PAGE = `<!doctype html><html><head><style>
:root { --brand: #ff5a1f; }
body { margin: 0; font: 16px sans-serif; }
.card { width: 400px; padding: 20px; background: rgba(0, 0, 255, 0.5); }
h1 { margin: 0 0 10px; font-size: 24px; }
</style></head><body>
<div class="card"><h1>Title</h1><p>Some <b>bold</b> text <img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" width="10" height="10"> end</p></div>
<div style="position: absolute; left: 500px; top: 40px; width: 100px; height: 80px; background: red">Box</div>
<div data-tz-locked><span style="display:block;height:30px">locked</span></div>
<div style="position: absolute; left: 500px; top: 300px; width: 60px; height: 60px; background: green"></div>
</body></html>`;

async function open(html = PAGE): Promise<{ page: Page; msgs: () => Promise<Msg[]>; send(m: Record<string, unknown>): Promise<void> }> {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 900, height: 600 });
  await page.setContent(
    '<body style="margin:0"><iframe sandbox="allow-scripts" data-testid="node-iframe" data-editing style="display:block;width:900px;height:600px;border:0"></iframe>' +
      '<script>window.msgs=[];addEventListener("message",(e)=>{if(e.source===document.querySelector("iframe").contentWindow)msgs.push(e.data)})</script></body>',
  );
  const doc = editorDocument(giveIds(html).text, TOKEN);
  await page.evaluate((d) => {
    document.querySelector('iframe')!.srcdoc = d;
  }, doc);
  const msgs = () => page.evaluate(() => (window as unknown as { msgs: Msg[] }).msgs);
  await poll(async () => (await msgs()).some((m) => m.t === 'ready')).toBe(true);
  return {
    page,
    msgs,
    send: (m) =>
      page.evaluate((m) => {
        document.querySelector('iframe')!.contentWindow!.postMessage(m, '*');
      }, { tz: TOKEN, ...m }),
  };
}

const last = (ms: Msg[], t: string) => [...ms].reverse().find((m) => m.t === t);
const since = async (f: Awaited<ReturnType<typeof open>>, n: number) => (await f.msgs()).slice(n);

describe('the page script', () => {
  it('reports the selection with element info, tokens once, and ignores foreign tokens', async () => {
    const f = await open();
    await f.send({ t: 'select', ids: ['div-1'] });
    await poll(async () => (last(await f.msgs(), 'info')?.frame as { infos?: unknown[] } | undefined)?.infos?.length).toBe(1);
    const info = last(await f.msgs(), 'info')!.frame as { infos: Record<string, unknown>[]; tokens: unknown; colours: unknown };
    expect(info.infos).toHaveLength(1);
    expect(info.infos[0]).toMatchObject({
      id: 'div-1',
      tag: 'div',
      text: false,
      authored: { width: '400px', 'padding-top': '20px', 'background-color': 'rgba(0, 0, 255, 0.5)' },
      w: 'fixed',
      h: 'fit',
      childCount: 2,
      bg: 'rgb(128, 128, 255)',
    });
    const first = (await f.msgs()).find((m) => m.t === 'info')!.frame as { tokens: unknown };
    expect(first.tokens).toEqual([{ name: '--brand', value: '#ff5a1f' }]);
    expect(info.colours).toEqual([
      { value: 'rgb(0, 0, 0)', uses: [{ id: 'h1-2', prop: 'color' }, { id: 'p-3', prop: 'color' }] },
      { value: 'rgba(0, 0, 255, 0.5)', uses: [{ id: 'div-1', prop: 'background-color' }] },
    ]);

    const n = (await f.msgs()).length;
    await f.send({ t: 'probe' });
    await f.page.evaluate(() => document.querySelector('iframe')!.contentWindow!.postMessage({ tz: 'tz-other', t: 'probe' }, '*'));
    await poll(async () => (await since(f, n)).filter((m) => m.t === 'info').length).toBe(1);
    expect((last(await f.msgs(), 'info')!.frame as { tokens: unknown }).tokens).toBeNull();
    await f.page.close();
  });

  it('picks top-level elements, goes deeper on double-click, and never picks inside a locked element', async () => {
    const f = await open();
    await f.page.mouse.click(100, 30);
    await poll(async () => last(await f.msgs(), 'commit-select')?.ids).toEqual(['div-1']);
    await f.page.mouse.dblclick(100, 30);
    await poll(async () => last(await f.msgs(), 'commit-select')?.ids).toEqual(['h1-2']);
    await f.page.keyboard.down('Shift');
    await f.page.mouse.click(100, 30);
    await f.page.keyboard.up('Shift');
    await poll(async () => last(await f.msgs(), 'commit-select')?.ids).toEqual([]);
    const locked = await f.page.frames()[1]!.evaluate(() => {
      const r = document.querySelector('[data-tz-locked] span')!.getBoundingClientRect();
      return { x: r.left + 5, y: r.top + 5 };
    });
    await f.page.mouse.click(locked.x, locked.y);
    await poll(async () => last(await f.msgs(), 'commit-select')?.ids).toEqual([]);
    await f.page.close();
  });

  it('drags a placed element and refuses to drag one in the flow', async () => {
    const f = await open();
    await f.page.mouse.move(550, 80);
    await f.page.mouse.down();
    await f.page.mouse.move(560, 90, { steps: 2 });
    await f.page.mouse.move(580, 100, { steps: 2 });
    await f.page.mouse.up();
    const moves = (await f.msgs()).filter((m) => m.t === 'move');
    expect(moves[0]).toMatchObject({ phase: 'start', infos: [{ id: 'div-5' }] });
    expect(moves[moves.length - 1]).toMatchObject({ phase: 'end', dx: 30, dy: 20, skip: false });
    expect(last(await f.msgs(), 'commit-select')?.ids).toEqual(['div-5']);

    await f.page.mouse.click(100, 30);
    await poll(async () => last(await f.msgs(), 'commit-select')?.ids).toEqual(['div-1']);
    const n = (await f.msgs()).length;
    await f.page.mouse.move(100, 30);
    await f.page.mouse.down();
    await f.page.mouse.move(140, 60, { steps: 3 });
    await f.page.mouse.up();
    await poll(async () => (await since(f, n)).map((m) => m.t).filter((t) => t !== 'info' && t !== 'hover')).toEqual([
      'down',
      'move-refused',
      'up',
    ]);
    expect(last(await f.msgs(), 'move-refused')?.why).toBe('flow');
    await f.page.close();
  });

  it('selects what a marquee from empty space overlaps, adding to the selection with Shift', async () => {
    const f = await open();
    await f.page.mouse.move(700, 10);
    await f.page.mouse.down();
    await f.page.mouse.move(520, 100, { steps: 4 });
    await f.page.mouse.up();
    await poll(async () => last(await f.msgs(), 'commit-select')?.ids).toEqual(['div-5']);
    expect(last(await f.msgs(), 'marquee')?.rect).toBeNull();
    await f.page.keyboard.down('Shift');
    await f.page.mouse.move(700, 280);
    await f.page.mouse.down();
    await f.page.mouse.move(540, 340, { steps: 4 });
    await f.page.mouse.up();
    await f.page.keyboard.up('Shift');
    await poll(async () => last(await f.msgs(), 'commit-select')?.ids).toEqual(['div-5', 'div-8']);
    await f.page.close();
  });

  it('edits text: all content selected, an image counts one character, the final HTML on Escape', async () => {
    const f = await open();
    await f.send({ t: 'select', ids: ['p-3'] });
    await f.send({ t: 'edit-text', id: 'p-3' });
    await poll(async () => last(await f.msgs(), 'texting')?.on).toBe(true);
    const sel = last(await f.msgs(), 'text-sel')!;
    expect(sel).toMatchObject({ id: 'p-3', start: 0, end: 'Some bold text '.length + 1 + ' end'.length, seq: 0 });
    expect(String(sel.html)).not.toContain('data-tz-tmp');
    await screenshot(f.page, 'page-script-text-editing');
    await f.send({ t: 'edit-text', id: 'p-3', start: 20, end: 20 });
    await poll(async () => last(await f.msgs(), 'text-sel')?.start).toBe(20);
    await f.page.keyboard.type('!');
    await f.page.keyboard.press('Escape');
    await poll(async () => last(await f.msgs(), 'text')?.html).toMatch(/ end!$/);
    expect(last(await f.msgs(), 'texting')?.on).toBe(false);
    await f.page.close();
  });

  it('applies style patches, drops an emptied style attribute, and answers hits', async () => {
    const f = await open();
    await f.send({ t: 'style', patches: { 'div-8': { position: '', left: null, top: '', width: '', height: '', background: '' } } });
    await poll(() => f.page.frames()[1]!.evaluate(() => document.querySelector('[data-tz="div-8"]')!.hasAttribute('style')))
      .toBe(false);
    await f.send({ t: 'hit', req: 7 });
    await poll(async () => last(await f.msgs(), 'hits')).toMatchObject({ req: 7, n: 0 });
    const hits = last(await f.msgs(), 'hits')!.els as { id: string; text: string }[];
    expect(hits.find((h) => h.id === 'h1-2')?.text).toBe('Title');
    await f.page.close();
  });
});
