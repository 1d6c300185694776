import { defineConfig } from 'vitest/config';

// The terminal throughput benchmark: headless Chromium on a test page (see bench/terminal.browser.ts).
export default defineConfig({
  test: {
    include: ['bench/terminal.browser.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
