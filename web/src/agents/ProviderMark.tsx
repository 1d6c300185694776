import { siAnthropic, siOpenai, siOpenrouter, siVercel } from 'simple-icons';

const PATHS: Record<string, { path: string; title: string }> = {
  openrouter: { path: siOpenrouter.path, title: 'OpenRouter' },
  anthropic: { path: siAnthropic.path, title: 'Anthropic' },
  openai: { path: siOpenai.path, title: 'OpenAI' },
  vercel: { path: siVercel.path, title: 'Vercel' },
};

/** Whether a provider has a mark of its own. */
export function hasMark(id: string): boolean {
  return id in PATHS;
}

/** A provider's mark in a 24-unit box, drawn in the text colour; nothing for one without a mark. */
export function ProviderMark({ id, size = 16 }: { id: string; size?: number }) {
  const m = PATHS[id];
  if (!m) return null;
  return (
    <svg className="ag-mark" width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" data-mark={id}>
      <path d={m.path} fill="currentColor" />
    </svg>
  );
}
