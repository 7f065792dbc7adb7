import { describe, expect, it } from "vitest";
import { readAutoloops, readReadyMade, readReadyMadeLoops, readScenes, readSceneLight, readSentMark } from "./scenes";

const fixtures = new Set(["par", "head"]);
const heads = new Set(["head"]);
const GUID = "0f8fad5b-d9cb-469f-a165-70867728950e";

describe("scene and autoloop readers", () => {
  it.each([
    ["point wins over position", { fixtureId: "head", point: [1, 2, 3], position: { id: GUID, name: "P" } }, { point: [1, 2, 3], position: null }],
    ["a bad point reads the position", { fixtureId: "head", point: [1, 2], position: { id: GUID, name: "P" } }, { point: null, position: { id: GUID, name: "P" } }],
    ["a par loses head values", { fixtureId: "par", point: [1, 2, 3], movement: { shape: 1, size: 0.5, speed: 0.5 } }, { point: null, movement: null }],
    ["attributes out of range", { fixtureId: "head", attributes: { gobo: 300, prism: 2 } }, { attributes: { prism: 2 } }],
    ["attributes not whole", { fixtureId: "head", attributes: { gobo: 1.5 } }, { attributes: null }],
    ["colour out of range", { fixtureId: "par", color: [0, 0, 256], intensity: 0.5 }, { color: null, intensity: 0.5 }],
    ["a movement half right", { fixtureId: "head", movement: { shape: 10, size: 0.5, speed: 0.5 } }, { movement: null }],
  ])("light: %s", (_, light, expected) => {
    expect(readSceneLight(light, fixtures, heads)).toMatchObject(expected);
  });

  it("drops lights of fixtures not in the show", () => {
    expect(readSceneLight({ fixtureId: "gone" }, fixtures, heads)).toBeUndefined();
  });

  it.each([
    ["bank number out of range", { project: "p", venue: "v", slot: 1, bankNumber: 5, place: 3 }, { project: "p", venue: "v", slot: 1 }],
    ["short fingerprint", { project: "p", venue: "v", slot: 1, fingerprint: "0123456789abcde" }, { project: "p", venue: "v", slot: 1 }],
    ["no venue", { project: "p", slot: 1 }, undefined],
    [
      "everything",
      { project: "p", venue: "v", slot: 2, bank: "B", bankNumber: 4, place: 32, fingerprint: "0123456789abcdef", undone: true },
      { project: "p", venue: "v", slot: 2, bank: "B", bankNumber: 4, place: 32, fingerprint: "0123456789abcdef", undone: true },
    ],
  ])("sent mark: %s", (_, mark, expected) => {
    expect(readSentMark(mark)).toEqual(expected);
  });

  it("keeps scenes sharing an id, but only the first autoloop of an id", () => {
    const scene = { id: "s", name: "x".repeat(400), lights: [] };
    expect(readScenes([scene, scene, { id: "t", name: "no lights" }], fixtures, heads).map((s) => s.name)).toEqual([
      "x".repeat(300),
      "x".repeat(300),
    ]);
    const loops = readAutoloops(
      [
        { id: "a", name: "A", bars: 12, steps: [{ id: "1", beats: 0 }, { id: "1" }, { id: "2", beats: 513, lights: [{ fixtureId: "head", attributes: { gobo: 2 } }] }] },
        { id: "a", name: "again", steps: [] },
      ],
      fixtures,
      heads,
    );
    expect(loops).toHaveLength(1);
    expect(loops[0].bars).toBe(16);
    expect((loops[0].steps as { beats: number }[]).map((s) => s.beats)).toEqual([16, 16]);
    expect((loops[0].steps as { lights: { attributes: unknown }[] }[])[1].lights[0].attributes).toBeNull();
  });

  it("drops effects whose fixtures all left, and keeps their own options", () => {
    const [loop] = readAutoloops(
      [
        {
          id: "a",
          name: "A",
          steps: [
            {
              id: "s",
              effects: [
                { id: "e1", kind: "chase", beatLength: 2, fixtureIds: ["gone"] },
                { id: "e2", kind: "chase", beatLength: 2, fixtureIds: ["par", "gone"], categories: [] },
                { id: "e2", kind: "other" },
                { id: "e3", kind: "pulse" },
              ],
            },
          ],
        },
      ],
      fixtures,
      heads,
    );
    expect((loop.steps as { effects: unknown[] }[])[0].effects).toEqual([
      { id: "e2", kind: "chase", beatLength: 2, fixtureIds: ["par"] },
      { id: "e3", kind: "pulse", fixtureIds: null },
    ]);
  });

  it("keeps ready-made entries only while they say something", () => {
    expect(
      readReadyMade(
        [
          { id: "r1", hidden: true },
          { id: "r1", hidden: true },
          { id: "r2", edit: { lights: [{ fixtureId: "gone" }] } },
          { id: "r3", edit: { lights: [], fadeIn: 2 } },
          { id: "r4", hidden: "yes" },
        ],
        fixtures,
        heads,
      ),
    ).toEqual([
      { id: "r1", hidden: true },
      { id: "r3", edit: { lights: [], fadeIn: 2, fadeOut: 0 } },
    ]);
    expect(readReadyMadeLoops([{ id: "l", edit: { bars: 8, steps: [] } }, { id: "m" }], fixtures, heads)).toEqual([
      { id: "l", edit: { bars: 8, steps: [] } },
    ]);
    expect(readScenes("nope", fixtures, heads)).toEqual([]);
  });
});
