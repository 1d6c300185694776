// The judging half of the responsive checks: the probe's facts about a page at one width turned
// into problems with fixed thresholds and fixed sentences.

export interface Box {
  el: string;
  right: number;
  left: number;
  width: number;
}

export interface Facts {
  width: number;
  height: number;
  scrollW: number;
  textRuns: number;
  overflow: Box[];
  edgeCut: Box[];
  small: Array<{ el: string; px: number; text: string }>;
  targets: Array<{ el: string; name: string; w: number; h: number; min: number }>;
  clipped: Array<{ el: string; axis: 'x' | 'y'; over: number; text: string }>;
  overlaps: Array<{ a: string; b: string; share: number; text: string }>;
  nav: { el: string; links: number; rows: number; toggle: boolean; scroller: boolean; offscreen: number; height: number } | null;
}

export type ProblemId = 'resp-overflow' | 'resp-small-text' | 'resp-tap' | 'resp-clipped' | 'resp-nav';

export interface Problem {
  id: ProblemId;
  width: number;
  element: string;
  elements: string[];
  problem: string;
}

/** A probe report's facts when the message carries the tag and the fields the judge relies on. */
export function readProbeReport(data: unknown): Facts | null {
  if (!data || typeof data !== 'object') return null;
  const m = data as { tz?: unknown; facts?: unknown };
  if (m.tz !== 'tz-devices-probe' || !m.facts || typeof m.facts !== 'object') return null;
  const f = m.facts as Record<string, unknown>;
  if (typeof f.width !== 'number' || typeof f.scrollW !== 'number' || !Array.isArray(f.targets) || !Array.isArray(f.small)) return null;
  const list = (v: unknown) => (Array.isArray(v) ? v : []);
  return {
    width: f.width,
    height: typeof f.height === 'number' ? f.height : 0,
    scrollW: f.scrollW,
    textRuns: typeof f.textRuns === 'number' ? f.textRuns : 0,
    overflow: list(f.overflow),
    edgeCut: list(f.edgeCut),
    small: f.small,
    targets: f.targets,
    clipped: list(f.clipped),
    overlaps: list(f.overlaps),
    nav: f.nav && typeof f.nav === 'object' ? (f.nav as Facts['nav']) : null,
  } as Facts;
}

const six = (xs: string[]) => xs.slice(0, 6);

/** The problems of a page at width `w`, in their fixed order. */
export function judge(f: Facts, w: number): Problem[] {
  const phone = w <= 480;
  const out: Problem[] = [];
  const add = (id: ProblemId, elements: string[], first: string, problem: string) =>
    out.push({ id, width: w, element: first, elements: six(elements), problem });

  if (f.scrollW > w + 1) {
    add(
      'resp-overflow',
      f.overflow.map((o) => `${o.el} (${o.width}px wide, right edge ${o.right}px)`),
      f.overflow[0]?.el ?? 'html',
      `The page scrolls sideways at ${w}px: it is ${f.scrollW}px wide.`,
    );
  }
  if (phone) {
    const small = f.small.filter((s) => s.px < 14);
    if (small.length) {
      const min = Math.min(...small.map((s) => s.px));
      add(
        'resp-small-text',
        small.map((s) => `${s.el} ${s.px}px "${s.text}"`),
        small[0]!.el,
        `${small.length} of ${f.textRuns} text runs are under 14px at ${w}px (smallest ${min}px).`,
      );
    }
    const taps = f.targets.filter((t) => t.w < t.min - 0.5 || t.h < t.min - 0.5);
    if (taps.length) {
      const m = Math.max(...taps.map((t) => t.min));
      add(
        'resp-tap',
        taps.map((t) => (t.name ? `${t.el} "${t.name}" ${t.w}x${t.h}` : `${t.el} ${t.w}x${t.h}`)),
        taps[0]!.el,
        `${taps.length} controls are under ${m} x ${m}px at ${w}px, too small for a thumb.`,
      );
    }
  }
  const notes: string[] = [];
  const firsts: string[] = [];
  for (const c of f.clipped) {
    notes.push(`${c.el} cuts "${c.text}" by ${c.over}px ${c.axis === 'x' ? '(sideways)' : '(at the bottom)'}`);
    firsts.push(c.el);
  }
  for (const e of f.edgeCut) {
    notes.push(`${e.el} runs ${Math.max(e.right - w, -e.left)}px past the screen edge and is cut off`);
    firsts.push(e.el);
  }
  for (const o of f.overlaps) {
    notes.push(`${o.a} and ${o.b} overlap (${Math.round(o.share * 100)}%): "${o.text}"`);
    firsts.push(o.a);
  }
  if (notes.length) {
    const what = [f.clipped.length || f.edgeCut.length ? 'cut off' : '', f.overlaps.length ? 'drawn over other text' : ''].filter(Boolean).join(' and ');
    add('resp-clipped', notes, firsts[0]!, `Words are ${what} at ${w}px (${notes.length}).`);
  }
  const nav = f.nav;
  if (nav && nav.links >= 1) {
    const reasons: string[] = [];
    if (phone && nav.links > 4 && !nav.toggle && !nav.scroller) reasons.push(`${nav.links} links shown with no menu button`);
    if (nav.rows >= 3 && !nav.toggle) reasons.push(`its links wrap onto ${nav.rows} rows (${nav.height}px tall)`);
    if (nav.offscreen > 0 && !nav.scroller) reasons.push(`${nav.offscreen} links run past the screen edge`);
    if (reasons.length) add('resp-nav', [nav.el], nav.el, `The navigation does not adapt at ${w}px: ${reasons.join('; ')}.`);
  }
  return out;
}

/** The status line under a device: "Measuring" until facts arrive, "Fits", or the sentences. */
export function statusLine(facts: Facts | null, w: number): string {
  if (!facts) return 'Measuring';
  const problems = judge(facts, w);
  return problems.length ? problems.map((p) => p.problem).join(' · ') : 'Fits';
}
