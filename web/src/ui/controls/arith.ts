// A small arithmetic parser for numeric fields: numbers, + - * /, unary minus and parentheses.
// Typed text is never handed to the script engine.

/** The value of `text`, or null when it is not such an expression (or does not end finite). */
export function evaluateArithmetic(text: string): number | null {
  if (!/^[\d.\s+\-*/()]+$/.test(text)) return null;
  let i = 0;
  const s = text;
  const skip = () => {
    while (i < s.length && /\s/.test(s[i]!)) i++;
  };
  const fail = (): never => {
    throw new SyntaxError('bad expression');
  };

  const primary = (depth: number): number => {
    if (depth > 64) fail();
    skip();
    const ch = s[i];
    if (ch === '(') {
      i++;
      const v = sum(depth + 1);
      skip();
      if (s[i] !== ')') fail();
      i++;
      return v;
    }
    if (ch === '-' || ch === '+') {
      i++;
      const v = primary(depth + 1);
      return ch === '-' ? -v : v;
    }
    const m = /^(?:\d+\.?\d*|\.\d+)/.exec(s.slice(i));
    if (!m) fail();
    i += m![0].length;
    return Number(m![0]);
  };
  const product = (depth: number): number => {
    let v = primary(depth);
    for (;;) {
      skip();
      const op = s[i];
      if (op !== '*' && op !== '/') return v;
      i++;
      const r = primary(depth);
      v = op === '*' ? v * r : v / r;
    }
  };
  const sum = (depth: number): number => {
    let v = product(depth);
    for (;;) {
      skip();
      const op = s[i];
      if (op !== '+' && op !== '-') return v;
      i++;
      const r = product(depth);
      v = op === '+' ? v + r : v - r;
    }
  };

  try {
    const v = sum(0);
    skip();
    if (i !== s.length) return null;
    return Number.isFinite(v) ? v : null;
  } catch {
    return null;
  }
}
