// Brand names in agent prose shown with their marks.

import type { ReactNode } from 'react';
import {
  siAnthropic,
  siClaude,
  siFigma,
  siFramer,
  siLinear,
  siNotion,
  siOpenai,
  siPerplexity,
  siRaycast,
  siSlack,
  siSupabase,
  siV0,
  siVercel,
} from 'simple-icons';

interface Mark {
  brand: string;
  path: string;
}

const NAMES: Record<string, Mark> = {
  'Claude Code': { brand: 'claude', path: siClaude.path },
  Claude: { brand: 'claude', path: siClaude.path },
  Anthropic: { brand: 'anthropic', path: siAnthropic.path },
  Codex: { brand: 'codex', path: siOpenai.path },
  OpenAI: { brand: 'openai', path: siOpenai.path },
  Figma: { brand: 'figma', path: siFigma.path },
  Framer: { brand: 'framer', path: siFramer.path },
  Vercel: { brand: 'vercel', path: siVercel.path },
  Supabase: { brand: 'supabase', path: siSupabase.path },
  Linear: { brand: 'linear', path: siLinear.path },
  Notion: { brand: 'notion', path: siNotion.path },
  Slack: { brand: 'slack', path: siSlack.path },
  Raycast: { brand: 'raycast', path: siRaycast.path },
  Perplexity: { brand: 'perplexity', path: siPerplexity.path },
  v0: { brand: 'v0', path: siV0.path },
};

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const BRANDS = new RegExp(
  `(?<![\\p{L}\\p{N}_/.@-])(${Object.keys(NAMES)
    .sort((a, b) => b.length - a.length)
    .map(escape)
    .join('|')})(?![\\p{L}\\p{N}_/@-]|\\.\\p{Ll})`,
  'gu',
);

/** The brand names a plain text mentions, with where they are. */
export function findBrands(text: string): Array<{ name: string; brand: string; index: number }> {
  return [...text.matchAll(BRANDS)].map((m) => ({ name: m[1]!, brand: NAMES[m[1]!]!.brand, index: m.index }));
}

/** Plain text with a mark before each brand name. */
export function withBrands(text: string, key: string): ReactNode[] {
  const out: ReactNode[] = [];
  let at = 0;
  for (const { name, brand, index } of findBrands(text)) {
    if (index > at) out.push(text.slice(at, index));
    out.push(
      <span key={`${key}-${index}`} className="tx-brand" data-brand={brand}>
        <svg className="tx-brand-mark" viewBox="0 0 24 24" aria-hidden="true" width="0.95em" height="0.95em">
          <path d={NAMES[name]!.path} fill="currentColor" />
        </svg>
        {name}
      </span>,
    );
    at = index + name.length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}
