// Test pages for screens that no entry page mounts yet: a page under web/e2e/<name>/ is built
// with Vite into a temporary folder and answered by the browser for `/__harness/<name>/...` on
// the development host's own origin, so it reaches the real host with the page's token like the
// application's pages do. Nothing of it goes into the application's build.
//
//   const e2e = useE2E();
//   const harness = useHarness(e2e, 'agents');
//   const page = await harness.open({ view: 'providers' });

import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll } from 'vitest';
import type { E2E } from './support';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');


export interface OpenOptions {
  size?: { width: number; height: number };
  reducedMotion?: boolean;
}

export interface Harness {
  /** A new page showing the harness, with `query` added to its address (and the token). */
  open(query?: Record<string, string>, opts?: OpenOptions): Promise<Page>;
}

export function useHarness(e2e: E2E, name: string): Harness {
  const base = `/__harness/${name}/`;
  let out = '';
  beforeAll(async () => {
    out = mkdtempSync(join(tmpdir(), `tovrin-harness-${name}-`));
    // A production build, as the application's own pages are (the test runner sets NODE_ENV).
    const nodeEnv = process.env.NODE_ENV;
    process.env.NODE_ENV = 'production';
    await build({
      mode: 'production',
      root: web,
      base,
      configFile: false,
      logLevel: 'error',
      esbuild: { jsx: 'automatic' },
      build: {
        outDir: out,
        emptyOutDir: true,
        assetsInlineLimit: 0,
        rollupOptions: { input: join(web, 'e2e', name, 'index.html') },
      },
    }).finally(() => {
      process.env.NODE_ENV = nodeEnv;
    });
    await e2e.browser.context.route(
      (url) => url.pathname.startsWith(base),
      async (route) => {
        const url = new URL(route.request().url());
        const path = decodeURIComponent(url.pathname.slice(base.length));
        // The interface's own vendored scripts, as the development host serves them.
        if (path.startsWith('vendor/')) return route.fulfill({ response: await route.fetch({ url: `${url.origin}/${path}` }) });
        const file = resolve(out, path === 'index.html' || path === '' ? join('e2e', name, 'index.html') : path);
        if (!file.startsWith(out + sep) || !existsSync(file)) return route.fulfill({ status: 404, body: 'not found' });
        return route.fulfill({ path: file });
      },
    );
  }, 120_000);
  afterAll(() => {
    if (out) rmSync(out, { recursive: true, force: true });
  });
  return {
    async open(query = {}, opts = {}) {
      const page = await e2e.browser.context.newPage();
      if (opts.size) await page.setViewportSize(opts.size);
      if (opts.reducedMotion) await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.goto(e2e.serve.page(`${base}index.html`, query));
      return page;
    },
  };
}
