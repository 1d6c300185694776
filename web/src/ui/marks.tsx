import { useState } from 'react';
import { siClaude, siOpenai } from 'simple-icons';
import { tileSpec } from '../lib/avatar';

const TITLES: Record<string, string> = {
  claude: 'Claude, by Anthropic',
  codex: 'Codex, by OpenAI',
};

export function agentName(by: string): string {
  return by === 'claude' ? 'Claude' : by === 'codex' ? 'Codex' : by === 'you' ? 'You' : by;
}

export function agentTitle(by: string): string {
  return TITLES[by] ?? agentName(by);
}

export interface AgentMarkProps {
  by: string;
  size?: number;
  mono?: boolean;
  /** A label, or false for none; the two agents have a default label. */
  title?: string | false;
}

/** The mark of a coding agent in a 24-unit box: Claude's for "claude", Codex's for anything else. */
export function AgentMark({ by, size = 14, mono = false, title }: AgentMarkProps) {
  const label = title === false ? undefined : (title ?? TITLES[by]);
  const claude = by === 'claude';
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      data-provider={by}
      {...(label ? { role: 'img', 'aria-label': label } : { 'aria-hidden': true })}
    >
      {label ? <title>{label}</title> : null}
      {claude ? (
        <path d={siClaude.path} fill={mono ? 'currentColor' : 'var(--claude, #D97757)'} />
      ) : (
        <path d={siOpenai.path} fill="currentColor" fillRule="evenodd" />
      )}
    </svg>
  );
}

export interface TileAvatarProps {
  seed: string;
  size?: number;
  round?: boolean;
}

/** A generated tile: a base colour with one accent shape, both from the seed's hash. */
export function TileAvatar({ seed, size = 24, round = false }: TileAvatarProps) {
  const t = tileSpec(seed);
  const rx = round ? 50 : 26;
  const accent = `hsl(${t.accentHue}, 52%, 40%)`;
  const shape =
    t.shape === 0 ? (
      <circle cx="74" cy="30" r="30" fill={accent} />
    ) : t.shape === 1 ? (
      <polygon points="0,100 100,30 100,100" fill={accent} />
    ) : t.shape === 2 ? (
      <rect x="44" y="-10" width="30" height="120" fill={accent} transform="rotate(28 50 50)" />
    ) : (
      <>
        <circle cx="30" cy="70" r="22" fill={accent} />
        <circle cx="72" cy="34" r="12" fill={accent} />
      </>
    );
  return (
    <svg width={size} height={size} viewBox="0 0 100 100" aria-hidden="true" data-seed={seed}>
      <defs>
        <clipPath id={t.clipId}>
          <rect width="100" height="100" rx={rx} />
        </clipPath>
      </defs>
      <g clipPath={`url(#${t.clipId})`}>
        <rect width="100" height="100" fill={`hsl(${t.baseHue}, 46%, 50%)`} />
        <g transform={`rotate(${t.turn} 50 50)`}>{shape}</g>
      </g>
      <rect x="1" y="1" width="98" height="98" rx={Math.max(0, rx - 1)} fill="none" stroke="rgba(0,0,0,.1)" strokeWidth="2" />
    </svg>
  );
}

export interface PictureAvatarProps {
  seed: string;
  src?: string | null;
  size?: number;
  round?: boolean;
}

/** The picture when there is one and it loads; otherwise the seed's tile. */
export function PictureAvatar({ seed, src, size = 24, round = true }: PictureAvatarProps) {
  const [failed, setFailed] = useState<string | null>(null);
  if (!src || failed === src) return <TileAvatar seed={seed} size={size} round={round} />;
  return (
    <img
      src={src}
      alt=""
      referrerPolicy="no-referrer"
      width={size}
      height={size}
      onError={() => setFailed(src)}
      style={{ objectFit: 'cover', borderRadius: round ? '50%' : size * 0.26 }}
    />
  );
}

/** The agent mark for "claude" and "codex", otherwise the round tile seeded by the value. */
export function ByMark({ by, size = 14, mono = false }: { by: string; size?: number; mono?: boolean }) {
  if (by === 'claude' || by === 'codex') return <AgentMark by={by} size={size} mono={mono} />;
  return (
    <span className="cv-you">
      <TileAvatar seed={by} size={size} round />
    </span>
  );
}
