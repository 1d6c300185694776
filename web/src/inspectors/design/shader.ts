// The shader card's parameters: from the design library's entry when there is one, and from the
// shader child's own numeric data- values; slider values snap to the step and stay in range.

export interface ShaderInfo {
  slug: string;
  id: string | null;
  on: 'hover' | 'fill';
  hidden: boolean;
  params: Record<string, string>;
}

export interface LibraryParam {
  default: number;
  min: number;
  max: number;
  step: number;
  what?: string;
}

export interface ShaderParam extends LibraryParam {
  key: string;
  name: string;
  value: number;
}

export function asShader(v: unknown): ShaderInfo | null {
  if (!v || typeof v !== 'object') return null;
  const s = v as Partial<ShaderInfo>;
  if (typeof s.slug !== 'string') return null;
  return {
    slug: s.slug,
    id: typeof s.id === 'string' ? s.id : null,
    on: s.on === 'hover' ? 'hover' : 'fill',
    hidden: s.hidden === true,
    params: s.params && typeof s.params === 'object' ? (s.params as Record<string, string>) : {},
  };
}

/** "grain_size" and "speed-up" read as "Grain size" and "Speed up". */
export function paramName(key: string): string {
  const words = key.replace(/[-_]+/g, ' ').trim();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

const NUMBER = /^\s*[-+]?(?:\d+\.?\d*|\.\d+)\s*$/;

export function shaderParams(shader: ShaderInfo, library: Record<string, LibraryParam> = {}): ShaderParam[] {
  const out: ShaderParam[] = [];
  for (const [key, p] of Object.entries(library)) {
    const own = shader.params[key];
    out.push({ key, name: paramName(key), ...p, value: own !== undefined && NUMBER.test(own) ? Number(own) : p.default });
  }
  for (const [key, text] of Object.entries(shader.params)) {
    if (key in library || !NUMBER.test(text)) continue;
    const v = Number(text);
    out.push({ key, name: paramName(key), default: v, min: 0, max: Math.max(1, v * 2), step: 0.01, value: v });
  }
  return out;
}

/** Decimals a step needs, at most 3. */
export function stepDecimals(step: number): number {
  const t = String(step);
  const dot = t.indexOf('.');
  return Math.min(3, dot < 0 ? 0 : t.length - dot - 1);
}

/** A value snapped to the step counted from the minimum, kept within range, as written text. */
export function snapParam(value: number, p: Pick<LibraryParam, 'min' | 'max' | 'step'>): string {
  const steps = Math.round((value - p.min) / p.step);
  const v = Math.min(p.max, Math.max(p.min, p.min + steps * p.step));
  return v.toFixed(stepDecimals(p.step));
}
