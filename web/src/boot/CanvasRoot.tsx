import { useEffect, useState, type ReactNode } from 'react';
import { installWindowHandle, windowHandle } from '../canvas/handle';
import { CanvasPreview } from '../canvas/CanvasPreview';
import type { Host } from '../host/types';
import { lastSegment } from '../host/tabs';
import { applyCanvasTheme } from './theme';
import { openOnHost, pageCanvasOpening, type CanvasOpening } from './canvasOpening';

export interface CanvasRootProps {
  root?: string;
  host?: Host;
  name?: string;
  fallback?: ReactNode;
}

export function CanvasRoot({ root, host, name, fallback }: CanvasRootProps) {
  const [opening, setOpening] = useState<CanvasOpening | null>(null);

  useEffect(() => {
    applyCanvasTheme(new URLSearchParams(location.search));
    let live = true;
    const outcome = root && host ? openOnHost(host, root) : pageCanvasOpening();
    outcome.then((o) => {
      if (!live) return;
      setOpening(o);
      if (o.mode === 'host') {
        installWindowHandle(windowHandle(o.host, o.root, o.folder));
        o.host.projects.openProject?.(o.root).catch(() => {});
      }
    });
    return () => {
      live = false;
    };
  }, [root, host]);

  if (!opening) return null;
  if (opening.mode === 'none') {
    return fallback ? (
      <>{fallback}</>
    ) : (
      <main className="cv-none">
        <p>{opening.reason}</p>
      </main>
    );
  }
  const projectName = name || (lastSegment(opening.root).replace(/^\/$/, '') || 'project');
  return <CanvasPreview folder={opening.folder} project={{ root: opening.root, name: projectName }} />;
}
