// The flow-ink shader and the orbs with WebGL 2 switched off in Chromium (--disable-webgl2).
import { describe, expect, it } from 'vitest';
import { useE2E } from './support';
import { shaderScript } from './shader/bundle';

const e2e = useE2E({ browserArgs: ['--disable-webgl2'] });

describe('without WebGL 2', () => {
  it('marks the flow-ink element "no-webgl2" and leaves it empty; the application still works with CSS orbs', async () => {
    const page = await e2e.open('/index.html');
    await page.locator('[data-testid="home"][data-state="ready"]').waitFor({ timeout: 20_000 });
    await page.addScriptTag({ content: await shaderScript() });
    const mark = await page.evaluate(() => {
      const el = document.createElement('div');
      el.id = 'ink';
      document.body.appendChild(el);
      const s = (window as any).__shader;
      new s.ShaderHost(el, { fragment: s.FLOW_INK, params: s.FLOW_INK_PARAMS });
      return { fallback: el.dataset.fallback, ready: el.dataset.ready ?? null, children: el.children.length };
    });
    expect(mark).toEqual({ fallback: 'no-webgl2', ready: null, children: 0 });
    // A shader that does not compile is marked "compile" on a browser that has WebGL 2 (see
    // flowink.e2e.ts); here the orbs fall back to their CSS picture.
    const orb = page.locator('[data-orb]').first();
    await orb.waitFor();
    expect(await orb.getAttribute('data-orb-fallback')).toBe('');
    await page.close();
  });
});
