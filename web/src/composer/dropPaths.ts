// Paths of the files dropped on the window. A page's File objects carry no path; the desktop
// window reports the paths of a drop just before the page sees it, and each dropped file takes
// the reported path that ends in its name (each path used once). Where the web view hands the
// page no File objects for the drop, the reported paths stand for the files themselves. A plain
// browser reports none.

import { useEffect, useRef } from 'react';
import type { Host } from '../host/types';

const MAX_PATHS = 256;

const TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  avif: 'image/avif',
  svg: 'image/svg+xml',
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  mov: 'video/quicktime',
  webm: 'video/webm',
};

/** The media type a file name's extension gives, or "" for any other file. */
export function typeOfName(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : (TYPES[name.slice(dot + 1).toLowerCase()] ?? '');
}

function baseName(path: string): string {
  const i = path.lastIndexOf('/');
  return i < 0 ? path : path.slice(i + 1);
}

export class DroppedPaths {
  private paths: string[] = [];

  /** The paths of the latest drag that reached the window; they replace any earlier ones. */
  take(paths: readonly unknown[]): void {
    this.paths = paths.filter((p): p is string => typeof p === 'string' && p.startsWith('/')).slice(0, MAX_PATHS);
  }

  /** For each file, the reported path with its name, or undefined; the reported paths are then used up. */
  pathsFor(files: ReadonlyArray<{ name: string }>): Array<string | undefined> {
    const left = this.paths;
    this.paths = [];
    return files.map((f) => {
      const i = left.findIndex((p) => baseName(p) === f.name);
      return i < 0 ? undefined : left.splice(i, 1)[0];
    });
  }

  /** The reported files themselves, for a drop that brought the page no File objects; used up. */
  files(): Array<{ name: string; path: string; type: string }> {
    const left = this.paths;
    this.paths = [];
    return left.map((path) => ({ name: baseName(path), path, type: typeOfName(baseName(path)) }));
  }
}

/** The dropped-path store of a component, fed by the host's reports while it is mounted. */
export function useDroppedPaths(host: Host | null | undefined): DroppedPaths {
  const store = useRef(new DroppedPaths()).current;
  useEffect(() => host?.shell.onDroppedFiles?.((paths) => store.take(paths)), [host, store]);
  return store;
}
