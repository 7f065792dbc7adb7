// Geometry references multiply a mode's channels: a mode's addresses are counted from its references before any
// channel is placed, references nest and expand within bounds, and each refusal is said in words (never as the
// script engine's "maximum call stack size exceeded"). The descriptions come from the crafted files' generator.
import { describe, expect, it } from "vitest";
import { nestedReferencesDescription, referencesDescription } from "../../../e2e/gdtf-archives.mjs";
import { importGdtf, importText } from "./fixtureFile";
import {
  GdtfRefusal,
  gdtfToOpenFixture,
  gdtfWheelPlan,
  MAX_REFERENCE_DEPTH,
  MAX_REFERENCED_NAME,
  NAME_TOO_LONG,
  NESTED_TOO_DEEP,
  TOO_MANY_INSTANCES,
} from "./gdtf";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const record = (xml: string) => gdtfToOpenFixture(xml).fixture as any;

/** What a conversion throws: a refusal's reason and values, or another error's message. */
function thrown(xml: string): { reason: string; values?: Record<string, string | number> } | undefined {
  try {
    gdtfToOpenFixture(xml);
    return undefined;
  } catch (error) {
    if (error instanceof GdtfRefusal) return { reason: error.reason, values: { ...error.values } };
    return { reason: error instanceof Error ? error.message : String(error) };
  }
}

/** An import's failure as the user reads it. */
const said = (xml: string) => {
  const result = importGdtf(xml, undefined, new Date(0));
  return "error" in result ? importText(result.error) : "converted";
};

/** `modes` modes, each on a geometry of its own that references a body of `references` - 1 references to a cell, with a dimmer of its own. */
function modesOfTheirOwn(modes: number, references: number): string {
  const refs = Array.from({ length: references - 1 }, (_, i) => `<GeometryReference Name="R${i}" Geometry="Cell"/>`).join("");
  const own = Array.from({ length: modes }, (_, k) => `<Geometry Name="G${k}"><GeometryReference Name="B" Geometry="Body"/></Geometry>`);
  const dimmer = (k: number) => `<DMXChannel Geometry="G${k}" Offset="1"><LogicalChannel Attribute="Dimmer"/></DMXChannel>`;
  const listed = Array.from({ length: modes }, (_, k) => `<DMXMode Name="M${k}" Geometry="G${k}"><DMXChannels>${dimmer(k)}</DMXChannels></DMXMode>`);
  return `<GDTF DataVersion="1.1"><FixtureType Name="Modes" Manufacturer="Crafted" FixtureTypeID="C0FFEE07">
<Geometries><Geometry Name="Body">${refs}</Geometry><Geometry Name="Cell"/>${own.join("")}</Geometries>
<DMXModes>${listed.join("")}</DMXModes></FixtureType></GDTF>`;
}

describe("a mode's channels multiplied by geometry references", () => {
  it("drops a mode whose references would take more than one universe before placing a channel; the others stay", () => {
    // 40 references to a cell of 20 channels, all at the cell's addresses 1 to 20: 800 channels on 20 addresses
    const shared = record(referencesDescription({ references: 40, channels: 20, apart: false }));
    // the channels built: the kept mode's 20, none of the 800
    expect(Object.keys(shared.availableChannels)).toHaveLength(20);
    expect(shared.modes.map((m: { name: string }) => m.name)).toEqual(["One cell"]);
  });

  it("keeps to the universe's last address", () => {
    const modes = (xml: string) => record(xml).modes.map((m: { name: string; channels: unknown[] }) => `${m.name}: ${m.channels.length}`);
    expect(modes(referencesDescription({ references: 8, channels: 64 }))).toEqual(["All cells: 512", "One cell: 64"]);
    expect(modes(referencesDescription({ references: 9, channels: 57 }))).toEqual(["One cell: 57"]);
  });
});

describe("bounds of the expansion, refused in words", () => {
  it("follows references nested to the bound", () => {
    const atDepth = record(nestedReferencesDescription({ depth: MAX_REFERENCE_DEPTH }));
    const path = Array.from({ length: MAX_REFERENCE_DEPTH }, (_, l) => `R${l}`).join("/");
    expect(atDepth.modes[0].channels).toEqual([`${path}_ColorAdd_R`, `${path}_ColorAdd_G`, `${path}_ColorAdd_B`]);
  });

  it.each([
    ["references nested one deeper than the bound", nestedReferencesDescription({ depth: MAX_REFERENCE_DEPTH + 1 }), NESTED_TOO_DEEP, MAX_REFERENCE_DEPTH],
    ["references nested 4,000 deep", nestedReferencesDescription({ depth: 4000 }), NESTED_TOO_DEEP, MAX_REFERENCE_DEPTH],
    // the channel's name: the reference's name, "_" and "Effects1"
    ["a reference name that makes a channel's name one character too long", referencesDescription({ references: 1, channels: 1, prefix: "N".repeat(MAX_REFERENCED_NAME - 10) + "N" }), NAME_TOO_LONG, MAX_REFERENCED_NAME],
    ["33 modes on geometries of their own, each of 4,096 instances", modesOfTheirOwn(33, 4096), TOO_MANY_INSTANCES, undefined],
  ])("%s", (_what, xml, reason, bound) => {
    expect(thrown(xml)).toEqual(bound === undefined ? { reason } : { reason, values: { 0: bound } });
  });

  it.each([
    ["a channel's name of the most characters", referencesDescription({ references: 1, channels: 1, prefix: "N".repeat(MAX_REFERENCED_NAME - 10) })],
    ["32 modes on geometries of their own, each of 4,096 instances", modesOfTheirOwn(32, 4096)],
  ])("keeps %s", (_what, xml) => {
    expect(thrown(xml)).toBeUndefined();
  });

  it("says each refusal in words", () => {
    expect(said(referencesDescription())).toBe(
      "This fixture can't be used: its DMX modes need more than one DMX address or universe, which lumiko can't patch yet.",
    );
    expect(said(nestedReferencesDescription({ depth: 4000 }))).toBe("This fixture can't be used: its geometry references nest more than 64 levels deep.");
    expect(said(referencesDescription({ references: 1, channels: 1, prefix: "N".repeat(5000) }))).toBe(
      "This fixture can't be used: its geometry references give a channel a name longer than 4096 characters.",
    );
  });

  it("finds the gobo wheels among more numbers than a call takes arguments", () => {
    // A description under the cap can name about 300,000 (a function each, 256 to a channel); Node's main thread
    // takes fewer than 200,000 as a call's arguments, this test's thread more, so it is given a million.
    const attributes = new Set(Array.from({ length: 1_000_000 }, (_, i) => `Gobo${1_000_000 - i}`));
    attributes.add("Gobo1000001PosRotate");
    const plan = gdtfWheelPlan(attributes);
    expect([plan.fixedGobo, plan.rotatingGobo]).toEqual([1, 1_000_001]);
  });
});
