// Throughput of the conversation path: 200,000 Claude Code stream lines through JSON.parse, the
// stream parser and the transcript store, against JSON.parse of the same lines alone, in one run.
// Goal: the whole path at least half as fast as the bare parse.
//   cd web && npx vitest bench --run bench/streams.bench.ts

import { bench, describe } from 'vitest';
import { claudeParser } from '../src/streams/claude';
import { TranscriptStore } from '../src/transcript/store';

const LINES = 200_000;

function lines(): string[] {
  const out: string[] = [JSON.stringify({ type: 'system', subtype: 'init', session_id: 's', model: 'sonnet', cwd: '/p' })];
  let tool = 0;
  while (out.length < LINES) {
    for (let i = 0; i < 12; i++)
      out.push(
        JSON.stringify({
          type: 'stream_event',
          event: { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: `word ${i} of a reply that streams, ` } },
          parent_tool_use_id: null,
          session_id: 's',
        }),
      );
    const id = `toolu_${++tool}`;
    out.push(
      JSON.stringify({
        type: 'assistant',
        message: { content: [{ type: 'tool_use', id, name: tool % 3 ? 'Read' : 'Bash', input: { file_path: `/p/src/f${tool}.ts`, command: 'npm test' } }] },
        parent_tool_use_id: null,
      }),
    );
    out.push(JSON.stringify({ type: 'user', message: { content: [{ type: 'tool_result', tool_use_id: id, content: 'ok' }] }, parent_tool_use_id: null }));
    if (tool % 50 === 0) out.push(JSON.stringify({ type: 'result', subtype: 'success', duration_ms: 1000, num_turns: 3, total_cost_usd: 0.1 }));
  }
  return out.slice(0, LINES);
}

const input = lines();
let sink = 0;

describe(`${LINES} stream lines`, () => {
  bench(
    'JSON.parse alone (baseline)',
    () => {
      for (const l of input) sink += (JSON.parse(l) as { type: string }).type.length;
    },
    { iterations: 5, warmupIterations: 1 },
  );

  bench(
    'JSON.parse, stream parser and transcript store',
    () => {
      const parser = claudeParser('bench');
      const store = new TranscriptStore(() => 1);
      for (const l of input) for (const ev of parser.feed(JSON.parse(l))) store.push(ev);
      sink += store.size;
    },
    { iterations: 5, warmupIterations: 1 },
  );
});
