// Frame time of panning the board: a 500-node canvas in the canvas page, fitted so every page is
// live, against the same pan over 500 plain positioned boxes and over 500 plain sandboxed frames
// holding the same pages, in the same browser and run. Reports the 95th percentile frame time of
// each and the board's ratio to both (goal: the board at most 1.5 times the boxes).
//   cd web && TOVRIN_STUDIO=../build/tovrin-studio npx vitest run --config bench/vitest.pan.config.ts
// PAN_FRAMES changes the number of frames (240).

import { it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { useE2E } from '../e2e/support';

const e2e = useE2E();
const NODES = 500;
const FRAMES = Number(process.env.PAN_FRAMES ?? 240);

const page = (i: number) =>
  `<!doctype html><body style="margin:0;font:600 24px sans-serif;background:hsl(${(i * 37) % 360} 60% 90%);display:grid;place-items:center;height:100vh"><h1>Node ${i}</h1></body>`;

/** Pans with one wheel step per animation frame and answers each frame's duration in ms. */
async function panFrames(p: Page, target: string): Promise<number[]> {
  return p.evaluate(
    ({ target, frames }) =>
      new Promise<number[]>((resolve) => {
        const el = document.querySelector(target)!;
        const times: number[] = [];
        let last = performance.now();
        let n = 0;
        const tick = (t: number) => {
          times.push(t - last);
          last = t;
          el.dispatchEvent(new WheelEvent('wheel', { deltaX: n % 120 < 60 ? 6 : -6, deltaY: n % 120 < 60 ? 4 : -4, bubbles: true, cancelable: true }));
          if (++n < frames) requestAnimationFrame(tick);
          else resolve(times.slice(5));
        };
        requestAnimationFrame(tick);
      }),
    { target, frames: FRAMES },
  );
}

/** 500 plain elements ('div' boxes or sandboxed 'iframe's with the nodes' pages) in a transformed layer at the fitted zoom, panned. */
async function panPlain(context: BrowserContext, tag: 'div' | 'iframe'): Promise<number[]> {
  const plain = await context.newPage();
  await plain.setViewportSize({ width: 1280, height: 800 });
  await plain.setContent(`<!doctype html><body style="margin:0;overflow:hidden"><div id="stage" style="position:fixed;inset:0"><div id="world" style="position:absolute;transform-origin:0 0"></div></div></body>`);
  await plain.evaluate(
    ({ count, tag, pages }) => {
      const world = document.getElementById('world')!;
      for (let i = 0; i < count; i++) {
        const d = document.createElement(tag);
        d.style.cssText = `position:absolute;border:0;left:${(i % 25) * 440}px;top:${Math.floor(i / 25) * 340}px;width:360px;height:240px;background:hsl(${(i * 37) % 360} 60% 90%)`;
        if (d instanceof HTMLIFrameElement) {
          d.sandbox.add('allow-scripts');
          d.srcdoc = pages[i]!;
        } else d.textContent = `Node ${i}`;
        world.appendChild(d);
      }
      let x = 0;
      let y = 0;
      const zoom = 0.1;
      world.style.transform = `translate(0px,0px) scale(${zoom})`;
      document.getElementById('stage')!.addEventListener('wheel', (e) => {
        x -= e.deltaX;
        y -= e.deltaY;
        world.style.transform = `translate(${x}px,${y}px) scale(${zoom})`;
      });
    },
    { count: NODES, tag, pages: Array.from({ length: NODES }, (_, i) => page(i)) },
  );
  await plain.waitForTimeout(tag === 'iframe' ? 4000 : 500);
  const times = await panFrames(plain, '#stage');
  await plain.close();
  return times;
}

const p95 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)]!;

it('pans 500 nodes against 500 plain boxes', async () => {
  const nodes = Array.from({ length: NODES }, (_, i) => ({
    id: `n${i}`,
    title: `Node ${i}`,
    html: page(i),
    meta: { w: 360, h: 240 },
    place: { x: (i % 25) * 440, y: Math.floor(i / 25) * 340 },
  }));
  const root = e2e.serve.project('pan', { nodes });

  const board = await e2e.open('/canvas.html', { root });
  await board.setViewportSize({ width: 1280, height: 800 });
  await board.locator('[data-node="n0"]').waitFor({ timeout: 60_000 });
  // Fit the whole page; the opening view can still move once the fonts arrive, so fit again
  // until the zoom shows all 500 cards.
  const zoom = () => board.evaluate(() => parseInt(document.querySelector('.cv-zoom-pct')?.textContent ?? '100', 10));
  for (let i = 0; i < 20 && (await zoom()) > 15; i++) {
    await board.keyboard.press('Shift+Digit1');
    await board.waitForTimeout(500);
  }
  if ((await zoom()) > 15) throw new Error(`the board did not fit its 500 nodes (zoom ${await zoom()}%)`);
  await board.waitForTimeout(3000);
  const boardTimes = await panFrames(board, '[data-testid="canvas-stage"]');

  // The same pan over plain content in the same browser: positioned boxes, and sandboxed frames
  // holding the same pages (what live page frames cost the engine by themselves).
  const plainTimes = await panPlain(e2e.browser.context, 'div');
  const frameTimes = await panPlain(e2e.browser.context, 'iframe');

  const b = p95(boardTimes);
  const q = p95(plainTimes);
  const f = p95(frameTimes);
  console.log(
    `board pan p95 ${b.toFixed(1)} ms; plain boxes p95 ${q.toFixed(1)} ms, ratio ${(b / q).toFixed(2)} (goal at most 1.5); ` +
      `plain sandboxed frames p95 ${f.toFixed(1)} ms, ratio ${(b / f).toFixed(2)}`,
  );
  await board.close();
});
