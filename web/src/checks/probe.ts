// The in-page half of the responsive checks: a script added to a node page that measures the
// page as laid out and posts plain facts to the interface, the same object at every width. The
// function below runs inside the page (it is written into the page as text), so it uses nothing
// from outside itself.

import { beforeBodyEnd } from '../play/prepare';

/* eslint-disable */
function probeMain(): void {
  const IGNORE = '[data-resp-ignore],[aria-hidden="true"],[data-tells-ignore],template,noscript';
  const ignored = (el: Element) => !!el.closest(IGNORE);
  const visible = (el: Element) => {
    const anyEl = el as Element & { checkVisibility?: (o: object) => boolean };
    if (anyEl.checkVisibility && !anyEl.checkVisibility({ opacityProperty: true, visibilityProperty: true })) return false;
    const r = el.getBoundingClientRect();
    if (r.width < 2 || r.height < 2) return false;
    const cs = getComputedStyle(el);
    return cs.visibility !== 'hidden' && cs.display !== 'none';
  };
  const describe = (el: Element) => {
    const parts: string[] = [];
    let cur: Element | null = el;
    for (let i = 0; cur && i < 3; i++, cur = cur.parentElement) {
      const tag = cur.tagName.toLowerCase();
      if (cur.id) {
        parts.unshift(`${tag}#${cur.id}`);
        break;
      }
      const cls = Array.from(cur.classList).slice(0, 2);
      parts.unshift(cls.length ? `${tag}.${cls.join('.')}` : tag);
    }
    return parts.join(' > ');
  };
  const textOf = (el: Element) => (el.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 40);
  const INTERACTIVE = 'a[href],button,summary,input:not([type="hidden"]),select,textarea,[role="button"],[role="link"],[role="tab"],[role="menuitem"],[role="checkbox"],[role="switch"]';
  const hidesX = (v: string) => v === 'auto' || v === 'scroll' || v === 'hidden' || v === 'clip';

  function measure() {
    const doc = document.documentElement;
    const body = document.body;
    const width = Math.round(doc.clientWidth);
    const height = Math.round(window.innerHeight);
    const scrollW = Math.round(Math.max(doc.scrollWidth, body.scrollWidth));
    const scrolls = scrollW > width + 1;
    const rootHides = ['hidden', 'clip'].includes(getComputedStyle(doc).overflowX) || ['hidden', 'clip'].includes(getComputedStyle(body).overflowX);
    const all = Array.from(body.querySelectorAll('*'));

    // 1. Sideways overflow.
    const overflow: object[] = [];
    const edgeCut: object[] = [];
    const sticks = (r: DOMRect) => !(r.right <= width + 1 && r.left >= -1);
    for (const el of all) {
      if (overflow.length >= 8 && edgeCut.length >= 8) break;
      if (ignored(el) || !visible(el)) continue;
      if (getComputedStyle(el).position === 'fixed') continue;
      const r = el.getBoundingClientRect();
      if (!sticks(r)) continue;
      if (r.right <= 0 || r.left >= width) continue;
      let held = false;
      for (let a = el.parentElement; a && a !== body; a = a.parentElement) {
        if (hidesX(getComputedStyle(a).overflowX) && a.getBoundingClientRect().right <= width + 1) {
          held = true;
          break;
        }
      }
      if (held) continue;
      const parent = el.parentElement;
      if (parent && parent !== body && visible(parent) && sticks(parent.getBoundingClientRect())) continue;
      const item = { el: describe(el), right: Math.round(r.right), left: Math.round(r.left), width: Math.round(r.width) };
      if (scrolls) {
        if (overflow.length < 8) overflow.push(item);
      } else if (rootHides && textOf(el) && edgeCut.length < 8) edgeCut.push(item);
    }

    // 2. Text size.
    const textEls: Element[] = [];
    const seen = new Set<Element>();
    const small: object[] = [];
    let textRuns = 0;
    const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const t = (n.nodeValue || '').trim();
      if (t.length < 2 || !/[\p{L}\p{N}]/u.test(t)) continue;
      const p = n.parentElement;
      if (!p || seen.has(p)) continue;
      seen.add(p);
      if (p.closest('svg,script,style,code,pre') || ignored(p) || !visible(p)) continue;
      textRuns++;
      textEls.push(p);
      const px = parseFloat(getComputedStyle(p).fontSize);
      if (px < 13.95) small.push({ el: describe(p), px: Math.round(px * 10) / 10, text: textOf(p) });
    }

    // 3. Tap targets.
    const targets: object[] = [];
    for (const el of Array.from(body.querySelectorAll(INTERACTIVE))) {
      if (ignored(el) || !visible(el)) continue;
      let box = el.getBoundingClientRect();
      if (box.right <= 0 || box.left >= width) continue;
      if (el.tagName === 'A') {
        let holder: Element | null = el.parentElement;
        while (holder && getComputedStyle(holder).display.startsWith('inline')) holder = holder.parentElement;
        if (holder && (holder.textContent || '').trim().length > (el.textContent || '').trim().length + 1) continue;
      }
      const input = el as HTMLInputElement;
      if (el.tagName === 'INPUT' && (input.type === 'checkbox' || input.type === 'radio')) {
        const label = el.closest('label');
        if (label) box = label.getBoundingClientRect();
      }
      const inFooterList = !!el.closest('li') && !!el.closest('footer,[role="contentinfo"]');
      const name = textOf(el) || el.getAttribute('aria-label') || '';
      targets.push({ el: describe(el), name, w: Math.round(box.width), h: Math.round(box.height), min: inFooterList ? 24 : 44 });
    }

    // Line boxes of each text element's own text.
    const lines = new Map<Element, DOMRect[]>();
    const linesOf = (el: Element) => {
      let got = lines.get(el);
      if (got) return got;
      got = [];
      for (const c of Array.from(el.childNodes)) {
        if (c.nodeType !== 3 || !(c.nodeValue || '').trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(c);
        for (const r of Array.from(range.getClientRects())) if (r.width >= 1 && r.height >= 1) got.push(r);
      }
      lines.set(el, got);
      return got;
    };
    const union = (rs: DOMRect[]) =>
      rs.length
        ? {
            left: Math.min(...rs.map((r) => r.left)),
            top: Math.min(...rs.map((r) => r.top)),
            right: Math.max(...rs.map((r) => r.right)),
            bottom: Math.max(...rs.map((r) => r.bottom)),
          }
        : null;

    // 4. Clipped text.
    const clipped: object[] = [];
    for (const el of all) {
      if (clipped.length >= 8) break;
      if (ignored(el) || !visible(el)) continue;
      const cs = getComputedStyle(el);
      const h = el as HTMLElement;
      const axes: Array<'x' | 'y'> = [];
      if ((cs.overflowX === 'hidden' || cs.overflowX === 'clip') && h.scrollWidth - h.clientWidth > 2) axes.push('x');
      if ((cs.overflowY === 'hidden' || cs.overflowY === 'clip') && h.scrollHeight - h.clientHeight > 2) axes.push('y');
      if (!axes.length) continue;
      if (cs.textOverflow === 'ellipsis' || (cs.webkitLineClamp && cs.webkitLineClamp !== 'none')) continue;
      const moving = (e: Element) => (e as Element & { getAnimations?: (o?: object) => unknown[] }).getAnimations?.({ subtree: true })?.length;
      if (moving(el)) continue;
      const b = el.getBoundingClientRect();
      for (const axis of axes) {
        const cut = textEls.find((t) => {
          if (!el.contains(t) || t === el) return false;
          const u = union(linesOf(t));
          if (!u) return false;
          const inside = u.left >= b.left - 2 && u.top >= b.top - 2 && u.left < b.right && u.top < b.bottom;
          if (!inside) return false;
          const past = axis === 'x' ? u.right > b.right + 2 || u.left < b.left - 2 : u.bottom > b.bottom + 2;
          if (!past) return false;
          for (let a = t.parentElement; a && a !== el; a = a.parentElement) if (getComputedStyle(a).transform !== 'none') return false;
          return true;
        });
        if (!cut) continue;
        const u = union(linesOf(cut))!;
        const over = Math.round(axis === 'x' ? Math.max(u.right - b.right, b.left - u.left) : u.bottom - b.bottom);
        clipped.push({ el: describe(el), axis, over, text: textOf(cut) });
        break;
      }
    }

    // 5. Overlapping text.
    const overlaps: object[] = [];
    const firsts = textEls.slice(0, 500);
    outer: for (let i = 0; i < firsts.length; i++) {
      for (let j = i + 1; j < firsts.length; j++) {
        const a = firsts[i]!;
        const b = firsts[j]!;
        if (a.contains(b) || b.contains(a)) continue;
        let hit: number | null = null;
        for (const la of linesOf(a)) {
          for (const lb of linesOf(b)) {
            const w = Math.min(la.right, lb.right) - Math.max(la.left, lb.left);
            const hh = Math.min(la.bottom, lb.bottom) - Math.max(la.top, lb.top);
            if (w <= 0 || hh <= 0) continue;
            const area = w * hh;
            const smaller = Math.min(la.width * la.height, lb.width * lb.height);
            if (area >= 40 && area >= 0.3 * smaller) {
              hit = area / smaller;
              break;
            }
          }
          if (hit !== null) break;
        }
        if (hit !== null) {
          overlaps.push({ a: describe(a), b: describe(b), share: Math.round(hit * 10) / 10, text: `${textOf(a)} / ${textOf(b)}` });
          if (overlaps.length >= 8) break outer;
        }
      }
    }

    // 6. Navigation.
    let cands = Array.from(body.querySelectorAll('nav,[role="navigation"]'));
    if (!cands.length) cands = Array.from(body.querySelectorAll('header'));
    let nav: object | null = null;
    for (const c of cands) {
      if (ignored(c)) continue;
      const r = c.getBoundingClientRect();
      if (getComputedStyle(c).position === 'fixed' && r.top > height / 2) continue;
      if (r.top + window.scrollY > 200) continue;
      const links = Array.from(c.querySelectorAll('a,button,[role="link"],[role="tab"]')).filter(
        (l) => visible(l) && !ignored(l) && !l.hasAttribute('aria-expanded') && !l.hasAttribute('aria-controls'),
      );
      const around = c.closest('header') || c.parentElement || c;
      const toggle = Array.from(around.querySelectorAll('button,summary,[role="button"]')).some((t) => {
        if (!visible(t) || ignored(t)) return false;
        if (t.hasAttribute('aria-expanded') || t.hasAttribute('aria-controls') || t.hasAttribute('aria-haspopup') || t.tagName === 'SUMMARY') return true;
        const words = `${t.getAttribute('aria-label') || ''} ${t.textContent || ''}`.toLowerCase();
        return /\b(menu|navigation|open nav)\b/.test(words);
      });
      const tops: number[][] = [];
      for (const l of links) {
        const top = l.getBoundingClientRect().top;
        const g = tops.find((row) => Math.abs(row[0]! - top) <= 6);
        if (g) g.push(top);
        else tops.push([top]);
      }
      const rows = tops.filter((g) => g.length >= 2).length;
      let scroller = false;
      for (const l of links) {
        for (let a = l.parentElement; a && a !== c.parentElement; a = a.parentElement) {
          const cs = getComputedStyle(a);
          if ((cs.overflowX === 'auto' || cs.overflowX === 'scroll') && a.scrollWidth - a.clientWidth > 1) scroller = true;
        }
      }
      const offscreen = links.filter((l) => {
        const lr = l.getBoundingClientRect();
        return lr.right > width + 1 || lr.left < -1;
      }).length;
      nav = { el: describe(c), links: links.length, rows, toggle, scroller, offscreen, height: Math.round(r.height) };
      break;
    }

    return { width, height, scrollW, textRuns, overflow, edgeCut, small, targets, clipped, overlaps, nav };
  }

  let timer = 0;
  const report = () => {
    clearTimeout(timer);
    timer = window.setTimeout(() => {
      if (!document.body) return;
      parent.postMessage({ tz: 'tz-devices-probe', facts: measure() }, '*');
    }, 90);
  };
  window.addEventListener('load', report);
  if (document.readyState === 'complete') report();
  if (typeof ResizeObserver === 'function') new ResizeObserver(report).observe(document.documentElement);
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(report, () => {});
}
/* eslint-enable */

const PROBE_STYLE = '<style data-tz-probe>html,body{scrollbar-width:none}html::-webkit-scrollbar,body::-webkit-scrollbar{display:none}</style>';
const PROBE_SCRIPT = `<script data-tz-probe>(${probeMain.toString()})();</script>`;

/** The page with the probe added before the end of its body. */
export function withProbe(html: string): string {
  return beforeBodyEnd(html, PROBE_STYLE + PROBE_SCRIPT);
}
