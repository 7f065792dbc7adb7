import { describe, expect, it } from "vitest";
import { compileMode } from "../compile/compile";
import { FixtureLibrary } from "../library";
import type { CheckExpect, FixtureProfile } from "../profile/types";
import { validateProfile } from "../profile/validate";
import { builtInDocuments, builtInProfiles } from "./index";

const documents = [...builtInDocuments.entries()];

/** id, model, category, mount, mode channel counts, unit count, check count. */
const GENERIC: [string, string, string, string, number[], number, number][] = [
  ["generic/derby-rgbw", "RGBW derby", "derby", "floor", [6, 8], 0, 24],
  ["generic/effect-bar", "Effect bar", "multi", "stand", [13], 5, 33],
  ["generic/laser-rg", "Red and green laser", "laser", "floor", [3, 5], 0, 26],
  ["generic/par-bar-4", "Bar of 4 RGB pars", "multi", "stand", [3, 5, 12, 14], 4, 78],
  ["generic/par-rgb", "RGB par", "uplight", "floor", [3, 4, 5, 7], 0, 41],
  ["generic/par-rgbw", "RGBW par", "uplight", "floor", [4, 5, 6, 8], 0, 45],
  ["generic/pixel-tube-rgb", "RGB pixel tube", "pixel-tube", "floor", [3, 5, 24, 26, 48], 0, 42],
  ["generic/pixel-tube-rgbw", "RGBW pixel tube", "pixel-tube", "floor", [4, 6, 32, 34, 64], 0, 47],
  ["generic/spot", "Spot moving head", "moving-head-spot", "truss", [11, 14], 0, 122],
  ["generic/strobe", "White strobe", "flash", "floor", [2, 6], 0, 14],
  ["generic/uplight-rgbwa-uv", "RGBWA+UV uplight", "uplight", "floor", [6, 7, 8, 10], 0, 53],
  ["generic/wash-rgbw", "RGBW moving head wash", "moving-head-wash", "truss", [9, 13], 0, 47],
];

/** The order in which catalogue documents write their top-level keys. */
const KEY_ORDER = [
  "id", "manufacturer", "model", "description", "category", "mount", "placements", "manual", "housings", "physical",
  "estimates", "notes", "soundswitch", "shutter", "rotations", "wheels", "units", "modes", "retiredModes", "checks",
  "qlcplus", "source", "user",
];

const EXPECT_MEMBERS = new Set([
  "color", "strobe", "program", "zones", "cells", "pan", "tilt", "speed", "mirror", "lens", "level", "ring",
  "ringStrobe", "colorWheel", "gobos", "goboSpin", "prism", "beamDeg", "colors", "spin", "picture", "units",
]);

function unknownExpectMembers(expect: CheckExpect): string[] {
  const own = Object.keys(expect).filter((k) => !EXPECT_MEMBERS.has(k));
  const inUnits = (expect.units ?? []).flatMap((u) => (u ? unknownExpectMembers(u) : []));
  return [...own, ...inUnits];
}

describe("built-in catalogue", () => {
  it("stores each document under its id", () => {
    expect(documents.length).toBeGreaterThan(0);
    for (const [path, doc] of documents) expect(`${doc.id}.json`).toBe(path);
    expect(builtInProfiles).toEqual(documents.map(([, doc]) => doc));
  });

  it.each(documents)("%s passes validateProfile", (_path, doc) => {
    expect(validateProfile(doc)).toEqual([]);
  });

  it.each(documents)("%s writes its keys in catalogue order", (_path, doc) => {
    const keys = Object.keys(doc);
    expect(keys.every((k) => KEY_ORDER.includes(k))).toBe(true);
    expect(keys).toEqual([...keys].sort((a, b) => KEY_ORDER.indexOf(a) - KEY_ORDER.indexOf(b)));
    for (const key of ["id", "manufacturer", "model", "description", "category", "mount", "physical", "modes", "checks"])
      expect(doc).toHaveProperty(key);
  });

  it.each(GENERIC)("%s is the %s with its modes, units and checks", (id, model, category, mount, counts, units, checks) => {
    const doc = builtInProfiles.find((p) => p.id === id) as FixtureProfile;
    expect(doc).toBeDefined();
    expect([doc.manufacturer, doc.model, doc.category, doc.mount]).toEqual(["Generic", model, category, mount]);
    expect(doc.modes.map((m) => compileMode(m, doc).footprint)).toEqual(counts);
    expect(doc.modes.map((m) => m.id)).toEqual(counts.map((n) => `${n}ch`));
    expect(doc.units?.length ?? 0).toBe(units);
    expect(doc.checks).toHaveLength(checks);
    for (const key of ["housings", "estimates", "notes"]) expect(doc).toHaveProperty(key);
  });

  it.each(documents)("%s has checks that address its modes' channels", (_path, doc) => {
    const footprints = new Map(doc.modes.map((m) => [m.id, compileMode(m, doc).footprint]));
    for (const check of doc.checks ?? []) {
      const where = `${check.mode}: ${check.source}`;
      expect(footprints.has(check.mode), where).toBe(true);
      expect(check.source.trim(), where).not.toBe("");
      for (const [channel, value] of Object.entries(check.dmx)) {
        const n = Number(channel);
        expect(Number.isInteger(n) && n >= 1 && n <= footprints.get(check.mode)!, `${where}: channel ${channel}`).toBe(true);
        expect(Number.isInteger(value) && value >= 0 && value <= 255, `${where}: value ${value}`).toBe(true);
      }
      expect(Object.keys(check.expect).length, where).toBeGreaterThan(0);
      expect(unknownExpectMembers(check.expect), where).toEqual([]);
      if (check.expect.units) expect(check.expect.units, where).toHaveLength(doc.units?.length ?? -1);
      if (check.atMs !== undefined) expect(check.atMs, where).toBeGreaterThanOrEqual(0);
    }
  });

  it("expects only wheel slots that exist", () => {
    const slotIndexes = (s: { kind: string; slot?: number; a?: number; b?: number } | undefined) =>
      s === undefined ? [] : [s.slot, s.a, s.b].filter((n): n is number => n !== undefined);
    for (const doc of builtInProfiles)
      for (const check of doc.checks ?? []) {
        const [gobo, rotating] = check.expect.gobos ?? [];
        for (const [wheel, state] of [["colorWheel", check.expect.colorWheel], ["gobo", gobo], ["rotatingGobo", rotating]] as const)
          for (const n of slotIndexes(state)) expect(n, `${doc.id} ${check.source}`).toBeLessThan(doc.wheels![wheel].slots.length);
      }
  });

  it("builds the library's built-in layer with every mode compiled", () => {
    const lib = new FixtureLibrary(builtInProfiles, { convert: () => ({ skip: "none" }) });
    for (const doc of builtInProfiles) {
      expect(lib.layerOf(doc.id)).toBe("built-in");
      for (const mode of doc.modes) expect(lib.mode(doc.id, mode.id)?.def).toBe(mode);
    }
    expect(lib.entries().map((e) => e.id)).toContain("generic/par-rgb");
    expect(lib.entries().find((e) => e.id === "generic/pixel-tube-rgb")?.channels).toEqual([3, 48]);
  });
});
