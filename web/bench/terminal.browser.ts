// Terminal throughput: 50 MB of output into xterm.js through the replay merge, against xterm.js
// writing the same chunks directly, in the same browser and run. Reports both times and their
// ratio (goal: the merge at most 1.5 times the direct write).
//   cd web && npx vitest run --config bench/vitest.terminal.config.ts

import { afterAll, beforeAll, it } from 'vitest';
import { startBrowser, startHarness, type Browser } from '../e2e/support';

let browser: Browser;
let harness: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  [browser, harness] = await Promise.all([startBrowser(), startHarness()]);
});
afterAll(async () => {
  await browser?.close();
  await harness?.stop();
});

it('writes 50 MB through the replay merge against direct writes', async () => {
  const page = await browser.context.newPage();
  await page.goto(harness.url('/bench/terminal/index.html'));
  await page.waitForFunction(() => typeof (window as unknown as { __bench?: unknown }).__bench === 'function');
  const r = await page.evaluate(() =>
    (window as unknown as { __bench: (mb: number, rounds: number) => Promise<Record<string, number>> }).__bench(50, 3),
  );
  console.log(
    `terminal 50 MB: direct ${r.direct!.toFixed(0)} ms, replay merge ${r.merged!.toFixed(0)} ms, ratio ${r.ratio!.toFixed(2)} (goal ≤ 1.5)`,
  );
});
