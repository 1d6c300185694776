// The terminal benchmark's page: writes the same output into xterm.js directly and through the
// replay merge, and reports both times on window.__bench.
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import type { Replay, TerminalEvent } from '../../src/model';
import { followTerminal } from '../../src/terminal/follow';

const CHUNK = 64 * 1024;

function output(megabytes: number): string[] {
  const line = (i: number) => `${String(i).padStart(8, '0')} build step ok: compiled module ${i % 97} in ${i % 13}ms — ✓ café\r\n`;
  const chunks: string[] = [];
  let cur = '';
  let size = 0;
  const enc = new TextEncoder();
  for (let i = 0; size < megabytes * 1024 * 1024; i++) {
    const l = line(i);
    cur += l;
    if (cur.length >= CHUNK) {
      chunks.push(cur);
      size += enc.encode(cur).length;
      cur = '';
    }
  }
  if (cur) chunks.push(cur);
  return chunks;
}

function fresh(): Terminal {
  const box = document.getElementById('box')!;
  box.replaceChildren();
  const t = new Terminal({ scrollback: 5000, cols: 120, rows: 32 });
  t.open(box);
  return t;
}

const flushed = (t: Terminal) => new Promise<void>((r) => t.write('', r));

async function direct(chunks: string[]): Promise<number> {
  const t = fresh();
  const start = performance.now();
  for (const c of chunks) t.write(c);
  await flushed(t);
  const ms = performance.now() - start;
  t.dispose();
  return ms;
}

async function merged(chunks: string[]): Promise<number> {
  const t = fresh();
  const enc = new TextEncoder();
  const offsets: number[] = [];
  let total = 0;
  for (const c of chunks) offsets.push((total += enc.encode(c).length));
  let listener: ((e: TerminalEvent) => void) | null = null;
  // The replay holds the first chunk; the live stream carries every chunk, the first one too.
  const terminals = {
    watch: (_root: string, fn: (e: TerminalEvent) => void) => ((listener = fn), () => (listener = null)),
    replay: (): Promise<Replay> => Promise.resolve({ data: chunks[0]!, offset: offsets[0]! }),
  };
  const start = performance.now();
  const f = followTerminal({ terminals, root: '/p', id: 't', write: (text) => t.write(text) });
  await f.ready;
  for (let i = 0; i < chunks.length; i++) listener!({ type: 'data', root: '/p', id: 't', data: chunks[i]!, offset: offsets[i]! });
  await flushed(t);
  const ms = performance.now() - start;
  f.dispose();
  t.dispose();
  return ms;
}

async function run(megabytes: number, rounds: number) {
  const chunks = output(megabytes);
  const d: number[] = [];
  const m: number[] = [];
  await direct(chunks.slice(0, 20));
  for (let i = 0; i < rounds; i++) {
    d.push(await direct(chunks));
    m.push(await merged(chunks));
  }
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
  return { megabytes, direct: median(d), merged: median(m), ratio: median(m) / median(d) };
}

(window as unknown as { __bench: unknown }).__bench = run;
