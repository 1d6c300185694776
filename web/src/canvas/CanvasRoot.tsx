import { useEffect, type ReactNode } from 'react';
import { installWindowHandle, windowHandle } from './handle';
import { CanvasView } from './view/CanvasView';
import { CanvasComposer } from '../composer/CanvasComposer';
import type { Host } from '../host/types';
import { lastSegment } from '../host/tabs';
import { useHostLoad } from '../host/useHostLoad';
import { applyCanvasTheme } from '../ui/theme';
import { openOnHost, pageCanvasOpening } from './opening';
import { installMarks } from './marks/extension';
import { installOperations } from './operations/extension';
import { installClipboard } from './operations/clipExtension';
import { installPanels } from '../inspectors/extension';
import { installPen } from './pen/extension';
import { installEditor } from '../editor/board';
import { SharingLayer } from '../sharing/SharingLayer';
import { installExports } from '../exports/extension';
import { installPlay } from '../play/extension';
import { installLessons } from '../lessons/extension';
import { installCursors } from '../composer/cursorsExtension';
import { installPeopleCursors } from '../sharing/PeopleCursors';

installMarks();
installOperations();
installClipboard();
installPen();
installPanels();
installEditor();
installExports();
installPlay();
installLessons();
installCursors();
installPeopleCursors();

export interface CanvasRootProps {
  root?: string;
  host?: Host;
  name?: string;
  fallback?: ReactNode;
}

/** One project's canvas: the given root on the given host, else the page's own project. */
export function CanvasRoot({ root, host, name, fallback }: CanvasRootProps) {
  const loaded = useHostLoad(() => {
    applyCanvasTheme(new URLSearchParams(location.search));
    return root && host ? openOnHost(host, root) : pageCanvasOpening();
  }, [root, host]);
  const opening = loaded.status === 'ready' ? loaded.value : null;

  useEffect(() => {
    if (opening?.mode !== 'host') return;
    installWindowHandle(windowHandle(opening.host, opening.root, opening.folder));
    opening.host.projects.openProject?.(opening.root).catch(() => {});
  }, [opening]);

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
  const project = { root: opening.root, name: projectName };
  return (
    <>
      <CanvasView folder={opening.folder} mode={opening.mode} host={opening.host} project={project} />
      {opening.mode === 'host' ? <CanvasComposer host={opening.host} folder={opening.folder} project={project} /> : null}
      {opening.mode === 'host' ? <SharingLayer host={opening.host} root={opening.root} name={projectName} /> : null}
    </>
  );
}
