// Streaming prose is revealed progressively: faster the more is still hidden, cut at whitespace.

/** The length to show after one animation frame of `frameMs`, given `shown` of `text` shown. */
export function revealStep(text: string, shown: number, frameMs: number): number {
  const hidden = text.length - shown;
  if (hidden <= 0) return text.length;
  const rate = Math.max(90, hidden / 0.6);
  const step = Math.max(1, Math.round((rate * Math.min(frameMs, 64)) / 1000));
  let cut = Math.min(text.length, shown + step);
  while (cut < text.length && !/\s/.test(text[cut]!)) cut++;
  return cut;
}
