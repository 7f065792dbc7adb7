import { describe, expect, it } from "vitest";
import type { SoundSwitchCategory } from "../show/effectKinds";
import { fixture, makeLibrary } from "../show/testing/fixtures";
import type { SoundSwitchLight, SoundSwitchPosition, SoundSwitchVenue } from "./venuesFile";
import { fixtureCategories, positionAvailability } from "./venueMaps";

const ok = <T>(value: T) => ({ ok: true as const, value });
const library = makeLibrary();
const GUID_A = "0f8fad5b-d9cb-469f-a165-70867728950e";
const GUID_B = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

/** A venue light; `cells` > 1 without a profile has no pan/tilt cell. */
const light = (node: number, category?: SoundSwitchCategory | "default", cells = 1): SoundSwitchLight => ({
  node,
  name: `L${node}`,
  cells,
  cellIds: Array.from({ length: cells }, (_, i) => ({ node: node + i, cell: 100 + node + i })),
  guid: ok("g"),
  mode: ok(0),
  universe: ok(1),
  address: ok(node),
  invert: ok({ pan: false, tilt: false }),
  ...(category ? { category: category as SoundSwitchCategory } : {}),
});

const lights = [light(1, "wash-primary"), light(2, "default"), light(3), light(4, "mover-primary"), light(10, "strobe", 2)];
const venue: SoundSwitchVenue = { id: "venue", name: "V", lights, branches: [] };
// f is played by no light
const fixtures = ["a", "b", "c", "d", "e", "f"].map((id) => fixture({ id, address: id === "f" ? 300 : 1 }));
const candidates = new Map(fixtures.slice(0, 5).map((f, i) => [f.id, [lights[i]]]));

describe("venue maps", () => {
  it("maps fixtures to their lights' categories, leaving out lights without one and default", () => {
    expect([...fixtureCategories(fixtures, venue, new Map(), library, candidates)]).toEqual([
      ["a", "wash-primary"],
      ["d", "mover-primary"],
      ["e", "strobe"],
    ]);
  });

  it("maps fixtures to the Positions stored for their lights' pan/tilt node in this venue", () => {
    const positions: SoundSwitchPosition[] = [
      { id: GUID_A, name: "A", color: [0, 0, 0], venues: new Map([["venue", new Map([[4, { pan: 0, tilt: 0 }]])]]) },
      { id: GUID_B, name: "B", color: [0, 0, 0], venues: new Map([["other", new Map([[4, { pan: 0, tilt: 0 }]])], ["venue", new Map([[1, { pan: 0, tilt: 0 }]])]]) },
    ];
    const map = positionAvailability(fixtures, venue, new Map(), positions, library, candidates);
    expect([...map].map(([id, set]) => [id, [...set]])).toEqual([
      ["a", [GUID_B]],
      ["b", []],
      ["c", []],
      ["d", [GUID_A]],
      ["e", []], // two cells and no profile: no pan/tilt node
    ]);
    expect(map.has("f")).toBe(false);
  });
});
