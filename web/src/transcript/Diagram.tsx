// A Mermaid diagram in a transcript: drawn from its source once the fence is closed, top to
// bottom in narrow blocks, shown as code marked failed when it cannot be drawn.

import { useContext, useLayoutEffect, useRef, useState } from 'react';
import { TranscriptContext } from './context';
import { narrowSource, renderDiagram } from './diagram';
import { CodeBlock } from './Markdown';
import { PictureViewer } from './PictureViewer';

type Drawn = { svg: string } | { failed: true } | null;

export function DiagramBlock({ source }: { source: string }) {
  const shared = useContext(TranscriptContext);
  const box = useRef<HTMLDivElement>(null);
  const [drawn, setDrawn] = useState<Drawn>(null);
  const [fit, setFit] = useState(false);
  const [large, setLarge] = useState(false);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const dark = getComputedStyle(el).getPropertyValue('--tx-dark').trim() === '1' || shared?.density === 'composer';
    const narrow = el.clientWidth > 0 && el.clientWidth < 560;
    let live = true;
    setDrawn(null);
    renderDiagram(narrow ? narrowSource(source) : source, dark).then(
      (svg) => live && setDrawn({ svg }),
      () => live && setDrawn({ failed: true }),
    );
    return () => {
      live = false;
    };
  }, [source, shared?.density]);

  useLayoutEffect(() => {
    const el = box.current;
    const svg = el?.querySelector('svg');
    if (!el || !svg) return;
    const width = svg.getBoundingClientRect().width;
    setFit(width > el.clientWidth && width <= (el.clientWidth * 14) / 11);
  }, [drawn]);

  if (drawn && 'failed' in drawn) return <CodeBlock language="mermaid" text={source} failed />;
  const lines = source.split('\n').length;
  return (
    <div ref={box} className="tx-diagram" {...(fit ? { 'data-fit': '' } : {})}>
      {drawn ? (
        <button
          type="button"
          className="tx-diagram-picture"
          title="Open the diagram large"
          aria-label="Open the diagram large"
          onClick={() => setLarge(true)}
          // Mermaid's strict level sanitises the SVG it makes (labels included).
          dangerouslySetInnerHTML={{ __html: drawn.svg }}
        />
      ) : (
        <div className="tx-diagram-wait">{`${lines} line diagram`}</div>
      )}
      {large && drawn ? <PictureViewer svg={drawn.svg} onClose={() => setLarge(false)} /> : null}
    </div>
  );
}
