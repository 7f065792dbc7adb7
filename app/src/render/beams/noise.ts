// The haze noise: one 64³ tile of three octaves of gradient noise, stored as
// 8-bit z-scores (128 the mean, 32 one standard deviation) in a repeating 3D
// texture that every haze shader of the page shares. It is worked out once,
// on first use.

import * as THREE from "three";
import { mulberry32 } from "../../shell/random";

export const NOISE_SIZE = 64;
const SEED = 27262;
const OCTAVES: readonly { period: number; amplitude: number }[] = [
  { period: 4, amplitude: 1 },
  { period: 8, amplitude: 0.5 },
  { period: 16, amplitude: 0.25 },
];

const fade = (t: number) => t * t * t * (t * (t * 6 - 15) + 10);

/** Random unit gradients of one octave's lattice, x slowest and z fastest, three numbers each. */
function gradients(period: number, random: () => number): Float64Array {
  const g = new Float64Array(period * period * period * 3);
  for (let i = 0; i < g.length; i += 3) {
    const z = 2 * random() - 1;
    const phi = 2 * Math.PI * random();
    const s = Math.sqrt(1 - z * z);
    g[i] = s * Math.cos(phi);
    g[i + 1] = s * Math.sin(phi);
    g[i + 2] = z;
  }
  return g;
}

const lerp = (a: number, b: number, t: number) => a + (b - a) * t;

/** The gradient at a lattice corner dotted with the offset from it. */
function corner(g: Float64Array, period: number, x0: number, y0: number, z0: number, fx: number, fy: number, fz: number, cx: number, cy: number, cz: number): number {
  const ix = (x0 + cx) % period;
  const iy = (y0 + cy) % period;
  const iz = (z0 + cz) % period;
  const k = ((ix * period + iy) * period + iz) * 3;
  return g[k] * (fx - cx) + g[k + 1] * (fy - cy) + g[k + 2] * (fz - cz);
}

/**
 * Gradient noise of a lattice that wraps at `period`, at a point in lattice units. Made of plain functions: the
 * tile takes it 786,432 times while the page starts.
 */
function gradientNoise(g: Float64Array, period: number, x: number, y: number, z: number): number {
  const x0 = Math.floor(x);
  const y0 = Math.floor(y);
  const z0 = Math.floor(z);
  const fx = x - x0;
  const fy = y - y0;
  const fz = z - z0;
  const u = fade(fx);
  const v = fade(fy);
  const w = fade(fz);
  return lerp(
    lerp(
      lerp(corner(g, period, x0, y0, z0, fx, fy, fz, 0, 0, 0), corner(g, period, x0, y0, z0, fx, fy, fz, 1, 0, 0), u),
      lerp(corner(g, period, x0, y0, z0, fx, fy, fz, 0, 1, 0), corner(g, period, x0, y0, z0, fx, fy, fz, 1, 1, 0), u),
      v,
    ),
    lerp(
      lerp(corner(g, period, x0, y0, z0, fx, fy, fz, 0, 0, 1), corner(g, period, x0, y0, z0, fx, fy, fz, 1, 0, 1), u),
      lerp(corner(g, period, x0, y0, z0, fx, fy, fz, 0, 1, 1), corner(g, period, x0, y0, z0, fx, fy, fz, 1, 1, 1), u),
      v,
    ),
    w,
  );
}

/** The texels of the noise tile: z slowest, x fastest, one byte each. */
export function hazeNoiseData(): Uint8Array {
  const random = mulberry32(SEED);
  const lattices = OCTAVES.map((o) => gradients(o.period, random));
  const n = NOISE_SIZE;
  const raw = new Float64Array(n * n * n);
  let i = 0;
  for (let z = 0; z < n; z++)
    for (let y = 0; y < n; y++)
      for (let x = 0; x < n; x++) {
        let sum = 0;
        for (let k = 0; k < OCTAVES.length; k++) {
          const o = OCTAVES[k];
          const f = o.period / n;
          sum += o.amplitude * gradientNoise(lattices[k], o.period, x * f, y * f, z * f);
        }
        raw[i++] = sum;
      }
  let mean = 0;
  for (const v of raw) mean += v;
  mean /= raw.length;
  let variance = 0;
  for (const v of raw) variance += (v - mean) ** 2;
  const sd = Math.sqrt(Math.max(1e-9, variance / raw.length));
  const out = new Uint8Array(raw.length);
  for (let j = 0; j < raw.length; j++) out[j] = Math.min(255, Math.max(0, Math.round(128 + (32 * (raw[j] - mean)) / sd)));
  return out;
}

let shared: THREE.Data3DTexture | null = null;

/** The page's haze noise texture: one red channel, linear filtering, repeating, no mipmaps. */
export const HazeNoise = {
  /** Frees the texture on the GPU; the page keeps its texels and uploads them again on next use. */
  release(): void {
    shared?.dispose();
  },
  texture(): THREE.Data3DTexture {
    if (shared) return shared;
    const t = new THREE.Data3DTexture(hazeNoiseData(), NOISE_SIZE, NOISE_SIZE, NOISE_SIZE);
    t.format = THREE.RedFormat;
    t.type = THREE.UnsignedByteType;
    t.minFilter = THREE.LinearFilter;
    t.magFilter = THREE.LinearFilter;
    t.wrapS = t.wrapT = t.wrapR = THREE.RepeatWrapping;
    t.generateMipmaps = false;
    t.unpackAlignment = 1;
    t.needsUpdate = true;
    shared = t;
    return t;
  },
};
