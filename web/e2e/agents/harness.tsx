// A page for the browser tests only (built by e2e/harness.ts, never part of the application):
// mounts the agents' panels over the page's real host until the shell mounts them itself.

import '../../src/ui/tokens.css';
import { createRoot } from 'react-dom/client';
import { getHost } from '../../src/host/pageHost';
import { KeySheet } from '../../src/agents/KeySheet';
import { ProviderPanel } from '../../src/agents/ProviderPanel';

const query = new URLSearchParams(location.search);
const host = getHost();
const view = query.get('view') ?? 'providers';

function Page() {
  return (
    <main style={{ padding: 32 }}>
      {view === 'providers' ? <ProviderPanel host={host} /> : null}
      <KeySheet host={host} />
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<Page />);
