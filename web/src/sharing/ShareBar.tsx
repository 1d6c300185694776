import './Share.css';
import { useCallback, useEffect, useRef, useState } from 'react';
import { TileAvatar } from '../ui/marks';
import type { ShareEngine, ShareView } from './engine';
import { isWaiting, LINK_ROLES, linkFor, loadSettings, removeMember, setMode, turnLinkOff, turnSummary, type LinkRole, type PendingTurn, type SharingSettings } from './turns';
import { useShareView } from './useShare';
import { localAuto, setLocalAuto } from './autoTurns';

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** "Make a link": publish, then ask for the view link (copy, else create) and copy it. */
export async function publishAndLink(engine: ShareEngine | null, name: string, reconnect: boolean) {
  if (!engine) return { ok: false as const, message: 'Sharing is not available here.' };
  const r = await engine.publish(name, { reconnect });
  if (!r.ok) return { ok: false as const, message: r.message, code: r.code };
  const client = engine.ownerApi();
  let link = await linkFor(client, r.projectId, 'view', 'copy');
  if (!link.ok) link = await linkFor(client, r.projectId, 'view', 'create');
  if (!link.ok) return { ok: false as const, message: link.message };
  const copied = await copyText(link.value);
  return { ok: true as const, reconnected: r.reconnected, url: link.value, copied, projectId: r.projectId };
}

type Sheet = 'share' | 'waiting' | null;

export function ShareBar({ engine, name }: { engine: ShareEngine | null; name: string }) {
  const view = useShareView(engine);
  const [sheet, setSheet] = useState<Sheet>(null);
  const shared = view.projectId !== null && view.status !== 'off';
  const here = view.peers.length + view.viewers;
  const waiting = view.pendingTurns.filter(isWaiting);
  const followed = view.following ? view.peers.find((p) => p.sid === view.following) ?? null : null;
  const toggle = (s: Sheet) => setSheet((cur) => (cur === s || view.removals ? null : s));
  const shareButton = useRef<HTMLButtonElement>(null);
  const waitingButton = useRef<HTMLButtonElement>(null);
  const sheetEl = useRef<HTMLDivElement>(null);

  // The question about removed nodes stands where the sheets do: it closes the one open.
  const asking = !!view.removals;
  useEffect(() => {
    if (asking) setSheet(null);
  }, [asking]);

  // An open sheet takes the focus; Escape closes it and gives the focus back to its button.
  useEffect(() => {
    if (!sheet) return;
    const opener = sheet === 'waiting' ? waitingButton : shareButton;
    sheetEl.current?.querySelector<HTMLElement>('[role="dialog"]')?.focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.isComposing) return;
      e.preventDefault();
      e.stopPropagation();
      setSheet(null);
      (opener.current ?? shareButton.current)?.focus({ preventScroll: true });
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [sheet]);

  return (
    <div className="sr-bar" data-ui="" data-testid="share-bar" data-status={view.status}>
      {engine && view.peers.length ? (
        <div className="sr-peers" role="group" aria-label={`${here} here`}>
          {view.peers.slice(0, 4).map((p) => {
            const followed = view.following === p.sid;
            return (
              <button
                key={p.sid}
                type="button"
                className="sr-peer"
                aria-pressed={followed}
                title={followed ? `Following ${p.name}. Click to stop.` : `${p.name}. Click to follow.`}
                onClick={() => (followed ? engine.unfollow() : engine.follow(p.sid))}
              >
                <TileAvatar seed={p.avatarSeed} size={22} round />
              </button>
            );
          })}
        </div>
      ) : null}
      {followed ? (
        <span className="sr-status" data-testid="share-following">
          Following {followed.name}
        </span>
      ) : null}
      {view.status === 'revoked' ? <span className="sr-status">{view.notice ?? 'No longer shared with you.'}</span> : null}
      {view.status === 'reconnecting' ? <span className="sr-status">Reconnecting</span> : null}
      {view.status === 'off' && view.notice ? <span className="sr-status">{view.notice}</span> : null}
      {engine && waiting.length ? (
        <button type="button" className="btn btn-sm" ref={waitingButton} aria-expanded={sheet === 'waiting'} onClick={() => toggle('waiting')}>
          {waiting.length === 1 ? '1 comment' : `${waiting.length} comments`} <span className="sr-badge">waiting</span>
        </button>
      ) : null}
      <button type="button" className="btn btn-sm btn-primary" data-testid="share-button" ref={shareButton} aria-expanded={sheet === 'share'} onClick={() => toggle('share')}>
        Share
        {shared && here > 0 ? <span className="sr-badge">{here === 1 ? '1 here' : `${here} here`}</span> : null}
      </button>
      {sheet ? (
        <div ref={sheetEl} className="sr-sheet-seat">
          {sheet === 'share' ? (
            <ShareSheet
              engine={engine}
              view={view}
              name={name}
              onClose={() => {
                setSheet(null);
                shareButton.current?.focus({ preventScroll: true });
              }}
            />
          ) : null}
          {sheet === 'waiting' && engine ? <WaitingSheet engine={engine} turns={waiting} onClose={() => setSheet((cur) => (cur === 'waiting' ? null : cur))} /> : null}
        </div>
      ) : null}
      {engine && view.removals ? <RemovalQuestion engine={engine} count={view.removals.length} /> : null}
    </div>
  );
}

/** Asks before a snapshot that no longer lists any node of this folder takes them all out. */
function RemovalQuestion({ engine, count }: { engine: ShareEngine; count: number }) {
  const [busy, setBusy] = useState(false);
  const act = (fn: () => Promise<void>) => {
    setBusy(true);
    void fn().finally(() => setBusy(false));
  };
  return (
    <div className="sr-sheet" role="alertdialog" aria-label="Nodes removed from the shared canvas" data-testid="share-removals">
      <h2>{count === 1 ? 'Its one node is gone from the shared canvas' : `All ${count} nodes are gone from the shared canvas`}</h2>
      <p className="sr-line">
        Take {count === 1 ? 'it' : 'them'} out of this folder too? A copy of each stays in .tovrin/.conflicts. Kept here, {count === 1 ? 'it stays' : 'they stay'} out of the shared canvas.
      </p>
      <div className="sr-actions">
        <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => act(() => engine.keepWipe())}>
          Keep them here
        </button>
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => act(() => engine.confirmWipe())}>
          Take them out
        </button>
      </div>
    </div>
  );
}

function ShareSheet({ engine, view, name, onClose }: { engine: ShareEngine | null; view: ShareView; name: string; onClose: () => void }) {
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [offerReconnect, setOfferReconnect] = useState(false);
  const [settings, setSettings] = useState<SharingSettings | null>(null);
  const [asking, setAsking] = useState<{ role: LinkRole; what: 'rotate' | 'off' } | null>(null);
  const projectId = view.projectId && view.status !== 'off' ? view.projectId : null;
  const [confirmAuto, setConfirmAuto] = useState(false);
  const [autoHere, setAutoHere] = useState(false);
  useEffect(() => setAutoHere(projectId ? localAuto(projectId) : false), [projectId]);

  const load = useCallback(async () => {
    if (!engine || !projectId) return;
    const r = await loadSettings(engine.ownerApi(), projectId);
    if (r.ok) setSettings(r.value);
    else {
      setSettings(null);
      setNote(r.message);
    }
  }, [engine, projectId]);

  useEffect(() => {
    void load();
  }, [load]);

  const act = async (fn: () => Promise<string | null>) => {
    setBusy(true);
    try {
      const message = await fn();
      if (message !== null) setNote(message);
      await load();
    } finally {
      setBusy(false);
    }
  };

  const make = (reconnect: boolean) =>
    act(async () => {
      const r = await publishAndLink(engine, name, reconnect);
      if (!r.ok) {
        setOfferReconnect('code' in r && r.code === 'name_taken');
        return r.message || 'That did not work.';
      }
      setOfferReconnect(false);
      const first = r.reconnected ? 'Reconnected to the canvas you shared before.' : 'Anyone who has the link can look at the canvas.';
      return `${first}${r.copied ? ' The link is copied.' : ` Copy it from here: ${r.url}`}`;
    });

  if (!projectId) {
    return (
      <div className="sr-sheet" role="dialog" tabIndex={-1} aria-label="Share this canvas" data-testid="share-sheet">
        <h2>Share this canvas</h2>
        <p className="sr-line">
          Put it online and copy a link. People see it live, with their cursors next to yours. Afterwards you pick whether others can only look, comment, or edit.
        </p>
        {note ? (
          <p className="sr-note" role="status">
            {note}
          </p>
        ) : null}
        <div className="sr-actions">
          <button type="button" className="btn btn-ghost" onClick={onClose} disabled={busy}>
            Not now
          </button>
          {offerReconnect ? (
            <button type="button" className="btn" disabled={busy} onClick={() => void make(true)}>
              Reconnect to it
            </button>
          ) : null}
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void make(false)}>
            {busy ? 'Putting it online' : 'Make a link'}
          </button>
        </div>
      </div>
    );
  }

  const client = engine!.ownerApi();
  const linkAction = (role: LinkRole, label: string, action: 'copy' | 'create' | 'rotate') =>
    act(async () => {
      const r = await linkFor(client, projectId, role, action);
      if (!r.ok) return r.message || 'That did not work.';
      const copied = await copyText(r.value);
      if (action === 'rotate') return copied ? `New ${label.toLowerCase()} link copied. The old one is off.` : `New ${label.toLowerCase()} link: ${r.value}`;
      return copied ? `${label} link copied.` : `${label} link: ${r.value}`;
    });

  return (
    <div className="sr-sheet" role="dialog" tabIndex={-1} aria-label="Share" data-testid="share-sheet">
      <h2>Share</h2>
      {LINK_ROLES.map(({ role, name: label, line }) => {
        const link = settings?.links.find((l) => l.role === role) ?? null;
        const ask = asking?.role === role ? asking.what : null;
        return (
          <div className="sr-role" key={role} data-role={role}>
            <div className="sr-role-text">
              <div className="sr-role-name">{label}</div>
              <div className="sr-line">{ask === 'rotate' ? 'The old one stops working for everyone who has it.' : ask === 'off' ? 'Everyone using it is cut off now.' : line}</div>
            </div>
            <div className="sr-role-act">
              {ask ? (
                <>
                  <button
                    type="button"
                    className="btn btn-sm btn-primary"
                    disabled={busy}
                    onClick={() => {
                      setAsking(null);
                      if (ask === 'rotate') void linkAction(role, label, 'rotate');
                      else
                        void act(async () => {
                          const r = await turnLinkOff(client, link!.id!);
                          return r.ok ? `${label} link turned off.` : r.message || 'That did not work.';
                        });
                    }}
                  >
                    {ask === 'rotate' ? 'Make new link' : 'Turn off'}
                  </button>
                  <button type="button" className="btn btn-sm btn-ghost" disabled={busy} onClick={() => setAsking(null)}>
                    Keep it
                  </button>
                </>
              ) : link?.id ? (
                <>
                  <button type="button" className="btn btn-sm" disabled={busy} onClick={() => void linkAction(role, label, 'copy')}>
                    Copy link
                  </button>
                  <button type="button" className="btn btn-sm btn-ghost" title="Turns the old link off" disabled={busy} onClick={() => setAsking({ role, what: 'rotate' })}>
                    New link
                  </button>
                  <button type="button" className="btn btn-sm btn-ghost" disabled={busy} onClick={() => setAsking({ role, what: 'off' })}>
                    Turn off
                  </button>
                </>
              ) : (
                <button type="button" className="btn btn-sm" disabled={busy || !settings} onClick={() => void linkAction(role, label, 'create')}>
                  Create link
                </button>
              )}
            </div>
          </div>
        );
      })}
      <h3>People</h3>
      {settings && settings.members.length === 0 ? <p className="sr-line">Nobody has opened a comment or edit link yet.</p> : null}
      {settings?.members.map((m) => (
        <div className="sr-member" key={m.userId}>
          <TileAvatar seed={m.userId} size={22} round />
          <span className="sr-member-name">{m.name || 'Someone'}</span>
          <span className="sr-line">{m.role === 'edit' ? 'Can edit' : 'Can comment'}</span>
          <button
            type="button"
            className="btn btn-sm btn-ghost"
            disabled={busy}
            onClick={() =>
              void act(async () => {
                const r = await removeMember(client, projectId, m.userId);
                return r.ok ? (m.name ? `${m.name} can't open it any more.` : "They can't open it any more.") : r.message || 'That did not work.';
              })
            }
          >
            Remove
          </button>
        </div>
      ))}
      <h3>When someone comments</h3>
      <div className="sr-modes">
        {(
          [
            ['ask', 'Ask me first', 'A comment waits for you to press Run.'],
            ['auto', 'Run it for me', 'Your agent starts as soon as a comment arrives, on your plan, with no check from you.'],
          ] as const
        ).map(([mode, label, line]) => (
          <button
            key={mode}
            type="button"
            className="sr-mode"
            aria-pressed={settings?.commentTurns === mode}
            disabled={busy || !settings}
            onClick={() => {
              if (mode === 'auto') {
                setConfirmAuto(true);
                return;
              }
              setConfirmAuto(false);
              setLocalAuto(projectId, false);
              setAutoHere(false);
              void act(async () => {
                const r = await setMode(client, projectId, mode);
                return r.ok ? null : r.message || 'That did not work.';
              });
            }}
          >
            <span className="sr-role-name">{label}</span>
            <span className="sr-line">{line}</span>
          </button>
        ))}
      </div>
      {confirmAuto ? (
        <div className="sr-confirm" data-testid="share-auto-confirm">
          <p className="sr-line">
            Comments from other people will start your agent on this computer without a check from you. Each one runs with edits allowed, never with full access.
          </p>
          <div className="sr-actions">
            <button type="button" className="btn btn-sm btn-ghost" disabled={busy} onClick={() => setConfirmAuto(false)}>
              Keep asking
            </button>
            <button
              type="button"
              className="btn btn-sm btn-primary"
              disabled={busy}
              onClick={() => {
                setConfirmAuto(false);
                void act(async () => {
                  const r = await setMode(client, projectId, 'auto');
                  if (!r.ok) return r.message || 'That did not work.';
                  setLocalAuto(projectId, true);
                  setAutoHere(true);
                  return null;
                });
              }}
            >
              Run them for me
            </button>
          </div>
        </div>
      ) : null}
      {settings?.commentTurns === 'auto' ? (
        <p className="sr-warn">Anyone with the comment link can now tell your agent what to do on your computer. Turn the link off to stop it.</p>
      ) : null}
      {settings?.commentTurns === 'auto' && !autoHere && !confirmAuto ? (
        <p className="sr-line" data-testid="share-auto-not-here">
          On this computer comments still wait for you to press Run. Choose Run it for me to start them here.
        </p>
      ) : null}
      {note ? (
        <p className="sr-note" role="status">
          {note}
        </p>
      ) : null}
    </div>
  );
}

function WaitingSheet({ engine, turns, onClose }: { engine: ShareEngine; turns: PendingTurn[]; onClose: () => void }) {
  const [running, setRunning] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const key = (t: PendingTurn) => `${t.node}\n${t.commentId}`;
  return (
    <div className="sr-sheet" role="dialog" tabIndex={-1} aria-label="Comments waiting" data-testid="waiting-sheet">
      <h2>Comments waiting</h2>
      <p className="sr-line">Each one is a request to your agent. Run starts it here, on your plan.</p>
      {turns.map((t) => (
        <div className="sr-turn" key={key(t)}>
          <span className="sr-turn-text">{turnSummary(t)}</span>
          <button
            type="button"
            className="btn btn-sm btn-primary"
            disabled={running !== null}
            onClick={async () => {
              setRunning(key(t));
              setFailure(null);
              const r = await engine.runTurn(t);
              setRunning(null);
              if (!r.ok) setFailure(r.message ?? 'That did not work.');
              else if (turns.length === 1) onClose();
            }}
          >
            {running === key(t) ? 'Running' : 'Run'}
          </button>
          <button type="button" className="btn btn-sm btn-ghost" disabled={running !== null} onClick={() => void engine.decline(t)}>
            Decline
          </button>
        </div>
      ))}
      {failure ? (
        <p className="sr-note" role="alert">
          {failure}
        </p>
      ) : null}
    </div>
  );
}

/** The bottom offset that keeps the line just above the composer's dock (24 px without a dock). */
function useAboveDock(): number {
  const [bottom, setBottom] = useState(24);
  useEffect(() => {
    const measure = () => {
      const dock = document.querySelector<HTMLElement>('[data-testid="composer"]');
      if (!dock) return setBottom(24);
      // The line stands fixed in the window, so the gap is measured from the window's bottom.
      const gap = window.innerHeight - dock.getBoundingClientRect().top;
      setBottom(Math.max(8, Math.round(gap + 8)));
    };
    measure();
    const t = setInterval(measure, 500);
    return () => clearInterval(t);
  }, []);
  return bottom;
}

/** The owner's line of waiting comments above the composer: the first one, Run and Decline. */
export function WaitingLine({ engine }: { engine: ShareEngine | null }) {
  const view = useShareView(engine);
  const bottom = useAboveDock();
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const waiting = view.pendingTurns.filter(isWaiting);
  if (!engine || view.role !== 'owner' || waiting.length === 0) return null;
  const first = waiting[0]!;
  const more = waiting.length - 1;
  return (
    <div className="sr-line-wait" data-ui="" data-testid="share-waiting-line" style={{ bottom }}>
      <span className="sr-turn-text">
        {turnSummary(first)}
        {more > 0 ? ` and ${more} more` : ''}
      </span>
      <button
        type="button"
        className="btn btn-sm btn-primary"
        disabled={running}
        onClick={async () => {
          setRunning(true);
          setFailure(null);
          const r = await engine.runTurn(first);
          setRunning(false);
          if (!r.ok) setFailure(r.message ?? 'That did not work.');
        }}
      >
        {running ? 'Running' : 'Run'}
      </button>
      <button type="button" className="btn btn-sm btn-ghost" disabled={running} onClick={() => void engine.decline(first)}>
        Decline
      </button>
      {failure ? (
        <span className="sr-note" role="alert">
          {failure}
        </span>
      ) : null}
    </div>
  );
}
