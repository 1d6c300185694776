import { defineConfig, type Plugin } from 'vitest/config';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

// Transcripts load Mermaid 11.4.1 as a classic script from the interface's own files; it is
// copied out of its npm package into the build, so nothing is fetched at run time.
const MERMAID_PATH = 'vendor/mermaid/11.4.1/mermaid.min.js';
const mermaidFile = () => readFileSync(resolve(__dirname, 'node_modules/mermaid-11.4.1/dist/mermaid.min.js'));

function vendoredMermaid(): Plugin {
  return {
    name: 'tovrin-vendored-mermaid',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: MERMAID_PATH, source: mermaidFile() });
    },
    configureServer(server) {
      server.middlewares.use(`/${MERMAID_PATH}`, (_req, res) => {
        res.setHeader('Content-Type', 'text/javascript');
        res.end(mermaidFile());
      });
    },
  };
}

// Two entry pages; the build output in dist/ is what the desktop shell embeds.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  plugins: [vendoredMermaid()],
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
