import { describe, expect, it } from "vitest";
import { emptyLight, type Autoloop } from "../show/scenes";
import { fixture, makeLibrary } from "../show/testing/fixtures";
import { autoloopPositionAims, positionsNamed } from "./autoloopAims";
import type { SoundSwitchLight, SoundSwitchPosition, SoundSwitchVenue } from "./venuesFile";

const library = makeLibrary();
const GUID_A = "0f8fad5b-d9cb-469f-a165-70867728950e";
const GUID_B = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const GUID_C = "16fd2706-8baf-433b-82eb-8c7fada847da";

const light = (node: number, invert: SoundSwitchLight["invert"]): SoundSwitchLight => ({
  node,
  name: `L${node}`,
  cells: 1,
  cellIds: [{ node, cell: 100 + node }],
  guid: { ok: true, value: "g" },
  mode: { ok: true, value: 0 },
  universe: { ok: true, value: 1 },
  address: { ok: true, value: node },
  invert,
});
const lights = [
  light(1, { ok: true, value: { pan: false, tilt: false } }),
  light(2, { ok: true, value: { pan: true, tilt: false } }),
  light(3, { ok: false, why: "missing" }),
];
const venue: SoundSwitchVenue = { id: "venue", name: "V", lights, branches: [] };
const fixtures = ["a", "b", "c", "d"].map((id) => fixture({ id, address: 300 }));
const candidates = new Map(fixtures.slice(0, 3).map((f, i) => [f.id, [lights[i]]]));
const stored = (entries: [number, number, number][], other = false) =>
  new Map([[other ? "other" : "venue", new Map(entries.map(([node, pan, tilt]) => [node, { pan, tilt }]))]]);
const positions: SoundSwitchPosition[] = [
  { id: GUID_A, name: "A", color: [0, 0, 0], venues: stored([[1, 0.25, 0.5], [2, 0.25, 0.5], [3, 0.1, 0.1]]) },
  { id: GUID_B, name: "B", color: [0, 0, 0], venues: stored([[1, 0.5, 0.5]], true) },
  { id: GUID_C, name: "C", color: [0, 0, 0], venues: stored([[1, 0.9, 0.9]]) },
];

const loop: Pick<Autoloop, "steps"> = {
  steps: [
    { id: "s", name: "", beats: 16, lights: [{ ...emptyLight("a"), position: { id: GUID_A, name: "A" } }], effects: [] },
    { id: "t", name: "", beats: 16, lights: [], effects: [{ id: "e", kind: "random-position", fixtureIds: null, spacing: 4, positions: [{ id: GUID_B, name: "B" }] }] },
  ],
};

describe("autoloop Position aims", () => {
  it("lists the Positions the steps name, in lights and effects", () => {
    expect([...positionsNamed(loop)]).toEqual([GUID_A, GUID_B]);
  });

  it("gives each fixture its light's stored pan and tilt, inverted axes turned back", () => {
    const aims = autoloopPositionAims(loop, fixtures, { profiles: new Map(), positions }, venue, library, candidates);
    // B is stored for another venue only, C is not named: both left out; c's inversion can't be read; d has no light
    expect([...aims.keys()]).toEqual([GUID_A]);
    expect(Object.fromEntries(aims.get(GUID_A)!)).toEqual({ a: { pan: 0.25, tilt: 0.5 }, b: { pan: 0.75, tilt: 0.5 } });
  });
});
