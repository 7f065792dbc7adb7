import { describe, expect, it } from "vitest";
import { fixtureLibrary } from "../library/shared";
import { translate } from "../shell/i18n";
import {
  chipDot,
  chipLabel,
  colorCard,
  colorText,
  editingLine,
  filterPositions,
  fixtureGroups,
  goboDefault,
  goboFixtures,
  movementCard,
  pickClick,
  positionCard,
  prismFixtures,
  prismIn,
  prismRanges,
  sameMovement,
  strobeText,
  intensityText,
  summarize,
  summaryText,
  whoText,
  type Click,
} from "./model";
import { light, testPar, testSpot } from "./testing";

const par = (id: string, x = 0) => testPar(id, `RGB Par ${id}`, x);
const spot = (id: string, x = 0) => testSpot(id, `Spot ${id}`, x);

describe("field summaries", () => {
  it.each([
    [[0.5, 0.5], { value: 0.5, mixed: false }, "50%"],
    [[0.5, null], { value: null, mixed: true }, "Mixed"],
    [[null, 0.5], { value: null, mixed: true }, "Mixed"],
    [[null, null], { value: null, mixed: false }, "Thru"],
    [[0, 0], { value: 0, mixed: false }, "Off"],
    [[], { value: null, mixed: false }, "Thru"],
  ] as const)("%j summarise as %j, shown %j", (values, expected, text) => {
    const s = summarize<number>([...values]);
    expect(s).toEqual(expected);
    expect(summaryText(s, (v) => intensityText(v, translate), translate)).toBe(text);
  });

  it("compares colours and movements by their parts", () => {
    expect(summarize([[255, 0, 0], [255, 0, 0]] as [number, number, number][], (a, b) => a.every((c, i) => c === b[i])).mixed).toBe(false);
    expect(summarize([{ shape: 1, size: 0.5, speed: 0.5 }, { shape: 1, size: 0.5, speed: 0.6 }], sameMovement).mixed).toBe(true);
  });

  it.each([
    [0, "Off"],
    [0.25, "Slow · 25%"],
    [0.5, "Slow · 50%"],
    [0.51, "Fast · 51%"],
    [1, "Fast · 100%"],
  ])("strobe %j reads %j", (v, text) => {
    expect(strobeText(v, translate)).toBe(text);
  });
});

describe("who is picked", () => {
  const fixtures = [par("a", -1), par("b", 0), spot("s1", 1), par("c", 2), spot("s2", 3)];
  const groups = fixtureGroups(fixtures, fixtureLibrary);

  it("groups by profile in the order of their first fixture", () => {
    expect(groups.map((g) => [g.profileId, g.fixtures.map((f) => f.id)])).toEqual([
      ["generic/par-rgb", ["a", "b", "c"]],
      ["generic/spot", ["s1", "s2"]],
    ]);
  });

  it.each([
    [["a", "b", "c"], "RGB Par\u00a0×\u00a03"],
    [["a", "c"], "RGB Par a, RGB Par c"],
    [["s2", "a"], "RGB Par a, Spot s2"],
    [["a", "b", "c", "s1", "s2"], "RGB Par\u00a0×\u00a03, Spot\u00a0×\u00a02"],
    [["gone"], ""],
  ])("%j reads %j", (ids, text) => {
    expect(whoText(ids, groups.map((g) => ({ ...g, model: g.model })))).toBe(text.replace("RGB Par\u00a0", `${groups[0].model}\u00a0`).replace("Spot\u00a0", `${groups[1].model}\u00a0`));
  });

  it("takes the model off the front of a chip's name", () => {
    expect(chipLabel("Spot 2", "Spot")).toBe("2");
    expect(chipLabel("Spot", "Spot")).toBe("Spot");
    expect(chipLabel("Spotlight 2", "Spot")).toBe("Spotlight 2");
  });

  it.each([
    [["a", "b", "c", "s1", "s2"], { kind: "all", count: 5 }],
    [["a", "s1"], { kind: "own", count: 2 }],
    [["s1"], { kind: "who", text: "Spot s1" }],
    [[], { kind: "none" }],
  ] as const)("the line under the picker for %j", (picked, expected) => {
    expect(editingLine([...picked], fixtures.map((f) => f.id), ["s1", "a"], groups)).toEqual(expected);
  });
});

describe("the picker's clicks", () => {
  const all = ["a", "b", "c", "d"];
  const scene = ["a", "b"];
  const plain: Click = { alt: false, shift: false, meta: false, ctrl: false };
  it.each([
    ["every fixture picked: a plain click picks only the chip", all, ["c"], plain, ["c"]],
    ["the scene's fixtures picked: a plain click picks only the group", ["b", "a"], ["c", "d"], plain, ["c", "d"]],
    ["part of the show: a click adds", ["a"], ["c"], plain, ["a", "c"]],
    ["part of the show: a click on a picked chip takes it out", ["a", "c"], ["c"], plain, ["a"]],
    ["a group partly picked: the rest is appended in order", ["c"], ["a", "b"], plain, ["c", "a", "b"]],
    ["Shift on a whole selection toggles", all, ["c"], { ...plain, shift: true }, ["a", "b", "d"]],
    ["Ctrl on a whole selection toggles", scene, ["c"], { ...plain, ctrl: true }, ["a", "b", "c"]],
    ["Cmd on a whole selection toggles", scene, ["a"], { ...plain, meta: true }, ["b"]],
    ["Alt always picks only the target", ["a", "c"], ["d"], { ...plain, alt: true }, ["d"]],
    ["Alt with Shift still picks only the target", ["a"], ["b"], { ...plain, alt: true, shift: true }, ["b"]],
    ["nothing picked and a scene without fixtures: whole, so exactly the target", [], ["b"], plain, ["b"]],
  ])("%s", (_, picked, targets, click, expected) => {
    const sceneIds = picked.length === 0 ? [] : scene;
    expect(pickClick(picked, targets, click, sceneIds, all)).toEqual(expected);
  });
});

describe("colours", () => {
  const fixtures = [par("a"), par("b")];
  it("names a shared named colour, a custom one, and Mixed", () => {
    const blue = colorCard([light("a", { color: [0, 60, 255] }), light("b", { color: [0, 60, 255] })], fixtures, fixtureLibrary);
    expect(colorText(blue, translate)).toBe("Blue");
    const custom = colorCard([light("a", { color: [1, 2, 3] })], [fixtures[0]], fixtureLibrary);
    expect(colorText(custom, translate)).toBe("Custom");
    const mixed = colorCard([light("a", { color: [1, 2, 3] }), light("b", {})], fixtures, fixtureLibrary);
    expect([mixed.mixed, mixed.thru, colorText(mixed, translate)]).toEqual([true, false, "Mixed"]);
  });

  it("shows the wheel's nearest slot for spots that share a colour wheel", () => {
    const spots = [spot("s1"), spot("s2")];
    const state = colorCard([light("s1", { color: [255, 0, 0] }), light("s2", { color: [250, 10, 0] })], spots, fixtureLibrary);
    expect(state.wheel).not.toBeNull();
    expect(state.slots?.mixed).toBe(false);
    const swatch = state.swatches.find((s) => s.slot === state.slots?.value);
    expect(colorText(state, translate)).toBe(swatch?.name);
    // a par and a spot share no wheel
    expect(colorCard([light("a", {}), light("s1", {})], [par("a"), spots[0]], fixtureLibrary).wheel).toBeNull();
  });

  it("gives chips their dot", () => {
    expect(chipDot(undefined, null)).toBeNull();
    expect(chipDot(light("a", { intensity: 0, color: [255, 0, 0] }), null)).toEqual({ kind: "off" });
    expect(chipDot(light("a", { intensity: 1 }), null)).toEqual({ kind: "thru" });
    expect(chipDot(light("a", { intensity: 1, color: [255, 0, 0] }), null)).toMatchObject({ kind: "color", named: "Red" });
    const wheel = fixtureLibrary.get("generic/spot")!.wheels!.colorWheel;
    expect(chipDot(light("s1", { color: [250, 10, 0] }), wheel)).toMatchObject({ kind: "color", swatch: expect.any(String) });
  });

  it("shows White on a colour wheel as its open slot, in the card, its swatches and the chips", () => {
    const spots = [spot("s1"), spot("s2")];
    const state = colorCard([light("s1", { color: [255, 255, 255] }), light("s2", { color: [255, 255, 255] })], spots, fixtureLibrary);
    expect(colorText(state, translate)).toBe("Open");
    expect(state.swatches[0]).toEqual({ slot: 0, name: "Open", color: [255, 255, 255] });
    const wheel = fixtureLibrary.get("generic/spot")!.wheels!.colorWheel;
    expect(chipDot(light("s1", { color: [255, 255, 255] }), wheel)).toEqual({ kind: "color", color: [255, 255, 255], swatch: "Open" });
  });
});

describe("gobos, prism and movement", () => {
  it("finds the heads with gobo wheels and a prism, and what Set gives them", () => {
    const picked = [par("a"), spot("s1")];
    expect(goboFixtures(picked, fixtureLibrary).map((f) => f.id)).toEqual(["s1"]);
    expect(prismFixtures(picked, fixtureLibrary).map((f) => f.id)).toEqual(["s1"]);
    const d = goboDefault(picked[1], fixtureLibrary);
    expect(d?.attr).toBe("gobo");
    expect(typeof d?.value).toBe("number");
    const ranges = prismRanges(fixtureLibrary.get("generic/spot"))!;
    expect(prismIn(ranges)).toBeGreaterThan(0);
  });

  it("is mixed when some heads move and others don't, Thru when none does", () => {
    const m = { shape: 2, size: 0.3, speed: 0.7 };
    expect(movementCard([light("s1", { movement: m }), light("s2", {})])).toMatchObject({ mixed: true, thru: false, rest: m });
    expect(movementCard([light("s1", {}), light("s2", {})])).toMatchObject({ mixed: false, thru: true, rest: { shape: 0, size: 0.5, speed: 0.5 } });
    expect(movementCard([light("s1", { movement: m }), light("s2", { movement: { ...m, size: 0.9 } })])).toMatchObject({ mixed: false, thru: false });
    expect(movementCard([light("s1", { movement: m }), light("s2", { movement: { ...m, shape: 3 } })]).mixed).toBe(true);
  });

  it("summarises points and Positions", () => {
    const heads = [spot("s1", -1), spot("s2", 1)];
    const pos = { id: "00000000-0000-0000-0000-000000000001", name: "Crowd" };
    expect(positionCard([light("s1", {}), light("s2", {})], heads, [])).toMatchObject({ thru: true, mixed: false });
    expect(positionCard([light("s1", { position: pos }), light("s2", { position: pos })], heads, [])).toMatchObject({ thru: false, mixed: false, shared: pos });
    expect(positionCard([light("s1", { position: pos }), light("s2", {})], heads, [])).toMatchObject({ mixed: true, shared: null });
    expect(positionCard([light("s1", { point: [0, 0, 2] }), light("s2", { point: [0, 0, 2] })], heads, [])).toMatchObject({
      mixed: false,
      anyPoint: true,
      summary: { kind: "elsewhere", how: "same" },
    });
    expect(positionCard([light("s1", { point: [0, 0, 2] }), light("s2", { position: pos })], heads, []).mixed).toBe(true);
  });

  it("filters Positions by the trimmed text in lower case", () => {
    const list = [{ name: "Crowd Left" }, { name: "DJ" }, { name: "crowd right" }];
    expect(filterPositions(list, "  CROWD ").map((p) => p.name)).toEqual(["Crowd Left", "crowd right"]);
    expect(filterPositions(list, "")).toHaveLength(3);
  });
});
