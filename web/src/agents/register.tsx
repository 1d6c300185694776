// Where the agents' panels live in the shell: the providers and the usage sections of Settings,
// the usage meter in the tab bar, the first-run setup over Home, and the key sheet, the connect
// panel and the setup prompt as overlays that window events open.

import { useEffect, useState } from 'react';
import type { Host } from '../host/types';
import { listen, send } from '../shell/bus';
import { register } from '../shell/slots';
import { Setup, useHealthLoader } from '../setup/Setup';
import { ConnectPanel } from './ConnectPanel';
import { CONNECT_EVENT, CONNECT_PROMPT_EVENT } from './events';
import { KeySheet } from './KeySheet';
import { ProviderPanel } from './ProviderPanel';
import { SetupPromptDialog } from './SetupPromptDialog';
import { UsageMeter, UsageSettings, useUsage } from './Usage';

function hasQueryKey(key: string): boolean {
  try {
    return new URLSearchParams(location.search).has(key);
  } catch {
    return false;
  }
}

/** Open from the page address's `key` and on every `event`; closed by its own close button. */
function useOpenedBy(event: typeof CONNECT_EVENT | typeof CONNECT_PROMPT_EVENT, key: string): [boolean, () => void] {
  const [open, setOpen] = useState(() => hasQueryKey(key));
  useEffect(() => listen(event, () => setOpen(true)), [event]);
  return [open, () => setOpen(false)];
}

function ConnectOverlay({ host, project }: { host: Host; project: string | null }) {
  const [open, close] = useOpenedBy(CONNECT_EVENT, 'connect');
  return <ConnectPanel host={host} open={open} project={project} onClose={close} />;
}

function PromptOverlay() {
  const [open, close] = useOpenedBy(CONNECT_PROMPT_EVENT, 'connect-prompt');
  return open ? <SetupPromptDialog onClose={close} /> : null;
}

function UsageSection({ host }: { host: Host }) {
  return <UsageSettings reading={useUsage(host)} />;
}

function UsageBar({ host }: { host: Host }) {
  return <UsageMeter reading={useUsage(host)} />;
}

function HomeSetup({ host }: { host: Host }) {
  const load = useHealthLoader(host);
  return <Setup host={host} load={load} onOpen={(root, name) => send('tovrin-open-project', { root, name })} />;
}

let registered = false;

export function registerAgentPanels(): void {
  if (registered) return;
  registered = true;
  register('settings', { id: 'providers', order: 20, render: ({ host }) => <ProviderPanel host={host} /> });
  register('settings', { id: 'usage', order: 50, render: ({ host }) => <UsageSection host={host} /> });
  register('bar', { id: 'usage', order: 10, render: ({ host }) => <UsageBar host={host} /> });
  register('home-notice', { id: 'setup', order: 10, render: ({ host }) => <HomeSetup host={host} /> });
  register('overlay', { id: 'key-sheet', order: 10, render: ({ host }) => <KeySheet host={host} /> });
  register('overlay', {
    id: 'connect',
    order: 20,
    render: ({ host, project }) => <ConnectOverlay host={host} project={project?.name ?? null} />,
  });
  register('overlay', { id: 'connect-prompt', order: 30, render: () => <PromptOverlay /> });
}
