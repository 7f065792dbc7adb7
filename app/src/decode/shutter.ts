// Shutters and strobes. A rendered frame stands for a short window of time;
// periodic light output is shown as its mean over that window, so that fast
// strobes give a steady partial brightness instead of random flicker.

import type { RangeTable, ValueRange } from "../library/profile/types";
import { timing } from "./timing";

export interface ShutterState {
  kind: string;
  hz?: number;
}

/** A periodic waveform: its value f(p) at phase p in [0, 1) and its integral F(p) from 0 to p. */
export interface Waveform {
  f: (p: number) => number;
  F: (p: number) => number;
}

export const DEFAULT_STROBE_HZ: readonly [number, number] = [1, 20];
export const STROBE_DUTY = 0.25;
export const DEFAULT_SHUTTER_HZ = 10;
export const BURST_KNEE = 0.08;
export const BURST_DECAY = 9;
export const RANDOM_THRESHOLD = 0.45;
export const RANDOM_FLASH = 0.35;
export const RANDOM_EXACT_PERIODS = 16;

export const STROBE_WAVE: Waveform = {
  f: (p) => (p < STROBE_DUTY ? 1 : 0),
  F: (p) => Math.min(p, STROBE_DUTY),
};

export const PULSE_WAVE: Waveform = {
  f: (p) => 1 - p,
  F: (p) => p - (p * p) / 2,
};

export const BURST_WAVE: Waveform = {
  f: (p) => (p < BURST_KNEE ? 1 : Math.exp(-(p - BURST_KNEE) * BURST_DECAY)),
  F: (p) => (p < BURST_KNEE ? p : BURST_KNEE + (1 - Math.exp(-(p - BURST_KNEE) * BURST_DECAY)) / BURST_DECAY),
};

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

export const lerp = (a: number, b: number, f: number) => a + (b - a) * f;

/** The first range of the table that holds the value. */
export function findRange(ranges: RangeTable | undefined, value: number | undefined): ValueRange | undefined {
  if (!ranges || value === undefined) return undefined;
  for (const range of ranges) if (range.from <= value && value <= range.to) return range;
  return undefined;
}

/** Where the value lies in the range, 0..1; 0 for a range of one value. */
export function rangeFraction(range: ValueRange, value: number): number {
  return range.to <= range.from ? 0 : (value - range.from) / (range.to - range.from);
}

/** The mean of a waveform over the window that ends at the time; its value at that instant for window 0. */
export function exposureAverage(integral: Waveform["F"], wave: Waveform["f"], hz: number, timeMs: number, windowMs: number): number {
  const a = (timeMs / 1000) * hz;
  const o = Math.floor(a);
  const s = (windowMs / 1000) * hz;
  if (!(s > 0)) return wave(a - o);
  const c = a - s;
  const l = Math.floor(c);
  return clamp01(((o - l) * integral(1) + integral(a - o) - integral(c - l)) / s);
}

export function strobeLevel(hz: number, timeMs: number, windowMs: number): number {
  return exposureAverage(STROBE_WAVE.F, STROBE_WAVE.f, hz, timeMs, windowMs);
}

/** A strobe channel without a table: open up to `offMax`, then strobing from the low to the high rate. */
export function genericStrobeState(
  value: number | undefined,
  offMax: number | undefined,
  hz: readonly [number, number] = DEFAULT_STROBE_HZ,
): ShutterState {
  if (value === undefined || offMax === undefined || value <= offMax) return { kind: "open" };
  const [low, high] = hz;
  return { kind: "strobe", hz: low + ((high - low) * (value - offMax - 1)) / Math.max(1, 255 - offMax - 1) };
}

export function genericStrobe(
  value: number | undefined,
  offMax: number | undefined,
  timeMs: number,
  hz: readonly [number, number] = DEFAULT_STROBE_HZ,
  windowMs = 0,
): number {
  const state = genericStrobeState(value, offMax, hz);
  if (state.kind === "open") return 1;
  timing.read = true;
  return strobeLevel(state.hz!, timeMs, windowMs);
}

function fract(x: number): number {
  return x - Math.floor(x);
}

export function hash01(a: number, b: number): number {
  return fract(Math.sin(a * 127.1 + b * 311.7) * 43758.5453);
}

function flashes(seed: number, period: number): boolean {
  return hash01(seed, period) > RANDOM_THRESHOLD;
}

/** The lit share of a random strobe between two times counted in periods. */
export function randomStrobe(seed: number, t0: number, t1: number): number {
  const k1 = Math.floor(t1);
  if (t1 <= t0 || k1 - Math.floor(t0) > RANDOM_EXACT_PERIODS) {
    return flashes(seed, k1) && t1 - k1 < RANDOM_FLASH ? 1 : 0;
  }
  let lit = 0;
  for (let k = Math.floor(t0); k <= k1; k++) {
    if (flashes(seed, k)) lit += Math.max(0, Math.min(t1, k + RANDOM_FLASH) - Math.max(t0, k));
  }
  return lit / (t1 - t0);
}

export function shutterState(ranges: RangeTable | undefined, value: number | undefined): ShutterState {
  const range = findRange(ranges, value);
  if (!range) return { kind: "open" };
  if (range.hz) return { kind: range.kind, hz: lerp(range.hz[0], range.hz[1], rangeFraction(range, value!)) };
  return { kind: range.kind };
}

/** The light a shutter lets through, 0..1, averaged over the window. */
export function shutterLevel(
  ranges: RangeTable | undefined,
  value: number | undefined,
  timeMs: number,
  seed = 0,
  windowMs = 0,
): number {
  const range = findRange(ranges, value);
  if (!range) return 1;
  const hz = range.hz ? lerp(range.hz[0], range.hz[1], rangeFraction(range, value!)) : DEFAULT_SHUTTER_HZ;
  switch (range.kind) {
    case "open":
      return 1;
    case "closed":
      return 0;
    case "dim":
      return rangeFraction(range, value!);
    case "strobe":
      timing.read = true;
      return strobeLevel(hz, timeMs, windowMs);
    case "pulse":
      timing.read = true;
      return exposureAverage(PULSE_WAVE.F, PULSE_WAVE.f, hz, timeMs, windowMs);
    case "burst":
      timing.read = true;
      return exposureAverage(BURST_WAVE.F, BURST_WAVE.f, hz, timeMs, windowMs);
    case "random": {
      timing.read = true;
      const e = (timeMs / 1000) * hz;
      return randomStrobe(seed, e - (windowMs / 1000) * hz, e);
    }
    default:
      return 1;
  }
}
