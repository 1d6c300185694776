// Shortcut labels as this platform shows them (Linux: "Ctrl", "Alt", "Shift" joined by "+").

export const KEYS = {
  home: 'Ctrl+Shift+D',
  design: 'Ctrl+Alt+1',
  code: 'Ctrl+Alt+2',
  flip: 'Ctrl+E',
  sidebar: 'Ctrl+\\',
  settings: 'Ctrl+,',
} as const;
