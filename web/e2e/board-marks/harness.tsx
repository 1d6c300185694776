// A page for the browser tests only (served by the test, never part of the build): board marks
// over two stand-in nodes, a node drawing (with things the cleaner must drop) and ink dots.

import '../../src/ui/tokens.css';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { FramePresets } from '../../src/canvas/operations/FramePresets';
import type { FramePreset } from '../../src/canvas/operations/frames';
import { NoteField } from '../../src/canvas/marks/NoteField';
import { addMark, drawMark, scribbleMark, marksOf, type CanvasMark } from '../../src/canvas/marks/marks';
import { MarksLayer } from '../../src/canvas/marks/MarksLayer';
import { InkDot, NodeDrawing } from '../../src/canvas/shapes/Drawing';
import type { CanvasDoc, DocNode } from '../../src/canvas/folder';

declare global {
  interface Window {
    marksTest: { marks: CanvasMark[]; drawingRan: boolean; notes: string[]; presets: Array<string | null> };
  }
}
window.marksTest = { marks: [], drawingRan: false, notes: [], presets: [] };

const node = (id: string, title: string): DocNode => ({
  meta: { id, title, kind: 'page', w: 220, h: 140, entry: 'index.html', status: 'ready', by: 'you', updatedAt: 't' },
  comments: [],
  annotations: null,
  url: '',
  src: '',
});
let doc: CanvasDoc = {
  layout: {
    version: 1,
    pages: [{ id: 'p1', name: 'Page 1' }],
    place: { a: { page: 'p1', x: 40, y: 60 }, b: { page: 'p1', x: 420, y: 60 } },
    links: [],
  },
  nodes: [node('a', 'Pricing'), node('b', 'Checkout')],
  session: null,
};
let n = 0;
const gesture = (kind: 'rect' | 'ellipse' | 'arrow' | 'line' | 'text', press: [number, number], release: [number, number]) => {
  const r = drawMark({ kind, page: 'p1', press: { x: press[0], y: press[1] }, release: { x: release[0], y: release[1] }, dragged: true, shift: false, inv: 1, now: 1000 + n++ });
  if ('mark' in r) doc = addMark(doc, kind === 'text' ? { ...r.mark, text: 'Make this the hero' } : r.mark).doc!;
};
gesture('ellipse', [20, 30], [290, 230]);
gesture('arrow', [300, 300], [450, 150]);
gesture('rect', [400, 40], [670, 230]);
gesture('line', [40, 260], [200, 300]);
gesture('text', [40, 320], [260, 320]);
const pts = Array.from({ length: 40 }, (_, i) => ({ x: 700 + i * 4, y: 120 + Math.sin(i / 4) * 30 }));
doc = addMark(doc, scribbleMark(pts, 'p1', 1, 5000)!).doc!;
const marks = marksOf(doc.layout);
window.marksTest.marks = marks;
const selected = new Set([marks[2]!.id]);

const drawing =
  '<svg viewBox="0 0 220 140" onload="window.marksTest.drawingRan=true">' +
  '<script>window.marksTest.drawingRan=true</script>' +
  '<rect id="stroked" x="20" y="20" width="80" height="50" stroke="#ff5c7a" stroke-width="3" fill="none" data-targets="hero"/>' +
  '<rect id="filled" x="130" y="30" width="60" height="40" fill="#3b82f6"/>' +
  '<circle id="ring" cx="160" cy="100" r="24" stroke="#161616" stroke-width="2" fill="none"/>' +
  '<path id="line" d="M20 110 C60 90 90 130 120 110" stroke="#22a55b" stroke-width="2" fill="none"/>' +
  '<a href="javascript:window.marksTest.drawingRan=true"><text x="20" y="130">link</text></a>' +
  '</svg>';

const draftNote: CanvasMark = { id: 'mark-text-draft', page: 'p1', kind: 'text', by: 'you', x: 620, y: 300, w: 200, h: 0, size: 18, text: '' };

function Page() {
  const [preset, setPreset] = useState<FramePreset | null>(null);
  const [writing, setWriting] = useState(new URLSearchParams(location.search).has('note'));
  return (
    <>
    <div style={{ padding: 8 }}>
      <FramePresets
        value={preset}
        hint="Drag to draw a frame, or click for the chosen size."
        onChange={(p) => {
          window.marksTest.presets.push(p);
          setPreset(p);
        }}
      />
    </div>
    <div style={{ position: 'relative', width: 900, height: 420, background: 'var(--c-canvas)', overflow: 'hidden' }} data-cv-world="">
      {doc.nodes.map((nd) => {
        const p = doc.layout.place[nd.meta.id]!;
        return (
          <div
            key={nd.meta.id}
            data-testid={`node-${nd.meta.id}`}
            style={{ position: 'absolute', left: p.x, top: p.y, width: 220, height: 140, background: '#fff', borderRadius: 8, boxShadow: 'var(--sh-raise)', font: '13px var(--font)', padding: 8, boxSizing: 'border-box' }}
          >
            {nd.meta.title}
            {nd.meta.id === 'a' && <NodeDrawing svg={drawing} inkKey="a" />}
          </div>
        );
      })}
      <MarksLayer marks={marks} selected={selected} />
      {writing && (
        <div className="cv-marks">
          <NoteField
            note={draftNote}
            onDone={(t) => {
              window.marksTest.notes.push(t);
              setWriting(false);
            }}
          />
        </div>
      )}
      <div style={{ position: 'absolute', right: 16, bottom: 16, display: 'flex', gap: 8 }}>
        <InkDot id="c-1" />
        <InkDot id="c-2" hot />
        <InkDot id="c-3" size={28} />
      </div>
    </div>
    </>
  );
}

createRoot(document.getElementById('root')!).render(<Page />);
