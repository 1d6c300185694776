// A page for the browser tests only (built by e2e/harness.ts, never part of the application):
// mounts the agents' panels over the page's real host until the shell mounts them itself.
//   view=providers   the provider panel (and the key sheet)
//   view=connect     the connect panel, open; view=prompt the setup prompt dialog
//   view=usage       the usage meter as the tab bar shows it, and the Settings section
//   view=setup       the first-run setup over an empty page; opened projects go to window.opened

import '../../src/ui/tokens.css';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { getHost } from '../../src/host/pageHost';
import { ConnectPanel } from '../../src/agents/ConnectPanel';
import { KeySheet } from '../../src/agents/KeySheet';
import { ProviderPanel } from '../../src/agents/ProviderPanel';
import { SetupPromptDialog } from '../../src/agents/SetupPromptDialog';
import { UsageMeter, UsageSettings, useUsage } from '../../src/agents/Usage';
import { Setup, useHealthLoader } from '../../src/setup/Setup';

declare global {
  interface Window {
    opened: Array<{ root: string; name: string }>;
  }
}
window.opened = [];

const query = new URLSearchParams(location.search);
const host = getHost();
const view = query.get('view') ?? 'providers';

function UsageView() {
  const reading = useUsage(host);
  return (
    <>
      <div style={{ display: 'flex', justifyContent: 'flex-end', padding: 8, background: 'var(--sh-bar)', marginBottom: 24 }} data-testid="tab-bar">
        <UsageMeter reading={reading} />
      </div>
      <UsageSettings reading={reading} />
    </>
  );
}

function SetupView() {
  const load = useHealthLoader(host);
  return <Setup host={host} load={load} onOpen={(root, name) => window.opened.push({ root, name })} />;
}

function Page() {
  const [connectOpen, setConnectOpen] = useState(true);
  const [promptOpen, setPromptOpen] = useState(view === 'prompt');
  return (
    <main style={{ padding: 32 }}>
      {view === 'providers' ? <ProviderPanel host={host} /> : null}
      {view === 'connect' ? (
        <ConnectPanel host={host} open={connectOpen} project={query.get('project')} onClose={() => setConnectOpen(false)} />
      ) : null}
      {promptOpen ? <SetupPromptDialog onClose={() => setPromptOpen(false)} /> : null}
      {view === 'usage' ? <UsageView /> : null}
      {view === 'setup' ? <SetupView /> : null}
      <KeySheet host={host} />
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<Page />);
