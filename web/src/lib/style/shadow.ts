// Box and text shadows: reading a shadow list into records and writing it back.

import { splitTop } from './split';

export interface Shadow {
  inset: boolean;
  x: number;
  y: number;
  blur: number;
  spread: number;
  color: string;
}

export const NEW_SHADOW: Readonly<Shadow> = { inset: false, x: 0, y: 2, blur: 8, spread: 0, color: 'rgb(0 0 0 / 0.16)' };
const DEFAULT_COLOUR = 'rgb(0 0 0 / 0.2)';
const LENGTH = /^([-+]?(?:\d+\.?\d*|\.\d+))(?:px)?$/i;

export function parseShadows(text: string): Shadow[] {
  const t = text.trim();
  if (t === '' || t.toLowerCase() === 'none') return [];
  return splitTop(t, ',').map((piece) => {
    const s: Shadow = { inset: false, x: 0, y: 0, blur: 0, spread: 0, color: DEFAULT_COLOUR };
    const lengths: number[] = [];
    for (const word of splitTop(piece, ' ')) {
      const m = LENGTH.exec(word);
      if (word.toLowerCase() === 'inset') s.inset = true;
      else if (m) lengths.push(Number(m[1]));
      else s.color = word;
    }
    [s.x = 0, s.y = 0, s.blur = 0, s.spread = 0] = lengths;
    return s;
  });
}

export function formatShadows(list: Shadow[]): string {
  return list
    .map((s) => `${s.inset ? 'inset ' : ''}${s.x}px ${s.y}px ${s.blur}px ${s.spread}px ${s.color}`)
    .join(', ');
}
