// The window events this area sends and answers: requests between screens that never call each
// other ("tovrin-<what>" with an optional detail).

export const KEYS_EVENT = 'tovrin-keys';
export const ADD_KEY_EVENT = 'tovrin-add-key';
export const CONNECT_EVENT = 'tovrin-connect';
export const CONNECT_PROMPT_EVENT = 'tovrin-connect-prompt';
export const SETUP_EVENT = 'tovrin-setup';
export const HOME_EVENT = 'tovrin-home';

export function send(name: string, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, detail === undefined ? undefined : { detail }));
}

/** Listens for a window event; answers the function that stops listening. */
export function on(name: string, handler: (detail: unknown) => void): () => void {
  const listener = (e: Event) => handler((e as CustomEvent).detail);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}
