// 200,000 stream-JSON lines of a Claude run through the development host's WebSocket into a page
// of headless Chromium: the page sends `run` with a channel over a socket of its own and the time
// runs from the command sent until the channel's exit line is read (each message split into its
// frames, every channel frame counted). The limits, in the same run: `cat` of the same lines
// through a pipe, split into lines here; and the browser's own, a bare WebSocket server (`ws`, no
// compression) that sends the same frames, 256 to a message, to the same page as soon as asked.
// Also the host's processor time per run. Medians and the ratios (goal: at most 2 times `cat`).
//   cd web && TOVRIN_STUDIO=../build/tovrin-studio npx vitest run --config bench/vitest.run.config.ts
// RUN_ROUNDS changes the number of rounds (5).

import { spawn } from 'node:child_process';
import { chmodSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { WebSocketServer } from 'ws';
import type { Page } from 'playwright-core';
import { useE2E } from '../e2e/support';

const e2e = useE2E();
const LINES = 200_000;
const ROUNDS = Number(process.env.RUN_ROUNDS ?? 5);

function linesFile(): string {
  const parts = ['{"type":"system","subtype":"init","session_id":"bench-session","model":"m"}\n'];
  for (let i = 1; i < LINES - 1; i++)
    parts.push(
      `{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Here is a piece of the answer, line ${i} of the stream."}},"session_id":"bench-session","parent_tool_use_id":null,"uuid":"0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"}\n`,
    );
  parts.push('{"type":"result","subtype":"success","result":"done","session_id":"bench-session"}\n');
  return parts.join('');
}

/** `cat` of the file through a pipe, split into lines; the milliseconds it took. */
function timeCat(file: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn('cat', [file], { stdio: ['ignore', 'pipe', 'ignore'] });
    let rest = '';
    let n = 0;
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk: string) => {
      const text = rest + chunk;
      let at = 0;
      for (let nl = text.indexOf('\n', at); nl !== -1; nl = text.indexOf('\n', at)) {
        if (text.slice(at, nl).length > 0) n++;
        at = nl + 1;
      }
      rest = text.slice(at);
    });
    child.on('close', () => (n === LINES ? resolve(performance.now() - t0) : reject(new Error(`cat gave ${n} lines`))));
  });
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

/** User and system processor time of process `pid` so far, in ms. */
function cpuMs(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

/** A bare WebSocket server that answers any message with the frames of `lines` as channel 7, 256 to a message. */
async function bareServer(lines: string[]): Promise<{ url: string; close(): void }> {
  const messages: string[] = [];
  for (let i = 0; i < lines.length; i += 256)
    messages.push(lines.slice(i, i + 256).map((l) => JSON.stringify({ channel: 7, line: l })).join('\n'));
  messages.push(JSON.stringify({ channel: 7, line: '{"code":0}' }));
  const http = createServer((_q, r) => r.end());
  const wss = new WebSocketServer({ server: http, perMessageDeflate: false });
  wss.on('connection', (ws) => ws.on('message', () => messages.forEach((m) => ws.send(m))));
  await new Promise<void>((r) => http.listen(0, '127.0.0.1', r));
  return { url: `ws://127.0.0.1:${(http.address() as AddressInfo).port}/`, close: () => (wss.close(), http.close()) };
}

/** Reads channel frames on `socket` (a global of the page) after `send`, until the exit line of `channel`. */
function readRun(page: Page, socket: string, channel: number, send: string) {
  return page.evaluate(
    ({ socket, channel, send }) =>
      new Promise<{ ms: number; lines: number; messages: number }>((resolve, reject) => {
        const ws = (window as unknown as Record<string, WebSocket>)[socket]!;
        const linePrefix = `{"channel":${channel},`;
        const exitPrefix = `{"channel":${channel},"line":"{\\"code\\":`;
        let lines = 0;
        let messages = 0;
        const t0 = performance.now();
        ws.onmessage = (ev: MessageEvent) => {
          messages++;
          for (const frame of String(ev.data).split('\n')) {
            if (!frame.startsWith(linePrefix)) {
              if (frame.includes('"ok":false')) reject(new Error(frame));
              continue;
            }
            lines++;
            if (frame.startsWith(exitPrefix)) resolve({ ms: performance.now() - t0, lines, messages });
          }
        };
        ws.send(send);
      }),
    { socket, channel, send },
  );
}

/** Opens a socket to `url` as global `name` of the page; answers its extensions. */
function openSocket(page: Page, name: string, url: string): Promise<string> {
  return page.evaluate(
    ({ name, url }) =>
      new Promise<string>((resolve, reject) => {
        const ws = new WebSocket(url);
        (window as unknown as Record<string, WebSocket>)[name] = ws;
        ws.onopen = () => resolve(ws.extensions);
        ws.onerror = () => reject(new Error(`no socket to ${url}`));
      }),
    { name, url },
  );
}

it('carries a 200,000-line run to the page', async () => {
  const serve = e2e.serve;
  const file = join(serve.home, 'lines.jsonl');
  writeFileSync(file, linesFile());
  const claude = join(serve.bin, 'claude');
  rmSync(claude);
  writeFileSync(claude, `#!/bin/sh\nif [ "$1" = auth ]; then echo '{"loggedIn":true}'; exit 0; fi\nexec cat '${file}'\n`);
  chmodSync(claude, 0o755);
  const cwd = serve.project('bench');

  const page = await e2e.browser.context.newPage();
  await page.goto(serve.page('/bench-blank'));
  const extensions = await openSocket(page, 'host', `ws://${serve.url.host}/ws?token=${encodeURIComponent(serve.token)}`);
  const fileLines = readFileSync(file, 'utf8').split('\n').filter((l) => l !== '');
  const bare = await bareServer(fileLines);
  await openSocket(page, 'bare', bare.url);

  const round = (id: number) =>
    readRun(
      page,
      'host',
      1000 + id,
      JSON.stringify({
        id,
        cmd: 'run',
        args: { req: { agent: 'claude', cwd, prompt: 'go' }, runId: `bench-${id}`, onLine: { __channel: 1000 + id } },
      }),
    );

  await round(1); // warm-up
  await readRun(page, 'bare', 7, 'go');
  await timeCat(file);
  const through: number[] = [];
  const cpu: number[] = [];
  const bareMs: number[] = [];
  const cat: number[] = [];
  const messages: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    const before = cpuMs(serve.pid);
    const r = await round(2 + i);
    cpu.push(cpuMs(serve.pid) - before);
    expect(r.lines).toBe(LINES + 1);
    through.push(r.ms);
    messages.push(r.messages);
    const b = await readRun(page, 'bare', 7, 'go');
    expect(b.lines).toBe(LINES + 1);
    bareMs.push(b.ms);
    cat.push(await timeCat(file));
  }
  bare.close();
  const t = median(through);
  const c = median(cat);
  const w = median(bareMs);
  console.log(
    `${LINES} lines, median of ${ROUNDS} rounds, host socket extensions "${extensions}"\n` +
      `  run through the development host's WebSocket into the page  ${t.toFixed(1)} ms  (${median(messages)} messages; host processor time ${median(cpu).toFixed(0)} ms)\n` +
      `  a bare WebSocket server, the same frames (browser's limit)   ${w.toFixed(1)} ms\n` +
      `  cat through a pipe, split into lines (limit)                ${c.toFixed(1)} ms\n` +
      `  ratio to cat ${(t / c).toFixed(2)}x (goal: at most 2x), to the bare server ${(t / w).toFixed(2)}x`,
  );
});
