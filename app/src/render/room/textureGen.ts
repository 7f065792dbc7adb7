// Procedural surface textures of the rooms: for each texel a grey albedo and a
// height in metres from the surface's pattern, then a normal map from the
// heights. Pure and seeded: the same name, quality and wall height always give
// the same bytes. Runs in the room texture worker, or on the page without one.

export interface SurfaceTexture {
  /** Tile size in metres (width, height). */
  tile: [number, number];
  /** Texels of the full-quality texture. */
  texels: [number, number];
  bump: number;
  /** The tile's height follows the wall height. */
  fitsHeight: boolean;
}

export const surfaceTextures: Record<string, SurfaceTexture> = {
  deck: { tile: [2.44, 2.44], texels: [512, 512], bump: 1, fitsHeight: false },
  brick: { tile: [1.8, 1.8], texels: [512, 512], bump: 1, fitsHeight: false },
  parquet: { tile: [2.4, 2.4], texels: [1024, 1024], bump: 1, fitsHeight: false },
  carpet: { tile: [1.2, 1.2], texels: [512, 512], bump: 0.6, fitsHeight: false },
  "carpet-tile": { tile: [1, 1], texels: [512, 512], bump: 0.7, fitsHeight: false },
  lawn: { tile: [2, 2], texels: [512, 512], bump: 0.8, fitsHeight: false },
  "lawn-striped": { tile: [2, 2], texels: [512, 512], bump: 0.8, fitsHeight: false },
  paneling: { tile: [1.6, 6], texels: [256, 1024], bump: 1, fitsHeight: true },
  wallpaper: { tile: [0.53, 0.64], texels: [256, 256], bump: 0.6, fitsHeight: false },
  "acoustic-panels": { tile: [1.2, 4], texels: [256, 512], bump: 1, fitsHeight: true },
  "ceiling-tiles": { tile: [1.2, 1.2], texels: [256, 256], bump: 1, fitsHeight: false },
  coffers: { tile: [3, 3], texels: [256, 256], bump: 0.7, fitsHeight: false },
  "tent-vinyl": { tile: [3, 3], texels: [256, 256], bump: 1, fitsHeight: false },
};

export interface Texels {
  width: number;
  height: number;
  tileM: [number, number];
  albedo: Uint8Array;
  normal: Uint8Array;
  mean: number;
  /** The smaller levels of both maps, halving down to one texel. */
  levels: TexelLevel[];
}

export interface TexelLevel {
  width: number;
  height: number;
  albedo: Uint8Array;
  normal: Uint8Array;
}

// ---------------------------------------------------------------- noise

/** A 32-bit hash of (x, y, seed) as a fraction in [0, 1). */
export function hash3(x: number, y: number, seed: number): number {
  let h = Math.imul(x | 0, 0x27d4eb2d) ^ Math.imul(y | 0, 0x165667b1) ^ Math.imul(seed | 0, 0x9e3779b1);
  h = Math.imul(h ^ (h >>> 15), 0x85ebca6b);
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}

const smooth = (t: number) => t * t * (3 - 2 * t);
const mod = (a: number, n: number) => ((a % n) + n) % n;

/** Value noise −1..1 on a lattice of cx × cy cells that wraps at the tile; u, v are fractions of the tile. */
function valueNoise(u: number, v: number, cx: number, cy: number, seed: number): number {
  const x = u * cx;
  const y = v * cy;
  const x0 = Math.floor(x);
  const y0 = Math.floor(y);
  const fx = smooth(x - x0);
  const fy = smooth(y - y0);
  const a = hash3(mod(x0, cx), mod(y0, cy), seed);
  const b = hash3(mod(x0 + 1, cx), mod(y0, cy), seed);
  const c = hash3(mod(x0, cx), mod(y0 + 1, cy), seed);
  const d = hash3(mod(x0 + 1, cx), mod(y0 + 1, cy), seed);
  const top = a + (b - a) * fx;
  const bottom = c + (d - c) * fx;
  return (top + (bottom - top) * fy) * 2 - 1;
}

/** Noise of cell size (cw, ch) metres over a tile of (tw, th) metres, at a point in metres. */
function cellNoise(x: number, y: number, tw: number, th: number, cw: number, ch: number, seed: number): number {
  const cx = Math.max(1, Math.round(tw / cw));
  const cy = Math.max(1, Math.round(th / ch));
  return valueNoise(x / tw, y / th, cx, cy, seed);
}

/** Three octaves of noise, amplitude halving and frequency doubling. */
function fractal(x: number, y: number, tw: number, th: number, cell: number, seed: number): number {
  let sum = 0;
  let norm = 0;
  let amp = 1;
  let c = cell;
  for (let o = 0; o < 3; o++) {
    sum += amp * cellNoise(x, y, tw, th, c, c, seed + 17 * o);
    norm += amp;
    amp /= 2;
    c /= 2;
  }
  return sum / norm;
}

/** Grain stretched along x: long cells along, short across. */
function grain(x: number, y: number, tw: number, th: number, along: number, across: number, seed: number): number {
  return (
    0.6 * cellNoise(x, y, tw, th, along, across, seed) + 0.4 * cellNoise(x, y, tw, th, along / 2, across / 2, seed + 17)
  );
}

// ---------------------------------------------------------------- patterns

type Sample = (x: number, y: number) => [albedo: number, height: number];

const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);
/** 0 at the edge of a seam of half width w, 1 away from it (soft). */
const seam = (d: number, w: number) => smooth(clamp01(Math.abs(d) / w));

function pattern(name: string, tw: number, th: number): Sample {
  switch (name) {
    case "deck":
      return (x, y) => {
        const board = Math.floor(y / 1.22);
        const inBoard = y - board * 1.22;
        const edge = seam(Math.min(inBoard, 1.22 - inBoard), 0.012);
        const bright = 1 + 0.05 * (hash3(board, 0, 11) * 2 - 1);
        const fibre = grain(x, y, tw, th, 0.6, 0.01, 21) * 0.06 + fractal(x, y, tw, th, 0.3, 31) * 0.04;
        return [0.55 * bright * (0.85 + 0.15 * edge) + fibre, -0.002 * (1 - edge)];
      };
    case "brick":
      return (x, y) => {
        const course = Math.floor(y / 0.075);
        const cy = y - course * 0.075;
        const shift = course % 2 ? 0.1125 : 0;
        const bx = x + shift;
        const brick = Math.floor(bx / 0.225);
        const inX = bx - brick * 0.225;
        // 5 mm joints with a soft edge, so half-size textures still catch them
        const d = Math.min(inX, 0.225 - inX, cy, 0.075 - cy);
        const brickness = smooth(clamp01((d - 0.0025) / 0.004));
        const mortar = 0.5 + 0.03 * fractal(x, y, tw, th, 0.05, 41);
        const bright = 1 + 0.08 * (hash3(mod(brick, 8), mod(course, 24), 43) * 2 - 1);
        const face = 0.62 * bright + 0.05 * fractal(x, y, tw, th, 0.06, 47);
        return [mortar + (face - mortar) * brickness, -0.009 * (1 - brickness)];
      };
    case "parquet":
      return (x, y) => {
        const row = Math.floor(y / 0.15);
        const inRow = y - row * 0.15;
        const offset = hash3(row, 0, 51) * tw;
        const along = mod(x + offset, tw);
        // planks of 0.6 to 1.1 m; the last one is cut by the tile's edge
        let start = 0;
        let plank = 0;
        for (let len = 0.6 + 0.5 * hash3(row, 0, 53); along >= start + len && plank < 16; len = 0.6 + 0.5 * hash3(row, plank, 53)) {
          start += len;
          plank++;
        }
        const inPlank = along - start;
        const edge = Math.min(seam(Math.min(inRow, 0.15 - inRow), 0.004), seam(inPlank, 0.004));
        const bright = 1 + 0.14 * (hash3(row, plank, 57) * 2 - 1);
        const g = grain(x, y, tw, th, 0.4, 0.006, 59 + plank);
        return [(0.5 * bright + 0.07 * g) * (0.8 + 0.2 * edge), -0.0015 * (1 - edge)];
      };
    case "carpet":
      return (x, y) => {
        const dx = x - tw / 2;
        const dy = y - th / 2;
        const r = Math.hypot(dx, dy);
        const a = Math.atan2(dy, dx);
        let v = 0.45;
        if (r < 0.2 + 0.045 * Math.cos(8 * a)) v = 0.7;
        if (Math.abs(r - 0.27) < 0.012) v = 0.8;
        if (Math.abs(r - (0.12 + 0.015 * Math.sin(6 * a))) < 0.008) v = 0.3;
        const lx = mod(x + 0.03 * Math.sin((y / 0.6) * 2 * Math.PI), 0.6);
        const ly = mod(y + 0.03 * Math.sin((x / 0.6) * 2 * Math.PI), 0.6);
        if (r > 0.3 && (Math.min(lx, 0.6 - lx) < 0.01 || Math.min(ly, 0.6 - ly) < 0.01)) v = 0.65;
        const corner = Math.hypot(Math.min(x, tw - x), Math.min(y, th - y));
        if (corner < 0.06) v = 0.75;
        const gx = mod(x, 0.1) - 0.05;
        const gy = mod(y, 0.1) - 0.05;
        if (r > 0.32 && corner > 0.08 && Math.hypot(gx, gy) < 0.008) v = 0.55;
        const pile = fractal(x, y, tw, th, 0.02, 61) * 0.05;
        return [v + pile, (v - 0.45) * 0.002 + pile * 0.01];
      };
    case "carpet-tile":
      return (x, y) => {
        const ix = Math.floor(x / 0.5);
        const iy = Math.floor(y / 0.5);
        const odd = (ix + iy) % 2 === 1;
        const inX = x - ix * 0.5;
        const inY = y - iy * 0.5;
        const edge = Math.min(inX, 0.5 - inX, inY, 0.5 - inY) < 0.00075;
        const pile = odd ? grain(y, x, th, tw, 0.05, 0.004, 71) : grain(x, y, tw, th, 0.05, 0.004, 73);
        const v = 0.5 * (odd ? 1.035 : 0.965) + 0.06 * pile + 0.03 * fractal(x, y, tw, th, 0.1, 79);
        return [edge ? v * 0.7 : v, edge ? -0.002 : pile * 0.001];
      };
    case "lawn":
    case "lawn-striped":
      return (x, y) => {
        const blades = cellNoise(x, y, tw, th, 0.004, 0.004, 81);
        const tufts = fractal(x, y, tw, th, 0.03, 83);
        const patches = cellNoise(x, y, tw, th, 0.4, 0.4, 87);
        let v = 0.5 + 0.12 * blades + 0.1 * tufts + 0.08 * patches;
        if (name === "lawn-striped") v *= Math.floor(x / 1) % 2 === 0 ? 1.09 : 0.91;
        return [v, 0.004 * (blades * 0.5 + tufts)];
      };
    case "paneling":
      return (x, y) => {
        // y measured from the floor
        const h = y;
        const top = th;
        const fine = 0.02 * grain(x, y, tw, th, 0.3, 0.01, 91);
        const inset = (x0: number, x1: number, y0: number, y1: number) => x > x0 && x < x1 && h > y0 && h < y1;
        if (h < 0.16) return [0.42 + fine, 0.01];
        if (h < 0.26) return [0.55 + fine, 0];
        if (h < 0.82) return [inset(0.16, tw - 0.16, 0.32, 0.76) ? 0.6 + fine : 0.55 + fine, inset(0.16, tw - 0.16, 0.32, 0.76) ? 0.006 : 0];
        if (h < 0.92) return [0.55 + fine, 0];
        if (h < 1) return [0.68 + fine, 0.012];
        if (h > top - 0.35) {
          const band = Math.floor((h - (top - 0.35)) / 0.07);
          return [0.62 + 0.05 * (band % 2) + fine, 0.006 * (band + 1)];
        }
        const raised = inset(0.16, tw - 0.16, 1 + 0.16, top - 0.35 - 0.16);
        const frame = inset(0.26, tw - 0.26, 1 + 0.26, top - 0.35 - 0.26);
        return [0.55 + (raised ? 0.03 : 0) + (frame ? 0.03 : 0) + fine, (raised ? 0.004 : 0) + (frame ? 0.005 : 0)];
      };
    case "wallpaper":
      return (x, y) => {
        let v = 0.55;
        for (const [cx, cy] of [
          [tw / 2, th / 2],
          [0, 0],
          [tw, 0],
          [0, th],
          [tw, th],
        ]) {
          const dx = x - cx;
          const dy = y - cy;
          const a = Math.atan2(dy, dx);
          const r = Math.hypot(dx, dy);
          if (r < 0.13 + 0.035 * Math.cos(4 * a) + 0.02 * Math.cos(10 * a)) v = 0.68 - 0.4 * r;
        }
        const rollSeam = Math.min(x, tw - x) < 0.003 ? 0.85 : 1;
        return [(v + 0.02 * fractal(x, y, tw, th, 0.05, 101)) * rollSeam, (v - 0.55) * 0.003];
      };
    case "acoustic-panels":
      return (x, y) => {
        const gap = Math.min(x, tw - x) < 0.005 || Math.abs(y - 1) < 0.005 || Math.min(y, th - y) < 0.005;
        if (gap) return [0.3, -0.025];
        return [0.55 + 0.04 * fractal(x, y, tw, th, 0.02, 111), 0.001 * fractal(x, y, tw, th, 0.01, 113)];
      };
    case "ceiling-tiles":
      return (x, y) => {
        const gx = mod(x, 0.6);
        const gy = mod(y, 0.6);
        if (Math.min(gx, 0.6 - gx) < 0.006 || Math.min(gy, 0.6 - gy) < 0.006) return [0.98, 0.004];
        const speck = hash3(Math.floor(x / 0.004), Math.floor(y / 0.004), 121) > 0.93 ? -0.2 : 0;
        return [0.8 + speck + 0.03 * fractal(x, y, tw, th, 0.1, 123), speck * 0.002];
      };
    case "coffers":
      return (x, y) => {
        const cx = mod(x, 3);
        const cy = mod(y, 3);
        const d = Math.min(cx, 3 - cx, cy, 3 - cy);
        let depth = 0;
        if (d > 0.2) depth = -0.08 * smooth(clamp01((d - 0.2) / 0.04));
        if (d > 0.34) depth += -0.07 * smooth(clamp01((d - 0.34) / 0.04));
        const bead = Math.abs(d - 0.45) < 0.015 ? 0.01 : 0;
        return [0.6 + depth * 1.2 + bead * 5 + 0.02 * fractal(x, y, tw, th, 0.2, 131), depth + bead];
      };
    case "tent-vinyl":
    default:
      return (x, y) => {
        const s = mod(x, 1);
        const weld = Math.min(s, 1 - s) < 0.015;
        return [(weld ? 0.82 : 0.88) + 0.02 * fractal(x, y, tw, th, 0.3, 141), weld ? 0.002 : 0];
      };
  }
}

// ---------------------------------------------------------------- texels

const toSrgb = (v: number) => (v <= 0.0031308 ? 12.92 * v : 1.055 * Math.pow(v, 1 / 2.4) - 0.055);

/** The texture's tile size for a build with the wall height (undefined or infinite: none). */
export function tileSize(name: string, wallM: number | undefined): [number, number] {
  const spec = surfaceTextures[name] ?? surfaceTextures["tent-vinyl"];
  const fits = spec.fitsHeight && wallM !== undefined && Number.isFinite(wallM) && wallM > 0;
  return [spec.tile[0], fits ? wallM : spec.tile[1]];
}

/** The texels of a surface texture. */
export function generateTexels(name: string, light: boolean, wallM?: number): Texels {
  const spec = surfaceTextures[name] ?? surfaceTextures["tent-vinyl"];
  const [tw, th] = tileSize(name, wallM);
  const width = light ? spec.texels[0] / 2 : spec.texels[0];
  const height = light ? spec.texels[1] / 2 : spec.texels[1];
  const sample = pattern(name, tw, th);
  const heights = new Float32Array(width * height);
  const albedo = new Uint8Array(width * height * 4);
  let sum = 0;
  for (let j = 0; j < height; j++) {
    const y = ((j + 0.5) / height) * th;
    for (let i = 0; i < width; i++) {
      const [a0, h] = sample(((i + 0.5) / width) * tw, y);
      const a = clamp01(a0);
      sum += a;
      const k = j * width + i;
      heights[k] = h;
      const s = Math.round(toSrgb(a) * 255);
      albedo[k * 4] = s;
      albedo[k * 4 + 1] = s;
      albedo[k * 4 + 2] = s;
      albedo[k * 4 + 3] = 255;
    }
  }
  const normal = new Uint8Array(width * height * 4);
  const sx = spec.bump / (2 * (tw / width));
  const sy = spec.bump / (2 * (th / height));
  for (let j = 0; j < height; j++)
    for (let i = 0; i < width; i++) {
      const hx = heights[j * width + ((i + 1) % width)] - heights[j * width + ((i - 1 + width) % width)];
      const hy = heights[((j + 1) % height) * width + i] - heights[((j - 1 + height) % height) * width + i];
      const nx = -hx * sx;
      const ny = -hy * sy;
      const l = Math.hypot(nx, ny, 1);
      const k = (j * width + i) * 4;
      normal[k] = Math.round(127.5 * (nx / l) + 127.5);
      normal[k + 1] = Math.round(127.5 * (ny / l) + 127.5);
      normal[k + 2] = Math.round(127.5 * (1 / l) + 127.5);
      normal[k + 3] = 255;
    }
  const levels = smallerLevels(width, height, albedo, normal);
  return { width, height, tileM: [tw, th], albedo, normal, mean: sum / (width * height), levels };
}

/** The linear value of each sRGB byte. */
const SRGB_TO_LINEAR = Float32Array.from({ length: 256 }, (_, v) => {
  const c = v / 255;
  return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
});

/**
 * The mipmap levels below a texture of width × height, each the mean of 2 × 2 texels of the one above, the albedo
 * averaged in linear light (as a GPU makes them; here, in the worker, the page's GL thread need not).
 */
export function smallerLevels(width: number, height: number, albedo: Uint8Array, normal: Uint8Array): TexelLevel[] {
  const levels: TexelLevel[] = [];
  let above: TexelLevel = { width, height, albedo, normal };
  while (above.width > 1 || above.height > 1) {
    const { width: w, height: h } = above;
    const nw = Math.max(1, w >> 1);
    const nh = Math.max(1, h >> 1);
    const size = nw * nh * 4;
    const level: TexelLevel = { width: nw, height: nh, albedo: new Uint8Array(size), normal: new Uint8Array(size) };
    const a = above.albedo;
    const n = above.normal;
    const linear = SRGB_TO_LINEAR;
    for (let j = 0; j < nh; j++)
      for (let i = 0; i < nw; i++) {
        // the 2 × 2 texels above (one row or column where that side is already one texel)
        const x0 = Math.min(2 * i, w - 1) * 4;
        const x1 = Math.min(2 * i + 1, w - 1) * 4;
        const y0 = Math.min(2 * j, h - 1) * w * 4;
        const y1 = Math.min(2 * j + 1, h - 1) * w * 4;
        const o = (j * nw + i) * 4;
        for (let c = 0; c < 4; c++) {
          const k0 = y0 + x0 + c;
          const k1 = y0 + x1 + c;
          const k2 = y1 + x0 + c;
          const k3 = y1 + x1 + c;
          level.normal[o + c] = Math.round((n[k0] + n[k1] + n[k2] + n[k3]) / 4);
          level.albedo[o + c] =
            c === 3
              ? Math.round((a[k0] + a[k1] + a[k2] + a[k3]) / 4)
              : Math.round(toSrgb((linear[a[k0]] + linear[a[k1]] + linear[a[k2]] + linear[a[k3]]) / 4) * 255);
        }
      }
    levels.push(level);
    above = level;
  }
  return levels;
}
