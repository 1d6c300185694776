// Studying a new reference: a link is ready a moment later; a dropped or chosen video gets a
// square poster taken from a frame near its start and its length.

import { videoDuration, type ComposerReference } from './settings';

export const LINK_STUDY_MS = 600;
export const POSTER_TIMEOUT_MS = 4000;
export const POSTER_SIDE = 160;

/** Where to take a video's poster: the smaller of 1 s and a third of its length (2 s when unknown). */
export function posterTime(duration: number): number {
  const d = Number.isFinite(duration) && duration > 0 ? duration : 2;
  return Math.min(1, d / 3);
}

/** The centred square of a frame: its side and offsets. */
export function centreSquare(w: number, h: number): { side: number; sx: number; sy: number } {
  const side = Math.min(w, h);
  return { side, sx: (w - side) / 2, sy: (h - side) / 2 };
}

/**
 * A video's poster (JPEG data URL) and length. Without a picture (drawing failed) the length
 * alone; after a load error, or when nothing happened within 4 s, neither. The object URL is
 * released at the first outcome.
 */
export function makePoster(objectUrl: string): Promise<{ poster?: string; duration?: string }> {
  return new Promise((resolve) => {
    const video = document.createElement('video');
    let done = false;
    const finish = (out: { poster?: string; duration?: string }) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      URL.revokeObjectURL(objectUrl);
      video.removeAttribute('src');
      resolve(out);
    };
    const timer = setTimeout(() => finish({}), POSTER_TIMEOUT_MS);
    video.muted = true;
    video.preload = 'metadata';
    video.onerror = () => finish({});
    video.onloadedmetadata = () => {
      video.currentTime = posterTime(video.duration);
    };
    video.onseeked = () => {
      const duration = videoDuration(video.duration);
      try {
        const { side, sx, sy } = centreSquare(video.videoWidth, video.videoHeight);
        const canvas = document.createElement('canvas');
        canvas.width = POSTER_SIDE;
        canvas.height = POSTER_SIDE;
        const g = canvas.getContext('2d');
        if (!g || side <= 0) throw new Error('no picture');
        g.drawImage(video, sx, sy, side, side, 0, 0, POSTER_SIDE, POSTER_SIDE);
        finish({ poster: canvas.toDataURL('image/jpeg', 0.85), ...(duration ? { duration } : {}) });
      } catch {
        finish(duration ? { duration } : {});
      }
    };
    video.src = objectUrl;
  });
}

/** Starts studying every new reference in state "studying"; `update` is told what was learnt. */
export function study(
  refs: readonly ComposerReference[],
  objectUrls: ReadonlyMap<string, string>,
  update: (id: string, change: Partial<ComposerReference>) => void,
): void {
  for (const r of refs) {
    if (r.state !== 'studying') continue;
    if (r.kind === 'link') {
      setTimeout(() => update(r.id, { state: 'ready' }), LINK_STUDY_MS);
    } else if (r.kind === 'video') {
      const url = objectUrls.get(r.id);
      if (!url) {
        update(r.id, { state: 'ready' });
        continue;
      }
      void makePoster(url).then((out) =>
        update(r.id, { state: 'ready', ...(out.poster ? { thumb: out.poster } : {}), ...(out.duration ? { duration: out.duration } : {}) }),
      );
    }
  }
}
