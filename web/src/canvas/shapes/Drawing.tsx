// A node's drawing over its page, and the ink dot. The drawing is cleaned before it is shown,
// parsed as SVG (never as HTML) and inked once.

import { useEffect, useLayoutEffect, useRef } from 'react';
import { cleanDrawing } from './clean';
import { inkDrawing } from './ink';
import { addInkDot } from './inkDot';
import './shapes.css';

export function NodeDrawing({ svg, inkKey, className }: { svg: string | null; inkKey: string; className?: string }) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.replaceChildren();
    const clean = svg ? cleanDrawing(svg) : null;
    if (!clean) return;
    const parsed = new DOMParser().parseFromString(clean, 'image/svg+xml');
    const root = parsed.documentElement;
    if (root.namespaceURI !== 'http://www.w3.org/2000/svg' || parsed.getElementsByTagName('parsererror').length) return;
    const node = document.importNode(root, true) as unknown as SVGSVGElement;
    node.setAttribute('width', '100%');
    node.setAttribute('height', '100%');
    if (!node.hasAttribute('preserveAspectRatio')) node.setAttribute('preserveAspectRatio', 'xMinYMin meet');
    el.appendChild(node);
    inkDrawing(node, inkKey);
  }, [svg, inkKey]);
  return <div ref={box} className={'cv-drawing' + (className ? ' ' + className : '')} data-testid="node-drawing" aria-hidden="true" />;
}

export function InkDot({ id, size = 20, hot = false }: { id: string; size?: number; hot?: boolean }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const ratio = Math.min(2, typeof devicePixelRatio === 'number' ? devicePixelRatio : 1);
  useEffect(() => {
    if (!canvas.current) return;
    return addInkDot(canvas.current, id, hot);
  }, [id, hot]);
  return (
    <canvas
      ref={canvas}
      className="cv-ink-dot"
      data-hot={hot ? '1' : undefined}
      width={Math.round(size * ratio)}
      height={Math.round(size * ratio)}
      style={{ width: size, height: size }}
    />
  );
}
