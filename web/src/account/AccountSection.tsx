import './Account.css';
import { useEffect, useState } from 'react';
import type { Host } from '../host/types';
import { Row, Section } from '../settings/Settings';
import { PictureAvatar } from '../ui/marks';
import { errorText, signOut } from './account';
import { SignInPanel } from './SignIn';
import { accountDeps, useAccount } from './useAccount';

/** Settings' "Account" section: who is signed in, sign out, or the sign-in panel. */
export function AccountSection({ host }: { host: Host }) {
  const state = useAccount(host);
  const [panel, setPanel] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (state.kind === 'signed-in') setPanel(false);
  }, [state.kind]);

  const out = () => {
    setBusy(true);
    setError(null);
    signOut(accountDeps(host))
      .catch((err) => setError(errorText(err)))
      .finally(() => setBusy(false));
  };

  return (
    <Section title="Account" id="account">
      {state.kind === 'signed-in' ? (
        <Row
          title="Signed in as"
          line={
            <span className="ac-who" data-testid="account-who">
              <PictureAvatar seed={state.user.id} src={state.user.picture ?? undefined} size={20} />
              <span>{state.user.name}</span>
              <span className="ac-email">{state.user.email}</span>
            </span>
          }
        >
          <button type="button" className="btn btn-sm" disabled={busy} onClick={out}>
            Sign out
          </button>
        </Row>
      ) : panel ? (
        <SignInPanel host={host} />
      ) : (
        <Row title="Signed in as" line="Nobody yet. Sign in to share your canvas live with other people.">
          <button type="button" className="btn btn-sm btn-primary" onClick={() => setPanel(true)}>
            Sign in
          </button>
        </Row>
      )}
      {error ? (
        <p className="ac-error" role="alert">
          {error}
        </p>
      ) : null}
    </Section>
  );
}
