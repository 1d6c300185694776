// Node pages made ready for a frame that shows them as a visitor would: the base address of the
// node's files, the play script that follows links between frames, and the present script that
// hands the presentation keys and pointer moves to the interface.

/** The page with a base element for `base` right after its head tag (in front without one), unless it has one. */
export function withBase(html: string, base: string | null | undefined): string {
  if (!base || /<base[\s>]/i.test(html)) return html;
  const tag = `<base href="${base.replace(/"/g, '&quot;')}">`;
  const head = /<head(\s[^>]*)?>/i.exec(html);
  if (!head) return tag + html;
  const at = head.index + head[0].length;
  return html.slice(0, at) + tag + html.slice(at);
}

/** Puts markup before the closing body tag, or at the end of the page without one. */
export function beforeBodyEnd(html: string, markup: string): string {
  const i = html.search(/<\/body\s*>/i);
  return i < 0 ? html + markup : html.slice(0, i) + markup + html.slice(i);
}

/** A click inside an element with `data-link-to` is cancelled and posted as "goto". */
export const PLAY_SCRIPT = `<script data-tz-play>(function(){document.addEventListener('click',function(e){var t=e.target;var el=t&&t.closest?t.closest('[data-link-to]'):null;if(!el)return;e.preventDefault();e.stopPropagation();parent.postMessage({tz:'goto',to:el.getAttribute('data-link-to')||''},'*');},true);})();</script>`;

/**
 * Escape and the side arrows go to the interface (the arrows stay with the page while typing);
 * pointer moves are posted at most every 120 ms; in-page anchors scroll instead of navigating.
 */
export const PRESENT_SCRIPT = `<script data-tz-present>(function(){var last=0;function typing(){var a=document.activeElement;if(!a)return false;if(a.isContentEditable)return true;var n=a.tagName;return n==='INPUT'||n==='TEXTAREA'||n==='SELECT';}
document.addEventListener('keydown',function(e){if(e.metaKey||e.ctrlKey||e.altKey)return;var k=e.key;if(k!=='Escape'&&k!=='ArrowLeft'&&k!=='ArrowRight')return;if(k!=='Escape'&&typing())return;e.preventDefault();parent.postMessage({tz:'present-key',key:k,shift:e.shiftKey},'*');},true);
document.addEventListener('pointermove',function(){var now=Date.now();if(now-last<120)return;last=now;parent.postMessage({tz:'present-move'},'*');},true);
document.addEventListener('click',function(e){var t=e.target;var a=t&&t.closest?t.closest('a[href^="#"]'):null;if(!a||a.closest('[data-link-to]'))return;e.preventDefault();var id=a.getAttribute('href').slice(1);var el=id?document.getElementById(id):null;if(el)el.scrollIntoView({behavior:'smooth'});else window.scrollTo({top:0,behavior:'smooth'});});})();</script>`;

export const hasLinks = (html: string) => html.includes('data-link-to');

/** A page for play mode: its base, and the play script only when it links to other frames. */
export function playPage(html: string, base: string | null | undefined): string {
  const page = withBase(html, base);
  return hasLinks(html) ? beforeBodyEnd(page, PLAY_SCRIPT) : page;
}

/** A page for a presentation slide: base, play script and present script. */
export function presentPage(html: string, base: string | null | undefined): string {
  const page = playPage(html, base);
  return html.includes('data-tz-present') ? page : beforeBodyEnd(page, PRESENT_SCRIPT);
}
