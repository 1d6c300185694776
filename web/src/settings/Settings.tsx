import '../ui/surfaces.css';
import './Settings.css';
import { Fragment, type ReactNode } from 'react';
import type { Host } from '../host/types';
import { chooseTheme, resetLayout, sidebarIsDefault, writeLayout, type LayoutPrefs, type ThemeChoice } from '../shell/layout';
import { slotEntries, type SlotContext } from '../shell/slots';
import { AgentSections } from './AgentSections';

export const KEYBOARD: ReadonlyArray<[string, string]> = [
  ['Ctrl+1', 'Home'],
  ['Ctrl+2 to Ctrl+9', 'The open projects, in tab order'],
  ['Ctrl+Tab, Ctrl+Shift+Tab', 'Next and previous tab'],
  ['Ctrl+E', 'Flip a project between design and code'],
  ['Ctrl+Alt+1, Ctrl+Alt+2', 'Design, code'],
  ['Ctrl+T, Ctrl+Shift+D', 'back to Home'],
  ['Ctrl+K', 'Find a project or a command'],
  ['Ctrl+\\', 'Show or hide the sidebar'],
  ['Ctrl+,', 'Settings'],
  ['Esc', 'Leave an agent you opened in a thread'],
];

export const PRIVACY: readonly string[] = [
  "Each project's canvas lives in its own folder, under .tovrin, on this computer.",
  'Agents run through your own Claude Code or Codex, on your own subscription. What they read and send goes to Anthropic or OpenAI under your terms with them.',
  'The account service sees your e-mail address only to sign you in; the desktop app keeps its sign-in in the system keyring.',
  'This app sends no analytics.',
];

function themeLine(prefs: LayoutPrefs): string {
  const what = prefs.theme === 'system' ? 'Follows the system' : prefs.theme === 'light' ? 'Light' : 'Dark';
  return `${what}. The sun in the tab bar flips it too`;
}

export function Row({ title, line, children }: { title: string; line?: ReactNode; children?: ReactNode }) {
  return (
    <div className="st-row ui-panel">
      <div className="st-row-text">
        <div className="st-row-title">{title}</div>
        {line ? <div className="st-row-line">{line}</div> : null}
      </div>
      {children ? <div className="st-row-act">{children}</div> : null}
    </div>
  );
}

export function Section({ title, id, children }: { title: string; id: string; children: ReactNode }) {
  return (
    <section className="st-section" data-section={id} aria-label={title}>
      <h2>{title}</h2>
      {children}
    </section>
  );
}

export interface SettingsProps {
  host: Host;
  prefs: LayoutPrefs;
  theme: 'dark' | 'light';
  ctx: SlotContext;
}

/** The Settings page: the sections other areas add (see shell/slots.ts) and the shell's own. */
export function Settings({ host, prefs, ctx }: SettingsProps) {
  const own = [
    { id: 'agents', order: 30, render: () => <AgentSections host={host} /> },
    {
      id: 'appearance',
      order: 60,
      render: () => (
        <Section title="Appearance" id="appearance">
          <Row title="Theme" line={themeLine(prefs)}>
            <div className="ui-seg" role="radiogroup" aria-label="Theme">
              {(['dark', 'light', 'system'] as ThemeChoice[]).map((t) => (
                <button
                  key={t}
                  type="button"
                  role="radio"
                  aria-checked={prefs.theme === t}
                  onClick={() => writeLayout(chooseTheme(prefs, t))}
                >
                  {t === 'dark' ? 'Dark' : t === 'light' ? 'Light' : 'System'}
                </button>
              ))}
            </div>
          </Row>
          <Row title="Sidebar" line="Its side, width and sections. Agents can rearrange it too">
            <button type="button" className="btn btn-sm btn-ghost" disabled={sidebarIsDefault(prefs)} onClick={() => writeLayout(resetLayout(prefs))}>
              Reset layout
            </button>
          </Row>
        </Section>
      ),
    },
    {
      id: 'keyboard',
      order: 70,
      render: () => (
        <Section title="Keyboard" id="keyboard">
          <dl className="st-keys ui-panel">
            {KEYBOARD.map(([keys, meaning]) => (
              <Fragment key={keys}>
                <dt>{keys}</dt>
                <dd>{meaning}</dd>
              </Fragment>
            ))}
          </dl>
        </Section>
      ),
    },
    {
      id: 'privacy',
      order: 80,
      render: () => (
        <Section title="Privacy" id="privacy">
          <ul className="st-facts ui-panel">
            {PRIVACY.map((f) => (
              <li key={f}>{f}</li>
            ))}
          </ul>
        </Section>
      ),
    },
  ];
  const sections = [...slotEntries('settings'), ...own].sort((a, b) => a.order - b.order);
  return (
    <main className="st" data-testid="settings">
      <h1>Settings</h1>
      {sections.map((s) => (
        <Fragment key={s.id}>{s.render(ctx)}</Fragment>
      ))}
    </main>
  );
}
