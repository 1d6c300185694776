// The flow-ink fragment shader: marbled rings of ink in the theme's colours, looping every
// uPeriod of shader time. Colour work is in linear light; the output is opaque sRGB.

export const FLOW_INK_PARAMS = { speed: 0.22, rings: 0.5, stir: 0.45, ink: 0.85 } as const;

export const FLOW_INK = `#version 300 es
precision highp float;
precision highp int;

uniform vec2 uRes;
uniform float uDpr;
uniform float uTime;
uniform float uPeriod;
uniform vec3 uBg;
uniform vec3 uFg;
uniform vec3 uAccent;
uniform float u_rings;
uniform float u_stir;
uniform float u_ink;

out vec4 outColor;

const float TAU = 6.283185307179586;
float A;

vec3 toLinear(vec3 c) {
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
vec3 toSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

uint pcg(uint v) {
  uint state = v * 747796405u + 2891336453u;
  uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}
float hash2(ivec2 c) {
  uvec2 u = uvec2(c + ivec2(65536));
  return float(pcg(u.x ^ pcg(u.y))) / 4294967295.0;
}

vec2 gradAt(ivec2 c) {
  float a = hash2(c) * TAU;
  return vec2(cos(a), sin(a));
}

// Gradient noise and its derivative: (value, d/dx, d/dy), about -1 to 1.
vec3 noised(vec2 p) {
  ivec2 i = ivec2(floor(p));
  vec2 f = fract(p);
  vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
  vec2 du = 30.0 * f * f * (f * (f - 2.0) + 1.0);
  vec2 ga = gradAt(i);
  vec2 gb = gradAt(i + ivec2(1, 0));
  vec2 gc = gradAt(i + ivec2(0, 1));
  vec2 gd = gradAt(i + ivec2(1, 1));
  float va = dot(ga, f);
  float vb = dot(gb, f - vec2(1.0, 0.0));
  float vc = dot(gc, f - vec2(0.0, 1.0));
  float vd = dot(gd, f - vec2(1.0, 1.0));
  float k = va - vb - vc + vd;
  float v = va + u.x * (vb - va) + u.y * (vc - va) + u.x * u.y * k;
  vec2 d = ga + u.x * (gb - ga) + u.y * (gc - ga) + u.x * u.y * (ga - gb - gc + gd) + du * (u.yx * k + vec2(vb, vc) - va);
  return 1.4 * vec3(v, d);
}
float noise(vec2 p) { return noised(p).x; }
vec2 curl(vec2 p) {
  vec3 n = noised(p);
  return vec2(n.z, -n.y);
}
vec2 orbit(float r, float k) { return r * vec2(cos(A + k), sin(A + k)); }

// Where a point sat before a drop of radius r fell at c (the drop pushed it outward, keeping area).
vec2 unfall(vec2 q, vec2 c, float r) {
  vec2 d = q - c;
  float d2 = max(dot(d, d), 1e-6);
  return c + d * sqrt(max(1.0 - r * r / d2, 0.0));
}

// (accent cover, deep cover) of the rings at distance rr.
vec2 rings(float rr, float sp, float e, float id) {
  e = max(e, 0.0);
  float phase = rr / sp - 0.7 * (0.5 + 0.5 * sin(A));
  float k = floor(phase);
  float f = phase - k;
  float fw = max(fwidth(phase), 1e-5);
  float w = 0.6 * fw;
  int ki = int(k);
  int ii = int(id);
  float h1 = hash2(ivec2(ki, ii));
  float h2 = hash2(ivec2(ki + 31, ii));
  float bandW = (h1 < 0.18 ? 0.0 : 0.14 + 0.42 * h2) * e;
  float deepW = h2 > 0.55 ? 0.07 * e : 0.0;
  float minW = 1.3 * fw;
  float bandDrawn = max(bandW, minW);
  float bandCover = bandW >= minW ? 1.0 : bandW / minW;
  float deepDrawn = max(deepW, minW);
  float deepCover = deepW >= minW ? 1.0 : deepW / minW;
  float band = (smoothstep(0.02 - w, 0.02 + w, f) - smoothstep(bandDrawn + 0.02 - w, bandDrawn + 0.02 + w, f)) * bandCover;
  float ds = bandDrawn + 0.16;
  float deep = (smoothstep(ds - w, ds + w, f) - smoothstep(ds + deepDrawn - w, ds + deepDrawn + w, f)) * deepCover;
  float strength = hash2(ivec2(ki + 77, ii)) < 0.25 ? 0.42 : 0.8 + 0.2 * h1;
  return vec2(band * strength, deep);
}

void main() {
  A = TAU * uTime / uPeriod;
  float sh = min(uRes.x, uRes.y);
  vec2 x = gl_FragCoord.xy / sh;
  float xmax = uRes.x / sh;
  float ymax = uRes.y / sh;
  float L = smoothstep(0.9, 1.3, uRes.x / uRes.y);

  vec2 C1 = mix(vec2(0.74, 0.27 * ymax), vec2(0.80 * xmax, 0.48), L);
  float R1 = mix(min(0.30 * ymax, 0.86), 0.58, L) * (0.9 + 0.2 * u_ink);
  vec2 calm = normalize(mix(vec2(-0.35, 1.0), vec2(-1.0, 0.1), L));
  float s = R1 / 0.62;
  vec2 C2 = C1 + s * mix(vec2(-0.40, -0.26), vec2(-0.26, -0.40), L);
  float r2 = 0.20 * s;
  vec2 C3 = C1 + s * mix(vec2(0.36, 0.14), vec2(0.30, 0.40), L);
  float r3 = 0.13 * s;

  // Stir: currents that loop with the period, a finer one near the centre, then a comb.
  vec2 p = x;
  float far = smoothstep(0.15, 1.1, distance(p, C1) / R1);
  float amp = (0.012 + 0.05 * u_stir) * (0.2 + 1.3 * far);
  for (int i = 0; i < 3; i++) {
    float fi = float(i);
    p += amp * curl(p * 1.7 + orbit(0.22, 2.1 * fi) + 3.7 * fi);
  }
  p += (0.006 + 0.012 * u_stir) * (1.0 - 0.6 * far) * curl(p * 4.6 + orbit(0.3, 1.0) + 8.0);
  vec2 toX = x - C1;
  vec2 dirX = length(toX) > 1e-6 ? normalize(toX) : vec2(0.0);
  float away = 1.0 - 0.8 * smoothstep(0.0, 0.8, dot(dirX, calm));
  p.x += (0.03 + 0.05 * u_stir) * far * far * away * sin(9.0 * p.y + 0.5 * sin(A));

  // Drops, youngest first.
  float sp = (0.032 + 0.03 * u_rings) * s;
  vec2 ink;
  float rr = distance(p, C3);
  if (rr < r3) {
    vec2 c = rings(rr, 0.7 * sp, 1.0 - smoothstep(0.72 * r3, 0.94 * r3, rr), 3.0);
    ink = vec2(0.9 * c.y, 0.88 * c.x);
  } else {
    p = unfall(p, C3, r3);
    rr = distance(p, C2);
    if (rr < r2) {
      vec2 c = rings(rr, 0.8 * sp, 1.0 - smoothstep(0.72 * r2, 0.94 * r2, rr), 2.0);
      ink = vec2(0.9 * c.y, 0.88 * c.x);
    } else {
      p = unfall(p, C2, r2);
      rr = distance(p, C1);
      vec2 toP = p - C1;
      vec2 dirP = length(toP) > 1e-6 ? normalize(toP) : vec2(0.0);
      float side = smoothstep(-0.1, 0.9, dot(dirP, calm));
      float Rs = R1 * (1.0 - 0.42 * side);
      ink = rings(rr, sp, 1.0 - smoothstep(0.55 * Rs, Rs, rr), 1.0);
    }
  }

  // Pigment, subtractive, in linear light.
  vec3 bg = toLinear(uBg);
  vec3 acc = toLinear(uAccent);
  vec3 deep = mix(acc, toLinear(uFg), 0.55);
  vec3 kA = max(log(max(bg, vec3(1e-4)) / max(acc, vec3(1e-4))), vec3(1e-3));
  vec3 kD = max(log(max(bg, vec3(1e-4)) / max(deep, vec3(1e-4))), vec3(1e-3));
  float drift = 0.86 + 0.14 * noise(7.0 * p + 3.1);
  vec3 col = bg * exp(-kA * ink.x * drift * 0.92 - kD * ink.y * 0.95);

  // Paper.
  vec2 fc = gl_FragCoord.xy / uDpr;
  float paper = 0.6 * noise(fc * vec2(0.035, 0.11) + 5.0) + 0.4 * noise(0.18 * fc);
  col *= 1.0 + 0.012 * paper;

  vec3 outc = toSrgb(col);
  outc += (hash2(ivec2(gl_FragCoord.xy)) - 0.5) / 255.0;
  outColor = vec4(clamp(outc, 0.0, 1.0), 1.0);
}`;
