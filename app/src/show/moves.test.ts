import { describe, expect, it } from "vitest";
import { newShow, patchFixture, standardTruss } from "./document";
import {
  applyArrangement,
  arrangedTurn,
  defaultSpot,
  isPlaceable,
  moveFixture,
  moveFloorFixture,
  moveObject,
  moveSelection,
  mountOnTruss,
  nudgeSelection,
  placeFixtures,
  positionFor,
  slideOnTruss,
  standFixtureOn,
  standObjectOn,
  totemRole,
  wallTilt,
} from "./placement";
import { fixture, makeLibrary, stageObject } from "./testing/fixtures";
import type { ShowDocument } from "./types";

const library = makeLibrary();
const profileOf = (id: string) => library.get(id);
const goesInside = (f: { fixtureId: string }) => totemRole(library.get(f.fixtureId)!) === "inside";
const object = stageObject;
const withTruss = (extra: Partial<ShowDocument> = {}): ShowDocument => ({ ...newShow(), objects: [standardTruss()], ...extra });
const spot = (id = "spot") => fixture({ id, fixtureId: "generic/spot", modeId: library.get("generic/spot")!.modes[0].id });

describe("placement rules", () => {
  const up = { category: "uplight" as const, mount: "floor" as const, physical: { beamAngleDeg: 20 } };
  it.each([
    ["an uplight goes inside a totem", { category: "uplight" as const }, "inside"],
    ["a head stands on one", { category: "moving-head-spot" as const }, "top"],
    ["a listed totem placement stands on top", { category: "uplight" as const, placements: ["totem" as const] }, "top"],
    ["a par doesn't go with totems", { category: "par" as never }, undefined],
    ["listed placements without totem", { category: "moving-head-wash" as const, placements: ["floor" as const] }, undefined],
  ])("totemRole: %s", (_, profile, role) => {
    expect(totemRole(profile)).toBe(role);
  });

  it("tilts an uplight at a wall by half its beam, at most 14°", () => {
    expect(wallTilt(up)).toBe(-10);
    expect(wallTilt({ ...up, physical: { beamAngleDeg: 40 } })).toBe(-14);
    expect(wallTilt({ ...up, physical: {} })).toBe(-14);
    expect(wallTilt({ ...up, category: "derby" })).toBe(0);
    expect(isPlaceable({ category: "uplight", placements: ["floor"] })).toBe(true);
    expect(isPlaceable({ category: "uplight" })).toBe(false);
  });

  it.each([
    ["hanging clamps x to the beam and hangs at 2.805", [4, 0, 1], "hanging", undefined, null, [2.45, 2.805, -2.9]],
    ["on top stands at 3.095", [-1, 0, 1], "truss-top", "hanging", null, [-1, 3.095, -2.9]],
    ["off the truss lands in front of the booth", [1, 2.805, -2.9], "floor", "hanging", -2.2, [1, 0, -1.4]],
    ["off the truss without a booth", [1, 2.805, -2.9], "floor", "truss-top", null, [1, 0, -2.1]],
    ["floor to floor keeps z", [1, 0.4, 3], "floor", "floor", -2.2, [1, 0, 3]],
  ])("positionFor: %s", (_, position, placement, previous, booth, expected) => {
    expect(positionFor(position as never, placement as never, previous as never, booth as never)).toEqual(expected);
  });

  it("default spots run in rows of eight in front of the stage", () => {
    const par = library.get("generic/par-rgb")!;
    expect(defaultSpot(par, 0)).toEqual({ position: [-2, 0, 1], rotation: [0, 0, 0] });
    expect(defaultSpot(par, 9).position).toEqual([-1.4, 0, 1.6]);
    expect(defaultSpot(library.get("generic/spot")!, 3)).toEqual({ position: [-0.2, 0, 1], rotation: [0, 0, 0], placement: "floor" });
  });
});

describe("trusses", () => {
  it("hangs a fixture on the nearest truss and slides it, stopping at the usable end", () => {
    const show = withTruss({ fixtures: [{ ...spot(), position: [1, 0, -2], rotation: [0, 30, 0] }] });
    const hung = mountOnTruss(show, "spot", "under", null);
    expect(hung.fixtures[0]).toMatchObject({ position: [1, 2.805, -2.9], placement: "hanging", attach: { to: "truss-main", mount: "under", t: 1, turn: 30 } });
    const slid = slideOnTruss(hung, "spot", [9, 0, 0], [0, 10, 0]);
    expect(slid.fixtures[0].position).toEqual([2.45, 2.805, -2.9]);
    expect(slid.fixtures[0].rotation).toEqual([0, 10, 0]);
    const bare = { ...newShow(), fixtures: [spot()] };
    expect(mountOnTruss(bare, "spot", "under", null)).toBe(bare);
  });

  it("a fixture hung under a truss that is deleted falls to the floor", () => {
    const hung = mountOnTruss(withTruss({ fixtures: [spot()] }), "spot", "under", "truss-main");
    const gone = moveFixture({ ...hung, objects: [] }, "nothing", [0, 0, 0], [0, 0, 0], profileOf);
    expect(gone).toEqual({ ...hung, objects: [] });
    const patched = patchFixture({ ...hung, objects: [] }, "spot", { name: "Spot A" }, library);
    expect(patched.fixtures[0]).toMatchObject({ placement: "floor", name: "Spot A" });
    expect(patched.fixtures[0].attach).toBeUndefined();
    expect(patched.fixtures[0].position[1]).toBe(0);
  });

  it("places a group along the beam 0.6 apart, clamped to the usable length", () => {
    const show = withTruss({ fixtures: [spot("a"), spot("b"), spot("c")] });
    const placed = placeFixtures(show, ["a", "b", "c"], [2.4, -2.9], { truss: { id: "truss-main", mount: "under" }, floor: true, headLike: true, goesInside });
    expect(placed.fixtures.map((f) => f.attach?.t)).toEqual([1.25, 1.85, 2.45]);
    expect(placed.fixtures.every((f) => f.placement === "hanging")).toBe(true);
  });

  it("places a group on the floor in rows of five", () => {
    const ids = ["a", "b", "c", "d", "e", "f"];
    const show: ShowDocument = { ...newShow(), fixtures: ids.map((id) => spot(id)) };
    const placed = placeFixtures(show, ids, [0, 2], { floor: true, headLike: true, goesInside });
    expect(placed.fixtures.map((f) => [f.position[0], f.position[2]])).toEqual([
      [-2.4, 2],
      [-1.2, 2],
      [0, 2],
      [1.2, 2],
      [2.4, 2],
      [0, 3.5],
    ]);
    expect(placeFixtures(show, ids, [0, 2], { floor: false, headLike: true, goesInside })).toBe(show);
  });
});

describe("standing on things", () => {
  const totem = object("totem", "totem", [2, 0, 1], { rotation: [0, 20, 0] });
  const riser = object("riser", "riser", [0, 0, 3], { params: { w: 2, d: 2, h: 0.4 } });

  it("an uplight moved onto a totem goes inside, a head stands on top", () => {
    const up = fixture({ id: "up", fixtureId: "generic/uplight-rgbwa-uv", modeId: library.get("generic/uplight-rgbwa-uv")!.modes[0].id });
    const show: ShowDocument = { ...newShow(), objects: [totem, riser], fixtures: [up, { ...spot(), placement: "floor" }] };
    const inside = moveFloorFixture(show, "up", [2.1, 0, 1.1], [0, 50, 0], goesInside);
    expect(inside.fixtures[0]).toMatchObject({ position: [2, 0.012, 1], rotation: [0, 50, 0], attach: { to: "totem", mount: "inside", turn: 30 } });
    const onTop = moveFloorFixture(show, "spot", [2, 0, 1], [0, 0, 0], goesInside);
    expect(onTop.fixtures[1]).toMatchObject({ position: [2, 1.5, 1], placement: "floor", attach: { mount: "top" } });
    const onRiser = moveFixture(show, "spot", [0.5, 0, 3.5], [0, 0, 0], profileOf);
    expect(onRiser.fixtures[1].position).toEqual([0.5, 0.4, 3.5]);
    // off the riser again: back to the floor
    const off = moveFixture(onRiser, "spot", [5, 0.4, 5], [0, 0, 0], profileOf);
    expect(off.fixtures[1].position).toEqual([5, 0, 5]);
    expect(off.fixtures[1].attach).toBeUndefined();
  });

  it("stands an object on a carrier only when that makes no loop", () => {
    const box = object("box", "box", [0.2, 0, 3.1], { params: { w: 0.5, h: 0.5, d: 0.5 } });
    const show: ShowDocument = { ...newShow(), objects: [riser, box] };
    const stood = standObjectOn(show, "box", "riser");
    expect(stood.objects![1]).toMatchObject({ position: [0.2, 0.4, 3.1], attach: { to: "riser", at: [0.2, 0.1] } });
    expect(standObjectOn(stood, "riser", "box")).toBe(stood);
    expect(standObjectOn(stood, "box", "box")).toBe(stood);
    expect(standObjectOn(stood, "box", "nowhere")).toBe(stood);
    const down = standObjectOn(stood, "box", null);
    expect(down.objects![1].position).toEqual([0.2, 0, 3.1]);
    const fx = standFixtureOn({ ...stood, fixtures: [spot()] }, "spot", "box", goesInside);
    expect(fx.fixtures[0].position[1]).toBe(0.9);
  });

  it("moving a carrier carries what stands on it", () => {
    const box = object("box", "box", [0, 0, 3], { params: { w: 0.5, h: 0.5, d: 0.5 }, attach: { to: "riser", mount: "top", at: [0, 0] } });
    const show: ShowDocument = { ...newShow(), objects: [riser, box] };
    const moved = moveObject(show, "riser", [4, 0, 4], 90);
    expect(moved.objects![1]).toMatchObject({ position: [4, 0.4, 4], rotation: [0, 90, 0] });
  });
});

describe("selections and arrangements", () => {
  it("moves and turns a selection around its lead", () => {
    const a = object("a", "box", [0, 0, 0]);
    const b = object("b", "box", [2, 0, 0]);
    const f = fixture({ id: "f", position: [0, 0, 2] });
    const show: ShowDocument = { ...newShow(), objects: [a, b], fixtures: [f] };
    const mover = (s: ShowDocument, id: string, p: [number, number, number], r: [number, number, number]) => moveFixture(s, id, p, r, profileOf);
    const turned = moveSelection(show, "a", ["a", "b", "f"], [1, 0, 1], [0, 90, 0], mover);
    expect(turned.objects!.map((o) => [o.position, o.rotation[1]])).toEqual([
      [[1, 0, 1], 90],
      [[1, 0, -1], 90],
    ]);
    expect(turned.fixtures[0].position).toEqual([3, 0, 1]);
    expect(moveSelection({ ...show, objects: [{ ...a, locked: true }, b] }, "a", ["a", "b"], [5, 0, 5], [0, 0, 0], mover).objects![1]).toEqual(b);
    const nudged = nudgeSelection(show, ["b", "f"], 0.1, 0, mover);
    expect(nudged.objects![1].position).toEqual([2.1, 0, 0]);
    expect(nudged.fixtures[0].position).toEqual([0.1, 0, 2]);
  });

  it("arranges with turns rounded to 0.5° within (−180°, 180°], keeping heights", () => {
    expect([190.2, -180, 180, 359.9, -0.1].map(arrangedTurn)).toEqual([-170, 180, 180, 0, 0]);
    const show: ShowDocument = { ...newShow(), objects: [object("a", "box", [0, 0, 0])], fixtures: [fixture({ id: "f", position: [0, 1, 2] })] };
    const out = applyArrangement(show, new Map([["a", { x: 1.23456, z: 2, turn: 100.3 }], ["f", { x: 3, z: 4 }]]), profileOf);
    expect(out.objects![0]).toMatchObject({ position: [1.2346, 0, 2], rotation: [0, 100.5, 0] });
    expect(out.fixtures[0].position).toEqual([3, 1, 4]);
  });

  it("patchFixture answers the same show when nothing differs", () => {
    const show: ShowDocument = { ...newShow(), fixtures: [fixture({ id: "f", position: [0, 0, 2] })] };
    expect(patchFixture(show, "f", { position: [0, 0, 2] }, library)).toBe(show);
    expect(patchFixture(show, "f", { address: 10 }, library).fixtures[0].address).toBe(10);
  });
});
