// The per-frame steps both previews share: the fixture's live bytes under
// the override, the strobe blink and the movement added to the aim.

import { movementOffset, type Aim, type Inversion, type Movement } from "../decode/movement";
import type { PatchedFixture } from "../live/fixtureChannels";
import type { UniverseStore } from "../live/universes";
import { readAxis, writeAxis } from "./axes";

/** The page's monotonic clock in milliseconds; tests step their own. */
export type Clock = () => number;
export const pageClock: Clock = () => performance.now();

/** On and off every 1/36 s: 18 flashes a second. */
const BLINK_MS = 1000 / 36;

/**
 * The fixture's live bytes from its address into `base` (0 where there are
 * none); with no data at all for its universe, pan and tilt rest in the middle.
 */
export function fillLive(base: Uint8Array, home: Uint16Array, fixture: PatchedFixture, universes: UniverseStore): void {
  const data = universes.universes.get(fixture.universe)?.data;
  if (!data) {
    base.fill(0);
    for (let i = 0; i < home.length; i++) base[home[i]] = 128;
    return;
  }
  const from = fixture.address - 1;
  for (let i = 0; i < base.length; i++) {
    const at = from + i;
    base[i] = at >= 0 && at < data.length ? data[at] : 0;
  }
}

/** Whether flashed channels are dark at this moment. */
export const blinkedOff = (now: number) => (Math.floor(now / BLINK_MS) & 1) === 1;

const NO_INVERSION: Inversion = {};

/**
 * Adds the movement's offset at `seconds` to each head's aim (`centerPan`,
 * `centerTilt`; NaN: the axis's current value) and writes it back, held to 0..1.
 */
export function applyMovement(
  buffer: Uint8Array,
  axes: Int16Array,
  movement: Movement,
  seconds: number,
  centerPan: number,
  centerTilt: number,
  invert: Inversion | null,
  offset: Aim,
): void {
  movementOffset(movement, seconds, offset, invert ?? NO_INVERSION);
  for (let k = 0; k < axes.length; k += 4) {
    const pan = Number.isNaN(centerPan) ? readAxis(buffer, axes[k], axes[k + 1]) : centerPan;
    const tilt = Number.isNaN(centerTilt) ? readAxis(buffer, axes[k + 2], axes[k + 3]) : centerTilt;
    writeAxis(buffer, axes[k], axes[k + 1], pan + offset.pan);
    writeAxis(buffer, axes[k + 2], axes[k + 3], tilt + offset.tilt);
  }
}
