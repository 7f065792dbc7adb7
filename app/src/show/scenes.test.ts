import { describe, expect, it } from "vitest";
import {
  cutName,
  editLights,
  editStepLights,
  insertStep,
  moveStep,
  newScene,
  newStep,
  readAutoloops,
  readReadyMade,
  readReadyMadeLoops,
  readScenes,
  readSceneLight,
  readSentMark,
  setPoints,
  setStepBeats,
  stepFromScene,
  updateEffect,
  type Autoloop,
} from "./scenes";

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

  it("keeps every scene and autoloop, giving a later one sharing an id a fresh id", () => {
    let n = 0;
    const fresh = () => `fresh-${++n}`;
    const scene = { id: "s", name: "x".repeat(400), lights: [] };
    const scenes = readScenes([scene, scene, { id: "t", name: "no lights" }, { id: "fresh-1", name: "taken", lights: [] }], fixtures, heads, fresh);
    expect(scenes.map((s) => [s.id, s.name.length])).toEqual([
      ["s", 300],
      ["fresh-1", 300],
      ["fresh-2", 5],
    ]);
    const loops = readAutoloops(
      [
        { id: "a", name: "A", bars: 12, steps: [{ id: "1", beats: 0 }, { id: "1" }, { id: "2", beats: 513, lights: [{ fixtureId: "head", attributes: { gobo: 2 } }] }] },
        { id: "a", name: "again", steps: [] },
      ],
      fixtures,
      heads,
      fresh,
    );
    expect(loops.map((l) => [l.id, l.name])).toEqual([
      ["a", "A"],
      ["fresh-3", "again"],
    ]);
    expect(loops[0].bars).toBe(16);
    expect(loops[0].steps.map((s) => s.beats)).toEqual([16, 16]);
    expect(loops[0].steps[1].lights[0].attributes).toBeNull();
  });

  it.each([
    ["a pair across the cut loses both halves", "a".repeat(299) + "😀", 299],
    ["a pair before the cut stays", "a".repeat(298) + "😀b", 300],
    ["short names stay", "😀", 2],
  ])("names: %s", (_, name, length) => {
    const cut = cutName(name);
    expect(cut.length).toBe(length);
    expect(() => encodeURIComponent(cut)).not.toThrow();
    const [scene] = readScenes([{ id: "s", name, lights: [] }], fixtures, heads);
    expect(scene.name).toBe(cut);
  });

  it("reads names with control characters or a lone surrogate half as names SoundSwitch takes", () => {
    const [scene] = readScenes([{ id: "s", name: "a\u0000b\nc\u0085\ud800", lights: [] }], fixtures, heads);
    expect(scene.name).toBe("a b c  ");
    const [loop] = readAutoloops([{ id: "l", name: "x\u007f", steps: [] }], fixtures, heads);
    expect(loop.name).toBe("x ");
  });

  it("drops effects whose fixtures all left or whose kind is unknown, and brings options into their sets", () => {
    const [loop] = readAutoloops(
      [
        {
          id: "a",
          name: "A",
          steps: [
            {
              id: "s",
              effects: [
                { id: "e1", kind: "forward-chase", beatLength: 1 / 2, fixtureIds: ["gone"] },
                { id: "e2", kind: "forward-chase", beatLength: 2, pulse: 0.5, fixtureIds: ["par", "gone"], categories: [], extra: 1 },
                { id: "e2", kind: "fade-in" },
                { id: "e3", kind: "chase" },
                { id: "e4", kind: "fade-in" },
              ],
            },
          ],
        },
      ],
      fixtures,
      heads,
    );
    expect(loop.steps[0].effects).toEqual([
      { id: "e2", fixtureIds: ["par"], kind: "forward-chase", pulse: 0.5, beatLength: 1 / 4, order: "left-to-right" },
      { id: "e4", fixtureIds: null, kind: "fade-in" },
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

describe("scene and step operations", () => {
  const light = (fixtureId: string, values: object = {}) => ({ ...readSceneLight({ fixtureId }, fixtures, heads)!, ...values });

  it.each([
    ["a colour on a new fixture adds it at full", [], () => ({ color: [255, 0, 0] }), false, [light("par", { intensity: 1, color: [255, 0, 0] })]],
    ["an intensity on a new fixture is kept as set", [], () => ({ intensity: 0.3 }), false, [light("par", { intensity: 0.3 })]],
    ["setting nothing on a new fixture adds nothing", [], () => ({}), false, []],
    ["clearing every value removes the light", [light("par", { intensity: 1 })], () => ({ intensity: null }), false, []],
    ["clearing every value keeps it when asked", [light("par", { intensity: 1 })], () => ({ intensity: null }), true, [light("par")]],
  ])("editLights: %s", (_, lights, change, keep, expected) => {
    const scene = { lights };
    expect(editLights(scene, ["par"], change as never, keep).lights).toEqual(expected);
    expect(scene.lights).toBe(lights);
  });

  it("aims at points rounded to the centimetre and drops the Position", () => {
    const scene = { lights: [light("head", { position: { id: GUID, name: "P" } })] };
    expect(setPoints(scene, new Map([["head", [1.234, 2.005, -0.001] as [number, number, number]]])).lights[0]).toMatchObject({
      point: [1.23, 2.01, -0],
      position: null,
      intensity: null,
    });
  });

  it("makes scenes and steps", () => {
    const scene = newScene("s", "White", ["par", "head"]);
    expect(scene.lights.map((l) => [l.fixtureId, l.intensity, l.color])).toEqual([
      ["par", 1, [255, 255, 255]],
      ["head", 1, [255, 255, 255]],
    ]);
    const withGobo = editLights(scene, ["head"], () => ({ attributes: { gobo: 3 } }));
    const step = stepFromScene("st", withGobo);
    expect(step).toMatchObject({ id: "st", name: "White", from: "White", beats: 16, effects: [] });
    expect(step.lights.every((l) => l.attributes === null)).toBe(true);
    expect(withGobo.lights[1].attributes).toEqual({ gobo: 3 });
  });

  it.each([
    [600, 512],
    [0.4, 1],
    [16.6, 17],
    [Number.NaN, 16],
  ])("setStepBeats(%s) gives %s", (beats, expected) => {
    expect(setStepBeats({ ...newStep("s"), beats: 4 }, beats).beats).toBe(expected);
  });

  it("moves and inserts steps within bounds", () => {
    const loop: Autoloop = { id: "l", name: "L", bars: 16, steps: ["a", "b", "c"].map(newStep) };
    expect(moveStep(loop, "a", 99).steps.map((s) => s.id)).toEqual(["b", "c", "a"]);
    expect(moveStep(loop, "c", -3).steps.map((s) => s.id)).toEqual(["c", "a", "b"]);
    expect(moveStep(loop, "zz", 0)).toBe(loop);
    expect(insertStep(loop, newStep("d"), 1).steps.map((s) => s.id)).toEqual(["a", "d", "b", "c"]);
    expect(insertStep(loop, newStep("d")).steps.map((s) => s.id)).toEqual(["a", "b", "c", "d"]);
  });

  it("keeps a step's fixtures through an edit that drops their values", () => {
    const step = { ...newStep("s"), lights: [light("par", { intensity: 1 }), light("head", { intensity: 0.5 })] };
    const edited = editStepLights(step, (scene) => editLights(editLights(scene, ["par"], () => ({ intensity: null })), ["x"], () => ({ strobe: 0.5 })));
    expect(edited.lights.map((l) => [l.fixtureId, l.intensity, l.strobe])).toEqual([
      ["par", null, null],
      ["head", 0.5, null],
      ["x", 1, 0.5],
    ]);
  });

  it("keeps an effect a patch would break, and checks a patch's options", () => {
    const step = { ...newStep("s"), effects: [{ id: "e", kind: "flash-pulse", fixtureIds: null, pulse: 1, beatLength: 1 / 4 }] };
    expect(updateEffect(step, "e", { kind: 3 as never })).toBe(step);
    expect(updateEffect(step, "e", { kind: "chase" })).toBe(step);
    expect(updateEffect(step, "e", { beatLength: 2 }).effects[0]).toEqual({ id: "e", fixtureIds: null, kind: "flash-pulse", pulse: 1, beatLength: 1 / 4 });
    expect(updateEffect(step, "e", { beatLength: 1 / 2, fixtureIds: ["gone"] }).effects[0]).toEqual({
      id: "e",
      fixtureIds: ["gone"],
      kind: "flash-pulse",
      pulse: 1,
      beatLength: 1 / 2,
    });
  });
});
