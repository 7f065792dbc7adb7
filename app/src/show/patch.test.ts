import { describe, expect, it } from "vitest";
import { formatText } from "../shell/i18n";
import {
  channelsUsed,
  fixtureNames,
  footprintOf,
  freeAddress,
  lightsBySharedAddress,
  patchProblems,
  sharedLeaders,
} from "./patch";
import { fixture, makeLibrary } from "./testing/fixtures";
import type { ShowFixture } from "./types";

const library = makeLibrary();
const translate = (text: string, values?: Record<string, unknown>) => formatText(text, values);
// generic/par-rgb 3ch takes 3 channels, generic/par-rgbw 4ch takes 4
const par = (id: string, address: number, extra: Partial<ShowFixture> = {}) =>
  fixture({ id, name: id.toUpperCase(), address, ...extra });
const problems = (fixtures: ShowFixture[]) => Object.fromEntries(patchProblems(library, fixtures, translate));

describe("patchProblems", () => {
  it.each([
    ["a clean patch has none", [par("a", 1), par("b", 4)], {}],
    [
      "an unknown profile, with a footprint of 1",
      [par("a", 1, { fixtureId: "user/gone" }), par("b", 2)],
      { a: [{ kind: "unknown-fixture", message: "Not in the fixture library" }] },
    ],
    [
      "an unknown mode",
      [par("a", 1, { modeId: "99ch" })],
      { a: [{ kind: "unknown-fixture", message: "Not in the fixture library" }] },
    ],
    [
      "channels past 512",
      [par("a", 511)],
      { a: [{ kind: "out-of-range", message: "Uses channels 511–513, past 512" }] },
    ],
    [
      "an address below 1",
      [par("a", 0)],
      { a: [{ kind: "out-of-range", message: "Uses channels 0–2, past 512" }] },
    ],
    [
      "different profiles at one address overlap and each names the other",
      [par("a", 1), par("b", 1, { fixtureId: "generic/par-rgbw", modeId: "4ch" })],
      {
        a: [{ kind: "overlap", message: "Shares channels with B" }],
        b: [{ kind: "overlap", message: "Shares channels with A" }],
      },
    ],
    [
      "ranges that only touch in another universe don't overlap",
      [par("a", 1), par("b", 3, { universe: 1 })],
      {},
    ],
    [
      "a range reaching into the next",
      [par("a", 1), par("b", 3), par("c", 20)],
      {
        a: [{ kind: "overlap", message: "Shares channels with B" }],
        b: [{ kind: "overlap", message: "Shares channels with A" }],
      },
    ],
    [
      "two unknown fixtures at one address overlap: nothing says they follow the same channels",
      [par("a", 1, { fixtureId: "user/x" }), par("b", 1, { fixtureId: "user/x" })],
      {
        a: [
          { kind: "unknown-fixture", message: "Not in the fixture library" },
          { kind: "overlap", message: "Shares channels with B" },
        ],
        b: [
          { kind: "unknown-fixture", message: "Not in the fixture library" },
          { kind: "overlap", message: "Shares channels with A" },
        ],
      },
    ],
  ])("%s", (_, fixtures, expected) => {
    expect(problems(fixtures as ShowFixture[])).toEqual(expected);
  });

  it("four fixtures on one address each name the other three", () => {
    const out = problems(["a", "b", "c", "d"].map((id) => par(id, 1)));
    expect(out.a).toEqual([{ kind: "shared-address", message: "Same address as B, C, D: follows the same channels" }]);
    expect(out.d).toEqual([{ kind: "shared-address", message: "Same address as A, B, C: follows the same channels" }]);
  });

  it("with five, each names two of the others and the number of the rest", () => {
    const out = problems(["a", "b", "c", "d", "e"].map((id) => par(id, 1)));
    expect(out.a).toEqual([{ kind: "shared-address", message: "Same address as B, C and 2 more: follows the same channels" }]);
    expect(out.c).toEqual([{ kind: "shared-address", message: "Same address as A, B and 2 more: follows the same channels" }]);
  });

  it("a fixture on a shared address still overlaps a third one", () => {
    const out = problems([par("a", 1), par("b", 1), par("c", 2, { fixtureId: "generic/par-rgbw", modeId: "4ch" })]);
    expect(out.a.map((p) => p.kind)).toEqual(["shared-address", "overlap"]);
    expect(out.c.map((p) => p.message)).toEqual(["Shares channels with A", "Shares channels with B"]);
  });

  it("the messages go through the translation", () => {
    const out = patchProblems(library, [par("a", 511)], (text) => `[${text}]`);
    expect(out.get("a")).toEqual([{ kind: "out-of-range", message: "[Uses channels {0}–{1}, past 512]" }]);
  });
});

describe("shared addresses", () => {
  const fixtures = [par("a", 1), par("b", 4), par("c", 1), par("d", 4), par("e", 9)];

  it("maps every member to the first of its group", () => {
    expect(Object.fromEntries(sharedLeaders(library, fixtures))).toEqual({ a: "a", c: "a", b: "b", d: "b" });
  });

  it("gives a group the light of its first member that has one", () => {
    const lights = new Map([
      ["c", "red"],
      ["b", "blue"],
      ["d", "green"],
      ["e", "white"],
    ]);
    expect(Object.fromEntries(lightsBySharedAddress(lights, fixtures, library))).toEqual({
      a: "red",
      c: "red",
      b: "blue",
      d: "blue",
      e: "white",
    });
  });
});

describe("addresses and names", () => {
  it.each([
    ["an empty universe", [], 0, 16, 1, 1],
    ["after the first fixture", [par("a", 1)], 0, 3, 1, 4],
    ["in a gap that fits", [par("a", 1), par("b", 7)], 0, 3, 1, 4],
    ["past a gap too small", [par("a", 1), par("b", 6)], 0, 3, 1, 9],
    ["from a given first address", [], 0, 3, 100, 100],
    ["other universes don't count", [par("a", 1, { universe: 1 })], 0, 3, 1, 1],
    ["ending exactly at 512", [par("a", 1, { fixtureId: "user/x", address: 1 })], 0, 511, 1, 2],
    ["a 16-channel block where 1..500 is used", Array.from({ length: 100 }, (_, i) => par(`f${i}`, 1 + i * 5, { fixtureId: "generic/par-rgbw", modeId: "5ch" })), 0, 16, 1, undefined],
  ])("freeAddress: %s", (_, fixtures, universe, width, first, expected) => {
    expect(freeAddress(library, fixtures as ShowFixture[], universe, width, first)).toBe(expected);
  });

  it("counts distinct channels per universe and takes footprints from the library", () => {
    expect(footprintOf(library, par("a", 1))).toBe(3);
    expect(footprintOf(library, par("a", 1, { modeId: "nope" }))).toBe(1);
    const used = channelsUsed(library, [par("a", 1), par("b", 2), par("c", 1, { universe: 2 }), par("d", 511)]);
    expect(Object.fromEntries(used)).toEqual({ 0: 6, 2: 3 });
  });

  it("names count on from the fixtures of the profile, skipping names in use", () => {
    const fixtures = [par("a", 1, { name: "Par 2" }), par("b", 1, { name: "Par 4", fixtureId: "generic/par-rgbw" })];
    expect(fixtureNames("Par", "generic/par-rgb", fixtures, 3)).toEqual(["Par 3", "Par 5", "Par 6"]);
  });
});
