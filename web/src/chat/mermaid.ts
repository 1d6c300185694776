// Diagrams in chat replies: the diagram library is loaded as a module on first use, set up once
// (strict security, a dark palette, every diagram fitted to the width), and each source is drawn
// once under a unique id and kept by its text.

type Mermaid = {
  initialize(config: Record<string, unknown>): void;
  parse(text: string, options?: { suppressErrors?: boolean }): Promise<unknown>;
  render(id: string, text: string): Promise<{ svg: string }>;
};

export const REPLY_MERMAID_CONFIG: Record<string, unknown> = {
  startOnLoad: false,
  securityLevel: 'strict',
  suppressErrorRendering: true,
  theme: 'base',
  fontFamily: "'Inter Variable', ui-sans-serif, system-ui, sans-serif",
  themeVariables: {
    darkMode: true,
    background: 'transparent',
    fontFamily: "'Inter Variable', ui-sans-serif, system-ui, sans-serif",
    fontSize: '13px',
    textColor: '#dcdcdc',
    primaryTextColor: '#dcdcdc',
    secondaryTextColor: '#dcdcdc',
    tertiaryTextColor: '#dcdcdc',
    lineColor: '#8a8a8a',
    signalColor: '#8a8a8a',
    primaryColor: '#303030',
    secondaryColor: '#383838',
    tertiaryColor: '#2b2b2b',
    clusterBkg: '#2b2b2b',
    edgeLabelBackground: '#252525',
    noteBkgColor: '#303030',
    noteTextColor: '#dcdcdc',
    actorLineColor: '#6a6a6a',
    activationBkgColor: '#383838',
    activationBorderColor: '#4a4a4a',
  },
  themeCSS:
    '.node rect,.node circle,.node ellipse,.node polygon,.node path{stroke:none!important;filter:none!important}' +
    '.label,.edgeLabel,.labelBkg{background:transparent!important}' +
    'text,span,p{text-shadow:none!important}',
  flowchart: { htmlLabels: true, curve: 'basis', useMaxWidth: true },
  sequence: { useMaxWidth: true },
  gantt: { useMaxWidth: true },
  journey: { useMaxWidth: true },
  class: { useMaxWidth: true },
  state: { useMaxWidth: true },
  er: { useMaxWidth: true },
  pie: { useMaxWidth: true },
  mindmap: { useMaxWidth: true },
  timeline: { useMaxWidth: true },
};

let loading: Promise<Mermaid> | null = null;
let counter = 0;
const drawn = new Map<string, Promise<string | null>>();

function library(): Promise<Mermaid> {
  if (!loading) {
    loading = import('mermaid').then((m) => {
      const lib = (m as unknown as { default: Mermaid }).default;
      lib.initialize(REPLY_MERMAID_CONFIG);
      return lib;
    });
  }
  return loading;
}

/** The diagram's SVG, or null when the source does not parse or does not render. */
export function drawDiagram(source: string): Promise<string | null> {
  const known = drawn.get(source);
  if (known) return known;
  const made = (async () => {
    const lib = await library();
    const id = `chat-mermaid-${++counter}`;
    try {
      const ok = await lib.parse(source, { suppressErrors: true });
      if (ok === false) return null;
      const { svg } = await lib.render(id, source);
      return svg;
    } catch {
      return null;
    } finally {
      // What the library may have left in the page for this diagram.
      document.getElementById(id)?.remove();
      document.getElementById(`d${id}`)?.remove();
    }
  })();
  drawn.set(source, made);
  return made;
}
