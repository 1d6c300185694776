import '../ui/tokens.css';
import { lazy, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { installContextMenuRule } from './contextMenu';
import { ComposerBoot, ShellBoot } from './roots';
import { installDrawnCursor } from '../ui/cursor';

installContextMenuRule();
installDrawnCursor();

// The canvas alone ("?solo") fetches its code when asked for; the main page never loads it first.
const SoloCanvas = lazy(() => import('../canvas/CanvasRoot').then((m) => ({ default: m.CanvasRoot })));

const query = new URLSearchParams(location.search);
const screen =
  query.get('composer') === '1' ? (
    <ComposerBoot />
  ) : query.has('solo') ? (
    <Suspense fallback={null}>
      <SoloCanvas />
    </Suspense>
  ) : (
    <ShellBoot />
  );
createRoot(document.getElementById('root')!).render(screen);
