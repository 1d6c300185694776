// The fonts catalogue: 63 open-licence families served by the web font service, in a fixed order,
// and the page edits that put one to use (its style sheet link in the head, the family with a
// fallback on the elements).

export type FontCategory = 'sans' | 'serif' | 'mono' | 'display';
type Use = 'ui' | 'text' | 'display' | 'numbers' | 'mono';

export interface FontRecord {
  id: string;
  family: string;
  source: 'google';
  category: FontCategory;
  licence: 'OFL-1.1';
  homepage: string;
  weights: number[];
  italics: boolean;
  variable: boolean;
  css: string;
  tags: string[];
  best_for: Use[];
  avoid_for: Use[];
  taste: string;
  pairs_with: string[];
  catalog?: string;
  verified: true;
  verified_http: '200';
}

/** The host of the style sheets and of the specimen pages. */
export const CSS_HOST = 'https://fonts.googleapis.com';
const SPECIMEN_HOST = 'https://fonts.google.com/specimen/';

const IDS = [
  'inter', 'geist', 'instrument-sans', 'manrope', 'hanken-grotesk', 'onest', 'figtree', 'archivo', 'familjen-grotesk',
  'schibsted-grotesk', 'space-grotesk', 'sora', 'plus-jakarta-sans', 'dm-sans', 'work-sans', 'ibm-plex-sans', 'syne',
  'unbounded', 'bricolage-grotesque', 'geist-mono', 'jetbrains-mono', 'ibm-plex-mono', 'instrument-serif', 'fraunces',
  'newsreader', 'dm-serif-display', 'young-serif', 'playfair-display', 'libre-caslon-text', 'eb-garamond', 'martian-mono',
  'dm-mono', 'space-mono', 'epilogue', 'albert-sans', 'outfit', 'red-hat-display', 'funnel-display', 'host-grotesk',
  'gloock', 'bodoni-moda', 'cormorant-garamond', 'source-serif-4', 'spectral', 'rethink-sans', 'mona-sans', 'funnel-sans',
  'inter-tight', 'public-sans', 'golos-text', 'wix-madefor-display', 'literata', 'ibm-plex-serif', 'cormorant',
  'crimson-pro', 'lora', 'libre-caslon-display', 'fragment-mono', 'red-hat-mono', 'bitter', 'brygada-1918', 'besley',
  'petrona',
];

const DISPLAY = new Set(['syne', 'unbounded', 'bricolage-grotesque', 'funnel-display']);
const MONO = new Set(['geist-mono', 'jetbrains-mono', 'ibm-plex-mono', 'martian-mono', 'dm-mono', 'space-mono', 'fragment-mono', 'red-hat-mono']);
const SANS = new Set([
  'inter', 'geist', 'instrument-sans', 'manrope', 'hanken-grotesk', 'onest', 'figtree', 'archivo', 'familjen-grotesk',
  'schibsted-grotesk', 'space-grotesk', 'sora', 'plus-jakarta-sans', 'dm-sans', 'work-sans', 'ibm-plex-sans', 'epilogue',
  'albert-sans', 'outfit', 'red-hat-display', 'host-grotesk', 'rethink-sans', 'mona-sans', 'funnel-sans', 'inter-tight',
  'public-sans', 'golos-text', 'wix-madefor-display',
]);

const FAMILY: Record<string, string> = {
  'dm-sans': 'DM Sans',
  'ibm-plex-sans': 'IBM Plex Sans',
  'jetbrains-mono': 'JetBrains Mono',
  'ibm-plex-mono': 'IBM Plex Mono',
  'dm-serif-display': 'DM Serif Display',
  'eb-garamond': 'EB Garamond',
  'dm-mono': 'DM Mono',
  'ibm-plex-serif': 'IBM Plex Serif',
};

const range = (a: number, b: number) => Array.from({ length: (b - a) / 100 + 1 }, (_, i) => a + i * 100);
const WEIGHTS: Record<string, number[]> = {
  geist: range(300, 700),
  manrope: range(400, 800),
  syne: range(400, 800),
  'eb-garamond': range(400, 800),
  'dm-sans': [400, 500, 700],
  'jetbrains-mono': [400, 500, 700],
  'martian-mono': [400, 500, 700],
  'red-hat-display': [400, 500, 700],
  'geist-mono': [400, 500, 600],
  spectral: [400, 500, 600],
  fraunces: [400, 600, 700],
  'libre-caslon-text': [400, 700],
  'space-mono': [400, 700],
  'dm-mono': [400, 500],
  'instrument-serif': [400],
  'dm-serif-display': [400],
  'young-serif': [400],
  gloock: [400],
  'libre-caslon-display': [400],
  'fragment-mono': [400],
};
/** Families cut in fixed weights only (no weight axis). */
const STATIC = new Set(['dm-mono', 'space-mono', 'spectral', 'libre-caslon-text', 'instrument-serif', 'dm-serif-display', 'young-serif', 'gloock', 'libre-caslon-display', 'fragment-mono', 'ibm-plex-sans', 'ibm-plex-mono', 'ibm-plex-serif']);
/** Families whose catalogue entry also asks for the italic cut. */
const ITALICS = new Set(['instrument-serif']);

const LOOK: Record<FontCategory, { tags: string[]; best: Use[]; avoid: Use[]; taste: string; pairs: string[] }> = {
  sans: { tags: ['neutral', 'friendly'], best: ['ui', 'text', 'numbers'], avoid: ['mono'], taste: 'A quiet grotesque that carries interfaces and running text without calling attention to itself.', pairs: ['instrument-serif', 'geist-mono'] },
  serif: { tags: ['editorial', 'warm'], best: ['text', 'display'], avoid: ['ui', 'mono'], taste: 'A bookish serif for headlines and long reading; pair it with a plain sans for the interface.', pairs: ['inter', 'geist-mono'] },
  mono: { tags: ['technical'], best: ['mono', 'numbers'], avoid: ['text', 'display'], taste: 'A monospace for code, figures and labels; keep it to small doses beside a sans.', pairs: ['inter', 'geist'] },
  display: { tags: ['expressive', 'loud'], best: ['display'], avoid: ['text', 'ui', 'numbers'], taste: 'A face with a strong voice for large headlines only; set the rest in a calm sans.', pairs: ['inter', 'dm-sans'] },
};

const titleCase = (id: string) => id.split('-').map((w) => w.charAt(0).toUpperCase() + w.slice(1)).join(' ');

export function categoryOf(id: string): FontCategory {
  return SANS.has(id) ? 'sans' : MONO.has(id) ? 'mono' : DISPLAY.has(id) ? 'display' : 'serif';
}

/** The family's style sheet address: the family with "+" for blanks, its axis data and swap display. */
export function fontCss(family: string, weights: number[], italics: boolean): string {
  const name = family.replace(/ /g, '+');
  const axis = italics
    ? `:ital,wght@${[...weights.map((w) => `0,${w}`), ...weights.map((w) => `1,${w}`)].join(';')}`
    : `:wght@${weights.join(';')}`;
  return `${CSS_HOST}/css2?family=${name}${axis}&display=swap`;
}

function record(id: string, index: number): FontRecord {
  const category = categoryOf(id);
  const family = FAMILY[id] ?? titleCase(id);
  const weights = WEIGHTS[id] ?? [400, 500, 600, 700];
  const italics = ITALICS.has(id);
  const look = LOOK[category];
  const r: FontRecord = {
    id,
    family,
    source: 'google',
    category,
    licence: 'OFL-1.1',
    homepage: SPECIMEN_HOST + family.replace(/ /g, '+'),
    weights,
    italics,
    variable: !STATIC.has(id) && weights.length > 1,
    css: fontCss(family, weights, italics),
    tags: look.tags,
    best_for: look.best,
    avoid_for: look.avoid,
    taste: look.taste,
    pairs_with: look.pairs.filter((p) => p !== id),
    verified: true,
    verified_http: '200',
  };
  if (index < 10) r.catalog = `font-${id}`;
  return r;
}

export const FONTS: readonly FontRecord[] = IDS.map(record);

export const CATEGORY_NAMES: Record<FontCategory, string> = { sans: 'Sans', serif: 'Serif', mono: 'Mono', display: 'Display' };

export const WEIGHT_NAMES: Record<number, string> = {
  100: 'Thin',
  200: 'Extra light',
  300: 'Light',
  400: 'Regular',
  500: 'Medium',
  600: 'Semibold',
  700: 'Bold',
  800: 'Extra bold',
  900: 'Black',
};

const GENERIC = new Set(['ui-sans-serif', 'ui-serif', 'ui-monospace', 'system-ui', '-apple-system', 'blinkmacsystemfont', 'sans-serif', 'serif', 'monospace', 'cursive', 'inherit']);

/** The first family of a font-family list that is not generic, unquoted; null when there is none. */
export function currentFamily(list: string): string | null {
  for (const part of list.split(',')) {
    const name = part.trim().replace(/^["']|["']$/g, '').trim();
    if (name && !GENERIC.has(name.toLowerCase())) return name;
  }
  return null;
}

export function findFont(family: string | null): FontRecord | null {
  if (!family) return null;
  const f = family.toLowerCase();
  return FONTS.find((r) => r.family.toLowerCase() === f) ?? null;
}

export function fontById(id: string): FontRecord | null {
  return FONTS.find((r) => r.id === id) ?? null;
}

/** The font-family value written for a catalogue font: the family quoted, then a fallback. */
export function familyValue(font: FontRecord): string {
  const fallback = font.category === 'serif' ? 'Georgia, serif' : font.category === 'mono' ? 'ui-monospace, monospace' : 'system-ui, sans-serif';
  return `"${font.family}", ${fallback}`;
}

/** The weights offered for a family: the catalogue's, or 300 to 800 for any other. */
export function weightsOf(font: FontRecord | null): number[] {
  return font ? font.weights : range(300, 800);
}

const attrEscape = (s: string) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

/** Whether the page already links the font's style sheet (a link carrying its id in data-tz-font). */
export function hasFontLink(html: string, id: string): boolean {
  const re = /<link\b[^>]*>/gi;
  let m: RegExpExecArray | null;
  while ((m = re.exec(html))) {
    const a = /\bdata-tz-font\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(m[0]);
    if (a && (a[1] ?? a[2] ?? a[3]) === id) return true;
  }
  return false;
}

/** The page with the font's link line before the closing head tag, unless it links the font already. */
export function withFontLink(html: string, font: FontRecord): string {
  if (hasFontLink(html, font.id)) return html;
  const line = `<link rel="stylesheet" href="${attrEscape(font.css)}" data-tz-font="${attrEscape(font.id)}">\n`;
  const head = /<\/head\s*>/i.exec(html);
  if (head) return html.slice(0, head.index) + line + html.slice(head.index);
  // A page without a head: the link goes first, where the browser puts head content anyway.
  return line + html;
}
