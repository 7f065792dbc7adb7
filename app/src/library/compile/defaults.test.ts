import { describe, expect, it } from "vitest";
import type { Category, FixtureUnit, PhysicalData } from "../profile/types";
import { fillPhysicalDefaults, fillUnitDefaults } from "./defaults";

function fill(category: string, physical: PhysicalData) {
  const guesses: string[] = [];
  const before = JSON.stringify(physical);
  const out = fillPhysicalDefaults({ category: category as Category, physical }, guesses);
  expect(JSON.stringify(physical)).toBe(before);
  return { out, guesses };
}

describe("fillPhysicalDefaults", () => {
  it.each<[string, PhysicalData, PhysicalData, string[]]>([
    ["multi", {}, { sizeMm: [1100, 120, 110] }, ["the bar\u2019s size"]],
    ["multi", { sizeMm: [900, 100, 100] }, { sizeMm: [900, 100, 100] }, []],
    ["derby", {}, { sizeMm: [252, 213, 163], beamAngleDeg: 110 }, ["size", "beam angle"]],
    ["flash", { sizeMm: [0, 10, 10] }, { sizeMm: [340, 165, 125] }, ["size"]],
    ["laser", { beamAngleDeg: 40 }, { beamAngleDeg: 40, sizeMm: [200, 130, 190], laserPattern: "circle" }, ["size"]],
    ["pixel-tube", { sizeMm: [30, 1000, 15] }, { lengthMm: 1000, diameterMm: 30 }, []],
    ["pixel-tube", { sizeMm: [1000, 10, 10] }, { lengthMm: 1000, diameterMm: 20 }, []],
    ["pixel-tube", { sizeMm: [1000, 500, 10] }, { lengthMm: 1000, diameterMm: 200 }, []],
    ["pixel-tube", {}, { lengthMm: 1000, diameterMm: 50 }, ["length and diameter"]],
    [
      "uplight",
      { beamAngleDeg: 200 },
      { sizeMm: [180, 180, 140], beamAngleDeg: 25, shape: "round", ledCount: 12, ledLayout: "ring-center" },
      ["size", "beam angle"],
    ],
    ["uplight", { sizeMm: [1, 1, 1], zoomDeg: [10, 30], shape: "panel" }, { sizeMm: [1, 1, 1], zoomDeg: [10, 30], shape: "panel", ledCount: 12, ledLayout: "ring-center" }, []],
    [
      "moving-head-spot",
      { zoomDeg: [0, 30], panDeg: 2000, tiltDeg: 180 },
      { tiltDeg: 180, sizeMm: [250, 360, 210], beamAngleDeg: 15, panDeg: 540 },
      ["size", "beam angle", "pan range"],
    ],
    [
      "moving-head-wash",
      { sizeMm: [1, 2, 3], beamAngleDeg: 10 },
      { sizeMm: [1, 2, 3], beamAngleDeg: 10, panDeg: 540, tiltDeg: 270 },
      ["pan range", "tilt range"],
    ],
  ])("%s %j", (category, physical, expected, guesses) => {
    const result = fill(category, physical);
    expect(result.out).toEqual(expected);
    expect(result.guesses).toEqual(guesses);
  });

  it("appends to the guesses it is given", () => {
    const guesses = ["strobe rates"];
    fillPhysicalDefaults({ category: "flash", physical: {} }, guesses);
    expect(guesses).toEqual(["strobe rates", "size"]);
  });
});

describe("fillUnitDefaults", () => {
  const unit = (extra: Partial<FixtureUnit>): FixtureUnit => ({
    id: "u",
    name: "Blinder",
    kind: "uplight",
    positionMm: [10, 20, 30],
    ...extra,
  });

  it("draws a unit of no known kind as a par and says so", () => {
    const guesses: string[] = [];
    const out = fillUnitDefaults(unit({ kind: "smoke" as never, physical: { beamAngleDeg: 40 } }), 0, 1, guesses);
    expect(out.kind).toBe("uplight");
    expect(out.physical).toEqual({ sizeMm: [120, 120, 80], beamAngleDeg: 40, shape: "round", ledCount: 3, ledLayout: "ring" });
    expect(out.positionMm).toEqual([10, 20, 30]);
    expect(guesses).toEqual(["what Blinder is (drawn as a par)"]);
  });

  it("takes the category defaults under its own values", () => {
    const out = fillUnitDefaults(unit({ kind: "laser", physical: { laserPattern: "star" } }), 0, 1, []);
    expect(out.physical).toEqual({ sizeMm: [120, 70, 150], beamAngleDeg: 60, laserPattern: "star" });
  });

  it.each([
    [0, 4, -375],
    [1, 4, -125],
    [3, 4, 375],
    [1, 3, 0],
    [2, 5, 0],
  ])("places unit %i of %i without a position %i mm to the right", (i, n, right) => {
    expect(fillUnitDefaults(unit({ positionMm: [0, Number.NaN, 0] }), i, n, []).positionMm).toEqual([right, 0, 0]);
    expect(fillUnitDefaults(unit({ positionMm: undefined as never }), i, n, []).positionMm).toEqual([right, 0, 0]);
  });
});
