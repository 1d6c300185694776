import './CodeView.css';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { Host } from '../host/types';
import { commandFor, isApplePlatform } from '../shell/keybindings';
import { TerminalDrawer } from '../terminal/TerminalDrawer';

export interface CodeViewProps {
  host: Host;
  root: string;
  name: string;
  /** The tab's thread. */
  thread?: string | undefined;
  /** Records another thread in the tab. */
  onThread?(thread: string): void;
  /** Switches the tab to design. */
  onDesign?(): void;
}

export interface WorkbenchState {
  drawerOpen: boolean;
  drawerFocused: boolean;
  focusKey: number;
}

/** The workbench's commands for a key press, or null. */
export function workbenchCommand(e: KeyboardEvent, s: { terminalFocus: boolean; terminalOpen: boolean; diffOpen: boolean; paletteOpen: boolean }): string | null {
  return commandFor(e, s, isApplePlatform(navigator.platform));
}

/** The code view: the project's threads, with the workbench around them. */
export function CodeView(p: CodeViewProps & { children?: ReactNode }) {
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [drawerFocused, setDrawerFocused] = useState(false);
  const [focusKey, setFocusKey] = useState(0);
  const state = useRef({ drawerOpen, drawerFocused });
  state.current = { drawerOpen, drawerFocused };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const s = state.current;
      const cmd = workbenchCommand(e, { terminalFocus: s.drawerFocused, terminalOpen: s.drawerOpen, diffOpen: false, paletteOpen: false });
      if (cmd === 'terminal.toggle') {
        e.preventDefault();
        e.stopImmediatePropagation();
        if (s.drawerOpen && s.drawerFocused) {
          setDrawerOpen(false);
          setDrawerFocused(false);
        } else {
          setDrawerOpen(true);
          setFocusKey((k) => k + 1);
        }
      }
      // "terminal.new" is caught inside the drawer, which holds the focus it needs.
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  return (
    <div className="cd-view" data-testid="code-view" data-root={p.root}>
      <div className="cd-main">{p.children}</div>
      <TerminalDrawer
        host={p.host}
        root={p.root}
        open={drawerOpen}
        focusKey={focusKey}
        onFocus={setDrawerFocused}
        onClose={() => {
          setDrawerOpen(false);
          setDrawerFocused(false);
        }}
      />
    </div>
  );
}
