// "Invite members": the project's share links by role, copied from the share service, and who
// is in. E-mail invites are not sent yet; the field only says so.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { Host } from '../host/types';
import type { Project } from '../model';
import { displayName } from '../home/projects';
import { shareStore } from '../sharing/hostFolder';
import { shareClient } from '../sharing/shareApi';
import { linkFor, loadSettings, type SharingSettings } from '../sharing/turns';
import { Orb } from '../ui/Orb';
import { accountBase, TOKEN_SECRET } from './account';
import { INVITE_ROLES, INVITE_WIDTH, invitePlace, looksLikeEmail, type InviteRole } from './invite';
import { useAccount } from './useAccount';

export interface InvitePopupProps {
  host: Host;
  /** The project, or null when there is none to invite to. */
  project: Project | null;
  anchor: HTMLElement | null;
  onClose(): void;
  onOpenProject(project: Project): void;
}

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function InvitePopup({ host, project, anchor, onClose, onOpenProject }: InvitePopupProps) {
  const account = useAccount(host);
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const [email, setEmail] = useState('');
  const [role, setRole] = useState<InviteRole>('view');
  const [reading, setReading] = useState(true);
  const [projectId, setProjectId] = useState<string | null>(null);
  const [settings, setSettings] = useState<SharingSettings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);

  const client = useCallback(
    () => shareClient({ fetch: (u, i) => fetch(u, i), base: accountBase(), getKey: () => host.agents.getSecret(TOKEN_SECRET) }),
    [host],
  );

  // Where it stands, again on every window resize.
  useLayoutEffect(() => {
    const put = () => {
      const el = box.current;
      if (!el) return;
      const r = anchor?.getBoundingClientRect() ?? null;
      setPlace(invitePlace(r, { width: window.innerWidth, height: window.innerHeight }, { width: INVITE_WIDTH, height: el.offsetHeight }));
    };
    put();
    window.addEventListener('resize', put);
    return () => window.removeEventListener('resize', put);
  }, [anchor, reading, settings, error, said]);

  // A press outside it and its anchor, or Escape, closes it.
  useEffect(() => {
    const down = (e: PointerEvent) => {
      const t = e.target as Node | null;
      if (t && (box.current?.contains(t) || anchor?.contains(t))) return;
      onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onClose();
      }
    };
    window.addEventListener('pointerdown', down, true);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('pointerdown', down, true);
      window.removeEventListener('keydown', key);
    };
  }, [anchor, onClose]);

  // The project's share record, then its links and members from the share service.
  useEffect(() => {
    if (!project) return;
    let live = true;
    const record = shareStore(project.root).load();
    if (!record) {
      setReading(false);
      return;
    }
    setProjectId(record.projectId);
    void loadSettings(client(), record.projectId).then((r) => {
      if (!live) return;
      if (r.ok) setSettings(r.value);
      else setError(r.message);
      setReading(false);
    });
    return () => {
      live = false;
    };
  }, [project, client]);

  const shared = projectId !== null;
  const roleInfo = INVITE_ROLES.find((r) => r.role === role)!;

  const copy = async () => {
    if (!projectId || busy) return;
    setBusy(true);
    setError(null);
    setSaid(null);
    try {
      let link = await linkFor(client(), projectId, role, 'copy');
      const hasLink = !!settings?.links.find((l) => l.role === role)?.id;
      if (!link.ok && !hasLink) link = await linkFor(client(), projectId, role, 'create');
      if (!link.ok) {
        setError(link.message);
        return;
      }
      setSaid((await copyText(link.value)) ? 'Link copied.' : `Copy it from here: ${link.value}`);
    } finally {
      setBusy(false);
    }
  };

  const style = { width: INVITE_WIDTH, left: place?.left ?? -9999, top: place?.top ?? -9999 };

  if (!project) {
    return (
      <div ref={box} className="ac-invite" role="dialog" aria-label="Invite members" data-testid="invite" data-ui="" style={style}>
        <h2>Invite members</h2>
        <p className="ac-invite-line">Make a project first. People are invited to a project, not to the app.</p>
      </div>
    );
  }

  const me = account.kind === 'signed-in' ? account.user : null;
  const name = displayName(project.name);
  return (
    <div ref={box} className="ac-invite" role="dialog" aria-label={`Invite to ${name}`} data-testid="invite" data-ui="" style={style}>
      <h2>Invite to {name}</h2>
      <div className="ac-invite-row">
        <input
          type="email"
          className="ac-invite-email"
          aria-label="E-mail"
          placeholder="sam@studio.com"
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
        <select aria-label="What they can do" value={role} onChange={(e) => setRole(e.target.value as InviteRole)}>
          {INVITE_ROLES.map((r) => (
            <option key={r.role} value={r.role}>
              {r.name}
            </option>
          ))}
        </select>
      </div>
      <span className="ac-invite-send" {...(looksLikeEmail(email) ? { title: 'Email invites are coming soon' } : {})} data-testid="invite-send">
        <button type="button" className="btn btn-sm btn-primary" disabled>
          Send invite
        </button>
      </span>
      <p className="ac-invite-line">Invites by email are coming soon. Until then, copy the link and send it yourself.</p>

      <div className="ac-invite-link" data-testid="invite-link">
        <div className="ac-invite-link-text">
          <div className="ac-invite-link-title">{roleInfo.name} link</div>
          <div className="ac-invite-line" data-testid="invite-link-line">
            {reading ? 'Looking for the link' : shared ? roleInfo.line : 'Not shared yet. Open the canvas and press Share to make a link.'}
          </div>
        </div>
        {reading || shared ? (
          <button type="button" className="btn btn-sm" disabled={busy || !shared} onClick={() => void copy()}>
            {busy ? 'Copying' : 'Copy link'}
          </button>
        ) : (
          <button
            type="button"
            className="btn btn-sm"
            onClick={() => {
              onOpenProject(project);
              onClose();
            }}
          >
            Open canvas
          </button>
        )}
      </div>
      {error ? (
        <p className="ac-error" role="alert">
          {error}
        </p>
      ) : null}
      {said ? (
        <p className="ac-invite-line" role="status" data-testid="invite-said">
          {said}
        </p>
      ) : null}

      <h3>Who is in</h3>
      <ul className="ac-invite-who" data-testid="invite-who">
        {me ? (
          <li>
            <Orb seed={me.id} size={20} />
            <span>{me.name || me.email} (you)</span>
            <span className="ac-invite-role">Owner</span>
          </li>
        ) : null}
        {(settings?.members ?? []).map((m) => (
          <li key={m.userId}>
            <Orb seed={m.userId} size={20} />
            <span>{m.name || 'Someone'}</span>
            <span className="ac-invite-role">{m.role === 'edit' ? 'Can edit' : 'Can comment'}</span>
          </li>
        ))}
      </ul>
      {(settings?.members.length ?? 0) === 0 ? <p className="ac-invite-line">Only you, for now.</p> : null}
    </div>
  );
}
