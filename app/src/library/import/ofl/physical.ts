// The physical data a record gives: size, beam or zoom angles and, for a
// moving head, how far it pans and tilts (from its focus data, else from the
// largest angle its pan and tilt channels name).

import type { PhysicalData } from "../../profile/types";
import { isObj, type Json, list, type OflCapability, parseUnitNumber } from "./record";

export function physicalFromRecord(
  ph: Record<string, Json>,
  allChannels: readonly { capabilities: readonly OflCapability[] }[],
  several: boolean,
  movingHead: boolean,
): PhysicalData {
  const physical: PhysicalData = {};
  const dims = list(ph.dimensions);
  if (dims.length === 3 && dims.every((d) => typeof d === "number")) physical.sizeMm = [dims[0], dims[1], dims[2]];
  const lens = isObj(ph.lens) ? list(ph.lens.degreesMinMax) : [];
  if (!several && lens.length === 2 && lens.every((d) => typeof d === "number" && Number.isFinite(d))) {
    const [a, b] = lens as number[];
    if (a === b) physical.beamAngleDeg = a;
    else if (movingHead) physical.zoomDeg = [a, b];
    else physical.beamAngleDeg = b;
  }
  if (movingHead) {
    const focus = isObj(ph.focus) ? ph.focus : {};
    const largest = (types: string[]) => {
      let max: number | undefined;
      // channels that modes share share their capability list: each list is read once
      for (const capabilities of new Set(allChannels.map((c) => c.capabilities)))
        for (const cap of capabilities)
          if (types.includes(String(cap.type))) {
            const deg = parseUnitNumber(cap.angleEnd ?? cap.angle, "deg");
            if (deg !== undefined && (max === undefined || deg > max)) max = deg;
          }
      return max;
    };
    const pan = typeof focus.panMax === "number" ? focus.panMax : largest(["Pan"]);
    const tilt = typeof focus.tiltMax === "number" ? focus.tiltMax : largest(["Tilt"]);
    if (pan !== undefined) physical.panDeg = pan;
    if (tilt !== undefined) physical.tiltDeg = tilt;
  }
  return physical;
}
