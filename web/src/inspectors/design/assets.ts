// The asset store of a node for the image fill: listing and storing pictures beside the node's
// page through the host, and resolving stored paths against the node's served address.

export interface AssetStore {
  list(): Promise<string[]>;
  /** Stores an image file; answers the stored path. */
  upload(file: File): Promise<string>;
  resolve(path: string): string;
}

const EXT: Record<string, string> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/webp': 'webp',
  'image/gif': 'gif',
  'image/avif': 'avif',
  'image/svg+xml': 'svg',
};

/** The stored name of a file: its name without the extension (or "pasted"), then its image type's extension. */
export function assetName(fileName: string, type: string): string {
  const last = fileName.split(/[\\/]/).pop() ?? '';
  const base = last.replace(/\.[^.]*$/, '').replace(/[^\w.-]+/g, '-').replace(/^[-.]+|-+$/g, '') || 'pasted';
  const ext = EXT[type];
  return ext ? `${base}.${ext}` : base;
}

/** Addresses that stay as they are; any other path is taken relative to the node's address. */
export function resolveAsset(path: string, base: string | null): string {
  if (/^(?:https?:|data:|blob:|\/)/i.test(path) || !base) return path;
  try {
    return new URL(path, base).href;
  } catch {
    return path;
  }
}

export const isImage = (file: { type: string }) => file.type.startsWith('image/');

async function base64Of(file: File): Promise<string> {
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    throw new Error('Could not read the file');
  }
  let bin = '';
  for (let i = 0; i < bytes.length; i += 32768) bin += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(bin);
}

export function assetStore(
  host: { listNodeAssets(root: string, node: string): Promise<string[]>; writeNodeAsset(root: string, node: string, name: string, b64: string): Promise<string> },
  root: string,
  node: string,
  base: string | null,
): AssetStore {
  return {
    list: () => host.listNodeAssets(root, node),
    upload: async (file) => host.writeNodeAsset(root, node, assetName(file.name || 'pasted', file.type), await base64Of(file)),
    resolve: (path) => resolveAsset(path, base),
  };
}
