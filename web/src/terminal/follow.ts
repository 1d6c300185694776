// The replay merge: one terminal's screen text from the tail of its log joined with the live
// stream, so that nothing shows twice and nothing is lost between the two.
//
// Offsets count bytes of the terminal's whole output. The subscription starts before the replay
// is asked for; data that arrives meanwhile waits in a buffer, and afterwards a cursor (the
// offset up to which text has been written) decides what of each event is new.

import type { TerminalEvent } from '../model';
import type { TerminalsFacet, Unsubscribe } from '../host/types';

export interface FollowOptions {
  terminals: Pick<TerminalsFacet, 'watch' | 'replay'>;
  root: string;
  id: string;
  /** Text for the emulator. */
  write(text: string): void;
  /** Every terminal event of the project that is not "data". */
  onEvent?(event: TerminalEvent): void;
}

export interface Following {
  /** Settles once the replay is written and the data that came meanwhile applied; never fails. */
  ready: Promise<void>;
  dispose(): void;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8');

/** The cursor after one data event and what of it is new (null: nothing). */
export function mergeData(cursor: number, data: string, offset: number): { cursor: number; text: string | null } {
  if (offset <= cursor) return { cursor, text: null };
  const bytes = encoder.encode(data);
  const start = offset - bytes.length;
  if (start >= cursor) return { cursor: offset, text: data };
  // The event began before the cursor: only its bytes past the cursor are new. A character cut
  // there shows as one U+FFFD, however many of its bytes fall past the cut.
  const tail = bytes.subarray(cursor - start);
  let cut = 0;
  while (cut < tail.length && cut < 3 && (tail[cut]! & 0xc0) === 0x80) cut++;
  const text = (cut ? '\uFFFD' : '') + decoder.decode(tail.subarray(cut));
  return { cursor: offset, text: text || null };
}

export function followTerminal({ terminals, root, id, write, onEvent }: FollowOptions): Following {
  let cursor = 0;
  let replayed = false;
  let ended = false;
  const early: TerminalEvent[] = [];

  const apply = (e: TerminalEvent) => {
    const data = typeof e.data === 'string' ? e.data : '';
    const offset = typeof e.offset === 'number' ? e.offset : NaN;
    if (!Number.isFinite(offset)) return;
    const r = mergeData(cursor, data, offset);
    cursor = r.cursor;
    if (r.text) write(r.text);
  };

  const stop: Unsubscribe = terminals.watch(root, (e) => {
    if (ended) return;
    if (e.type === 'data') {
      if (e.id !== id) return;
      if (replayed) apply(e);
      else early.push(e);
      return;
    }
    onEvent?.(e);
  });

  const flush = () => {
    replayed = true;
    for (const e of early.splice(0)) apply(e);
  };

  const ready = terminals.replay(root, id).then(
    (r) => {
      if (ended) return;
      if (r && typeof r.data === 'string' && r.data) write(r.data);
      if (r && typeof r.offset === 'number') cursor = r.offset;
      flush();
    },
    () => {
      if (ended) return;
      flush();
    },
  );

  return {
    ready,
    dispose() {
      if (ended) return;
      ended = true;
      early.length = 0;
      stop();
    },
  };
}
