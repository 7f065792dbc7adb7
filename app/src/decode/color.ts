// Light colours from emitter levels, hex colours and colour temperatures.
// Colours are linear RGB triples; sRGB appears only at the edges (hex in,
// CSS text out).

import type { LinearRgb } from "../library/profile/types";

export type { LinearRgb };

/** A map of attribute name → DMX value 0..255. */
export type ChannelValues = Record<string, number | undefined>;

/** The curve from a DMX value to a level; 1 keeps it linear. */
export const LEVEL_GAMMA = 1;

/** The light of each emitter at full level, in the order sums are taken. */
export const EMITTERS: readonly (readonly [string, LinearRgb])[] = [
  ["red", [1, 0, 0]],
  ["green", [0, 1, 0.04]],
  ["blue", [0, 0.06, 1]],
  ["white", [0.95, 0.92, 0.85]],
  ["warmWhite", [1, 0.385, 0.096]],
  ["amber", [1, 0.42, 0]],
  ["yellow", [1, 0.42, 0]],
  ["lime", [0.73, 1, 0]],
  ["uv", [0.18, 0, 0.6]],
];

const EMITTER_COLORS: ReadonlyMap<string, LinearRgb> = new Map(EMITTERS);

/** The full-level light of an emitter attribute, or undefined for any other attribute. */
export function emitterColor(attr: string): LinearRgb | undefined {
  return EMITTER_COLORS.get(attr);
}

export function isEmitter(attr: string): boolean {
  return EMITTER_COLORS.has(attr);
}

/** A DMX value as a level 0..1. */
export function channelLevel(value: number | undefined): number {
  if (value === undefined || !(value > 0)) return 0;
  return (Math.min(255, value) / 255) ** LEVEL_GAMMA;
}

/** The sum of the emitters' light; a given dimmer (0 included) scales it, a missing one means full. */
export function mixEmitters(channels: ChannelValues, dimmer?: number): LinearRgb {
  let r = 0;
  let g = 0;
  let b = 0;
  for (const [attr, color] of EMITTERS) {
    const value = channels[attr];
    if (!value) continue;
    const level = channelLevel(value);
    r += color[0] * level;
    g += color[1] * level;
    b += color[2] * level;
  }
  if (dimmer !== undefined) {
    const d = channelLevel(dimmer);
    r *= d;
    g *= d;
    b *= d;
  }
  return [r, g, b];
}

function srgbToLinear(c: number): number {
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

function linearToSrgb(c: number): number {
  return c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055;
}

/** "#rrggbb" (the "#" may be left out) as linear RGB; digits that don't read count as 0. */
export function hexToLinear(hex: string): LinearRgb {
  const digits = hex.startsWith("#") ? hex.slice(1) : hex;
  const byte = (i: number) => {
    const v = parseInt(digits.slice(i, i + 2), 16);
    return Number.isFinite(v) ? v : 0;
  };
  return [srgbToLinear(byte(0) / 255), srgbToLinear(byte(2) / 255), srgbToLinear(byte(4) / 255)];
}

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

/** The colour of a black body at the given temperature, scaled so its largest component is 1. */
export function colorTemperatureRgb(kelvin: number): LinearRgb {
  const t = clamp(kelvin, 1000, 12000) / 100;
  const red = t <= 66 ? 255 : 329.698727446 * (t - 60) ** -0.1332047592;
  const green = t <= 66 ? 99.4708025861 * Math.log(t) - 161.1195681661 : 288.1221695283 * (t - 60) ** -0.0755148492;
  const blue = t >= 66 ? 255 : t <= 19 ? 0 : 138.5177312231 * Math.log(t - 10) - 305.0447927307;
  const rgb: LinearRgb = [red, green, blue].map((c) => srgbToLinear(clamp(c, 0, 255) / 255)) as LinearRgb;
  const max = Math.max(...rgb);
  return max > 0 ? [rgb[0] / max, rgb[1] / max, rgb[2] / max] : rgb;
}

/** A linear colour as CSS text, "rgb(r, g, b)" in sRGB. */
export function linearToCss(color: LinearRgb): string {
  const c = color.map((v) => Math.round(Math.min(1, linearToSrgb(Math.max(0, v))) * 255));
  return `rgb(${c[0]}, ${c[1]}, ${c[2]})`;
}

/** A linear colour's sRGB bytes, each value held to 0..1 first. */
export function srgbBytes(color: readonly [number, number, number]): [number, number, number] {
  const byte = (c: number) => Math.round(linearToSrgb(Math.min(1, Math.max(0, c))) * 255);
  return [byte(color[0]), byte(color[1]), byte(color[2])];
}

/** The mean of linear colours; black for none. */
export function average(colors: readonly (readonly [number, number, number])[]): LinearRgb {
  if (colors.length === 0) return [0, 0, 0];
  let r = 0;
  let g = 0;
  let b = 0;
  for (const c of colors) {
    r += c[0];
    g += c[1];
    b += c[2];
  }
  return [r / colors.length, g / colors.length, b / colors.length];
}

/** Component-wise scale into a new colour. */
export function scaled(color: LinearRgb, k: number): LinearRgb {
  return [color[0] * k, color[1] * k, color[2] * k];
}
