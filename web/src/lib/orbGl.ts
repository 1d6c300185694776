// Orbs drawn by WebGL 2: one shared off-screen surface shades every orb; a static orb becomes a
// PNG data address cached by seed and pixel size. Without WebGL 2 (or when the shader fails) the
// answers are null and the caller paints the CSS fallback.

import { orbOf, type Orb } from './orb';

const VERTEX = `#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}`;

export const ORB_FRAGMENT = `#version 300 es
precision highp float;
uniform vec2 uSize;
uniform vec3 uBase, uShade, uTint, uLight;
uniform float uSpec, uRim;
out vec4 outColor;

float dither(vec2 p) {
  return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);
}

void main() {
  vec2 p = gl_FragCoord.xy / uSize * 2.0 - 1.0;
  float r = length(p);
  float px = 2.0 / uSize.x;
  float edge = 1.0 - smoothstep(1.0 - 1.5 * px, 1.0, r);
  if (edge <= 0.0) {
    outColor = vec4(0.0);
    return;
  }
  float z = sqrt(max(1.0 - r * r, 0.0));
  vec3 n = normalize(vec3(p, z));
  vec3 L = normalize(uLight);
  float w = clamp(dot(n, L) * 0.5 + 0.5, 0.0, 1.0);
  float wrap = w * w;
  vec3 c = mix(uShade, uBase, smoothstep(0.0, 0.85, wrap));
  c = mix(c, uTint, smoothstep(0.6, 1.0, wrap) * 0.3);
  vec3 H = normalize(L + vec3(0.0, 0.0, 1.0));
  c += vec3(1.0) * pow(max(dot(n, H), 0.0), 28.0) * uSpec * 0.5;
  float rim = 1.0 - z;
  c += uTint * rim * rim * rim * uRim * (1.0 - wrap * 0.6);
  c += (dither(gl_FragCoord.xy) - 0.5) / 255.0;
  c = clamp(c, 0.0, 1.0);
  outColor = vec4(c * edge, edge);
}`;

interface Surface {
  canvas: HTMLCanvasElement;
  gl: WebGL2RenderingContext;
  program: WebGLProgram;
  loc: Record<string, WebGLUniformLocation | null>;
}

let surface: Surface | null = null;
let unavailable = false;

function compile(gl: WebGL2RenderingContext, type: number, text: string): WebGLShader {
  const s = gl.createShader(type)!;
  gl.shaderSource(s, text);
  gl.compileShader(s);
  if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s) ?? 'shader did not compile');
  return s;
}

function ensure(): Surface | null {
  if (unavailable) return null;
  if (surface && !surface.gl.isContextLost()) return surface;
  surface = null;
  try {
    const canvas = document.createElement('canvas');
    const gl = canvas.getContext('webgl2', { antialias: false, depth: false, stencil: false, premultipliedAlpha: true, preserveDrawingBuffer: true });
    if (!gl) throw new Error('WebGL 2 is not available');
    const program = gl.createProgram()!;
    gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, ORB_FRAGMENT));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program) ?? 'shader did not link');
    const loc: Surface['loc'] = {};
    for (const n of ['uSize', 'uBase', 'uShade', 'uTint', 'uLight', 'uSpec', 'uRim']) loc[n] = gl.getUniformLocation(program, n);
    gl.bindVertexArray(gl.createVertexArray());
    surface = { canvas, gl, program, loc };
    return surface;
  } catch (err) {
    unavailable = true;
    console.warn('[orb]', err instanceof Error ? err.message : err);
    return null;
  }
}

/** The light turned about the view axis by `angle` radians. */
export function turnLight(light: Orb['light'], angle: number): Orb['light'] {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  return [light[0] * c - light[1] * s, light[0] * s + light[1] * c, light[2]];
}

/** Draws the orb on the shared surface at `px` pixels square; null without WebGL 2. */
export function drawOrb(orb: Orb, px: number, angle = 0): HTMLCanvasElement | null {
  const s = ensure();
  if (!s) return null;
  const { gl, canvas, loc } = s;
  if (canvas.width !== px || canvas.height !== px) {
    canvas.width = px;
    canvas.height = px;
  }
  gl.viewport(0, 0, px, px);
  gl.useProgram(s.program);
  gl.uniform2f(loc.uSize!, px, px);
  gl.uniform3fv(loc.uBase!, orb.base);
  gl.uniform3fv(loc.uShade!, orb.shade);
  gl.uniform3fv(loc.uTint!, orb.tint);
  gl.uniform3fv(loc.uLight!, turnLight(orb.light, angle));
  gl.uniform1f(loc.uSpec!, orb.spec);
  gl.uniform1f(loc.uRim!, orb.rim);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  return canvas;
}

export const CACHE_MAX = 240;
const cache = new Map<string, string>();

/** A cache that drops its oldest entry when full. */
export function remember(map: Map<string, string>, key: string, value: string, max: number): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > max) map.delete(map.keys().next().value!);
}

export function orbPixels(size: number, dpr: number): number {
  return Math.max(8, Math.round(size * Math.min(dpr || 1, 3)));
}

function pictureKey(seed: string, size: number): { key: string; px: number } {
  const px = orbPixels(size, typeof devicePixelRatio === 'number' ? devicePixelRatio : 1);
  return { key: `${seed}\n${px}`, px };
}

/**
 * The orb picture when it costs nothing now: the cached picture, null when WebGL 2 is known to be
 * missing, undefined when it has yet to be drawn (the first drawing starts the GPU context, which
 * can hold the page for a second on a software renderer).
 */
export function cachedOrbPicture(seed: string, size: number): string | null | undefined {
  if (unavailable) return null;
  return cache.get(pictureKey(seed, size).key);
}

/** The static orb picture as a PNG data address; null when it cannot be drawn. */
export function orbPicture(seed: string, size: number): string | null {
  const { key, px } = pictureKey(seed, size);
  const hit = cache.get(key);
  if (hit) return hit;
  const canvas = drawOrb(orbOf(seed), px);
  if (!canvas) return null;
  const url = canvas.toDataURL('image/png');
  remember(cache, key, url, CACHE_MAX);
  return url;
}
