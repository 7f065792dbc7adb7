// A fixture's DMX values sorted by attribute, read through its compiled mode.

import type { CompiledMode } from "../library/compile/compile";
import type { ChannelValues } from "./color";

/** One fixture's decoded channels; one object per fixture, reused from frame to frame. */
export interface DecodedChannels {
  /** Channels of the head: every part that is neither ring nor cells. */
  head: ChannelValues;
  ring: ChannelValues;
  /** Pixel cells, `cellCount` of them. */
  cells: ChannelValues[];
  /** One entry per unit of a multi fixture; then head, ring and cells stay empty. */
  units: DecodedChannels[];
  /** Whether the values came from a byte source; without one every value is 0. */
  live: boolean;
}

export function emptyDecoded(): DecodedChannels {
  return { head: {}, ring: {}, cells: [], units: [], live: false };
}

/**
 * Reads a fixture's channels from `bytes` (index 0 = DMX channel 1) at its
 * 1-based address into `decoded` (or a new object). Channels past the end
 * of the bytes read as 0.
 */
export function decodeChannels(
  mode: CompiledMode,
  bytes: ArrayLike<number> | null | undefined,
  address: number,
  decoded?: DecodedChannels,
): DecodedChannels {
  const out = decoded ?? emptyDecoded();
  if (out.cells.length !== mode.cellCount) out.cells = Array.from({ length: mode.cellCount }, () => ({}));
  out.live = bytes !== null && bytes !== undefined;
  if (mode.units.length > 0) {
    if (out.units.length !== mode.units.length) {
      const units = out.units.slice(0, mode.units.length);
      while (units.length < mode.units.length) units.push(emptyDecoded());
      out.units = units;
    }
    for (let k = 0; k < mode.units.length; k++) decodeChannels(mode.units[k].mode, bytes, address, out.units[k]);
    return out;
  }
  if (out.units.length > 0) out.units = [];
  const base = address - 1;
  const length = bytes ? bytes.length : 0;
  for (const slot of mode.slots) {
    const index = base + slot.offset;
    const value = bytes && index >= 0 && index < length ? bytes[index] : 0;
    if (slot.part === "cells") {
      const cell = out.cells[slot.cell];
      if (cell) cell[slot.attr] = value;
    } else if (slot.part === "ring") out.ring[slot.attr] = value;
    else out.head[slot.attr] = value;
  }
  return out;
}
