import './Account.css';
import { useEffect, useRef, useState } from 'react';
import type { Host } from '../host/types';
import { AccountError, errorText, serviceHost, signIn, type DeviceCode } from './account';
import { Mark } from './Mark';
import { accountDeps } from './useAccount';

type Phase = { kind: 'idle'; error: string | null } | { kind: 'waiting'; code: DeviceCode | null };

/** The device-code sign-in: start, show the code, wait for the browser's approval. */
export function SignInPanel({ host }: { host: Host }) {
  const [phase, setPhase] = useState<Phase>({ kind: 'idle', error: null });
  const [openNote, setOpenNote] = useState<string | null>(null);
  const flight = useRef<AbortController | null>(null);

  useEffect(() => () => flight.current?.abort(), []);

  const start = () => {
    flight.current?.abort();
    const ctl = new AbortController();
    flight.current = ctl;
    setOpenNote(null);
    setPhase({ kind: 'waiting', code: null });
    signIn(accountDeps(host), {
      signal: ctl.signal,
      onCode: (code) => {
        if (!ctl.signal.aborted) setPhase({ kind: 'waiting', code });
      },
      openUrl: (url) => host.shell.openUrl(url),
    }).then(
      () => {
        if (flight.current === ctl) flight.current = null;
      },
      (err) => {
        if (ctl.signal.aborted || flight.current !== ctl) return;
        flight.current = null;
        const quiet = err instanceof AccountError && err.code === 'cancelled';
        setPhase({ kind: 'idle', error: quiet ? null : errorText(err) });
      },
    );
  };

  const cancel = () => {
    flight.current?.abort();
    flight.current = null;
    setPhase({ kind: 'idle', error: null });
  };

  const openAgain = (code: DeviceCode) => {
    host.shell.openUrl(code.verificationUriComplete).then(
      () => setOpenNote(null),
      () => setOpenNote(`The browser did not open. Copy the code and open ${serviceHost(accountDeps(host).base)} yourself.`),
    );
  };

  return (
    <div className="ac-signin" data-testid="signin">
      <div className="ac-drag" data-drag-region="" />
      <Mark size={48} />
      <h2 className="ac-title">Sign in to Tovrin</h2>
      {phase.kind === 'idle' ? (
        <>
          <p className="ac-line">Your projects and your agents, in one window.</p>
          {phase.error ? (
            <p className="ac-error" role="alert">
              {phase.error}
            </p>
          ) : null}
          <button type="button" className="btn btn-primary" data-testid="signin-start" onClick={start}>
            {phase.error ? 'Try again' : 'Sign in with the browser'}
          </button>
        </>
      ) : phase.code ? (
        <>
          <p className="ac-line">Check that this code matches the one in your browser, then approve Tovrin.</p>
          <div className="ac-code" data-testid="signin-code" aria-label={`Sign-in code ${phase.code.userCode}`}>
            {phase.code.userCode}
          </div>
          {openNote ? <p className="ac-error">{openNote}</p> : null}
          <div className="ac-buttons">
            <button type="button" className="btn" onClick={() => openAgain(phase.code!)}>
              Open the browser again
            </button>
            <button type="button" className="btn btn-ghost" onClick={cancel}>
              Cancel
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="ac-line">Opening your browser to sign in.</p>
          <div className="ac-code ac-code-wait" aria-hidden="true">
            ····-····
          </div>
          <div className="ac-buttons">
            <button type="button" className="btn btn-ghost" onClick={cancel}>
              Cancel
            </button>
          </div>
        </>
      )}
    </div>
  );
}
