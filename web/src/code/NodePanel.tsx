import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Host } from '../host/types';
import type { CanvasNode, HostCanvasDoc } from '../model';
import { reactSource } from '../exports/forms';
import { Highlighted } from '../transcript/Highlighted';

/** The nodes the panel offers: all but terminals, the selected first, then the newest. */
export function panelNodes(doc: HostCanvasDoc): Array<{ node: CanvasNode; selected: boolean }> {
  const sel = new Set(Array.isArray(doc.session?.selection) ? (doc.session!.selection as string[]) : []);
  const time = (n: CanvasNode) => Date.parse(String(n.meta.updatedAt ?? '')) || 0;
  return doc.nodes
    .filter((n) => n.meta.kind !== 'terminal')
    .map((node) => ({ node, selected: sel.has(node.meta.id) }))
    .sort((a, b) => Number(b.selected) - Number(a.selected) || time(b.node) - time(a.node));
}

/** The node's address with "v=<updatedAt>" so a changed node reloads. */
export function versioned(url: string, updatedAt: unknown): string {
  const u = url.includes('?') ? '&' : '?';
  return `${url}${u}v=${encodeURIComponent(String(updatedAt ?? ''))}`;
}

export function NodePanel(p: { host: Host; root: string; tabs: ReactNode; onClose(): void; onDesign?(): void }) {
  const [doc, setDoc] = useState<HostCanvasDoc | null>(null);
  const [failed, setFailed] = useState(false);
  const [pick, setPick] = useState<string | null>(null);
  const [reads, setReads] = useState(0);
  const [source, setSource] = useState<string | null | undefined>(undefined);
  const [copied, setCopied] = useState<string | null>(null);
  const [width, setWidth] = useState(0);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    p.host.canvas.read(p.root).then(
      (d) => {
        if (!live) return;
        setDoc(d);
        setFailed(false);
      },
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [p.host, p.root, reads]);

  useEffect(() => {
    const again = () => setReads((n) => n + 1);
    window.addEventListener('focus', again);
    return () => window.removeEventListener('focus', again);
  }, []);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const o = new ResizeObserver(() => setWidth(el.clientWidth));
    o.observe(el);
    return () => o.disconnect();
  }, [doc]);

  const nodes = useMemo(() => (doc ? panelNodes(doc) : []), [doc]);
  const shown = nodes.find((n) => n.node.meta.id === pick) ?? nodes[0];
  const node = shown?.node;
  const place = node && doc ? doc.layout.place[node.meta.id] : undefined;
  const w = Math.round(Number(place?.w ?? node?.meta.w ?? 640)) || 640;
  const h = Math.round(Number(place?.h ?? node?.meta.h ?? 400)) || 400;
  const address = node ? versioned(node.url, node.meta.updatedAt) : null;

  useEffect(() => {
    if (!address) return;
    let live = true;
    setSource(undefined);
    fetch(address, { cache: 'no-store' })
      .then((r) => (r.ok ? r.text() : ''))
      .then(
        (t) => live && setSource(t || null),
        () => live && setSource(null),
      );
    return () => {
      live = false;
    };
  }, [address]);

  const copy = (what: 'html' | 'react') => {
    if (!node || !source || !doc) return;
    const titles: Record<string, string> = {};
    for (const n of doc.nodes) titles[n.meta.id] = String(n.meta.title ?? n.meta.id);
    const text =
      what === 'html'
        ? source
        : reactSource({ meta: { ...node.meta, w, h }, html: source, comments: node.comments, annotations: node.annotations, layout: doc.layout, titles });
    navigator.clipboard.writeText(text).then(
      () => {
        setCopied(what);
        setTimeout(() => setCopied(null), 1600);
      },
      () => {},
    );
  };

  const scale = width ? Math.min(1, width / w) : 0;
  const frameH = width ? Math.min(320, h * scale) : 160;

  return (
    <div className="cd-node">
      <header className="cd-panel-head">
        {p.tabs}
        {nodes.length > 1 ? (
          <select className="cd-scope" aria-label="Which node" title="Which node" value={node?.meta.id} onChange={(e) => setPick(e.target.value)}>
            {nodes.map((n) => (
              <option key={n.node.meta.id} value={n.node.meta.id}>
                {String(n.node.meta.title ?? n.node.meta.id) + (n.selected ? ' (selected)' : '')}
              </option>
            ))}
          </select>
        ) : null}
        <span className="cd-fill" />
        <button type="button" className="cd-btn" title="Read again" onClick={() => setReads((n) => n + 1)}>
          Refresh
        </button>
        <button type="button" className="cd-btn" title="Hide (Ctrl+D)" onClick={p.onClose}>
          Hide
        </button>
      </header>
      {failed ? (
        <p className="cd-empty cd-error">The canvas could not be read. Refresh to try again.</p>
      ) : !doc ? (
        <p className="cd-empty">Reading the canvas…</p>
      ) : !node ? (
        <div className="cd-empty">
          <p>No design nodes yet. Draw a frame on the Design side, or ask an agent for one.</p>
          <button type="button" className="cd-btn" onClick={p.onDesign}>
            Go to Design <kbd>Ctrl+E</kbd>
          </button>
        </div>
      ) : (
        <div className="cd-node-body">
          <div className="cd-node-bar">
            <span className="cd-node-title" title={node.meta.id}>
              {String(node.meta.title ?? node.meta.id)}
            </span>
            <span className="cd-node-size">
              {w} × {h}
            </span>
            <span className="cd-fill" />
            <button type="button" className="cd-btn" onClick={() => copy('html')}>
              {copied === 'html' ? 'Copied' : 'Copy HTML'}
            </button>
            <button type="button" className="cd-btn" onClick={() => copy('react')}>
              {copied === 'react' ? 'Copied' : 'Copy as React'}
            </button>
          </div>
          <div className="cd-preview" ref={box} style={{ height: frameH }}>
            {address ? (
              <iframe
                title={String(node.meta.title ?? node.meta.id)}
                sandbox="allow-scripts"
                src={address}
                style={{ width: w, height: h, transform: `scale(${scale || 0.25})`, transformOrigin: '0 0' }}
              />
            ) : null}
          </div>
          {source === undefined ? (
            <p className="cd-empty">Reading the page…</p>
          ) : source === null ? (
            <p className="cd-empty">This node has no page yet.</p>
          ) : (
            <table className="cd-lines cd-source">
              <tbody>
                {source.split('\n').map((line, i) => (
                  <tr key={i}>
                    <td className="cd-n">{i + 1}</td>
                    <td className="cd-code">
                      <Highlighted text={line} language="html" prefix="cd-tok-" />
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      )}
    </div>
  );
}
