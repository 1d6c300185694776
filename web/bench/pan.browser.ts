// Frame time of panning the board: a 500-node canvas in the canvas page against 500 plain
// positioned boxes panned the same way, in the same browser and run. Reports the 95th percentile
// frame time of each and their ratio (goal: the board at most 1.5 times the boxes).
//   cd web && TOVRIN_STUDIO=../build/tovrin-studio npx vitest run --config bench/vitest.pan.config.ts

import { it } from 'vitest';
import type { Page } from 'playwright-core';
import { useE2E } from '../e2e/support';

const e2e = useE2E();
const NODES = 500;
const FRAMES = 240;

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
          el.dispatchEvent(new WheelEvent('wheel', { deltaX: 6, deltaY: n % 120 < 60 ? 4 : -4, bubbles: true, cancelable: true }));
          if (++n < frames) requestAnimationFrame(tick);
          else resolve(times.slice(5));
        };
        requestAnimationFrame(tick);
      }),
    { target, frames: FRAMES },
  );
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
  await board.keyboard.press('Shift+Digit1');
  await board.waitForTimeout(3000);
  const boardTimes = await panFrames(board, '[data-testid="canvas-stage"]');

  const plain = await e2e.browser.context.newPage();
  await plain.setViewportSize({ width: 1280, height: 800 });
  await plain.setContent(`<!doctype html><body style="margin:0;overflow:hidden"><div id="stage" style="position:fixed;inset:0"><div id="world" style="position:absolute;transform-origin:0 0"></div></div></body>`);
  await plain.evaluate((count) => {
    const world = document.getElementById('world')!;
    for (let i = 0; i < count; i++) {
      const d = document.createElement('div');
      d.style.cssText = `position:absolute;left:${(i % 25) * 440}px;top:${Math.floor(i / 25) * 340}px;width:360px;height:240px;background:hsl(${(i * 37) % 360} 60% 90%)`;
      d.textContent = `Node ${i}`;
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
  }, NODES);
  const plainTimes = await panFrames(plain, '#stage');

  const b = p95(boardTimes);
  const q = p95(plainTimes);
  console.log(`board pan p95 ${b.toFixed(1)} ms, plain boxes p95 ${q.toFixed(1)} ms, ratio ${(b / q).toFixed(2)} (goal at most 1.5)`);
  await board.close();
  await plain.close();
});
