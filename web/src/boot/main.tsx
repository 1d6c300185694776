import '../ui/tokens.css';
import { createRoot } from 'react-dom/client';
import { CanvasRoot } from '../canvas/CanvasRoot';
import { installContextMenuRule } from './contextMenu';
import { ComposerBoot, ShellBoot } from './roots';
import { installDrawnCursor } from '../ui/cursor';

installContextMenuRule();
installDrawnCursor();

const query = new URLSearchParams(location.search);
const screen = query.get('composer') === '1' ? <ComposerBoot /> : query.has('solo') ? <CanvasRoot /> : <ShellBoot />;
createRoot(document.getElementById('root')!).render(screen);
