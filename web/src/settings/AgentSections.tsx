// Settings' "Connected agents" and "Connectors": which agents carry the application's tools and
// skills, connecting them, and the connectors (MCP servers) the ready agents report.

import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../account/account';
import { CONNECT_ROWS, healthOf, readConnectResult, rowStateText, type ConnectId } from '../agents/connect';
import type { HealthReport } from '../agents/health';
import type { AgentCli, AgentState } from '../model';
import type { Host } from '../host/types';
import { send } from '../shell/bus';
import { AgentMark } from '../ui/marks';
import { codeSpans, connectorsView } from './connectors';
import { Row, Section } from './Settings';

const CLI_NAME: Record<AgentCli['kind'], string> = { claude: 'Claude Code', codex: 'Codex', gemini: 'Gemini CLI' };

type Health = HealthReport | 'failed' | null;

/** A row's status when the host could not read the connections: what the health check knows. */
function unreadStatus(health: string | undefined): string {
  if (health === 'ready') return 'Signed in; its connection could not be read';
  if (health === 'signed-out') return 'Installed, not signed in';
  if (health === 'missing') return 'Not found on this computer';
  return 'Its connection could not be read';
}

interface Sources {
  agents: AgentCli[];
  health: Health;
  /** Null until read; 'failed' when the host could not say. */
  states: AgentState[] | 'failed' | null;
}

function useSources(host: Host): [Sources, () => Promise<void>] {
  const [src, setSrc] = useState<Sources>({ agents: [], health: null, states: null });
  const live = useRef(true);
  const read = useCallback(async () => {
    const a = host.agents;
    const [agents, health, states] = await Promise.all([
      a.list().catch(() => [] as AgentCli[]),
      a.agentHealth ? a.agentHealth().then((r): Health => r, (): Health => 'failed') : Promise.resolve<Health>(null),
      a.connectStatus ? a.connectStatus().catch((): 'failed' => 'failed') : Promise.resolve<AgentState[]>([]),
    ]);
    if (live.current) setSrc({ agents, health, states });
  }, [host]);
  useEffect(() => {
    live.current = true;
    void read();
    return () => {
      live.current = false;
    };
  }, [read]);
  return [src, read];
}

/** The two sections, read once per opening of Settings and again after each connect attempt. */
export function AgentSections({ host }: { host: Host }) {
  const [src, read] = useSources(host);
  const [checking, setChecking] = useState(false);
  const [connecting, setConnecting] = useState<ConnectId | null>(null);
  const [last, setLast] = useState<Partial<Record<ConnectId, string>>>({});
  const report = src.health !== null && src.health !== 'failed' ? src.health : null;
  const harness = src.agents.find((a) => a.harness)?.harness;

  const connect = async (id: ConnectId) => {
    if (!host.agents.connectAgent || connecting) return;
    setConnecting(id);
    try {
      const answer = await host.agents.connectAgent(id);
      setLast((m) => ({ ...m, [id]: readConnectResult(answer, id).message }));
    } catch (err) {
      setLast((m) => ({ ...m, [id]: errorText(err) }));
    } finally {
      setConnecting(null);
      await read();
    }
  };

  const again = async () => {
    setChecking(true);
    try {
      await read();
    } finally {
      setChecking(false);
    }
  };

  return (
    <>
      <Section title="Connected agents" id="connected-agents">
        <p className="st-intro">
          Runs you start in Tovrin always get its design skills. Connect also puts the canvas tools and design skills into each agent, so it
          can draw here from its own terminal.
        </p>
        {harness ? (
          <p className="st-warn" role="note" data-testid="harness-warning">
            {harness}
          </p>
        ) : null}
        {CONNECT_ROWS.map((row) => {
          const states = Array.isArray(src.states) ? src.states : null;
          const state = states?.find((s) => s.agent === row.id);
          const health = healthOf(report, row);
          const status =
            last[row.id] ||
            (src.states === 'failed'
              ? unreadStatus(health?.state)
              : rowStateText({
                  state: states ? (state ?? { agent: row.id, installed: false, connected: false }) : undefined,
                  health,
                  last: undefined,
                  connecting: connecting === row.id,
                }));
          const version = src.agents.find((a) => CLI_NAME[a.kind] === row.name)?.version;
          const mark = row.id === 'claude-code' ? 'claude' : row.id === 'codex' ? 'codex' : null;
          return (
            <div key={row.id} className="st-row ui-panel" data-testid="connected-agent" data-agent={row.id}>
              <div className="st-row-text">
                <div className="st-row-title st-agent-name">
                  {mark ? <AgentMark by={mark} size={14} /> : null}
                  <span>{row.name}</span>
                  {version ? <span className="st-version">{version}</span> : null}
                </div>
                <div className="st-row-line" data-testid="connected-agent-status">
                  {status}
                </div>
              </div>
              {host.agents.connectAgent && state?.installed ? (
                <div className="st-row-act">
                  <button type="button" className="btn btn-sm" disabled={connecting !== null} onClick={() => void connect(row.id)}>
                    {state.connected ? 'Connect again' : 'Connect'}
                  </button>
                </div>
              ) : null}
            </div>
          );
        })}
        <Row title="First prompts" line="Three to paste into your agent, and the manual setup line">
          <button type="button" className="btn btn-sm btn-ghost" onClick={() => send('tovrin-connect')}>
            Open
          </button>
        </Row>
      </Section>
      {host.agents.agentHealth ? (
        <Section title="Connectors" id="connectors">
          <Connectors health={src.health} checking={checking} onAgain={() => void again()} />
        </Section>
      ) : null}
    </>
  );
}

function Connectors({ health, checking, onAgain }: { health: Health; checking: boolean; onAgain(): void }) {
  if (health === 'failed') {
    return (
      <Row title="Couldn't read your connectors.">
        <button type="button" className="btn btn-sm" disabled={checking} onClick={onAgain}>
          Try again
        </button>
      </Row>
    );
  }
  if (health === null) return <p className="st-intro">Checking your connectors…</p>;
  const view = connectorsView(health);
  return (
    <div data-testid="connectors">
      {view.notes.map((n) => (
        <p key={n} className="st-intro" data-testid="connectors-note">
          {n}
        </p>
      ))}
      {view.empty ? <p className="st-intro">{view.empty}</p> : null}
      {view.groups.map((g) => (
        <div key={g.agent} className="st-group">
          <h3>{g.agent}</h3>
          {g.rows.map((r) => (
            <div key={r.name} className="st-row ui-panel" data-testid="connector" data-status={r.status}>
              <div className="st-row-text">
                <div className="st-row-title">{r.name}</div>
                <div className="st-row-line">
                  {codeSpans(r.line).map((p, i) => (p.code ? <code key={i}>{p.text}</code> : <span key={i}>{p.text}</span>))}
                </div>
              </div>
              <span className="st-dot" data-status={r.status} aria-hidden="true" />
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}
