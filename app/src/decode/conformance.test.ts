// Every check that a built-in profile carries is a decoder conformance case:
// its DMX values go through decodeChannels and visualState at address 1, and
// the expected members must match. A profile added to the catalogue is
// checked here without a line of test code.

import { describe, expect, it } from "vitest";
import { builtInProfiles } from "../library/builtin";
import { compileMode, type CompiledMode } from "../library/compile/compile";
import type { CheckExpect, FixtureCheck, FixtureProfile } from "../library/profile/types";
import { type DecodedChannels, decodeChannels, emptyDecoded } from "./channels";
import { DEFAULT_STROBE_HZ, type ShutterState, genericStrobeState, shutterState } from "./shutter";
import { type VisualState, visualState } from "./visual";

const TOLERANCE = 1e-5;
const ADDRESS = 1;

/** The shutter state of the head's (or ring's) strobe channel, read the way visualState reads it. */
function strobeOf(profile: FixtureProfile, mode: CompiledMode, decoded: DecodedChannels, part: "head" | "ring"): ShutterState {
  const key = `${part}.strobe`;
  const value = decoded[part].strobe;
  if (profile.category.startsWith("moving-head")) return shutterState(profile.shutter?.[key], value);
  const table = mode.shutter?.[key] ?? profile.shutter?.[key];
  if (table) return shutterState(table, value);
  return genericStrobeState(value, mode.def.strobeOffMax, mode.def.strobeHz ?? DEFAULT_STROBE_HZ);
}

/** Differences between an actual value and an expected one; numbers within the tolerance match. */
function differences(actual: unknown, expected: unknown, path: string): string[] {
  if (typeof expected === "number") {
    return typeof actual === "number" && Math.abs(actual - expected) <= TOLERANCE
      ? []
      : [`${path}: ${JSON.stringify(actual)}, expected ${expected}`];
  }
  if (expected === null) return actual === null || actual === undefined ? [] : [`${path}: ${JSON.stringify(actual)}, expected nothing`];
  if (Array.isArray(expected)) {
    if (!Array.isArray(actual) || actual.length !== expected.length)
      return [`${path}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`];
    return expected.flatMap((e, i) => differences(actual[i], e, `${path}[${i}]`));
  }
  if (typeof expected === "object") {
    if (typeof actual !== "object" || actual === null) return [`${path}: ${JSON.stringify(actual)}, expected an object`];
    const a = actual as Record<string, unknown>;
    return Object.entries(expected).flatMap(([k, e]) => differences(a[k], e, `${path}.${k}`));
  }
  return actual === expected ? [] : [`${path}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`];
}

function compare(
  profile: FixtureProfile,
  mode: CompiledMode,
  decoded: DecodedChannels,
  state: VisualState,
  expected: CheckExpect,
  path: string,
): string[] {
  const out: string[] = [];
  for (const [member, value] of Object.entries(expected)) {
    if (member === "strobe") out.push(...differences(strobeOf(profile, mode, decoded, "head"), value, `${path}strobe`));
    else if (member === "ringStrobe") out.push(...differences(strobeOf(profile, mode, decoded, "ring"), value, `${path}ringStrobe`));
    else if (member === "units") {
      const units = value as (CheckExpect | null)[];
      const actual = state.kind === "multi" ? state.units : [];
      units.forEach((unitExpect, k) => {
        if (!unitExpect) return;
        const unit = mode.units[k];
        if (!unit || !actual[k]) {
          out.push(`${path}units[${k}]: missing`);
          return;
        }
        out.push(...compare(unit.fixture, unit.mode, decoded.units[k] ?? emptyDecoded(), actual[k], unitExpect, `${path}units[${k}].`));
      });
    } else out.push(...differences((state as unknown as Record<string, unknown>)[member], value, `${path}${member}`));
  }
  return out;
}

const cases: [string, FixtureProfile, FixtureCheck][] = builtInProfiles.flatMap((profile) =>
  (profile.checks ?? []).map((check): [string, FixtureProfile, FixtureCheck] => [`${profile.id} ${check.source}`, profile, check]),
);

describe("built-in profile checks", () => {
  it("has cases", () => {
    expect(cases.length).toBeGreaterThan(100);
  });

  it.each(cases)("%s", (_name, profile, check) => {
    if (check.pending) return;
    const def = profile.modes.find((m) => m.id === check.mode);
    expect(def, `mode ${check.mode}`).toBeDefined();
    const mode = compileMode(def!, profile);
    const bytes = new Uint8Array(512);
    for (const [channel, value] of Object.entries(check.dmx)) bytes[ADDRESS - 1 + Number(channel) - 1] = value;
    const decoded = decodeChannels(mode, bytes, ADDRESS);
    const state = visualState(profile, mode, decoded, check.atMs ?? 0, ADDRESS, 0);
    expect(compare(profile, mode, decoded, state, check.expect, "")).toEqual([]);
  });
});
