// The layout preferences as React state: read from local storage, followed through the window's
// "tovrin-layout" event, and the resolved theme put on the document.

import { useEffect, useState } from 'react';
import { applyTheme, storeTheme } from '../ui/theme';
import { chooseTheme, LAYOUT_EVENT, readLayout, resolveTheme, writeLayout, type LayoutPrefs } from './layout';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemDark(): boolean {
  return typeof matchMedia === 'function' && matchMedia(DARK_QUERY).matches;
}

/** Once per page: a "theme" query of "light" or "dark" picks that theme when it differs. */
function startingLayout(): LayoutPrefs {
  const prefs = readLayout();
  const q = new URLSearchParams(location.search).get('theme');
  if ((q === 'light' || q === 'dark') && resolveTheme(prefs, systemDark()) !== q) {
    return writeLayout(chooseTheme(prefs, q));
  }
  return prefs;
}

export function useLayout(): [LayoutPrefs, 'dark' | 'light'] {
  const [prefs, setPrefs] = useState<LayoutPrefs>(startingLayout);
  const [dark, setDark] = useState(systemDark);

  useEffect(() => {
    const onLayout = (e: Event) => setPrefs((e as CustomEvent<LayoutPrefs>).detail ?? readLayout());
    window.addEventListener(LAYOUT_EVENT, onLayout);
    const mq = typeof matchMedia === 'function' ? matchMedia(DARK_QUERY) : null;
    const onScheme = () => setDark(!!mq?.matches);
    mq?.addEventListener('change', onScheme);
    return () => {
      window.removeEventListener(LAYOUT_EVENT, onLayout);
      mq?.removeEventListener('change', onScheme);
    };
  }, []);

  const resolved = resolveTheme(prefs, dark);
  useEffect(() => {
    applyTheme(resolved);
    storeTheme(resolved);
  }, [resolved]);
  return [prefs, resolved];
}
