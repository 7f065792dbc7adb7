// Pan and tilt channels of a mode as axes: where each head's pan, fine pan,
// tilt and fine tilt sit, and reading and writing an axis as a fraction 0..1
// (coarse/255, or the 16-bit pair over 65535).

import type { CompiledMode } from "../library/compile/compile";

const AXIS_ATTRS = ["pan", "panFine", "tilt", "tiltFine"] as const;

/**
 * Four offsets per head (pan, pan fine, tilt, tilt fine; -1 where missing),
 * for the mode itself or for each of its units that has pan or tilt.
 */
export function panTiltAxes(mode: CompiledMode): Int16Array {
  const heads = mode.units.length > 0 ? mode.units.map((u) => u.mode) : [mode];
  const out: number[] = [];
  for (const head of heads) {
    const four = AXIS_ATTRS.map((attr) => head.slots.find((s) => s.part === "head" && s.attr === attr)?.offset ?? -1);
    if (four[0] >= 0 || four[2] >= 0) out.push(...four);
  }
  return Int16Array.from(out);
}

/** The offsets of the pan and tilt (coarse) channels. */
export function homeOffsets(axes: Int16Array): Uint16Array {
  const out: number[] = [];
  for (let k = 0; k < axes.length; k += 4) {
    if (axes[k] >= 0) out.push(axes[k]);
    if (axes[k + 2] >= 0) out.push(axes[k + 2]);
  }
  return Uint16Array.from(out);
}

/** An axis as a fraction 0..1; NaN when the coarse channel is missing. */
export function readAxis(bytes: Uint8Array, coarse: number, fine: number): number {
  if (coarse < 0) return NaN;
  return fine >= 0 ? (bytes[coarse] * 256 + bytes[fine]) / 65535 : bytes[coarse] / 255;
}

/**
 * Writes an axis value back, held to 0..1: an aim plus a movement that passes
 * the end of the range stays at the end instead of wrapping to the other one.
 */
export function writeAxis(bytes: Uint8Array, coarse: number, fine: number, value: number): void {
  if (coarse < 0 || Number.isNaN(value)) return;
  const v = value < 0 ? 0 : value > 1 ? 1 : value;
  if (fine >= 0) {
    const whole = Math.round(v * 65535);
    bytes[coarse] = whole >> 8;
    bytes[fine] = whole & 255;
  } else bytes[coarse] = Math.round(v * 255);
}
