import './CanvasPreview.css';
import { useEffect, useState } from 'react';
import { KindIcon } from '../ui/kinds';
import type { CanvasDoc, CanvasFolder } from './folder';

export interface CanvasPreviewProps {
  folder: CanvasFolder;
  project: { root: string; name: string };
}

/** The project's nodes as a list, kept current from the folder; the canvas view takes its place. */
export function CanvasPreview({ folder, project }: CanvasPreviewProps) {
  const [doc, setDoc] = useState<CanvasDoc>(() => folder.canvas());
  useEffect(() => folder.watchCanvas((d) => setDoc(d)), [folder]);
  return (
    <main className="cv-preview" data-testid="canvas-preview" data-root={project.root}>
      <h1>{project.name}</h1>
      <ul>
        {doc.nodes.map((n) => (
          <li key={n.meta.id} data-node={n.meta.id}>
            <KindIcon kind={n.meta.kind} size={14} />
            <span>{n.meta.title}</span>
          </li>
        ))}
      </ul>
    </main>
  );
}
