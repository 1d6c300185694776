// Opening a project for a canvas root: the page's own project (from its query, once per page) or
// a given root on a given host.

import { openCanvasFolder, type CanvasFolder } from './folder';
import { failureText, type Host } from '../host/types';
import { getHost } from '../host/pageHost';

export type CanvasOpening =
  | { mode: 'host' | 'mock'; folder: CanvasFolder; host: Host; root: string }
  | { mode: 'none'; reason: string };

export const NO_ROOT_REASON =
  'No project folder. Open the canvas with ?root=<project path>, or ?mock=1 for the demo canvas.';
export const NO_DEMO_REASON = 'The demo canvas is not part of this build. Open the canvas with ?root=<project path>.';

export async function openOnHost(
  host: Host,
  root: string,
  open: typeof openCanvasFolder = openCanvasFolder,
): Promise<CanvasOpening> {
  if (host.kind === 'mock') return { mode: 'none', reason: NO_DEMO_REASON };
  try {
    return { mode: 'host', folder: await open(host, root), host, root };
  } catch (e) {
    return { mode: 'none', reason: `Could not open ${root}: ${failureText(e)}` };
  }
}

export async function openFromQuery(
  query: URLSearchParams,
  host: () => Host = getHost,
  open: typeof openCanvasFolder = openCanvasFolder,
): Promise<CanvasOpening> {
  if (query.get('mock') === '1') return { mode: 'none', reason: NO_DEMO_REASON };
  const root = query.get('root');
  if (!root) return { mode: 'none', reason: NO_ROOT_REASON };
  let h: Host;
  try {
    h = host();
  } catch (e) {
    return { mode: 'none', reason: `Could not open ${root}: ${failureText(e)}` };
  }
  return openOnHost(h, root, open);
}

let pageOpening: Promise<CanvasOpening> | null = null;

/** The page's canvas opening, computed once and shared by every canvas root without properties. */
export function pageCanvasOpening(): Promise<CanvasOpening> {
  pageOpening ??= openFromQuery(new URLSearchParams(location.search));
  return pageOpening;
}
