import { defineConfig } from 'vitest/config';

// Browser tests against `tovrin-studio serve`: one development host at a time (it owns port 5174).
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
