import '../ui/tokens.css';
import { createRoot } from 'react-dom/client';
import { CanvasRoot } from '../canvas/CanvasRoot';
import { installDrawnCursor } from '../ui/cursor';

installDrawnCursor();
createRoot(document.getElementById('root')!).render(<CanvasRoot />);
