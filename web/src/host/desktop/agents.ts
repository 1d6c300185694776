// Agents facet: the agents found, their connection, model providers, secrets and plan usage.

import { copyLoader, healthCheck, type AgentProbe, type HealthKind, type KeyVerdict } from '../../agents/health';
import { readUsageReport, type UsageSnapshot } from '../../lib/usage';
import type { UsageRecord } from '../../model';
import type { AgentsFacet } from '../types';
import { ignore, withOptional, type Adapter } from './common';

export const USAGE_THROTTLE_MS = 10_000;
export const USAGE_PERIOD_MS = 5 * 60_000;

/** Plan usage of the page: stored snapshots, a throttled re-read and the period timer. */
export interface Usage {
  store(snap: UsageSnapshot): Promise<UsageRecord>;
  refresh(): Promise<UsageRecord>;
  /** Re-reads unless the last answer is younger than USAGE_THROTTLE_MS; failures are dropped. */
  throttled(): void;
}

export function pageUsage({ inv, page, now }: Adapter): Usage {
  const store = (snap: UsageSnapshot): Promise<UsageRecord> => {
    page.usage.last = snap;
    const record: UsageRecord = { version: 1, updatedAt: snap.checkedAt, claude: snap };
    return inv('write_usage', { json: JSON.stringify(record) }).then(() => record);
  };
  // One probe at a time: a refresh asked for while one runs answers with that one.
  let running: Promise<UsageRecord> | null = null;
  const probe = async (): Promise<UsageRecord> => {
    const t = new Date().toISOString();
    const raw = await inv<unknown>('agent_usage_raw');
    page.usage.lastAnswerAt = now();
    const last = page.usage.last;
    if (typeof raw !== 'string' && last && last.state !== 'unavailable') {
      // The probe failed or ran out of time: the last good reading stays, marked stale.
      return store({ ...last, stale: true });
    }
    const snap = readUsageReport(typeof raw === 'string' ? raw : null, t);
    return store(snap);
  };
  const refresh = (): Promise<UsageRecord> => {
    running ??= probe().finally(() => {
      running = null;
    });
    return running;
  };
  const throttled = () => {
    if (now() - page.usage.lastAnswerAt < USAGE_THROTTLE_MS) return;
    refresh().catch(ignore);
  };
  if (!page.usage.started) {
    page.usage.started = true;
    throttled();
    setInterval(throttled, USAGE_PERIOD_MS);
  }
  return { store, refresh, throttled };
}

/** The health copy beside the interface's files, fetched once per page. */
async function fetchHealthCopy(): Promise<unknown> {
  const res = await fetch(new URL('/agent-health-copy.json', location.href));
  if (!res.ok) throw new Error(`./agent-health-copy.json could not be read (${res.status})`);
  return res.json();
}

const pageHealthCopy = copyLoader(fetchHealthCopy);

export function agentsFacet({ inv, nothing }: Adapter, usage: Usage, healthCopy = pageHealthCopy): AgentsFacet {
  return {
    list: () => inv('agents'),
    agentHealth: (options) =>
      healthCheck(
        {
          loadCopy: healthCopy,
          probe: (kind: HealthKind, mcp: boolean) => inv<AgentProbe>('agent_probe', { kind, version: true, mcp }),
          providers: () => inv('providers_status'),
          check: (id: string) => inv<KeyVerdict>('check_provider', { id }),
          now: () => new Date().toISOString(),
        },
        options,
      ),
    connectStatus: () => inv('connect_status'),
    connectAgent: (agent, root) => inv('connect_agent', withOptional({ agent }, 'root', root)),
    providers: () => inv('providers_status'),
    saveProvider: (id, fields, makeActive) => inv('save_provider', { id, fields, makeActive: makeActive === true }),
    removeProvider: (id) => inv('remove_provider', { id }),
    useProvider: (agent, id) => inv('use_provider', { agent, id }),
    checkProvider: (id, candidate) => inv('check_provider', candidate ? { id, key: candidate.key } : { id }),
    getSecret: (key) => inv<string | null>('get_secret', { key }),
    setSecret: (key, value) => nothing('set_secret', { key, value }),
    usage: () => inv<UsageRecord | null>('read_usage'),
    refreshUsage: usage.refresh,
  };
}
