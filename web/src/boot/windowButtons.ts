// Room for the window's own title-bar buttons, which only macOS draws over the page: the mark is
// set while the window is not full screen.

export function startWindowButtons(win: Window = window): void {
  try {
    if (!win.navigator.platform.includes('Mac')) return;
    const root = win.document.documentElement;
    const update = () => {
      const full = win.matchMedia('(display-mode: fullscreen)').matches || win.document.fullscreenElement !== null;
      if (full) root.removeAttribute('data-lights');
      else root.setAttribute('data-lights', '');
    };
    root.setAttribute('data-lights', '');
    update();
    win.addEventListener('resize', update);
  } catch {
    // failures are ignored
  }
}
