// The animated ink dot of comment pins and working markers: one shared 64 by 64 WebGL canvas
// draws the picture for every dot, and each dot copies it into its own small 2D canvas. Frames
// run at most every 40 ms, only while the page is visible, and only for dots on screen whose world
// is not being moved. Without WebGL, or with reduced motion, dots are drawn still.

import { fnv1a } from './ink';

const VERT = `attribute vec2 a;varying vec2 v;void main(){v=a;gl_Position=vec4(a,0.0,1.0);}`;
const FRAG = `precision mediump float;
uniform float t;uniform float seed;uniform float hot;varying vec2 v;
float hash(vec2 p){return fract(sin(dot(p,vec2(127.1,311.7))+seed)*43758.5453);}
float noise(vec2 p){vec2 i=floor(p);vec2 f=fract(p);vec2 u=f*f*(3.0-2.0*f);
return mix(mix(hash(i),hash(i+vec2(1.0,0.0)),u.x),mix(hash(i+vec2(0.0,1.0)),hash(i+vec2(1.0,1.0)),u.x),u.y);}
void main(){vec2 p=vec2(v.x,-v.y);float d=length(p);
vec2 q=1.5*p+1.3*vec2(noise(2.1*p+0.16*t),noise(2.1*p-0.13*t+4.0));
float f=noise(1.7*q+0.09*t);
vec3 ink=vec3(mix(0.045,0.2,smoothstep(0.32,0.92,f)));
ink=mix(ink,vec3(1.0,0.38,0.1),hot*0.85*smoothstep(0.4,0.95,f));
ink+=0.16*smoothstep(1.1,0.0,distance(p,vec2(-0.42,0.5)));
ink+=(hash(gl_FragCoord.xy+floor(t*10.0)*7.31)-0.5)*0.08;
float a=1.0-smoothstep(0.92,1.0,d);
gl_FragColor=vec4(clamp(ink,0.0,1.0)*a,a);}`;

const FRAME_MS = 40;

interface Dot {
  canvas: HTMLCanvasElement;
  seed: number;
  hot: number;
  visible: boolean;
}

interface Gl {
  canvas: HTMLCanvasElement;
  gl: WebGLRenderingContext;
  uT: WebGLUniformLocation | null;
  uSeed: WebGLUniformLocation | null;
  uHot: WebGLUniformLocation | null;
}

const dots = new Set<Dot>();
let shared: Gl | null | undefined;
let observer: IntersectionObserver | null = null;
let timer: number | null = null;
let lastFrame = 0;
const started = typeof performance !== 'undefined' ? performance.now() : 0;

function makeGl(): Gl | null {
  try {
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 64;
    const gl = canvas.getContext('webgl', { premultipliedAlpha: true, alpha: true, antialias: false });
    if (!gl) return null;
    const compile = (type: number, src: string) => {
      const s = gl.createShader(type)!;
      gl.shaderSource(s, src);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s) ?? 'shader');
      return s;
    };
    const prog = gl.createProgram()!;
    gl.attachShader(prog, compile(gl.VERTEX_SHADER, VERT));
    gl.attachShader(prog, compile(gl.FRAGMENT_SHADER, FRAG));
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) return null;
    gl.useProgram(prog);
    const buf = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buf);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const loc = gl.getAttribLocation(prog, 'a');
    gl.enableVertexAttribArray(loc);
    gl.vertexAttribPointer(loc, 2, gl.FLOAT, false, 0, 0);
    canvas.addEventListener('webglcontextlost', (e) => {
      e.preventDefault();
      shared = undefined;
    });
    canvas.addEventListener('webglcontextrestored', () => {
      shared = undefined;
      drawAll(true);
    });
    return { canvas, gl, uT: gl.getUniformLocation(prog, 't'), uSeed: gl.getUniformLocation(prog, 'seed'), uHot: gl.getUniformLocation(prog, 'hot') };
  } catch {
    return null;
  }
}

function glOrNull(): Gl | null {
  if (shared === undefined) shared = makeGl();
  return shared;
}

/** The still dot: a soft grey disc with a light spot. */
function drawStill(d: Dot): void {
  const ctx = d.canvas.getContext('2d');
  if (!ctx) return;
  const w = d.canvas.width;
  ctx.clearRect(0, 0, w, w);
  const g = ctx.createRadialGradient(w * 0.3, w * 0.25, 0, w / 2, w / 2, w / 2);
  g.addColorStop(0, d.hot ? '#ff8a4a' : '#4a4a4a');
  g.addColorStop(1, d.hot ? '#c2410c' : '#121212');
  ctx.fillStyle = g;
  ctx.beginPath();
  ctx.arc(w / 2, w / 2, w / 2 - 0.5, 0, Math.PI * 2);
  ctx.fill();
}

/** Whether the dot's world is in the middle of a camera move (the world marks it). */
function worldMoving(d: Dot): boolean {
  const world = d.canvas.closest('[data-cv-world]') as HTMLElement | null;
  return !!world && world.hasAttribute('data-moving');
}

function drawAll(force = false): void {
  const g = glOrNull();
  const t = (performance.now() - started) / 1000;
  for (const d of dots) {
    if (!force && (!d.visible || worldMoving(d))) continue;
    if (!g || reducedMotion()) {
      drawStill(d);
      continue;
    }
    g.gl.viewport(0, 0, 64, 64);
    g.gl.clearColor(0, 0, 0, 0);
    g.gl.clear(g.gl.COLOR_BUFFER_BIT);
    g.gl.uniform1f(g.uT, t);
    g.gl.uniform1f(g.uSeed, d.seed);
    g.gl.uniform1f(g.uHot, d.hot);
    g.gl.drawArrays(g.gl.TRIANGLE_STRIP, 0, 4);
    const ctx = d.canvas.getContext('2d');
    if (!ctx) continue;
    ctx.clearRect(0, 0, d.canvas.width, d.canvas.height);
    ctx.drawImage(g.canvas, 0, 0, d.canvas.width, d.canvas.height);
  }
}

function reducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

function tick(now: number): void {
  timer = null;
  if (!dots.size) return;
  if (!document.hidden && now - lastFrame >= FRAME_MS && !reducedMotion() && glOrNull()) {
    lastFrame = now;
    drawAll();
  }
  timer = requestAnimationFrame(tick);
}

/** Starts drawing a dot into `canvas`; answers the function that stops it. */
export function addInkDot(canvas: HTMLCanvasElement, id: string, hot: boolean): () => void {
  const d: Dot = { canvas, seed: (fnv1a(id) % 1000) / 10, hot: hot ? 1 : 0, visible: true };
  dots.add(d);
  if (typeof IntersectionObserver === 'function') {
    observer ??= new IntersectionObserver((entries) => {
      for (const e of entries) for (const dot of dots) if (dot.canvas === e.target) dot.visible = e.isIntersecting;
    });
    observer.observe(canvas);
  }
  // The first picture at once (a still one when animation is off).
  const g = glOrNull();
  if (!g || reducedMotion()) drawStill(d);
  else drawAll(true);
  if (timer === null && typeof requestAnimationFrame === 'function') timer = requestAnimationFrame(tick);
  return () => {
    dots.delete(d);
    observer?.unobserve(canvas);
    if (!dots.size && timer !== null) {
      cancelAnimationFrame(timer);
      timer = null;
    }
  };
}

/** The seed a dot of this id draws with. */
export const inkDotSeed = (id: string) => (fnv1a(id) % 1000) / 10;
