import { defineConfig } from 'vitest/config';
import { resolve } from 'node:path';

// Two entry pages; the build output in dist/ is what the desktop shell embeds.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        canvas: resolve(__dirname, 'canvas.html'),
      },
    },
  },
  server: { port: 5173, strictPort: true },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
