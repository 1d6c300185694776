// A small host for one fragment shader filling an element: a WebGL 2 canvas, the theme's colours
// as uniforms, the size following the element, and time that runs only while the element is on
// screen, the page is visible and reduced motion is not asked for. The element is marked
// data-ready once a frame is drawn, or data-fallback ("no-webgl2", "compile") when nothing can be.

export interface ShaderOptions {
  fragment: string;
  /** Names to numbers, each as the uniform u_<name>; `speed` also scales time (default 1). */
  params?: Record<string, number>;
  /** The time of the still picture, where animation starts (default 9). */
  still?: number;
  /** The highest device pixel ratio drawn at (default 1.5). */
  maxDpr?: number;
}

const VERTEX = `#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}`;

export type Rgb3 = [number, number, number];

/** A frame's step: real seconds since the last frame, at most 1/15 s and never negative. */
export function frameStep(seconds: number): number {
  if (!Number.isFinite(seconds)) return 0;
  return Math.min(1 / 15, Math.max(0, seconds));
}

/** The drawing size in device pixels. */
export function drawingSize(cssW: number, cssH: number, dpr: number, maxDpr: number): { w: number; h: number; dpr: number } {
  const r = Math.min(dpr > 0 ? dpr : 1, maxDpr);
  return { w: Math.max(1, Math.round(cssW * r)), h: Math.max(1, Math.round(cssH * r)), dpr: r };
}

const FALLBACK_COLOURS: Record<string, Rgb3> = { '--bg': [1, 1, 1], '--fg': [0, 0, 0], '--accent': [0x88 / 255, 0x88 / 255, 0x88 / 255] };

function resolveColour(el: Element, prop: string, probe: CanvasRenderingContext2D | null): Rgb3 {
  const value = getComputedStyle(el).getPropertyValue(prop).trim();
  const fallback = FALLBACK_COLOURS[prop]!;
  if (!value || !probe) return fallback;
  probe.clearRect(0, 0, 1, 1);
  probe.fillStyle = '#000';
  probe.fillStyle = value;
  probe.fillRect(0, 0, 1, 1);
  const d = probe.getImageData(0, 0, 1, 1).data;
  return [d[0]! / 255, d[1]! / 255, d[2]! / 255];
}

export class ShaderHost {
  private canvas: HTMLCanvasElement | null = null;
  private gl: WebGL2RenderingContext | null = null;
  private program: WebGLProgram | null = null;
  private uniforms = new Map<string, WebGLUniformLocation>();
  private raf = 0;
  private last = 0;
  private time: number;
  private real: number;
  private readonly speed: number;
  private readonly still: number;
  private readonly maxDpr: number;
  private dpr = 1;
  private colours: Record<string, Rgb3> = { ...FALLBACK_COLOURS };
  private onScreen = false;
  private stopped = false;
  private readonly cleanups: Array<() => void> = [];
  private readonly motion: MediaQueryList | null;

  constructor(
    private readonly el: HTMLElement,
    private readonly options: ShaderOptions,
  ) {
    this.speed = options.params?.speed ?? 1;
    this.still = options.still ?? 9;
    this.maxDpr = options.maxDpr ?? 1.5;
    this.time = this.still;
    this.real = this.still;
    this.motion = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;
    this.start();
  }

  private start(): void {
    const canvas = document.createElement('canvas');
    canvas.setAttribute('aria-hidden', 'true');
    canvas.style.cssText = 'position:absolute;inset:0;width:100%;height:100%;display:block';
    this.el.appendChild(canvas);
    const gl = canvas.getContext('webgl2', { antialias: false, alpha: false, depth: false, stencil: false, preserveDrawingBuffer: true });
    if (!gl) {
      canvas.remove();
      this.el.dataset.fallback = 'no-webgl2';
      return;
    }
    this.canvas = canvas;
    this.gl = gl;
    try {
      this.program = this.link(gl);
    } catch (err) {
      console.error('[shader]', err instanceof Error ? err.message : err);
      this.el.dataset.fallback = 'compile';
      this.release();
      return;
    }
    gl.bindVertexArray(gl.createVertexArray());
    this.readColours();
    this.resize();

    const ro = new ResizeObserver(() => {
      this.resize();
      if (!this.animating()) this.draw();
    });
    ro.observe(this.el);
    this.cleanups.push(() => ro.disconnect());

    const io = new IntersectionObserver((entries) => {
      this.onScreen = entries.some((e) => e.isIntersecting);
      this.schedule();
    });
    io.observe(this.el);
    this.cleanups.push(() => io.disconnect());

    const mo = new MutationObserver(() => {
      this.readColours();
      if (!this.animating()) this.draw();
    });
    mo.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'class', 'style'] });
    this.cleanups.push(() => mo.disconnect());

    const vis = () => this.schedule();
    document.addEventListener('visibilitychange', vis);
    this.cleanups.push(() => document.removeEventListener('visibilitychange', vis));
    const onMotion = () => this.schedule();
    this.motion?.addEventListener('change', onMotion);
    this.cleanups.push(() => this.motion?.removeEventListener('change', onMotion));

    const lost = (e: Event) => {
      e.preventDefault();
      this.pause();
      this.stopped = true;
    };
    canvas.addEventListener('webglcontextlost', lost);

    this.draw();
    this.el.dataset.ready = '1';
  }

  private link(gl: WebGL2RenderingContext): WebGLProgram {
    const shader = (type: number, text: string) => {
      const s = gl.createShader(type)!;
      gl.shaderSource(s, text);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s) ?? 'the shader did not compile');
      return s;
    };
    const program = gl.createProgram()!;
    gl.attachShader(program, shader(gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER, this.options.fragment));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program) ?? 'the shader did not link');
    const n = gl.getProgramParameter(program, gl.ACTIVE_UNIFORMS) as number;
    for (let i = 0; i < n; i++) {
      const info = gl.getActiveUniform(program, i);
      if (!info) continue;
      const loc = gl.getUniformLocation(program, info.name);
      if (loc) this.uniforms.set(info.name, loc);
    }
    return program;
  }

  private readColours(): void {
    const probeCanvas = document.createElement('canvas');
    probeCanvas.width = 1;
    probeCanvas.height = 1;
    const probe = probeCanvas.getContext('2d', { willReadFrequently: true });
    for (const prop of ['--bg', '--fg', '--accent']) this.colours[prop] = resolveColour(this.el, prop, probe);
  }

  private resize(): void {
    if (!this.canvas || !this.gl) return;
    const r = this.el.getBoundingClientRect();
    const size = drawingSize(r.width, r.height, typeof devicePixelRatio === 'number' ? devicePixelRatio : 1, this.maxDpr);
    this.dpr = size.dpr;
    if (this.canvas.width !== size.w || this.canvas.height !== size.h) {
      this.canvas.width = size.w;
      this.canvas.height = size.h;
    }
    this.gl.viewport(0, 0, size.w, size.h);
  }

  private reduced(): boolean {
    return !!this.motion?.matches;
  }

  private animating(): boolean {
    return this.raf !== 0;
  }

  private schedule(): void {
    if (this.stopped || !this.gl) return;
    if (this.reduced()) {
      this.pause();
      this.time = this.still;
      this.real = this.still;
      this.draw();
      return;
    }
    const run = this.onScreen && document.visibilityState !== 'hidden';
    if (run && !this.raf) {
      this.last = performance.now();
      this.raf = requestAnimationFrame(this.frame);
    } else if (!run) {
      this.pause();
    }
  }

  private frame = (now: number) => {
    this.raf = 0;
    const dt = frameStep((now - this.last) / 1000);
    this.last = now;
    this.real += dt;
    this.time += dt * this.speed;
    this.draw();
    this.raf = requestAnimationFrame(this.frame);
  };

  private pause(): void {
    if (this.raf) cancelAnimationFrame(this.raf);
    this.raf = 0;
  }

  private draw(): void {
    const gl = this.gl;
    if (!gl || !this.program || gl.isContextLost()) return;
    gl.useProgram(this.program);
    const u = this.uniforms;
    const set1 = (name: string, v: number) => {
      const l = u.get(name);
      if (l) gl.uniform1f(l, v);
    };
    const set2 = (name: string, a: number, b: number) => {
      const l = u.get(name);
      if (l) gl.uniform2f(l, a, b);
    };
    const set3 = (name: string, c: Rgb3) => {
      const l = u.get(name);
      if (l) gl.uniform3f(l, c[0], c[1], c[2]);
    };
    set2('uRes', this.canvas!.width, this.canvas!.height);
    set1('uDpr', this.dpr);
    set1('uTime', this.time);
    set1('uReal', this.real);
    set1('uPeriod', 6 * this.speed);
    set1('uScroll', 0.5);
    set2('uPointer', this.canvas!.width / 2, this.canvas!.height / 2);
    set3('uBg', this.colours['--bg']!);
    set3('uFg', this.colours['--fg']!);
    set3('uAccent', this.colours['--accent']!);
    for (const [k, v] of Object.entries(this.options.params ?? {})) set1(`u_${k}`, v);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }

  private release(): void {
    const ext = this.gl?.getExtension('WEBGL_lose_context');
    ext?.loseContext();
    this.canvas?.remove();
    this.canvas = null;
    this.gl = null;
  }

  /** Stops everything, releases the context and removes the canvas. */
  dispose(): void {
    this.stopped = true;
    this.pause();
    for (const f of this.cleanups) f();
    this.release();
  }
}
