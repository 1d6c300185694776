// The global `tovrin` handle on the window, for agents and tools that drive the page. It goes to
// the host directly, not through the folder's queues or its overlay.

import type { Host } from '../host/types';
import type { CanvasDoc, CanvasFolder } from './folder';

export interface WindowHandle {
  host: string;
  root: string;
  doc(): CanvasDoc;
  write(path: string, text: string): Promise<void>;
  remove(path: string): Promise<void>;
  /** The folder adapter itself, for tools that change the canvas as the canvas view would. */
  folder: CanvasFolder;
}

export function windowHandle(host: Host, root: string, folder: CanvasFolder): WindowHandle {
  return {
    host: host.kind,
    root,
    doc: () => folder.canvas(),
    async write(path, text) {
      const rel = path.replace(/^\.tovrin\//, '');
      if (rel === 'canvas.json') return host.canvas.saveLayout(root, JSON.parse(text));
      const m = /^nodes\/([^/]+)\/(.+)$/.exec(rel);
      if (m) return host.canvas.writeNodeFile(root, m[1]!, m[2]!, text);
      throw new Error(`not a canvas file: ${path}`);
    },
    async remove(path) {
      const m = /^(?:\.tovrin\/)?nodes\/([^/]+)\/?$/.exec(path);
      if (!m) throw new Error('only a node folder can be removed');
      return host.canvas.removeNode(root, m[1]!);
    },
    folder,
  };
}

export function installWindowHandle(handle: WindowHandle): void {
  (window as unknown as { tovrin?: WindowHandle }).tovrin = handle;
}
