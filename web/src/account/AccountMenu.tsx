// The account menu at the right of the tab bar: shown while someone is signed in, with Settings,
// invites, the OpenRouter key for Vun, connecting the agent, home and sign-out.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { Host } from '../host/types';
import type { Project } from '../model';
import { rememberedScratchpad } from '../home/projects';
import { send } from '../shell/bus';
import { KEYS } from '../shell/labels';
import { Orb } from '../ui/Orb';
import { errorText, signOut } from './account';
import { inviteProject } from './invite';
import { InvitePopup } from './InvitePopup';
import { accountDeps, useAccount } from './useAccount';

type Item = { label: string; keys?: string; run: () => void; testId: string } | 'sep';

export function AccountMenu({ host, project }: { host: Host; project: Project | null }) {
  const account = useAccount(host);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [hasOpenRouter, setHasOpenRouter] = useState<boolean | null>(null);
  const [invite, setInvite] = useState<{ project: Project | null } | null>(null);
  const [error, setError] = useState<string | null>(null);

  const close = useCallback(() => setOpen(false), []);

  // Opening reads the provider status once, to offer the OpenRouter key when none is saved.
  useEffect(() => {
    if (!open || hasOpenRouter !== null || !host.agents.providers) return;
    let live = true;
    host.agents.providers().then(
      (s) => live && setHasOpenRouter(s.providers.some((p) => p.id === 'openrouter' && p.saved)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [open, hasOpenRouter, host]);

  useEffect(() => {
    if (!open) return;
    const down = (e: PointerEvent) => {
      const t = e.target as Node | null;
      if (t && (menu.current?.contains(t) || button.current?.contains(t))) return;
      setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        setOpen(false);
        button.current?.focus();
      }
    };
    window.addEventListener('pointerdown', down, true);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('pointerdown', down, true);
      window.removeEventListener('keydown', key);
    };
  }, [open]);

  // Someone signing out closes what was open for them.
  useEffect(() => {
    if (account.kind !== 'signed-in') {
      setOpen(false);
      setInvite(null);
    }
  }, [account.kind]);

  if (account.kind !== 'signed-in') return null;
  const user = account.user;

  const openInvite = async () => {
    const recent = project ? [] : await host.projects.recentProjects().catch(() => []);
    setInvite({ project: inviteProject(project, recent, rememberedScratchpad()) });
  };

  const items: Item[] = [
    { label: 'Settings', keys: KEYS.settings, run: () => send('tovrin-settings'), testId: 'account-settings' },
    { label: 'Invite members', run: () => void openInvite(), testId: 'account-invite' },
    ...(hasOpenRouter === false && host.agents.saveProvider
      ? [{ label: 'Add an OpenRouter key to turn on Vun', run: () => send('tovrin-add-key', { provider: 'openrouter' }), testId: 'account-add-key' }]
      : []),
    'sep',
    { label: 'Connect your agent', run: () => send('tovrin-connect'), testId: 'account-connect' },
    { label: 'Agent setup prompt', run: () => send('tovrin-connect-prompt'), testId: 'account-prompt' },
    'sep',
    { label: 'Back to projects', keys: KEYS.home, run: () => send('tovrin-home'), testId: 'account-home' },
    {
      label: 'Sign out',
      run: () => void signOut(accountDeps(host)).catch((err) => setError(errorText(err))),
      testId: 'account-sign-out',
    },
  ];

  return (
    <div className="ac-menu-wrap">
      <button
        ref={button}
        type="button"
        className="ac-avatar"
        aria-label="Account"
        aria-haspopup="menu"
        aria-expanded={open}
        data-testid="account-button"
        onClick={() => setOpen((v) => !v)}
      >
        <Orb seed={user.id} size={24} />
      </button>
      {open ? (
        <div ref={menu} className="ac-menu" role="menu" aria-label="Account" data-testid="account-menu" data-ui="">
          <div className="ac-menu-who">
            <Orb seed={user.id} size={32} />
            <div>
              <div className="ac-menu-name">{user.name || user.email}</div>
              <div className="ac-menu-email">{user.email}</div>
            </div>
          </div>
          <div className="ac-menu-sep" role="separator" />
          {items.map((it, i) =>
            it === 'sep' ? (
              <div key={`sep-${i}`} className="ac-menu-sep" role="separator" />
            ) : (
              <button
                key={it.testId}
                type="button"
                role="menuitem"
                className="ac-menu-item"
                data-testid={it.testId}
                onClick={() => {
                  close();
                  it.run();
                }}
              >
                <span>{it.label}</span>
                {it.keys ? <kbd>{it.keys}</kbd> : null}
              </button>
            ),
          )}
        </div>
      ) : null}
      {error ? (
        <p className="ac-error ac-menu-error" role="alert">
          {error}
        </p>
      ) : null}
      {invite ? (
        <InvitePopup
          host={host}
          project={invite.project}
          anchor={button.current}
          onClose={() => setInvite(null)}
          onOpenProject={(p) => send('tovrin-open-project', { root: p.root, name: p.name })}
        />
      ) : null}
    </div>
  );
}
