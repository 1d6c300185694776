// The design panel of the node inspector: the full inspector for the elements selected inside the
// entered node, or the reduced one (fill, type, auto layout) for the main element of a selected
// node that is not entered, read through the board's hidden frame.

import { useMemo, useSyncExternalStore } from 'react';
import type { DocNode } from '../../canvas/folder';
import type { BoardApi } from '../../canvas/view/seams';
import { autoLayoutEntered, basicsEditor, boardEditor } from '../../editor/board';
import type { Editor, ElementInfo } from '../../editor/editor';
import { elementCode } from '../../editor/structure';
import { giveIds } from '../../editor/html';
import { renderPng } from '../../exports/actions';
import { exportInput } from '../../exports/extension';
import { svgForm } from '../../exports/forms';
import { DesignInspector, type ExportFormat } from './DesignInspector';
import { assetStore } from './assets';

/** The node's picture cut down to one element's box (its rectangle moved by the frame's scroll). */
export function cropSvg(svg: string, box: { x: number; y: number; w: number; h: number }): string {
  const w = Math.max(1, Math.round(box.w));
  const h = Math.max(1, Math.round(box.h));
  return svg.replace(/^<svg\b[^>]*?>/, (open) => {
    let out = open.replace(/\swidth="[^"]*"/, ` width="${w}"`).replace(/\sheight="[^"]*"/, ` height="${h}"`);
    out = out.replace(/>$/, ` viewBox="${Math.round(box.x)} ${Math.round(box.y)} ${w} ${h}">`);
    return out;
  });
}

function useEditor(editor: Editor) {
  return useSyncExternalStore(
    (l) => editor.subscribe(l),
    () => editor.get(),
  );
}

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

const BLOCKED = 'The browser blocked the copy. Click the page and try again.';

export function NodeDesign({ api, node }: { api: BoardApi; node: DocNode }) {
  const id = node.meta.id;
  const entered = api.focused() === id;
  const editor = entered ? boardEditor(api) : basicsEditor(api);
  const state = useEditor(editor);
  const canvas = api.host()?.canvas;
  const root = api.root();
  const src = node.src || null;
  // One store per node, so the image picker lists the node's pictures once.
  const assets = useMemo(() => {
    if (!canvas?.listNodeAssets || !canvas.writeNodeAsset) return undefined;
    const list = canvas.listNodeAssets.bind(canvas);
    const write = canvas.writeNodeAsset.bind(canvas);
    return assetStore({ listNodeAssets: list, writeNodeAsset: write }, root, id, src);
  }, [canvas, root, id, src]);
  if (state.node !== id || !state.frame || !state.selection.length) return null;
  const targets = api
    .doc()
    .nodes.filter((n) => n.meta.id !== id && n.srcdoc !== undefined)
    .map((n) => ({ id: n.meta.id, title: n.meta.title }));
  const onExport = (format: ExportFormat, info: ElementInfo, scale: number) => {
    if (format === 'code') {
      const code = elementCode(editor.read(id) ?? '', info.id);
      if (!code) return;
      void copyText(code).then((ok) => api.toast(ok ? 'Copied the element code.' : BLOCKED));
      return;
    }
    if (format === 'video') {
      api.toast('This host cannot record video yet.');
      return;
    }
    const { svg } = svgForm(exportInput(api, node));
    const box = { ...info.rect, y: info.rect.y + (state.frame?.scrollY ?? 0) };
    const cropped = cropSvg(svg, box);
    const done =
      format === 'svg'
        ? navigator.clipboard.writeText(cropped).then(() => 'Copied the element as SVG.')
        : renderPng(cropped, box.w, box.h, scale)
            .then((bytes) => navigator.clipboard.write([new ClipboardItem({ 'image/png': new Blob([bytes as BlobPart], { type: 'image/png' }) })]))
            .then(() => `Copied the element as PNG at ${scale}x.`);
    void done.then(
      (notice) => api.toast(notice),
      () => api.toast(BLOCKED),
    );
  };
  return (
    <section className="ip-design" data-testid="node-design">
      {entered ? (
        <DesignInspector editor={editor} state={state} targets={targets} onExport={onExport} onAutoLayout={() => autoLayoutEntered(api)} assets={assets} />
      ) : (
        <DesignInspector editor={editor} state={state} only={['fill', 'type', 'autolayout']} prepare={(t) => giveIds(t).text} assets={assets} />
      )}
    </section>
  );
}
