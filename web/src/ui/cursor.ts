// The drawn mouse cursor: an element that follows the mouse and replaces the system pointer
// where the page shows an ordinary arrow or pointer. Installed once per page at start-up.

import './cursor.css';

const ARROW =
  'M5.2 3.6C9 4.6 17.5 7.6 22.4 9.6C24.4 10.4 24.2 12.2 22.4 12.9C17.5 14.2 14.2 17.5 12.9 22.4C12.2 24.2 10.4 24.4 9.6 22.4C7.6 17.5 4.6 9 3.6 5.2C3.2 3.9 3.9 3.2 5.2 3.6Z';
const TIP = 5;
const HOVER_QUERY = '(hover: hover) and (pointer: fine)';
const REDUCED_QUERY = '(prefers-reduced-motion: reduce)';
const OWN_IMAGES = ['/cursor/arrow', '/cursor/point'];
const PLAIN_CURSORS = ['auto', 'default', 'pointer'];

/** 37 samples over 0.56 s of an underdamped spring's step response (ω 15/s, ζ 0.5), the last 1. */
export function springCurve(): string {
  const w = 15 * Math.sqrt(0.75);
  const samples: string[] = [];
  for (let i = 0; i < 37; i++) {
    const t = (0.56 * i) / 36;
    const v = i === 36 ? 1 : 1 - Math.exp(-7.5 * t) * (Math.cos(w * t) + (7.5 / w) * Math.sin(w * t));
    samples.push(v.toFixed(4));
  }
  return `linear(${samples.join(', ')})`;
}

function drawing(): string {
  // Two mirrored wedges about (11.5, 11.5), each sweeping from 222° to 52 % of a turn, reveal
  // the amber band when the cursor is hot (animated through --tzc-sweep).
  return `<svg width="32" height="32" viewBox="0 0 32 32" aria-hidden="true">
<defs>
  <linearGradient id="tzc-pearl" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#f6f7f9"/><stop offset=".35" stop-color="#e5e7ec"/>
    <stop offset=".7" stop-color="#c6cad2"/><stop offset="1" stop-color="#a6abb5"/>
  </linearGradient>
  <linearGradient id="tzc-amber" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#ffa060"/><stop offset=".55" stop-color="#f05a00"/><stop offset="1" stop-color="#c24600"/>
  </linearGradient>
  <linearGradient id="tzc-body" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#4a4a4a"/><stop offset=".5" stop-color="#161616"/><stop offset="1" stop-color="#000"/>
  </linearGradient>
  <filter id="tzc-shadow" x="-30%" y="-30%" width="160%" height="160%">
    <feDropShadow dx="0" dy="1" stdDeviation="1.1" flood-color="#000" flood-opacity=".35"/>
  </filter>
  <mask id="tzc-wedges" maskUnits="userSpaceOnUse" x="0" y="0" width="32" height="32">
    <g class="tzc-sweep">
      <circle cx="11.5" cy="11.5" r="10" fill="none" stroke="#fff" stroke-width="20" pathLength="100"
        stroke-dasharray="var(--tzc-sweep, 0) 100" transform="rotate(222 11.5 11.5)"/>
      <circle cx="11.5" cy="11.5" r="10" fill="none" stroke="#fff" stroke-width="20" pathLength="100"
        stroke-dasharray="var(--tzc-sweep, 0) 100" transform="translate(23 0) scale(-1 1) rotate(222 11.5 11.5)"/>
    </g>
  </mask>
  <clipPath id="tzc-clip"><path d="${ARROW}"/></clipPath>
</defs>
<g class="tzc-art" transform="translate(1.2 1.2)">
  <path d="${ARROW}" fill="none" stroke="rgba(0,0,0,.55)" stroke-width="7.4" stroke-linejoin="round" filter="url(#tzc-shadow)"/>
  <path d="${ARROW}" fill="none" stroke="url(#tzc-pearl)" stroke-width="5.8" stroke-linejoin="round"/>
  <g mask="url(#tzc-wedges)">
    <path d="${ARROW}" fill="none" stroke="#8a2f00" stroke-width="5.8" stroke-linejoin="round"/>
    <path d="${ARROW}" fill="none" stroke="url(#tzc-amber)" stroke-width="4.6" stroke-linejoin="round"/>
  </g>
  <path class="tzc-dark" d="${ARROW}" fill="none" stroke="#000" stroke-width="5.8" stroke-linejoin="round" opacity="0"/>
  <path d="${ARROW}" fill="none" stroke="rgba(255,255,255,.35)" stroke-width="1" stroke-linejoin="round" transform="translate(-.4 -.4)"/>
  <rect class="tzc-glint" x="-8" y="-8" width="5" height="40" fill="rgba(255,255,255,.7)" transform="rotate(-45 12 12)" opacity="0"/>
  <path d="${ARROW}" fill="url(#tzc-body)"/>
  <path d="M5.6 4.6C9 5.6 15 7.7 19.6 9.6" fill="none" stroke="rgba(255,255,255,.28)" stroke-width=".8" stroke-linecap="round"/>
  <circle cx="8.2" cy="8" r="1.2" fill="rgba(255,255,255,.35)"/>
  <path d="M7 7L15 15" stroke="rgba(255,255,255,.06)" stroke-width=".6"/>
</g>
</svg>`;
}

const TEXT_INPUT_EXCLUDED = ['checkbox', 'radio', 'submit', 'button', 'reset', 'range', 'color', 'file', 'image'];

function isTextField(el: Element): boolean {
  const field = el.closest('input, textarea, [contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]');
  if (!field) return false;
  if (field instanceof HTMLInputElement) return !TEXT_INPUT_EXCLUDED.includes(field.type);
  return true;
}

const HOT_SELECTOR =
  'a[href], button, [role="button"], [role="menuitem"], [role="tab"], [role="option"], label[for], select, summary, input[type="checkbox"], input[type="radio"], input[type="button"]';

function isHotElement(el: Element): boolean {
  const hot = el.closest(HOT_SELECTOR);
  if (!hot) return false;
  return !(hot as HTMLButtonElement).disabled && hot.getAttribute('aria-disabled') !== 'true';
}

function usesOwnImage(cursor: string): 'arrow' | 'point' | null {
  for (const img of OWN_IMAGES) if (cursor.includes(img)) return img.endsWith('point') ? 'point' : 'arrow';
  return null;
}

/** What the cursor does over an element: not drawn (the system cursor shows), drawn, or drawn hot. */
export function judge(el: Element, computedCursor: string): 'system' | 'drawn' | 'hot' {
  if (el.closest('iframe, [data-node-frame]') || isTextField(el) || el.closest('[data-gesture]')) return 'system';
  const own = usesOwnImage(computedCursor);
  const first = computedCursor.split(',').pop()?.trim() ?? 'auto';
  if (!own && !PLAIN_CURSORS.includes(first)) return 'system';
  if (own === 'point' || (!own && first === 'pointer') || isHotElement(el)) return 'hot';
  return 'drawn';
}

let installed = false;

export function installDrawnCursor(win: Window = window): void {
  if (installed) return;
  const hover = win.matchMedia(HOVER_QUERY);
  const reduced = win.matchMedia(REDUCED_QUERY);
  if (!hover.matches || reduced.matches || new URLSearchParams(win.location.search).has('nocursor')) return;
  installed = true;
  const doc = win.document;

  const el = doc.createElement('div');
  el.className = 'tzc is-hide';
  el.setAttribute('aria-hidden', 'true');
  el.setAttribute('data-testid', 'tovrun-cursor');
  el.innerHTML = drawing();
  if (typeof CSS !== 'undefined' && CSS.supports('transition-timing-function', 'linear(0, 1)')) {
    el.style.setProperty('--tzc-spring', springCurve());
  }
  const popover = 'popover' in HTMLElement.prototype;
  if (popover) el.setAttribute('popover', 'manual');
  doc.body.appendChild(el);
  const raise = () => {
    if (!popover || !el.isConnected) return;
    try {
      el.hidePopover();
      el.showPopover();
    } catch {
      // not shown yet; nothing to raise
    }
  };
  raise();

  // Dialogs opening go on top; show the cursor above them again.
  const dialogs = new MutationObserver((records) => {
    if (records.some((r) => r.target instanceof HTMLDialogElement && (r.target as HTMLDialogElement).open)) raise();
  });
  dialogs.observe(doc.body, { subtree: true, attributes: true, attributeFilter: ['open'] });

  let x = -100;
  let y = -100;
  let frame = 0;
  let marked: Element | null = null;
  let state: 'system' | 'drawn' | 'hot' = 'system';
  let hidden = true;
  let rejudge = false;

  const setHidden = (h: boolean) => {
    hidden = h;
    el.classList.toggle('is-hide', h || state === 'system');
  };
  const unmark = () => {
    marked?.removeAttribute('data-tz-cur');
    marked = null;
  };

  const place = () => {
    frame = 0;
    const dpr = win.devicePixelRatio || 1;
    const px = Math.round((x - TIP) * dpr) / dpr;
    const py = Math.round((y - TIP) * dpr) / dpr;
    el.style.transform = `translate(${px}px, ${py}px)`;
    judgeHere();
  };

  const judgeHere = () => {
    rejudge = false;
    if (x < 0 || y < 0 || x >= win.innerWidth || y >= win.innerHeight) {
      setHidden(true);
      return;
    }
    const under = doc.elementFromPoint(x, y);
    if (!under || under === el) return;
    if (marked !== under) {
      unmark();
    }
    const next = judge(under, win.getComputedStyle(under).cursor || 'auto');
    if (next !== 'system' && marked !== under) {
      under.setAttribute('data-tz-cur', '');
      marked = under;
    } else if (next === 'system') {
      unmark();
    }
    if (next === 'hot' && state !== 'hot') {
      el.classList.remove('is-glint');
      void el.offsetWidth;
      el.classList.add('is-glint');
    }
    state = next;
    el.classList.toggle('is-hot', next === 'hot');
    setHidden(hidden);
  };

  const schedule = () => {
    if (!frame) frame = win.requestAnimationFrame(place);
  };

  const onMove = (e: PointerEvent) => {
    if (e.pointerType !== 'mouse') {
      setHidden(true);
      return;
    }
    x = e.clientX;
    y = e.clientY;
    hidden = false;
    schedule();
  };
  const hide = () => setHidden(true);
  const rejudgeSoon = () => {
    if (!rejudge) {
      rejudge = true;
      win.requestAnimationFrame(judgeHere);
    }
  };

  doc.addEventListener('pointermove', onMove, { passive: true });
  doc.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'mouse' && e.button === 0) el.classList.add('is-press');
    if (e.target instanceof HTMLSelectElement) hide();
  });
  doc.addEventListener('pointerup', () => {
    el.classList.remove('is-press');
    rejudgeSoon();
  });
  doc.addEventListener('keydown', rejudgeSoon);
  doc.addEventListener('keyup', rejudgeSoon);
  doc.documentElement.addEventListener('mouseleave', hide);
  doc.addEventListener('contextmenu', hide);
  doc.addEventListener('dragstart', hide);
  win.addEventListener('blur', hide);

  const uninstall = () => {
    unmark();
    dialogs.disconnect();
    doc.removeEventListener('pointermove', onMove);
    el.remove();
  };
  const onMedia = () => {
    if (!hover.matches || reduced.matches) uninstall();
  };
  hover.addEventListener('change', onMedia);
  reduced.addEventListener('change', onMedia);
}
