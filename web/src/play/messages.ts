// Messages from the frames that play and present node pages, checked before anything acts on
// them: the type, the field sizes, and that the sender is a frame the view owns.

export type FrameMessage =
  | { tz: 'goto'; to: string }
  | { tz: 'present-key'; key: string; shift: boolean }
  | { tz: 'present-move' };

const text = (v: unknown, max: number): v is string => typeof v === 'string' && v.length >= 1 && v.length <= max;

/** The message's checked form, or null when it is not one of ours or its fields are out of bounds. */
export function readFrameMessage(data: unknown): FrameMessage | null {
  if (!data || typeof data !== 'object') return null;
  const m = data as Record<string, unknown>;
  switch (m.tz) {
    case 'goto':
      return text(m.to, 120) ? { tz: 'goto', to: m.to } : null;
    case 'present-key':
      return text(m.key, 20) ? { tz: 'present-key', key: m.key, shift: m.shift === true } : null;
    case 'present-move':
      return { tz: 'present-move' };
    default:
      return null;
  }
}

/** The frame among `frames` whose window sent a message, or null for any other sender. */
export function ownFrame<T extends { contentWindow: unknown }>(source: unknown, frames: Iterable<T>): T | null {
  if (!source) return null;
  for (const f of frames) if (f.contentWindow === source) return f;
  return null;
}
