import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Browser tests against `tovrin-studio serve`: the files run side by side, each with its own
// development host on a free port and its own browser (e2e/support.ts).
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    pool: 'forks',
    fileParallelism: true,
    // Each file runs a host and a browser of its own: half the processors keeps them from
    // starving one another.
    maxWorkers: Math.max(1, Math.floor(availableParallelism() / 2)),
    // A journey that loses a timing race with its host or browser under load gets one more run;
    // one that fails twice fails.
    retry: 1,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
