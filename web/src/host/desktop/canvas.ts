// Canvas facet: the canvas document, its watch and the writes of layout, session and node files.

import type { HostCanvasDoc } from '../../model';
import type { CanvasFacet } from '../types';
import { countedWatch, ignore, type Adapter } from './common';

export function canvasFacet(a: Adapter): CanvasFacet {
  const { inv, nothing } = a;
  return {
    read: (root) => inv<HostCanvasDoc>('canvas', { root }),
    watchCanvas: (root, onDoc) =>
      countedWatch(a, 'watch_canvas', 'unwatch_canvas', root, 'canvas-changed', (payload, live) => {
        if (payload !== root) return;
        inv<HostCanvasDoc>('canvas', { root }).then((doc) => {
          if (live()) onDoc(doc);
        }, ignore);
      }),
    saveLayout: (root, layout) => nothing('save_layout', { root, layout }),
    writeSession: (root, session) => nothing('write_session', { root, session }),
    writeNodeFile: (root, nodeId, file, contents) => nothing('write_node_file', { root, nodeId, file, contents }),
    writeComments: (root, nodeId, comments) => nothing('write_comments', { root, nodeId, comments }),
    writeAnnotations: (root, nodeId, svg) => nothing('write_annotations', { root, nodeId, svg }),
    removeNode: (root, nodeId) => nothing('remove_node', { root, nodeId }),
    writeNodeAsset: (root, nodeId, name, base64) => inv<string>('write_node_asset', { root, nodeId, name, base64 }),
    listNodeAssets: (root, nodeId) => inv<string[]>('list_node_assets', { root, nodeId }),
    ensureNode: (root, meta) => inv<boolean>('ensure_node', { root, nodeId: meta.id, meta }),
    setAsideNode: (root, nodeId) => inv<string>('set_aside_node', { root, nodeId }),
    writeNodeFileIf: (root, nodeId, file, contents, expected) => inv<boolean>('write_node_file_if', { root, nodeId, file, contents, expected }),
  };
}
