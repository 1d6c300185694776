import { defineConfig } from 'vitest/config';

// A run's lines through the development host's WebSocket into headless Chromium (see bench/run.browser.ts).
export default defineConfig({
  test: {
    include: ['bench/run.browser.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
