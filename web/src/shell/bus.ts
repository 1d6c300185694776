// The window-event bus: screens ask the shell (or a dialog) for something by sending a
// "tovrin-<what>" event on the window, with an optional detail.

export type BusEvent =
  | 'tovrin-layout'
  | 'tovrin-home'
  | 'tovrin-settings'
  | 'tovrin-view'
  | 'tovrin-open-project'
  | 'tovrin-new-workspace'
  | 'tovrin-agent'
  | 'tovrin-connect'
  | 'tovrin-connect-prompt'
  | 'tovrin-add-key'
  | 'tovrin-setup';

export function send(name: BusEvent, detail?: unknown, target: EventTarget = window): void {
  target.dispatchEvent(new CustomEvent(name, { detail }));
}

/** Listens to one event; answers the function that stops listening. */
export function listen(name: BusEvent, handler: (detail: unknown) => void, target: EventTarget = window): () => void {
  const fn = (e: Event) => handler((e as CustomEvent).detail);
  target.addEventListener(name, fn);
  return () => target.removeEventListener(name, fn);
}
