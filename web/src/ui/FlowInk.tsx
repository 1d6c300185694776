import { useEffect, useRef, type CSSProperties } from 'react';
import { ShaderHost } from '../lib/shaderHost';
import { FLOW_INK, FLOW_INK_PARAMS } from './flowInkShader';

export interface FlowInkProps {
  className?: string;
  style?: CSSProperties;
  testId?: string;
  params?: Record<string, number>;
  still?: number;
  maxDpr?: number;
}

/**
 * Marbled ink in the element's "--bg", "--fg" and "--accent" colours. The element shows its own
 * background when WebGL 2 is missing or the shader fails (data-fallback says which).
 */
export function FlowInk({ className, style, testId, params = FLOW_INK_PARAMS, still = 9, maxDpr = 1.5 }: FlowInkProps) {
  const ref = useRef<HTMLDivElement>(null);
  const key = JSON.stringify(params);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const host = new ShaderHost(el, { fragment: FLOW_INK, params, still, maxDpr });
    return () => host.dispose();
  }, [key, still, maxDpr]);
  return <div ref={ref} className={className ? `flow-ink ${className}` : 'flow-ink'} style={{ position: 'relative', overflow: 'hidden', ...style }} data-testid={testId} />;
}
