import '../ui/tokens.css';
import '../ui/components.css';
import { createRoot } from 'react-dom/client';
import { CanvasRoot } from './CanvasRoot';
import { ComposerRoot } from './ComposerPage';
import { installContextMenuRule } from './contextMenu';
import { ShellRoot } from './ShellRoot';
import { installDrawnCursor } from '../ui/cursor';

installContextMenuRule();
installDrawnCursor();

const query = new URLSearchParams(location.search);
const screen = query.get('composer') === '1' ? <ComposerRoot /> : query.has('solo') ? <CanvasRoot /> : <ShellRoot />;
createRoot(document.getElementById('root')!).render(screen);
