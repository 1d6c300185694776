// A page for the browser tests only (served by the test, never part of the build): shows the
// transcript of a run started through the real host, or of events the test supplies.

import '../../src/ui/tokens.css';
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { getHost } from '../../src/host/pageHost';
import type { RunEvent } from '../../src/model';
import { Transcript } from '../../src/transcript/Transcript';

const query = new URLSearchParams(location.search);
const events: unknown[] = [];
let bump: () => void = () => {};

declare global {
  interface Window {
    transcriptTest: { push(...e: unknown[]): void; events(): unknown[]; selected: string[]; opened: string[] };
  }
}
window.transcriptTest = {
  push(...e) {
    events.push(...e);
    bump();
  },
  events: () => events,
  selected: [],
  opened: [],
};

function Page() {
  const [, setN] = useState(0);
  useEffect(() => {
    bump = () => setN((n) => n + 1);
    const mode = query.get('mode');
    if (mode === 'run') {
      const prompt = query.get('prompt') ?? '';
      window.transcriptTest.push({ type: 'person', text: prompt });
      void getHost()
        .runs.start({ agent: query.get('agent') ?? 'claude', cwd: query.get('root') ?? '', prompt }, (ev: RunEvent) => window.transcriptTest.push(ev))
        .catch((e: unknown) => window.transcriptTest.push({ type: 'error', runId: '', message: String(e) }));
    }
  }, []);
  return (
    <Transcript
      events={events.slice()}
      density={query.get('density') === 'composer' ? 'composer' : 'tab'}
      {...(query.get('tone') ? { tone: query.get('tone') as 'dark' | 'light' } : {})}
      actions={{
        selectNode: (id) => window.transcriptTest.selected.push(id),
        openUrl: (url) => window.transcriptTest.opened.push(url),
      }}
      style={{ height: '100vh' }}
    />
  );
}

createRoot(document.getElementById('root')!).render(<Page />);
