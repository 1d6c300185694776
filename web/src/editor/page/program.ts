// The page script: the small editor program that runs inside a node's own document while the
// person edits it. It picks elements, reports selection, hover, drags, marquees, keys and text
// editing to the interface, and mirrors the style, attribute and text changes the interface
// sends back. It never writes files: lasting changes are made by the interface on the page's
// text.
//
// `pageProgram` is turned into the text of a script tag (see inject.ts), so it must stay a
// self-contained function: it may use nothing from outside its own body.

export function pageProgram(tz: string): void {
  type Rect = { x: number; y: number; w: number; h: number };
  type Mode = null | 'marquee' | 'move' | 'refused' | 'cancelled';
  interface Drag {
    x0: number;
    y0: number;
    shift: boolean;
    base: string[];
    picked: string | null;
    pickEl: Element | null;
    hitEl: Element | null;
    mode: Mode;
    dx: number;
    dy: number;
    skip: boolean;
    pointer: number;
  }

  const doc = document;
  const win = window;
  const body = () => doc.body ?? doc.documentElement;
  const post = (t: string, fields: Record<string, unknown> = {}) => {
    try {
      win.parent.postMessage({ tz, t, ...fields }, '*');
    } catch {
      /* the parent may have gone away */
    }
  };

  const AUTHORED = [
    'left', 'top', 'right', 'bottom', 'width', 'height', 'gap', 'row-gap', 'column-gap', 'padding-top',
    'padding-right', 'padding-bottom', 'padding-left', 'border-radius', 'background-color', 'color', 'flex-grow',
    'flex-basis', 'align-self', 'font-size', 'line-height', 'letter-spacing', 'opacity', 'margin-top', 'margin-bottom',
  ];
  const COMPUTED = [
    'display', 'position', 'flex-direction', 'flex-wrap', 'justify-content', 'align-items', 'align-content', 'gap',
    'row-gap', 'column-gap', 'grid-template-columns', 'grid-template-rows', 'padding-top', 'padding-right',
    'padding-bottom', 'padding-left', 'margin-top', 'margin-right', 'margin-bottom', 'margin-left', 'width', 'height',
    'left', 'top', 'right', 'bottom', 'border-top-left-radius', 'border-top-right-radius',
    'border-bottom-right-radius', 'border-bottom-left-radius', 'opacity', 'mix-blend-mode', 'background-color',
    'background-image', 'background-size', 'color', 'border-top-width', 'border-right-width', 'border-bottom-width',
    'border-left-width', 'border-top-style', 'border-top-color', 'border-right-color', 'border-bottom-color',
    'border-left-color', 'border-right-style', 'border-bottom-style', 'border-left-style', 'outline-width',
    'outline-style', 'outline-color', 'outline-offset', 'box-shadow', 'text-shadow', 'filter', 'backdrop-filter',
    'font-family', 'font-weight', 'font-size', 'line-height', 'letter-spacing', 'text-align', 'text-transform',
    'font-style', 'overflow', 'rotate', 'scale', 'transform', 'flex-grow', 'flex-shrink', 'flex-basis', 'align-self',
    'z-index', 'transition', 'transition-duration', 'transition-timing-function', 'transition-delay',
    'transition-property', 'animation-name', 'animation-duration', 'animation-timing-function', 'animation-delay',
    'animation-iteration-count', 'animation-fill-mode', 'object-fit', 'text-decoration-line',
  ];
  const INLINE_OBJECTS = 'img,svg,video,picture,canvas,iframe,input,select,textarea,object,audio,math,[data-tz-inline]';
  const NOT_TEXT_EDITABLE = 'div,section,article,ul,ol,img,svg,video,p,h1,h2,h3,h4,h5,h6';
  const SKIP_CHILDREN = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'LINK', 'META']);
  const MARK = 'data-tz-tmp';

  let selection: string[] = [];
  let hovered: string | null = null;
  let altDown = false;
  let drag: Drag | null = null;
  let editing: HTMLElement | null = null;
  let lastRange = { start: 0, end: 0 };
  let seq = 0;
  let tokensSent = false;
  let lastPointer: { x: number; y: number } | null = null;
  let rules: { rule: CSSStyleRule; media: string[] }[] | null = null;
  let colours: unknown = null;
  let infoQueued = false;
  let lastRects = '';

  // ---- elements --------------------------------------------------------------------------

  const byId = (id: string | null | undefined): HTMLElement | null => {
    if (!id) return null;
    try {
      return doc.querySelector(`[data-tz="${CSS.escape(id)}"]`);
    } catch {
      return null;
    }
  };
  const idOf = (el: Element | null) => el?.getAttribute('data-tz') ?? null;
  const isFrameRoot = (el: Element) => el === doc.body || el === doc.documentElement;

  /** The nearest element carrying an id at or above the node, outside any locked element. */
  const selectableOf = (node: Node | null): HTMLElement | null => {
    let el: Element | null = node instanceof Element ? node : node?.parentElement ?? null;
    const locked = el?.closest('[data-tz-locked]');
    if (locked) {
      let outer: Element = locked;
      for (let up = locked.parentElement?.closest('[data-tz-locked]'); up; up = up.parentElement?.closest('[data-tz-locked]')) outer = up;
      el = outer.parentElement;
    }
    while (el && !isFrameRoot(el)) {
      if (el.hasAttribute('data-tz')) return el as HTMLElement;
      el = el.parentElement;
    }
    return null;
  };
  const selectableParent = (el: Element) => selectableOf(el.parentElement);
  const selectableChildren = (el: Element): HTMLElement[] => {
    const out: HTMLElement[] = [];
    const walk = (parent: Element) => {
      for (const c of Array.from(parent.children)) {
        if (c.hasAttribute('data-tz')) out.push(c as HTMLElement);
        else if (!SKIP_CHILDREN.has(c.tagName.toUpperCase())) walk(c);
      }
    };
    walk(el);
    return out;
  };
  const rectOf = (el: Element): Rect => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  };
  const style = (el: Element) => getComputedStyle(el);
  const isPlaced = (el: Element) => {
    const p = style(el).position;
    return p === 'absolute' || p === 'fixed';
  };
  const displayed = (el: Element) => style(el).display !== 'none';
  const topMost = (els: HTMLElement[]) => els.filter((el) => !els.some((o) => o !== el && o.contains(el)));
  const selectedEls = () => selection.map(byId).filter((e): e is HTMLElement => !!e);

  // ---- picking ---------------------------------------------------------------------------

  const pick = (target: EventTarget | null, deep: boolean): HTMLElement | null => {
    const hit = selectableOf(target as Node | null);
    if (!hit) return null;
    if (deep) return hit;
    const first = byId(selection[0]);
    let scope: Element = (first && selectableParent(first)) || body();
    while (scope !== body() && !scope.contains(hit)) scope = selectableParent(scope) ?? body();
    let c: HTMLElement = hit;
    for (let p = selectableParent(c); p && p !== scope; p = selectableParent(c)) c = p;
    const scopeBox = scope === body() ? rectOf(doc.documentElement) : rectOf(scope);
    for (;;) {
      const kids = selectableChildren(c);
      if (!kids.length || c === hit || !c.contains(hit)) break;
      const box = rectOf(c);
      if (Math.abs(box.w - scopeBox.w) > 2) break;
      if (kids.length > 1 && Math.abs(box.h - scopeBox.h) > 2) break;
      const next = kids.find((k) => k.contains(hit));
      if (!next) break;
      c = next;
      if (kids.length > 1) break;
    }
    return c;
  };

  // ---- element info ----------------------------------------------------------------------

  const ruleList = () => {
    if (rules) return rules;
    const out: { rule: CSSStyleRule; media: string[] }[] = [];
    const walk = (list: CSSRuleList, media: string[]) => {
      for (const r of Array.from(list)) {
        if (r instanceof CSSStyleRule) out.push({ rule: r, media });
        else if (r instanceof CSSMediaRule) walk(r.cssRules, [...media, r.media.mediaText]);
      }
    };
    for (const sheet of Array.from(doc.styleSheets)) {
      const owner = sheet.ownerNode as Element | null;
      if (owner?.hasAttribute?.('data-tz-editor')) continue;
      try {
        walk(sheet.cssRules, []);
      } catch {
        /* a sheet that will not list its rules */
      }
    }
    return (rules = out);
  };

  const authored = (el: HTMLElement) => {
    const out: Record<string, string> = {};
    for (const { rule, media } of ruleList()) {
      if (media.some((m) => !win.matchMedia(m).matches)) continue;
      let hit = false;
      try {
        hit = el.matches(rule.selectorText);
      } catch {
        hit = false;
      }
      if (!hit) continue;
      for (const p of AUTHORED) {
        const v = rule.style.getPropertyValue(p);
        if (v) out[p] = v.trim();
      }
      const pad = rule.style.getPropertyValue('padding');
      if (pad && pad.includes('var(')) out.padding = pad.trim();
    }
    const inline = el.style;
    for (let i = 0; i < inline.length; i++) {
      const p = inline.item(i);
      out[p] = inline.getPropertyValue(p).trim();
    }
    return out;
  };

  const hasText = (el: Element) =>
    Array.from(el.childNodes).some((n) => n.nodeType === Node.TEXT_NODE && (n.textContent ?? '').trim() !== '');

  const sizing = (el: HTMLElement, axis: 'width' | 'height', auth: Record<string, string>, cs: CSSStyleDeclaration) => {
    const parent = el.parentElement;
    const ps = parent ? style(parent) : null;
    const flex = !!ps && (ps.display === 'flex' || ps.display === 'inline-flex');
    const row = flex && !ps!.flexDirection.startsWith('column');
    const main = flex && (axis === 'width' ? row : !row);
    const size = auth[axis];
    if (main && parseFloat(cs.flexGrow) > 0) return 'fill';
    if (size && size.endsWith('%') && parseFloat(size) >= 100) return 'fill';
    if (size === 'fit-content' || size === 'max-content' || size === 'min-content') return 'fit';
    if (size && size !== 'auto') return 'fixed';
    if (flex && !main) {
      const align = cs.alignSelf === 'auto' ? ps!.alignItems : cs.alignSelf;
      return align === 'stretch' || align === 'normal' ? 'fill' : 'fit';
    }
    if (main) return 'fit';
    if (ps && (ps.display === 'grid' || ps.display === 'inline-grid')) return axis === 'width' ? 'fill' : 'fit';
    if (
      axis === 'width' &&
      ['block', 'flex', 'grid', 'list-item', 'table'].includes(cs.display) &&
      !isPlaced(el) &&
      cs.cssFloat === 'none'
    )
      return 'fill';
    return 'fit';
  };

  const parseColour = (v: string): [number, number, number, number] | null => {
    const m = /rgba?\(([^)]+)\)/.exec(v);
    if (!m) return null;
    const parts = m[1]!.split(/[\s,/]+/).filter(Boolean);
    if (parts.length < 3) return null;
    const alpha = parts[3] === undefined ? 1 : parts[3].endsWith('%') ? parseFloat(parts[3]) / 100 : parseFloat(parts[3]);
    return [parseFloat(parts[0]!), parseFloat(parts[1]!), parseFloat(parts[2]!), alpha];
  };

  const colourBehind = (el: Element) => {
    const stack: [number, number, number, number][] = [];
    for (let e: Element | null = el; e; e = e.parentElement) {
      const c = parseColour(style(e).backgroundColor);
      if (c && c[3] > 0) {
        stack.push(c);
        if (c[3] >= 1) break;
      }
    }
    let r = 255;
    let g = 255;
    let b = 255;
    for (const [cr, cg, cb, a] of stack.reverse()) {
      r = cr * a + r * (1 - a);
      g = cg * a + g * (1 - a);
      b = cb * a + b * (1 - a);
    }
    return `rgb(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)})`;
  };

  const shaderOf = (el: Element) => {
    const s = Array.from(el.children).find((c) => c.hasAttribute('data-shader'));
    if (!s) return null;
    const params: Record<string, string> = {};
    for (const a of Array.from(s.attributes)) {
      if (!a.name.startsWith('data-')) continue;
      if (['data-shader', 'data-tz', 'data-shader-on', 'data-for', 'data-name'].includes(a.name)) continue;
      params[a.name.slice(5)] = a.value;
    }
    return {
      slug: s.getAttribute('data-shader'),
      id: s.getAttribute('data-tz'),
      on: s.getAttribute('data-shader-on') === 'hover' ? 'hover' : 'fill',
      hidden: (s as HTMLElement).style?.display === 'none',
      params,
    };
  };

  const px = (v: string) => parseFloat(v) || 0;

  const elementInfo = (el: HTMLElement) => {
    const cs = style(el);
    const auth = authored(el);
    const computed: Record<string, string> = {};
    for (const p of COMPUTED) computed[p] = cs.getPropertyValue(p);
    const sp = selectableParent(el) ?? el.parentElement;
    let parent: unknown = null;
    if (sp) {
      const ps = style(sp);
      parent = {
        id: idOf(selectableParent(el)) ?? '',
        display: ps.display,
        dir: ps.flexDirection,
        rect: rectOf(sp),
        padding: [px(ps.paddingTop), px(ps.paddingRight), px(ps.paddingBottom), px(ps.paddingLeft)],
      };
    }
    const shown = selectableChildren(el).filter(displayed);
    const inFlow = shown.filter((c) => !isPlaced(c));
    return {
      id: idOf(el),
      tag: el.tagName.toLowerCase(),
      rect: rectOf(el),
      text: hasText(el),
      inline: el.getAttribute('style') ?? '',
      authored: auth,
      computed,
      parent,
      kids: inFlow.slice(0, 60).map((c) => ({ id: idOf(c), rect: rectOf(c) })),
      children: shown.slice(0, 61).map((c) => ({ id: idOf(c), rect: rectOf(c) })),
      offset: { x: el.offsetLeft ?? 0, y: el.offsetTop ?? 0 },
      w: sizing(el, 'width', auth, cs),
      h: sizing(el, 'height', auth, cs),
      childCount: inFlow.length,
      bg: colourBehind(el),
      shader: shaderOf(el),
    };
  };

  const colourUses = () => {
    if (colours) return colours;
    const els: HTMLElement[] = [];
    for (const s of selectedEls()) {
      if (els.length >= 600) break;
      els.push(s);
      for (const d of Array.from(s.querySelectorAll<HTMLElement>('[data-tz]'))) {
        if (els.length >= 600) break;
        els.push(d);
      }
    }
    const groups = new Map<string, { id: string | null; prop: string }[]>();
    const add = (value: string, id: string | null, prop: string) => {
      if (!value || value === 'transparent' || value === 'rgba(0, 0, 0, 0)') return;
      const g = groups.get(value) ?? [];
      g.push({ id, prop });
      groups.set(value, g);
    };
    for (const el of els) {
      const cs = style(el);
      const id = idOf(el);
      add(cs.backgroundColor, id, 'background-color');
      if (hasText(el)) add(cs.color, id, 'color');
      if (px(cs.borderTopWidth) > 0) add(cs.borderTopColor, id, 'border-color');
    }
    return (colours = [...groups.entries()]
      .sort((a, b) => b[1].length - a[1].length)
      .slice(0, 12)
      .map(([value, uses]) => ({ value, uses })));
  };

  const designTokens = () => {
    const out: { name: string; value: string }[] = [];
    const seen = new Set<string>();
    const root = getComputedStyle(doc.documentElement);
    for (const { rule } of ruleList()) {
      const sels = rule.selectorText.split(',').map((s) => s.trim());
      if (!sels.includes(':root') && !sels.includes('html')) continue;
      for (let i = 0; i < rule.style.length; i++) {
        const name = rule.style.item(i);
        if (!name.startsWith('--') || seen.has(name)) continue;
        seen.add(name);
        out.push({ name, value: root.getPropertyValue(name).trim() });
      }
    }
    return out;
  };

  const sendInfo = () => {
    infoQueued = false;
    const frame = {
      infos: selectedEls().map(elementInfo),
      colours: colourUses(),
      tokens: tokensSent ? null : designTokens(),
      scrollY: win.scrollY,
    };
    tokensSent = true;
    post('info', { frame });
    if (hovered) {
      const el = byId(hovered);
      post('hover', { id: hovered, rect: el ? rectOf(el) : null, alt: altDown });
    }
  };
  const scheduleInfo = () => {
    if (infoQueued) return;
    infoQueued = true;
    requestAnimationFrame(sendInfo);
  };

  // ---- text editing ----------------------------------------------------------------------

  const isObject = (n: Node) => n instanceof Element && n.matches(INLINE_OBJECTS);
  const textLength = (n: Node): number => {
    if (n.nodeType === Node.TEXT_NODE) return (n.textContent ?? '').length;
    if (!(n instanceof Element)) return 0;
    const tag = n.tagName.toUpperCase();
    if (tag === 'BR' || isObject(n)) return 1;
    if (tag === 'SCRIPT' || tag === 'STYLE' || tag === 'TEMPLATE') return 0;
    let sum = 0;
    for (const c of Array.from(n.childNodes)) sum += textLength(c);
    return sum;
  };
  /** The offset of a DOM position within the element. */
  const offsetOf = (root: Element, node: Node, offset: number): number => {
    const range = doc.createRange();
    range.setStart(root, 0);
    try {
      range.setEnd(node, offset);
    } catch {
      return 0;
    }
    return Array.from(range.cloneContents().childNodes).reduce((sum, c) => sum + textLength(c), 0);
  };
  /** The DOM position of an offset within the element. */
  const positionAt = (root: Element, offset: number): [Node, number] => {
    let left = offset;
    let found: [Node, number] | null = null;
    const walk = (n: Node): boolean => {
      for (const c of Array.from(n.childNodes)) {
        if (c.nodeType === Node.TEXT_NODE) {
          const len = (c.textContent ?? '').length;
          if (left <= len) {
            found = [c, left];
            return true;
          }
          left -= len;
        } else if (c instanceof Element) {
          const tag = c.tagName.toUpperCase();
          if (tag === 'BR' || isObject(c)) {
            const i = Array.from(n.childNodes).indexOf(c as ChildNode);
            if (left === 0) {
              found = [n, i];
              return true;
            }
            left -= 1;
            if (left === 0) {
              found = [n, i + 1];
              return true;
            }
          } else if (tag !== 'SCRIPT' && tag !== 'STYLE' && tag !== 'TEMPLATE' && walk(c)) return true;
        }
      }
      return false;
    };
    walk(root);
    return found ?? [root, root.childNodes.length];
  };
  const textEditable = (el: Element) => hasText(el) && !el.querySelector(NOT_TEXT_EDITABLE);
  const cleanHtml = (el: Element) => {
    const clone = el.cloneNode(true) as Element;
    for (const m of Array.from(clone.querySelectorAll(`[${MARK}]`))) {
      m.removeAttribute(MARK);
      m.removeAttribute('contenteditable');
    }
    return clone.innerHTML;
  };
  const currentRange = () => {
    const sel = win.getSelection();
    if (!editing || !sel || !sel.rangeCount) return lastRange;
    const r = sel.getRangeAt(0);
    if (!editing.contains(r.startContainer) || !editing.contains(r.endContainer)) return lastRange;
    return (lastRange = {
      start: offsetOf(editing, r.startContainer, r.startOffset),
      end: offsetOf(editing, r.endContainer, r.endOffset),
    });
  };
  const setRange = (start: number | null, end: number | null) => {
    if (!editing) return;
    const sel = win.getSelection();
    const range = doc.createRange();
    if (start === null) range.selectNodeContents(editing);
    else {
      const [sn, so] = positionAt(editing, start);
      const [en, eo] = positionAt(editing, end ?? start);
      range.setStart(sn, so);
      range.setEnd(en, eo);
    }
    sel?.removeAllRanges();
    sel?.addRange(range);
    currentRange();
  };
  let textSelQueued = false;
  const sendTextSel = () => {
    textSelQueued = false;
    if (!editing) return;
    const r = currentRange();
    post('text-sel', { id: idOf(editing), start: r.start, end: r.end, html: cleanHtml(editing), seq });
  };
  const scheduleTextSel = () => {
    if (textSelQueued || !editing) return;
    textSelQueued = true;
    requestAnimationFrame(sendTextSel);
  };
  const startText = (el: HTMLElement, start: number | null, end: number | null) => {
    if (editing && editing !== el) endText();
    editing = el;
    el.setAttribute('contenteditable', 'true');
    for (const o of Array.from(el.querySelectorAll(INLINE_OBJECTS))) {
      o.setAttribute(MARK, '');
      o.setAttribute('contenteditable', 'false');
    }
    el.focus();
    setRange(start, end);
    post('texting', { on: true });
    sendTextSel();
  };
  const endText = () => {
    const el = editing;
    if (!el) return;
    editing = null;
    el.removeAttribute('contenteditable');
    for (const m of Array.from(el.querySelectorAll(`[${MARK}]`))) {
      m.removeAttribute(MARK);
      m.removeAttribute('contenteditable');
    }
    if (el.getAttribute('style') === '') el.removeAttribute('style');
    win.getSelection()?.removeAllRanges();
    post('texting', { on: false });
    post('text', { id: idOf(el), html: el.innerHTML, seq });
  };

  // ---- pointer ---------------------------------------------------------------------------

  const postMove = (phase: string) => {
    if (!drag) return;
    post('move', { phase, dx: drag.dx, dy: drag.dy, skip: drag.skip });
  };

  const hoverAt = (target: EventTarget | null, e: { metaKey: boolean; ctrlKey: boolean; altKey: boolean }, pointer: boolean) => {
    const el = pick(target, e.metaKey || e.ctrlKey || e.altKey);
    const id = idOf(el);
    if (id === hovered && e.altKey === altDown) return;
    hovered = id;
    altDown = e.altKey;
    post('hover', { id, rect: el ? rectOf(el) : null, alt: altDown, pointer });
  };

  const decideMode = (d: Drag, e: PointerEvent) => {
    if (!d.pickEl) return (d.mode = 'marquee');
    let target = d.pickEl;
    if (!d.shift && selection.length === 1 && selection[0] === d.picked) {
      for (let el = selectableOf(d.hitEl); el && el !== d.pickEl; el = selectableParent(el)) {
        if (isPlaced(el)) {
          target = el;
          break;
        }
      }
    }
    const id = idOf(target)!;
    const wasSelected = selection.includes(id);
    if (!isPlaced(target)) {
      if (wasSelected) {
        post('move-refused', { why: 'flow' });
        return (d.mode = 'refused');
      }
      return (d.mode = 'marquee');
    }
    if (!wasSelected) {
      selection = d.shift ? [...d.base.filter((s) => s !== id), id] : [id];
      post('select', { ids: selection });
    }
    const moved = topMost(selectedEls());
    const why = moved.some((m) => m.closest('[data-tz-locked]')) ? 'locked' : moved.some((m) => !isPlaced(m)) ? 'flow' : null;
    if (why) {
      post('move-refused', { why });
      return (d.mode = 'refused');
    }
    try {
      (e.target as Element).setPointerCapture?.(e.pointerId);
    } catch {
      /* capture is a nicety */
    }
    const container = selectableParent(moved[0]!) ?? body();
    const siblings = selectableChildren(container)
      .filter((c) => !moved.includes(c) && displayed(c))
      .map((c) => ({ id: idOf(c), rect: rectOf(c) }))
      .filter((s) => s.rect.w > 0 && s.rect.h > 0)
      .slice(0, 80);
    post('move', { phase: 'start', infos: moved.map(elementInfo), siblings, container: rectOf(container) });
    return (d.mode = 'move');
  };

  const marqueeTo = (d: Drag, x: number, y: number) => {
    const rect = { x: Math.min(d.x0, x), y: Math.min(d.y0, y), w: Math.abs(x - d.x0), h: Math.abs(y - d.y0) };
    post('marquee', { rect });
    const atPress = pick(doc.elementFromPoint(d.x0, d.y0), false);
    const scope = (atPress && selectableParent(atPress)) || body();
    const next = [...d.base];
    for (const c of selectableChildren(scope)) {
      const r = rectOf(c);
      if (!r.w || !r.h) continue;
      const overlaps = r.x < rect.x + rect.w && r.x + r.w > rect.x && r.y < rect.y + rect.h && r.y + r.h > rect.y;
      const id = idOf(c)!;
      if (overlaps && !next.includes(id)) next.push(id);
    }
    if (next.join('\n') !== selection.join('\n')) {
      selection = next;
      post('select', { ids: selection });
    }
  };

  const listen = (type: string, fn: (e: any) => void, capture = true) => doc.addEventListener(type, fn, capture);

  listen('pointerdown', (e: PointerEvent) => {
    if (e.button !== 0) return;
    if (editing) {
      if (editing.contains(e.target as Node)) return;
      endText();
    }
    e.preventDefault();
    const pickEl = pick(e.target, e.metaKey || e.ctrlKey);
    drag = {
      x0: e.clientX,
      y0: e.clientY,
      shift: e.shiftKey,
      base: e.shiftKey ? [...selection] : [],
      picked: idOf(pickEl),
      pickEl,
      hitEl: e.target as Element,
      mode: null,
      dx: 0,
      dy: 0,
      skip: false,
      pointer: e.pointerId,
    };
    post('down');
  });

  listen('pointermove', (e: PointerEvent) => {
    if (lastPointer && e.altKey) post('travel', { dx: e.clientX - lastPointer.x, dy: e.clientY - lastPointer.y });
    lastPointer = { x: e.clientX, y: e.clientY };
    const d = drag;
    if (!d) {
      if (!editing) hoverAt(e.target, e, true);
      return;
    }
    d.dx = e.clientX - d.x0;
    d.dy = e.clientY - d.y0;
    d.skip = e.metaKey || e.ctrlKey;
    if (d.mode === null) {
      if (Math.hypot(d.dx, d.dy) <= 4) return;
      decideMode(d, e);
    }
    if (d.mode === 'move') {
      if (e.buttons === 0) {
        postMove('cancel');
        d.mode = 'cancelled';
        return;
      }
      postMove('move');
    } else if (d.mode === 'marquee') marqueeTo(d, e.clientX, e.clientY);
    scheduleInfo();
  });

  listen('pointerup', (e: PointerEvent) => {
    const d = drag;
    drag = null;
    post('up');
    if (!d) return;
    if (d.mode === 'move') {
      d.dx = e.clientX - d.x0;
      d.dy = e.clientY - d.y0;
      d.skip = e.metaKey || e.ctrlKey;
      post('move', { phase: 'end', dx: d.dx, dy: d.dy, skip: d.skip });
      post('commit-select', { ids: selection });
    } else if (d.mode === 'cancelled') post('commit-select', { ids: selection });
    else if (d.mode === 'marquee') {
      post('marquee', { rect: null });
      post('commit-select', { ids: selection });
    } else if (d.mode === null) {
      const id = idOf(pick(e.target, e.metaKey || e.ctrlKey));
      if (id) selection = d.shift ? (selection.includes(id) ? selection.filter((s) => s !== id) : [...selection, id]) : [id];
      else if (!d.shift) selection = [];
      post('commit-select', { ids: selection });
    }
    scheduleInfo();
  });

  listen('pointercancel', () => {
    const d = drag;
    drag = null;
    if (!d) return;
    if (d.mode === 'move') postMove('cancel');
    else post('marquee', { rect: null });
  });

  doc.addEventListener('pointerleave', () => {
    if (hovered === null) return;
    hovered = null;
    post('hover', { id: null, rect: null, alt: altDown, pointer: true });
  });
  doc.documentElement.addEventListener('pointerleave', () => {
    if (hovered === null) return;
    hovered = null;
    post('hover', { id: null, rect: null, alt: altDown, pointer: true });
  });

  for (const type of ['click', 'mousedown', 'mouseup', 'submit', 'auxclick']) {
    listen(type, (e: Event) => {
      if (editing && editing.contains(e.target as Node)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    });
  }

  listen('dblclick', (e: MouseEvent) => {
    if (editing && editing.contains(e.target as Node)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const first = byId(selection[0]);
    const hit = selectableOf(e.target as Node);
    if (!first || !hit) return;
    if (hit === first && textEditable(first)) {
      startText(first, null, null);
      return;
    }
    if (first !== hit && first.contains(hit)) {
      let child: HTMLElement = hit;
      for (let p = selectableParent(child); p && p !== first; p = selectableParent(child)) child = p;
      selection = [idOf(child)!];
      post('commit-select', { ids: selection });
      scheduleInfo();
    }
  });

  listen('contextmenu', (e: MouseEvent) => {
    e.preventDefault();
    if (editing) return;
    const el = pick(e.target, e.metaKey || e.ctrlKey);
    const id = idOf(el);
    if (id && !selection.includes(id)) {
      selection = [id];
      post('commit-select', { ids: selection });
    }
    post('ctx', { x: e.clientX, y: e.clientY });
  });

  // ---- keys ------------------------------------------------------------------------------

  const TEXT_KEYS = new Set(['b', 'i', 'u', 'e', 'k', 'z', 'y']);
  const HELD = new Set(['Escape', 'Enter', 'Backspace', 'Delete', 'Tab', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', ' ']);

  listen('keydown', (e: KeyboardEvent) => {
    if (editing) {
      const key = e.key.toLowerCase();
      const mod = e.metaKey || e.ctrlKey;
      if (mod && (TEXT_KEYS.has(key) || (e.shiftKey && key === 'x'))) {
        e.preventDefault();
        const r = currentRange();
        post('text-key', { key, shift: e.shiftKey, id: idOf(editing), html: cleanHtml(editing), start: r.start, end: r.end, seq });
        return;
      }
      if (e.key === 'Escape' || (e.key === 'Enter' && !e.shiftKey)) {
        e.preventDefault();
        endText();
      }
      return;
    }
    if (drag?.mode === 'move') {
      if (e.key === 'Escape') {
        e.preventDefault();
        postMove('cancel');
        drag.mode = 'cancelled';
        return;
      }
      if (e.key === 'Meta' || e.key === 'Control') {
        drag.skip = true;
        postMove('move');
      }
    }
    if (e.key === 'Alt') {
      altDown = true;
      post('alt', { down: true, right: e.code === 'AltRight', mod: e.metaKey || e.ctrlKey || e.shiftKey });
    }
    const mod = e.metaKey || e.ctrlKey;
    if (HELD.has(e.key) || (mod && e.key.toLowerCase() !== 'v')) e.preventDefault();
    post('key', { key: e.key, code: e.code, meta: e.metaKey, ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey });
  });

  listen('keyup', (e: KeyboardEvent) => {
    if (e.key !== 'Alt' || editing) return;
    altDown = false;
    post('alt', { down: false, right: e.code === 'AltRight', mod: e.metaKey || e.ctrlKey || e.shiftKey });
  });

  const RICH = /<(span|strong|b|em|i|u|s|a|code|font)[\s>]/i;
  listen('paste', (e: ClipboardEvent) => {
    if (!editing) return;
    e.preventDefault();
    const html = e.clipboardData?.getData('text/html') ?? '';
    const plain = e.clipboardData?.getData('text/plain') ?? '';
    if (html && RICH.test(html)) {
      const r = currentRange();
      post('text-paste', { id: idOf(editing), html: cleanHtml(editing), rich: html, plain, start: r.start, end: r.end, seq });
    } else doc.execCommand('insertText', false, plain);
  });

  doc.addEventListener('paste', (e: ClipboardEvent) => {
    if (editing) return;
    const item = Array.from(e.clipboardData?.items ?? []).find((i) => i.kind === 'file');
    if (!item || !item.type.startsWith('image/')) return;
    const file = item.getAsFile();
    if (!file) return;
    e.preventDefault();
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      post('paste-picture', { b64: url.slice(url.indexOf(',') + 1), type: file.type });
    };
    reader.readAsDataURL(file);
  });

  listen('drop', (e: DragEvent) => e.preventDefault());
  listen('dragover', (e: DragEvent) => {
    if (editing) e.preventDefault();
  });
  listen('input', () => scheduleTextSel());
  listen('scroll', () => scheduleInfo());
  doc.addEventListener('selectionchange', () => scheduleTextSel());
  win.addEventListener('resize', () => scheduleInfo());

  // ---- messages from the interface -------------------------------------------------------

  const headEl = () => doc.head ?? doc.documentElement;
  const styleBlock = (attr: string) => {
    let el = doc.head?.querySelector(`style[${attr}]`) ?? null;
    if (!el) {
      el = doc.createElement('style');
      el.setAttribute(attr, '');
      headEl().appendChild(el);
    }
    return el;
  };
  const ids = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

  win.addEventListener('message', (e: MessageEvent) => {
    const m = e.data;
    if (!m || typeof m !== 'object' || m.tz !== tz || typeof m.t !== 'string') return;
    switch (m.t) {
      case 'select': {
        selection = ids(m.ids);
        colours = null;
        const first = byId(selection[0]);
        if (m.reveal && first) {
          const r = rectOf(first);
          if (r.y + r.h < 0 || r.y > win.innerHeight) win.scrollBy(0, r.y + r.h / 2 - win.innerHeight / 2);
        }
        sendInfo();
        break;
      }
      case 'hover':
        hovered = typeof m.id === 'string' ? m.id : null;
        sendInfo();
        break;
      case 'style': {
        const patches = m.patches && typeof m.patches === 'object' ? (m.patches as Record<string, Record<string, unknown>>) : {};
        for (const [id, props] of Object.entries(patches)) {
          const el = byId(id);
          if (!el || !props || typeof props !== 'object') continue;
          for (const [p, v] of Object.entries(props)) {
            if (v === null || v === '') el.style.removeProperty(p);
            else if (typeof v === 'string') el.style.setProperty(p, v);
          }
          if (el.getAttribute('style') === '') el.removeAttribute('style');
        }
        sendInfo();
        break;
      }
      case 'motion': {
        styleBlock('data-tz-motion').textContent = typeof m.css === 'string' ? m.css : '';
        for (const el of selectedEls()) {
          const name = el.style.animationName;
          el.style.animationName = 'none';
          void el.offsetWidth;
          el.style.animationName = name;
          if (el.getAttribute('style') === '') el.removeAttribute('style');
        }
        break;
      }
      case 'head': {
        if (typeof m.href !== 'string') break;
        const exists = Array.from(doc.querySelectorAll('link')).some((l) => l.getAttribute('href') === m.href);
        if (exists) break;
        const link = doc.createElement('link');
        link.rel = 'stylesheet';
        link.href = m.href;
        headEl().appendChild(link);
        break;
      }
      case 'attr': {
        if (typeof m.name !== 'string') break;
        for (const id of ids(m.ids)) {
          const el = byId(id);
          if (!el) continue;
          try {
            if (m.value === null || m.value === undefined) el.removeAttribute(m.name);
            else el.setAttribute(m.name, String(m.value));
          } catch {
            /* not an attribute name */
          }
        }
        sendInfo();
        break;
      }
      case 'edit-text': {
        const id = typeof m.id === 'string' ? m.id : null;
        const el = byId(id ?? selection[0]);
        if (!el) break;
        if (!id && !textEditable(el)) break;
        if (id) selection = [id];
        startText(el, typeof m.start === 'number' ? m.start : null, typeof m.end === 'number' ? m.end : null);
        if (id) sendInfo();
        break;
      }
      case 'rich': {
        if (typeof m.seq === 'number') seq = m.seq;
        if (typeof m.css === 'string') styleBlock('data-tz-text').textContent = m.css;
        const el = byId(typeof m.id === 'string' ? m.id : null);
        if (!el || typeof m.html !== 'string') break;
        el.innerHTML = m.html;
        if (editing === el) {
          for (const o of Array.from(el.querySelectorAll(INLINE_OBJECTS))) {
            o.setAttribute(MARK, '');
            o.setAttribute('contenteditable', 'false');
          }
          setRange(typeof m.start === 'number' ? m.start : 0, typeof m.end === 'number' ? m.end : null);
          sendTextSel();
        }
        break;
      }
      case 'focus-text':
        if (editing) {
          editing.focus();
          setRange(lastRange.start, lastRange.end);
        }
        break;
      case 'end-text':
        endText();
        break;
      case 'cancel-drag':
        if (drag?.mode === 'move') {
          postMove('cancel');
          drag.mode = 'cancelled';
        }
        break;
      case 'hit': {
        const els = Array.from(doc.querySelectorAll('[data-tz]')).map((el) => ({
          id: idOf(el),
          tag: el.tagName.toLowerCase(),
          text: (el.textContent ?? '').trim().replace(/\s+/g, ' ').slice(0, 60),
          rect: rectOf(el),
        }));
        post('hits', { req: m.req, els, n: Array.isArray(m.boxes) ? m.boxes.length : 0 });
        break;
      }
      case 'probe':
        sendInfo();
        break;
    }
  });

  // ---- watching --------------------------------------------------------------------------

  new MutationObserver(() => {
    rules = null;
    colours = null;
    scheduleInfo();
  }).observe(doc.documentElement, { attributes: true, childList: true, subtree: true, characterData: true });

  const watch = () => {
    const els = [...selectedEls(), byId(hovered)].filter((e): e is HTMLElement => !!e);
    const key = els
      .map((el) => {
        const r = rectOf(el);
        return `${Math.round(r.x)},${Math.round(r.y)},${Math.round(r.w)},${Math.round(r.h)}`;
      })
      .join(';');
    if (key !== lastRects) {
      lastRects = key;
      if (els.length) scheduleInfo();
    }
    requestAnimationFrame(watch);
  };

  const start = () => {
    const own = doc.createElement('style');
    own.setAttribute('data-tz-editor', '');
    own.textContent =
      '* { cursor: default !important; } a, button, input, textarea, select, label { pointer-events: auto; } [contenteditable] { outline: none !important; cursor: text !important; }';
    headEl().appendChild(own);
    requestAnimationFrame(watch);
    post('ready');
    doc.fonts?.ready.then(scheduleInfo, () => {});
  };
  if (doc.readyState === 'complete') start();
  else win.addEventListener('load', start, { once: true });
}
