// The starter canvas of the welcome workspace: its files shipped beside the interface under
// templates/welcome/, read once, and written into a new project.

import type { Host } from '../host/types';
import type { CanvasLayout, NodeMeta } from '../model';

export const WELCOME_NAME = 'Welcome to Tovrin';
export const WELCOMED_KEY = 'tovrin-welcomed';

/** The template's nodes and their files; "l2-frame" has no page until it is filled. */
const NODE_FILES: Record<string, string[]> = {
  l0: ['node.json', 'index.html'],
  l1: ['node.json', 'index.html'],
  l2: ['node.json', 'index.html'],
  l3: ['node.json', 'index.html'],
  l4: ['node.json', 'index.html'],
  l5: ['node.json', 'index.html'],
  l6: ['node.json', 'index.html'],
  'l2-frame': ['node.json'],
  'l4-a': ['node.json', 'index.html'],
  'l4-b': ['node.json', 'index.html'],
  'l5-card': ['node.json', 'index.html'],
};
const RESULTS = ['l2-frame', 'l5-card'];

export interface TemplateResult {
  html: string;
  meta: Partial<NodeMeta>;
  at: string | null;
}

export interface WelcomeTemplate {
  layout: CanvasLayout;
  nodes: Record<string, Record<string, string>>;
  results: Record<string, TemplateResult>;
}

let loading: Promise<WelcomeTemplate> | null = null;

/** Reads every template file once; later calls get the same answer. */
export function loadTemplate(fetcher: typeof fetch = fetch, base = new URL('templates/welcome/', document.baseURI).href): Promise<WelcomeTemplate> {
  loading ??= (async () => {
    const text = async (path: string) => {
      const res = await fetcher(new URL(path, base).href);
      if (!res.ok) throw new Error(`could not read templates/welcome/${path}: ${res.status}`);
      return res.text();
    };
    const layout = JSON.parse(await text('canvas.json')) as CanvasLayout;
    const nodes: WelcomeTemplate['nodes'] = {};
    await Promise.all(
      Object.entries(NODE_FILES).map(async ([id, files]) => {
        nodes[id] = Object.fromEntries(await Promise.all(files.map(async (f) => [f, await text(`nodes/${id}/${f}`)] as const)));
      }),
    );
    const results: WelcomeTemplate['results'] = {};
    await Promise.all(
      RESULTS.map(async (id) => {
        const r = JSON.parse(await text(`results/${id}/result.json`)) as { meta: Partial<NodeMeta>; at: string | null };
        results[id] = { html: await text(`results/${id}/index.html`), meta: r.meta, at: r.at ?? null };
      }),
    );
    return { layout, nodes, results };
  })();
  loading.catch(() => {
    loading = null;
  });
  return loading;
}

export const isWelcome = (name: string) => name.trim().toLowerCase() === WELCOME_NAME.toLowerCase();

/** Creates the welcome workspace: the project, each node's node.json then its other files, then the layout. */
export async function createWelcome(host: Host, template?: WelcomeTemplate): Promise<{ root: string; name: string } | null> {
  if (!host.projects.createProject) return null;
  const t = template ?? (await loadTemplate());
  const project = await host.projects.createProject({ name: WELCOME_NAME });
  for (const [id, files] of Object.entries(t.nodes)) {
    await host.canvas.writeNodeFile(project.root, id, 'node.json', files['node.json']!);
    for (const [file, contents] of Object.entries(files)) {
      if (file !== 'node.json') await host.canvas.writeNodeFile(project.root, id, file, contents);
    }
  }
  await host.canvas.saveLayout(project.root, t.layout);
  return { root: project.root, name: project.name };
}

/** The first known welcome project whose canvas places "l0" (an unreadable one counts), else a new one. */
export async function openOrCreateWelcome(host: Host): Promise<{ root: string; name: string } | null> {
  const known = await host.projects.recentProjects().catch(() => []);
  for (const p of known) {
    if (!isWelcome(p.name)) continue;
    const places = await host.canvas.read(p.root).then(
      (d) => !!d.layout.place.l0,
      () => true,
    );
    if (places) return { root: p.root, name: p.name };
  }
  return createWelcome(host);
}
