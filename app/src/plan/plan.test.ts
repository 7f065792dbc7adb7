import { describe, expect, it } from "vitest";
import { builtInProfiles } from "../library/builtin";
import type { FixtureProfile } from "../library/profile/types";
import type { RoomBounds } from "../show/room";
import { fixture } from "../show/testing/fixtures";
import type { ShowFixture, StageObject, Vec3 } from "../show/types";
import {
  fixturePlanItem,
  measureLayout,
  measureLines,
  movableFootprints,
  nextLabelSlot,
  objectPlanItem,
  patchLabel,
  placeTargets,
  pointingSummary,
  roomChip,
  roomLines,
  spreadOffsets,
  spreadPoints,
  surfaceAt,
  surfaceObjectOf,
  turnedHalf,
  wallRuns,
  type MeasureInput,
  type PlaceTarget,
  type SurfaceObject,
} from ".";

const profiles = new Map(builtInProfiles.map((p) => [p.id, p]));
const profileOf = (id: string) => profiles.get(id);
const english = (text: string, values?: Record<string, unknown>) => text.replace(/\{(\w+)\}/g, (_, k) => String(values?.[k] ?? `{${k}}`));

/** A room 10 × 8 m from z −4 to 4, 4 m high, flat roof; walls as given. */
function room(walls: Partial<Pick<RoomBounds, "backWall" | "leftWall" | "rightWall" | "frontWall">> = {}): RoomBounds {
  return {
    halfWidth: 5,
    backZ: -4,
    frontZ: 4,
    height: 4,
    ridge: 4,
    backWall: true,
    leftWall: true,
    rightWall: true,
    frontWall: true,
    roof: "flat",
    ...walls,
  };
}

let objectCount = 0;
function object(kind: string, position: Vec3, params: Record<string, string | number> = {}, extra: Partial<StageObject> = {}): StageObject {
  objectCount++;
  return { id: `ob-${objectCount}`, kind, ref: "generic", position, rotation: [0, 0, 0], params, ...extra };
}

function input(fixtures: ShowFixture[], objects: StageObject[], selected: string[], extra: Partial<MeasureInput> = {}): MeasureInput {
  return {
    fixtures: fixtures.map((f) => fixturePlanItem(f, profileOf(f.fixtureId))),
    objects: objects.map(objectPlanItem).filter((o) => o !== null),
    selected,
    hover: null,
    spot: null,
    bounds: room(),
    units: "metric",
    ...extra,
  };
}

const names = { fixture: (i: { fixture: ShowFixture }) => i.fixture.name, object: (i: { object: StageObject }) => i.object.name ?? i.object.kind };
const layoutOf = (i: MeasureInput) => measureLayout(i, english, names);

describe("plan items", () => {
  it.each([
    ["generic/spot", "head", 0.125, 0.105],
    ["generic/pixel-tube-rgb", "ring", undefined, undefined],
    ["generic/par-bar-4", "bar", undefined, undefined],
    ["generic/strobe", "dot", 0.17, 0.0625],
    ["no/such-profile", "dot", 0.0765, 0.03],
  ] as const)("%s draws as %s", (id, symbol, halfW, halfD) => {
    const item = fixturePlanItem(fixture({ fixtureId: id, rotation: [0, 30, 0] }), profileOf(id));
    expect(item.symbol).toBe(symbol);
    if (halfW !== undefined) expect([item.halfW, item.halfD]).toEqual([halfW, halfD]);
  });

  it("aims a hung head against its pan home, a standing one with it", () => {
    const head: FixtureProfile = { ...profileOf("generic/spot")!, physical: { panHomeDeg: 90 } };
    expect(fixturePlanItem(fixture({ fixtureId: head.id, rotation: [0, 10, 0], placement: "hanging" }), head).aim).toBe(-80);
    expect(fixturePlanItem(fixture({ fixtureId: head.id, rotation: [0, 10, 0], placement: "floor" }), head).aim).toBe(100);
    // without a size a moving head takes 280 × 240 mm
    expect(fixturePlanItem(fixture({ fixtureId: head.id }), head)).toMatchObject({ halfW: 0.14, halfD: 0.12 });
  });

  it.each([
    ["truss", "truss", "structure"],
    ["festoon", "line", "furniture"],
    ["table", "round", "furniture"],
    ["tree", "round", "furniture"],
    ["riser", "rect", "structure"],
    ["dance-floor", "rect", "furniture"],
  ])("a %s is a %s on the %s layer", (kind, shape, layer) => {
    expect(objectPlanItem(object(kind, [0, 0, 0]))).toMatchObject({ shape, layer });
  });

  it("gives a table its own radius inside the chairs and drops unknown kinds", () => {
    expect(objectPlanItem(object("table", [0, 0, 0]))).toMatchObject({ halfW: 1.5, innerRadius: 0.9 });
    expect(objectPlanItem(object("table", [0, 0, 0], { chairs: 0 }))).toMatchObject({ halfW: 0.9, innerRadius: 0.9 });
    expect(objectPlanItem(object("spaceship", [0, 0, 0]))).toBeNull();
  });

  it.each([
    [0, { hx: 2, hz: 1 }],
    [90, { hx: 1, hz: 2 }],
    [-90, { hx: 1, hz: 2 }],
    [45, { hx: 3 * Math.SQRT1_2, hz: 3 * Math.SQRT1_2 }],
  ])("turned half extents at %s°", (turn, expected) => {
    const { hx, hz } = turnedHalf(2, 1, turn);
    expect(hx).toBeCloseTo(expected.hx, 9);
    expect(hz).toBeCloseTo(expected.hz, 9);
  });

  it.each([
    [{}, [[[-5, -4], [-5, 4], [5, 4], [5, -4]]]],
    [{ frontWall: false }, [[[-5, -4], [-5, 4]], [[5, 4], [5, -4]]]],
    [{ leftWall: false }, [[[-5, 4], [5, 4], [5, -4]]]],
    [{ leftWall: false, frontWall: false, rightWall: false }, []],
  ])("wall runs with %j", (walls, runs) => {
    expect(wallRuns(room(walls))).toEqual(runs);
  });

  it("labels patches and label slots", () => {
    expect(patchLabel({ universe: 2, address: 17 })).toBe("U3 · 17");
    expect(nextLabelSlot(10, 5, 13)).toBe(15);
    expect(nextLabelSlot(10, 5, 12)).toBe(12);
    expect(nextLabelSlot(10, 5, 17)).toBe(12);
  });

  it("keeps only the free part of a selection movable", () => {
    const riser = object("riser", [0, 0, 0]);
    const box = object("box", [0, 0.4, 0], {}, { attach: { to: riser.id, mount: "top" } });
    const locked = fixture({ locked: true });
    const free = fixture({ fixtureId: "generic/spot", position: [1, 0, 0], rotation: [0, 90, 0] });
    const ids = movableFootprints([locked, free], [riser, box], [riser.id, box.id, locked.id, free.id], profileOf).map((f) => f.id);
    expect(ids).toEqual([free.id, riser.id]);
    const [turned] = movableFootprints([free], [], [free.id], profileOf);
    expect(turned.halfW).toBeCloseTo(0.105, 9);
    expect(turned.halfD).toBeCloseTo(0.125, 9);
  });
});

describe("placeTargets", () => {
  it("offers the dance floor and booth tops and the floor in front of the booth", () => {
    const booth = object("booth", [1, 0, -2], {}, { rotation: [0, 90, 0], name: "Main booth" });
    const targets = placeTargets([booth, object("dance-floor", [0, 0, 3], { w: 4, d: 4 }), object("riser", [2, 0, 2])]);
    expect(targets.map((t) => [t.kind, t.name])).toEqual([
      ["booth", "Main booth"],
      ["dance-floor", null],
      ["floor", null],
    ]);
    expect(targets[1].point).toEqual([0, 0.02, 3]);
    // 2.5 m beyond the turned booth's half depth, along its turn (90°: toward +x)
    const floor = targets[2].point;
    expect(floor[1]).toBe(0);
    expect(floor[2]).toBeCloseTo(-2, 9);
    expect(floor[0]).toBeGreaterThan(3.5);
  });

  it("gives no separate floor target when a dance floor lies within 1 m of it", () => {
    const booth = object("booth", [0, 0, -2]);
    const halfD = placeTargets([booth]).find((t) => t.kind === "floor")!.point[2] - -2 - 2.5;
    const near = object("dance-floor", [0, 0, -2 + halfD + 2.5 + 0.9]);
    expect(placeTargets([booth, near]).map((t) => t.kind)).toEqual(["booth", "dance-floor"]);
    expect(placeTargets([object("booth", [0, 0, 0], {}, { hidden: true })])).toEqual([]);
  });
});

describe("spreads", () => {
  const heads = [
    { id: "c", position: [2, 3, -3] },
    { id: "a", position: [-2, 3, -3] },
    { id: "b", position: [0, 3, -3] },
  ];
  it.each([
    ["same", { a: 0, b: 0, c: 0 }],
    ["fan", { a: -1.3, b: 0, c: 1.3 }],
    ["mirror", { a: -2.1, b: 0, c: 2.1 }],
    ["cross", { a: 2.1, b: 0, c: -2.1 }],
  ] as const)("%s", (how, offsets) => {
    const got = Object.fromEntries(spreadOffsets(heads, how));
    for (const [id, v] of Object.entries(offsets)) expect(got[id]).toBeCloseTo(v, 9);
  });

  it("spreads along x on the floor and the back wall, along z on a side wall", () => {
    expect(spreadPoints([0, 0, 0], [0, 1, 0], heads, "fan").get("c")).toEqual([1.3, 0, 0]);
    expect(spreadPoints([0, 2, -4], [0, 0, 1], heads, "fan").get("c")).toEqual([1.3, 2, -4]);
    const side = spreadPoints([5, 2, 0], [-1, 0, 0], heads, "fan").get("c")!;
    expect(side.map((v) => Math.round(v * 1000) / 1000)).toEqual([5, 2, 1.3]);
  });
});

describe("pointingSummary", () => {
  const heads = [
    { id: "l", position: [-2, 3, -3] },
    { id: "m", position: [0, 3, -3] },
    { id: "r", position: [2, 3, -3] },
  ];
  const floor: PlaceTarget = { id: "floor", name: null, kind: "floor", point: [0, 0, 2] };
  const at = (...xs: number[]): Vec3[] => xs.map((x) => [x, 0, 0.5]);
  it.each([
    ["no points", [], { kind: "thru" }],
    ["a head that points nowhere", [[0, 0, 0.5], null, [0, 0, 0.5]], { kind: "mixed" }],
    ["all at one point", at(0, 0.05, 0), { kind: "elsewhere", how: "same" }],
    ["1.3 m apart left to right", at(-1.3, 0, 1.3), { kind: "elsewhere", how: "fan" }],
    ["mirrored outward", at(-2.1, 0, 2.1), { kind: "elsewhere", how: "mirror" }],
    ["crossed", at(2.1, 0, -2.1), { kind: "elsewhere", how: "cross" }],
    ["no pattern", at(-3, 0.4, 0.5), { kind: "mixed" }],
    ["fanned on the floor place", [[-1.3, 0, 2.2], [0, 0, 2.2], [1.3, 0, 2.2]], { kind: "place", place: floor, spread: true, how: "fan" }],
    ["all on the floor place", [[0, 0, 2], [0, 0, 2], [0.02, 0, 2]], { kind: "place", place: floor, spread: false, how: "same" }],
  ] as const)("%s", (_, points, expected) => {
    expect(pointingSummary(points as (Vec3 | null)[], [floor], heads)).toEqual(expected);
  });

  it("recognises a fan across the back wall and needs the heads to tell a pattern", () => {
    const wall: Vec3[] = [[-1.3, 2, -4], [0, 2, -4], [1.3, 2, -4]];
    expect(pointingSummary(wall, [], heads)).toEqual({ kind: "elsewhere", how: "fan" });
    expect(pointingSummary(at(-1.3, 0, 1.3), [])).toEqual({ kind: "mixed" });
  });
});

describe("surfaceAt", () => {
  const riser: SurfaceObject = { id: "riser", x: 2, z: 0, turn: 90, halfW: 1, halfD: 0.5, round: false, light: false, y0: 0, y1: 0.4 };
  const table: SurfaceObject = { id: "table", x: -2, z: 0, turn: 0, halfW: 0.9, halfD: 0.9, round: true, light: false, y0: 0, y1: 0.76 };
  const up: Vec3 = [0, 1, 0];
  it.each([
    ["the riser's top (turned a quarter)", [2.4, 0.4, 0.9], up, { kind: "top", id: "riser" }],
    ["beside the riser's turned top", [2.9, 0.4, 0], up, null],
    ["the floor", [0, 0.01, 0], up, { kind: "floor" }],
    ["a round table's top, inside its radius", [-1.4, 0.76, 0.6], up, { kind: "top", id: "table" }],
    ["outside its radius (inside its box)", [-1.25, 0.76, 0.7], up, null],
    ["the ceiling", [0, 3.9, 0], [0, -1, 0], { kind: "ceiling" }],
    ["below the ceiling", [0, 3.5, 0], [0, -1, 0], null],
    ["the back wall", [1, 2, -3.9], [0, 0, 1], { kind: "wall", wall: "back", height: 2 }],
    ["the right wall", [4.8, 1.5, 1], [-1, 0, 0], { kind: "wall", wall: "right", height: 1.5 }],
    ["the riser's side", [2.6, 0.2, 0], [1, 0, 0], { kind: "side", id: "riser", height: 0.2 }],
    ["the air", [0, 2, 0], [0, 0, 1], null],
  ] as const)("%s", (_, landing, normal, expected) => {
    expect(surfaceAt(landing, normal, room(), [riser, table])).toEqual(expected);
  });

  it("takes objects as surfaces between their base and top, festoons and unknown kinds not", () => {
    const lifted = object("riser", [1, 0.5, 2], { w: 2, d: 1, h: 0.4 }, { rotation: [0, 90, 0] });
    expect(surfaceObjectOf(lifted)).toMatchObject({ x: 1, z: 2, turn: 90, halfW: 1, halfD: 0.5, round: false, y0: 0.5, y1: 0.9 });
    expect(surfaceObjectOf(object("table", [0, 0, 0]))).toMatchObject({ round: true, y1: 0.76 });
    expect(surfaceObjectOf(object("festoon", [0, 0, 0]))).toBeNull();
    expect(surfaceObjectOf(object("spaceship", [0, 0, 0]))).toBeNull();
  });

  it("finds no wall where the room has none and no ceiling under an open sky", () => {
    expect(surfaceAt([1, 2, -3.9], [0, 0, 1], room({ backWall: false }), [])).toBeNull();
    expect(surfaceAt([0, 3.9, 0], [0, -1, 0], { ...room(), roof: "none", height: Infinity, ridge: Infinity }, [])).toBeNull();
  });
});

describe("measureLayout", () => {
  it("drops a line from a fixture hung at 3 m and says how high it is; hung fixtures never block the floor", () => {
    const hung = fixture({ name: "Spot 1", fixtureId: "generic/spot", position: [0, 3, -3], placement: "hanging" });
    const high = fixture({ position: [1, 0.8, 0] });
    const low = fixture({ position: [-2, 0, 0] });
    const floorPar = fixture({ position: [3, 0, 0] });
    const layout = layoutOf(input([hung, high, low, floorPar], [], [floorPar.id]))!;
    // the floor par's left gap runs to the low par, never to the hung one
    const left = layout.gaps.filter((g) => g.side === "left");
    expect(left[0]).toMatchObject({ reach: "item", id: low.id });
    const hungLayout = layoutOf(input([hung, floorPar], [], [hung.id]))!;
    expect(hungLayout.chip).toMatchObject({ name: "Spot 1", detail: "3 m up", at: [0, 3, -3] });
    expect(hungLayout.drop).toEqual({ at: [0, 3, -3] });
    expect(measureLines(hungLayout, "metric").at(-1)).toEqual({ from: [0, 3, -3], to: [0, 0.01, -3], label: "3 m" });
  });

  it("measures a par on the floor to each wall, and to the room's edge where a wall is missing", () => {
    const par = fixture({ position: [4, 0, 0] });
    const layout = layoutOf(input([par], [], [par.id], { bounds: room({ rightWall: false }) }))!;
    const bySide = Object.fromEntries(layout.gaps.map((g) => [g.side, g]));
    expect(bySide.right).toMatchObject({ reach: "edge", to: [5, 0] });
    const { halfW, halfD } = fixturePlanItem(par, profileOf(par.fixtureId));
    expect(bySide.right.length).toBeCloseTo(1 - halfW, 9);
    expect(bySide.left).toMatchObject({ reach: "wall", to: [-5, 0] });
    expect(bySide.back.length).toBeCloseTo(4 - halfD, 9);
    expect(layout.drop).toBeNull();
    expect(layout.chip).toMatchObject({ detail: null });
  });

  it("measures past a light to the next object for an object, and not through what the item stands on", () => {
    const riser = object("riser", [0, 0, 0], { w: 2, d: 2, h: 0.4 });
    const box = object("box", [0, 0.4, 0], { w: 1, d: 1, h: 0.5 }, { attach: { to: riser.id, mount: "top" }, name: "Cake" });
    const par = fixture({ position: [-2, 0, 0] });
    const speaker = object("riser", [-4, 0, 0], { w: 1, d: 2, h: 0.2 });
    const layout = layoutOf(input([par], [riser, box, speaker], [box.id]))!;
    const left = layout.gaps.filter((g) => g.side === "left");
    expect(left.map((g) => g.id)).toEqual([par.id, speaker.id]);
    // the second gap keeps 0.3 m across from the first
    expect(Math.abs(left[1].from[1] - left[0].from[1])).toBeCloseTo(0.3, 9);
    expect(layout.chip).toMatchObject({ name: "Cake", detail: "1 × 1 m", at: [0, 0.9, 0] });
    expect(layout.drop).toEqual({ at: [0, 0.4, 0] });
  });

  it("names several items by count and size, and round objects by their diameter", () => {
    const a = fixture({ position: [-1, 0, 0] });
    const b = fixture({ position: [1, 0, 1] });
    const two = layoutOf(input([a, b], [], [a.id, b.id]))!;
    expect(two.chip).toMatchObject({ name: "2 items", at: [0, 0, 0.5] });
    const table = object("table", [2, 0, 2]);
    expect(layoutOf(input([], [table], [table.id]))!.chip!.detail).toBe("⌀ 1.8 m · 3 m with chairs");
    const cocktail = object("cocktail-table", [2, 0, 2]);
    expect(layoutOf(input([], [cocktail], [cocktail.id]))!.chip!.detail).toBe("⌀ 0.8 m");
  });

  it("follows the hover without a selection, and an active spot on the floor or up a wall", () => {
    const par = fixture({ position: [0, 0, 0] });
    expect(layoutOf(input([par], [], []))).toBeNull();
    expect(layoutOf(input([par], [], [], { hover: par.id }))!.gaps).toHaveLength(4);
    const onFloor = layoutOf(input([par], [], [], { spot: { point: [2, 0.01, 0], normal: [0, 1, 0] } }))!;
    expect(onFloor.chip).toBeNull();
    expect(onFloor.gaps.find((g) => g.side === "left")).toMatchObject({ reach: "item", id: par.id });
    const onWall = layoutOf(input([par], [], [], { spot: { point: [0, 2, -4], normal: [0, 0, 1] } }))!;
    expect(onWall).toEqual({ gaps: [], drop: { at: [0, 2, -4] }, chip: null });
  });
});

describe("room measures", () => {
  it("draws the width and height of a room with a back wall and a roof", () => {
    expect(roomLines(room(), "metric").map((l) => l.label)).toEqual(["10 m", "4 m"]);
    expect(roomLines(room({ backWall: false }), "metric")).toEqual([]);
    expect(roomChip("Stage", room(), "metric", english)).toEqual({ name: "Stage", detail: "10 × 8 m · 4 m high" });
    expect(roomChip("Garden", { ...room(), roof: "none", ridge: Infinity }, "imperial", english).detail).toBe("33' × 26'");
  });
});
