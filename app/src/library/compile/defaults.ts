// Typical physical data that completes what a converted fixture's source left
// out. Every value supplied is named in a list of guesses, from which the
// converter writes the profile's `estimates` text.

import type { Category, FixtureProfile, FixtureUnit, PhysicalData, UnitKind } from "../profile/types";
import { UNIT_KINDS } from "../profile/validate";

export const CATEGORY_DEFAULTS: Readonly<Record<UnitKind, Readonly<PhysicalData>>> = {
  uplight: { sizeMm: [180, 180, 140], beamAngleDeg: 25, shape: "round", ledCount: 12, ledLayout: "ring-center" },
  "pixel-tube": { lengthMm: 1000, diameterMm: 50 },
  "moving-head-wash": { sizeMm: [240, 340, 200], panDeg: 540, tiltDeg: 270, beamAngleDeg: 25 },
  "moving-head-spot": { sizeMm: [250, 360, 210], panDeg: 540, tiltDeg: 270, beamAngleDeg: 15 },
  derby: { sizeMm: [185, 155, 180], beamAngleDeg: 110, yokeMm: 108, lensMm: 100, facets: [7, 1] },
  flash: { sizeMm: [300, 8, 40], zones: 4 },
  laser: { sizeMm: [120, 70, 150], beamAngleDeg: 60, laserPattern: "circle" },
};

/** Bodies of whole fixtures of the effect categories. */
export const BODY_DEFAULTS: Readonly<Record<"derby" | "flash" | "laser", Readonly<PhysicalData>>> = {
  derby: { sizeMm: [252, 213, 163], beamAngleDeg: 110 },
  flash: { sizeMm: [340, 165, 125] },
  laser: { sizeMm: [200, 130, 190], beamAngleDeg: 60, laserPattern: "circle" },
};

/** A unit drawn as a par. */
export const UNIT_PAR_DEFAULTS: Readonly<PhysicalData> = {
  sizeMm: [120, 120, 80],
  beamAngleDeg: 25,
  shape: "round",
  ledCount: 3,
  ledLayout: "ring",
};

const MULTI_SIZE: [number, number, number] = [1100, 120, 110];
const UNIT_SPACING_MM = 250;

/** Deep copy of plain JSON data, so defaults never share lists with the tables above. */
function copy<T>(v: T): T {
  return structuredClone(v);
}

const inRange = (v: unknown, max: number) => typeof v === "number" && v > 0 && v <= max;

function isValidSize(v: unknown): v is [number, number, number] {
  return Array.isArray(v) && v.length === 3 && v.every((x) => inRange(x, 20000));
}

export function fillPhysicalDefaults(profile: Pick<FixtureProfile, "category" | "physical">, guesses: string[]): PhysicalData {
  const ph: PhysicalData = { ...(profile.physical ?? {}) };
  if ("beamAngleDeg" in ph && !inRange(ph.beamAngleDeg, 180)) delete ph.beamAngleDeg;
  if ("zoomDeg" in ph && !(Array.isArray(ph.zoomDeg) && ph.zoomDeg.every((a) => inRange(a, 180)))) delete ph.zoomDeg;
  if ("panDeg" in ph && !inRange(ph.panDeg, 1080)) delete ph.panDeg;
  if ("tiltDeg" in ph && !inRange(ph.tiltDeg, 1080)) delete ph.tiltDeg;
  const validSize = isValidSize(ph.sizeMm);
  if ("sizeMm" in ph && !validSize) delete ph.sizeMm;

  const category: Category | string = profile.category;
  if (category === "multi") {
    if (!validSize) {
      ph.sizeMm = [...MULTI_SIZE];
      guesses.push("the bar\u2019s size");
    }
    return ph;
  }
  if (category === "derby" || category === "flash" || category === "laser") {
    const body = BODY_DEFAULTS[category];
    if (!validSize) {
      ph.sizeMm = copy(body.sizeMm);
      guesses.push("size");
    }
    if (category !== "flash" && ph.beamAngleDeg === undefined) {
      ph.beamAngleDeg = body.beamAngleDeg;
      guesses.push("beam angle");
    }
    if (category === "laser" && ph.laserPattern === undefined) ph.laserPattern = "circle";
    return ph;
  }
  if (category === "pixel-tube") {
    const size = ph.sizeMm;
    delete ph.sizeMm;
    if (validSize && size) {
      const [longest, second] = [...size].sort((a, b) => b - a);
      ph.lengthMm = longest;
      ph.diameterMm = Math.min(200, Math.max(20, second));
    } else {
      ph.lengthMm = 1000;
      ph.diameterMm = 50;
      guesses.push("length and diameter");
    }
    return ph;
  }
  if (category !== "uplight" && category !== "moving-head-wash" && category !== "moving-head-spot") return ph;

  const defaults = CATEGORY_DEFAULTS[category];
  if (!validSize) {
    ph.sizeMm = copy(defaults.sizeMm);
    guesses.push("size");
  }
  if (ph.beamAngleDeg === undefined && ph.zoomDeg === undefined) {
    ph.beamAngleDeg = defaults.beamAngleDeg;
    guesses.push("beam angle");
  }
  if (category === "uplight") {
    for (const key of ["shape", "ledCount", "ledLayout"] as const) if (ph[key] === undefined) ph[key] = defaults[key] as never;
  } else {
    if (ph.panDeg === undefined) {
      guesses.push("pan range");
      ph.panDeg = 540;
    }
    if (ph.tiltDeg === undefined) {
      guesses.push("tilt range");
      ph.tiltDeg = 270;
    }
  }
  return ph;
}

export function fillUnitDefaults(unit: FixtureUnit, index: number, count: number, guesses: string[]): FixtureUnit {
  const out: FixtureUnit = { ...unit };
  if (!(UNIT_KINDS as readonly string[]).includes(out.kind)) {
    out.kind = "uplight";
    guesses.push(`what ${unit.name} is (drawn as a par)`);
  }
  const base = out.kind === "uplight" ? UNIT_PAR_DEFAULTS : CATEGORY_DEFAULTS[out.kind];
  out.physical = { ...copy(base), ...(unit.physical ?? {}) };
  const pos: unknown = unit.positionMm;
  const placed = Array.isArray(pos) && pos.every((x) => typeof x === "number" && Number.isFinite(x));
  if (!placed) out.positionMm = [Math.round((index - (count - 1) / 2) * UNIT_SPACING_MM), 0, 0];
  return out;
}
