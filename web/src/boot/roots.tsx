// The main page's root screens before they have a host: the boot bar while the host is chosen,
// then the shell or the composer page given the host.

import { useState } from 'react';
import '../shell/ShellRoot.css';
import { BootBar } from './BootBar';
import { ComposerPage } from '../composer/ComposerPage';
import { bridgePresent } from '../host/bridge';
import { useHostLoad } from '../host/useHostLoad';
import { ShellRoot } from '../shell/ShellRoot';
import { warmTabs } from '../shell/useTabs';
import { applyTheme, readStoredTheme } from '../ui/theme';
import { chooseMainHost } from './hostChoice';
import { startWindowButtons } from './windowButtons';

export const NOT_ANSWERING = 'The Tovrin backend is not answering yet. Trying again.';
export const NO_DEMO = 'The demo host is not part of this build. Open the page without ?mock to use your projects.';

/** The main page's root: the boot bar until the host is known, then the shell (whose tab bar takes its place). */
export function ShellBoot() {
  const [waiting, setWaiting] = useState(false);
  const loaded = useHostLoad((live) => {
    const query = new URLSearchParams(location.search);
    const theme = query.get('theme');
    applyTheme(theme === 'light' || theme === 'dark' ? theme : readStoredTheme());
    if (bridgePresent()) startWindowButtons();
    // The shell's tab state is read while the host is probed: the first screen needs both.
    return chooseMainHost({ query, onNotAnswering: () => live() && setWaiting(true), onHost: warmTabs });
  }, []);

  if (loaded.status !== 'ready') {
    return (
      <>
        <BootBar />
        {waiting ? (
          <main className="sh-interim">
            <p className="sh-note" role="status" data-testid="backend-waiting">
              {NOT_ANSWERING}
            </p>
          </main>
        ) : null}
      </>
    );
  }
  const choice = loaded.value;
  return (
    <>
      {choice.kind === 'host' ? (
        <ShellRoot host={choice.host} />
      ) : (
        <>
          <BootBar hidden />
          <main className="sh-interim">
            <p className="sh-note">{NO_DEMO}</p>
          </main>
        </>
      )}
    </>
  );
}

/** The main page with "composer=1": the composer page once the host is chosen. */
export function ComposerBoot() {
  const loaded = useHostLoad(() => chooseMainHost({ query: new URLSearchParams(location.search) }), []);
  const host = loaded.status === 'ready' ? (loaded.value.kind === 'host' ? loaded.value.host : null) : undefined;
  return <ComposerPage host={host} />;
}
