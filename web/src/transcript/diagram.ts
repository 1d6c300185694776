// Mermaid for transcripts: the vendored 11.4.1 script, loaded once from the interface's own
// files, set up again whenever the colour scheme changes, always in its strict security level.

interface MermaidApi {
  initialize(config: Record<string, unknown>): void;
  render(id: string, source: string): Promise<{ svg: string }>;
}

export const MERMAID_SCRIPT = 'vendor/mermaid/11.4.1/mermaid.min.js';

let loading: Promise<MermaidApi> | null = null;
let scheme: boolean | null = null;
let counter = 0;
let queue: Promise<unknown> = Promise.resolve();

function baseUrl(): string {
  const base = (import.meta as { env?: { BASE_URL?: string } }).env?.BASE_URL ?? '/';
  return base.endsWith('/') ? base : `${base}/`;
}

function load(): Promise<MermaidApi> {
  if (loading) return loading;
  loading = new Promise<MermaidApi>((resolve, reject) => {
    const script = document.createElement('script');
    script.src = baseUrl() + MERMAID_SCRIPT;
    script.async = true;
    script.onload = () => {
      const api = (window as unknown as { mermaid?: MermaidApi }).mermaid;
      if (api) resolve(api);
      else reject(new Error('mermaid did not load'));
    };
    script.onerror = () => {
      script.remove();
      reject(new Error('mermaid did not load'));
    };
    document.head.appendChild(script);
  }).catch((e: unknown) => {
    // A failed load may be tried again.
    loading = null;
    throw e;
  });
  return loading;
}

export function mermaidConfig(dark: boolean): Record<string, unknown> {
  const c = dark
    ? { text: '#d6d6d6', fill: '#333333', line: '#8a8a8a', border: '#4a4a4a', label: '#2b2b2b', cluster: '#444' }
    : { text: '#2a2a2a', fill: '#ffffff', line: '#8c8c8c', border: '#d4d4d4', label: '#f4f4f4', cluster: '#dddddd' };
  return {
    startOnLoad: false,
    securityLevel: 'strict',
    theme: 'base',
    fontFamily: 'Inter, ui-sans-serif, system-ui, sans-serif',
    fontSize: 14,
    flowchart: { curve: 'basis', htmlLabels: true, padding: 12, nodeSpacing: 30, rankSpacing: 36, useMaxWidth: false },
    themeVariables: {
      background: 'transparent',
      fontFamily: 'Inter, ui-sans-serif, system-ui, sans-serif',
      fontSize: '14px',
      textColor: c.text,
      primaryTextColor: c.text,
      secondaryTextColor: c.text,
      tertiaryTextColor: c.text,
      nodeTextColor: c.text,
      mainBkg: c.fill,
      primaryColor: c.fill,
      secondaryColor: c.fill,
      tertiaryColor: c.fill,
      lineColor: c.line,
      primaryBorderColor: c.border,
      secondaryBorderColor: c.border,
      tertiaryBorderColor: c.border,
      nodeBorder: c.border,
      edgeLabelBackground: c.label,
      clusterBkg: 'transparent',
      clusterBorder: c.cluster,
    },
  };
}

/** A left-to-right or right-to-left flowchart drawn top to bottom, for narrow blocks. */
export function narrowSource(source: string): string {
  return source.replace(/^(\s*(?:flowchart|graph)\s+)(LR|RL)\b/m, '$1TB');
}

/** The SVG text of a diagram; fails when Mermaid cannot load or cannot read the source. */
export function renderDiagram(source: string, dark: boolean): Promise<string> {
  // Mermaid renders one diagram at a time.
  const run = queue.then(async () => {
    const api = await load();
    if (scheme !== dark) {
      api.initialize(mermaidConfig(dark));
      scheme = dark;
    }
    const id = `tx-mmd-${++counter}`;
    try {
      const { svg } = await api.render(id, source);
      return svg;
    } finally {
      document.getElementById(id)?.remove();
      document.getElementById(`d${id}`)?.remove();
    }
  });
  queue = run.catch(() => undefined);
  return run;
}
