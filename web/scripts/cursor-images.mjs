// Draws the picture cursors (/cursor/arrow*.png, /cursor/point*.png) with headless Chromium.
// Run by hand when the drawings change: node scripts/cursor-images.mjs
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'cursor');
const ARROW =
  'M5.2 3.6C9 4.6 17.5 7.6 22.4 9.6C24.4 10.4 24.2 12.2 22.4 12.9C17.5 14.2 14.2 17.5 12.9 22.4C12.2 24.2 10.4 24.4 9.6 22.4C7.6 17.5 4.6 9 3.6 5.2C3.2 3.9 3.9 3.2 5.2 3.6Z';
// A pointing hand with its fingertip at (5, 5).
const HAND =
  'M5 3.2C6.3 3.2 7.2 4.1 7.2 5.4V12.2C7.7 11.6 8.6 11.4 9.4 11.7C10 10.9 11.2 10.7 12 11.2C12.6 10.5 13.8 10.4 14.6 11C15.5 11.6 15.9 12.6 15.9 13.7V18.4C15.9 22.6 13.2 25.6 9.3 25.6C6.5 25.6 4.6 24.2 3.3 21.8L1 17.4C0.5 16.5 0.8 15.4 1.7 14.9C2.5 14.5 3.4 14.7 3.9 15.4L2.8 13.2V5.4C2.8 4.1 3.7 3.2 5 3.2Z';

const svg = (d, scale) => `<svg xmlns="http://www.w3.org/2000/svg" width="${32 * scale}" height="${32 * scale}" viewBox="0 0 32 32">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#4a4a4a"/><stop offset=".5" stop-color="#161616"/><stop offset="1" stop-color="#000"/></linearGradient></defs>
<g transform="translate(1.2 1.2)"><path d="${d}" fill="none" stroke="#f6f7f9" stroke-width="3.4" stroke-linejoin="round"/>
<path d="${d}" fill="none" stroke="rgba(0,0,0,.35)" stroke-width="4.6" stroke-linejoin="round" opacity=".35"/>
<path d="${d}" fill="url(#g)"/></g></svg>`;

const profile = mkdtempSync(join(tmpdir(), 'tovrin-cursor-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu'],
});
try {
  const page = await browser.newPage();
  for (const [name, d] of [['arrow', ARROW], ['point', HAND]]) {
    for (const scale of [1, 2, 3]) {
      await page.setViewportSize({ width: 32 * scale, height: 32 * scale });
      await page.setContent(`<body style="margin:0;background:transparent">${svg(d, scale)}</body>`);
      const file = scale === 1 ? `${name}.png` : `${name}@${scale}x.png`;
      await page.screenshot({ path: join(out, file), omitBackground: true });
    }
  }
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
