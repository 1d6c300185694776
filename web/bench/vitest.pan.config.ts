import { defineConfig } from 'vitest/config';

// The board's pan benchmark: headless Chromium against `tovrin-studio serve` (see bench/pan.browser.ts).
export default defineConfig({
  test: {
    include: ['bench/pan.browser.ts'],
    environment: 'node',
    testTimeout: 300_000,
    hookTimeout: 120_000,
  },
});
