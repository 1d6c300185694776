// The shared stream fixtures: what the backend sends on a run's channel (agent lines plus its own
// "tovrin.check" and "tovrin.exit" records) and the events the interface makes of them, through
// the same run stream the desktop host uses. The backend's run tests replay the same files
// through the fake agents, so the two sides read one set of lines.

import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeTransport, flush } from '../host/fakeTransport';
import { startRun } from '../host/runStream';
import { identityRewrites } from '../host/streamParts';
import type { RunEvent } from '../model';
import { agentParsers } from './index';

const DIR = resolve(__dirname, '../../../tests/fixtures/streams');

interface Fixture {
  name: string;
  agent: 'claude' | 'codex';
  cwd: string;
  lines: string[];
  events: RunEvent[];
}

function fixtures(): Fixture[] {
  return readdirSync(DIR)
    .filter((f) => f.endsWith('.jsonl'))
    .sort()
    .map((f) => {
      const name = f.slice(0, -'.jsonl'.length);
      const lines = readFileSync(join(DIR, f), 'utf8').split('\n').filter((l) => l.trim() !== '');
      const expected = JSON.parse(readFileSync(join(DIR, `${name}.events.json`), 'utf8')) as Omit<Fixture, 'name' | 'lines'>;
      return { name, lines, ...expected };
    });
}

/** Every event a run stream delivers for the fixture's lines. */
export async function replay(fx: Pick<Fixture, 'agent' | 'cwd' | 'lines'>): Promise<RunEvent[]> {
  const t = new FakeTransport();
  const events: RunEvent[] = [];
  await startRun(
    {
      transport: t,
      parsers: agentParsers,
      rewrites: identityRewrites,
      onRateLimit: () => {},
      onExit: () => {},
      newRunId: () => 'run-fx',
    },
    { agent: fx.agent, cwd: fx.cwd, prompt: 'go' } as Parameters<typeof startRun>[1],
    (e) => events.push(e),
  );
  await flush();
  for (const line of fx.lines) t.line(1, line);
  return events;
}

describe('shared stream fixtures', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  const all = fixtures();
  it('covers both agents', () => {
    expect(new Set(all.map((f) => f.agent))).toEqual(new Set(['claude', 'codex']));
  });
  it.each(all.map((f) => [f.name, f] as const))('%s gives its expected events', async (_name, fx) => {
    expect(await replay(fx)).toEqual(fx.events);
  });
});
