// The agent cursors laid over the board, as a board extension.

import { registerBoardExtension } from '../canvas/view/seams';
import { AgentCursorLayer } from './Cursors';

let installed = false;

export function installCursors(): void {
  if (installed) return;
  installed = true;
  registerBoardExtension({
    overlay: (api, view) => <AgentCursorLayer api={api} view={view} />,
  });
}
