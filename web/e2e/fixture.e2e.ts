import { describe, expect, it } from 'vitest';
import { hostCall, startServe, useE2E } from './support';

const e2e = useE2E();

async function nodeTitles(url: string): Promise<string[]> {
  const page = await e2e.browser.context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => typeof (window as { tovrin?: unknown }).tovrin === 'object', null, { timeout: 20_000 });
  const titles = await page.evaluate(() => (window as any).tovrin.doc().nodes.map((n: any) => n.meta.title));
  await page.close();
  return titles;
}

describe('the browser tests\' fixture', () => {
  it('runs a second development host beside the first; each page talks to the host that served it', async () => {
    const other = await startServe({ fakes: { claude: 'agents/agent', codex: 'agents/agent' } });
    try {
      expect(other.url.port).not.toBe(e2e.serve.url.port);
      const mine = e2e.serve.project('side', { nodes: [{ id: 'a', title: 'Mine', html: '<p>a</p>' }] });
      const theirs = other.project('side', { nodes: [{ id: 'b', title: 'Theirs', html: '<p>b</p>' }] });
      await expect(nodeTitles(e2e.serve.page('/canvas.html', { root: mine }))).resolves.toEqual(['Mine']);
      await expect(nodeTitles(other.page('/canvas.html', { root: theirs }))).resolves.toEqual(['Theirs']);

      // The other host's agents come from its own fakes folder, found through the login shell.
      const page = await e2e.browser.context.newPage();
      await page.goto(other.page('/index.html'));
      const agents = await hostCall<Array<{ kind: string; bin: string }>>(page, 'agents');
      expect(agents.map((a) => [a.kind, a.bin]).sort()).toEqual([
        ['claude', `${other.bin}/claude`],
        ['codex', `${other.bin}/codex`],
      ]);
      await page.close();
    } finally {
      await other.stop();
    }
  });

  it('builds a project with nodes, places and a real git repository', async () => {
    const root = e2e.serve.project('built', {
      nodes: [
        { id: 'a', title: 'Alpha', html: '<p>a</p>' },
        { id: 'b', title: 'Beta', html: '<p>b</p>', place: { x: 40, y: 50, w: 300 } },
        { id: 'c', title: 'Loose', place: null },
      ],
      links: [{ from: 'a', to: 'b' }],
      git: true,
    });
    const page = await e2e.open('/index.html');
    const doc = await hostCall<any>(page, 'canvas', { root });
    expect(doc.nodes.map((n: any) => [n.meta.id, n.meta.title]).sort()).toEqual([
      ['a', 'Alpha'],
      ['b', 'Beta'],
      ['c', 'Loose'],
    ]);
    expect(doc.layout.place).toEqual({ a: { page: 'p1', x: 0, y: 0 }, b: { page: 'p1', x: 40, y: 50, w: 300 } });
    expect(doc.layout.links).toEqual([{ from: 'a', to: 'b' }]);
    const repo = await hostCall<any>(page, 'repo_info', { root });
    expect(repo).toMatchObject({ isRepo: true, branch: 'main', dirty: 0 });
    expect(repo.head.subject).toBe('Start');
    await page.close();
  });
});
