// Colour, gobo and effect wheels, and rotations (gobo rotation, prism,
// mirror, derby spin), read through the profile's range tables.

import type { LinearRgb, RangeTable, Wheel } from "../library/profile/types";
import { hexToLinear } from "./color";
import { findRange, lerp, rangeFraction } from "./shutter";
import { timing } from "./timing";

export type WheelState =
  | { kind: "slot"; slot: number }
  | { kind: "split"; a: number; b: number }
  | { kind: "shake"; slot: number; hz: number }
  | { kind: "stop" }
  | { kind: "spin"; rpm: number };

export type RotationState = { mode: "angle"; deg: number } | { mode: "out" } | { mode: "spin"; rpm: number };

export function rotationState(ranges: RangeTable | undefined, value: number | undefined): RotationState {
  const range = findRange(ranges, value);
  if (!range) return { mode: "angle", deg: 0 };
  switch (range.kind) {
    case "out":
      return { mode: "out" };
    case "stop":
      return { mode: "spin", rpm: 0 };
    case "index": {
      const [a, b] = range.deg ?? [0, 0];
      return { mode: "angle", deg: lerp(a, b, rangeFraction(range, value!)) };
    }
    case "spin": {
      const [a, b] = range.rpm ?? [0, 0];
      return { mode: "spin", rpm: lerp(a, b, rangeFraction(range, value!)) };
    }
    default:
      return { mode: "angle", deg: 0 };
  }
}

const SLOT_0: WheelState = { kind: "slot", slot: 0 };

export function wheelState(wheel: Wheel | undefined, value: number | undefined): WheelState {
  const range = wheel ? findRange(wheel.ranges, value) : undefined;
  if (!wheel || !range) return { ...SLOT_0 };
  const v = value!;
  const count = wheel.slots.length;
  const width = Math.max(1, range.width ?? 1);
  const index = Math.max(0, Math.min(count - 1, (range.first ?? 0) + Math.floor((v - range.from) / width)));
  switch (range.kind) {
    case "slot":
      return { kind: "slot", slot: range.slot ?? 0 };
    case "slots":
      return { kind: "slot", slot: index };
    case "splits":
      return { kind: "split", a: index, b: count > 0 ? (index + 1) % count : 0 };
    case "shakes":
      return { kind: "shake", slot: index, hz: lerp(0.6, 6, ((v - range.from) % width) / Math.max(1, width - 1)) };
    case "stop":
      return { kind: "stop" };
    case "spin": {
      const [a, b] = range.rpm ?? [0, 0];
      return { kind: "spin", rpm: lerp(a, b, rangeFraction(range, v)) };
    }
    default:
      return { ...SLOT_0 };
  }
}

/** A DMX value that selects the slot, or undefined when no range holds it. */
export function slotValue(wheel: Wheel, slot: number): number | undefined {
  for (const range of wheel.ranges) {
    if (range.kind === "slot" && range.slot === slot) return Math.round((range.from + range.to) / 2);
    if (range.kind === "slots") {
      const width = Math.max(1, range.width ?? 1);
      const v = range.from + (slot - (range.first ?? 0)) * width;
      if (v >= range.from && v + width - 1 <= range.to) return v + Math.floor((width - 1) / 2);
    }
  }
  return undefined;
}

export interface SpinPosition {
  a: number;
  b: number;
  t: number;
}

/** Where a wheel turning at rpm whole turns a minute stands: between slots a and b, t of the way. */
export function spinPosition(rpm: number, count: number, timeMs: number): SpinPosition {
  if (!(count > 0)) return { a: 0, b: 0, t: 0 };
  if (rpm !== 0) timing.read = true;
  const r = ((((rpm / 60) * (timeMs / 1000) * count) % count) + count) % count;
  const a = Math.floor(r);
  return { a, b: (a + 1) % count, t: r - a };
}

const WHITE: LinearRgb = [1, 1, 1];

function slotColor(wheel: Wheel, slot: number): LinearRgb {
  const hex = wheel.slots[slot]?.hex;
  return hex ? hexToLinear(hex) : [1, 1, 1];
}

/** The colour a colour wheel lets through. */
export function wheelColor(wheel: Wheel | undefined, state: WheelState, timeMs: number): LinearRgb {
  if (!wheel) return [...WHITE];
  switch (state.kind) {
    case "stop":
      return slotColor(wheel, 0);
    case "slot":
    case "shake":
      return slotColor(wheel, state.slot);
    case "split": {
      const a = slotColor(wheel, state.a);
      const b = slotColor(wheel, state.b);
      return [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2];
    }
    case "spin": {
      const p = spinPosition(state.rpm, wheel.slots.length, timeMs);
      const a = slotColor(wheel, p.a);
      const b = slotColor(wheel, p.b);
      return [lerp(a[0], b[0], p.t), lerp(a[1], b[1], p.t), lerp(a[2], b[2], p.t)];
    }
  }
}

/** The wheel's continuous position in slots for drawing, moved on from the current one by dt seconds. */
export function wheelPosition(current: number, state: WheelState, count: number, dtSeconds: number): number {
  switch (state.kind) {
    case "slot":
    case "shake":
      return state.slot;
    case "split":
      return state.a + 0.5;
    case "stop":
      return current;
    case "spin":
      if (!(count > 0)) return current;
      return ((((current + (state.rpm / 60) * count * dtSeconds) % count) + count) % count);
  }
}
