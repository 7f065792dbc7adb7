import { afterEach, describe, expect, it } from "vitest";
import { defaultBooth, newShow } from "./document";
import { editSpace, furnitureLayout, layoutFurniture, resetSpaceEdit, setSpace } from "./furniture";
import { boothFront, coneReach, obstaclesOf, rayDistance, setObstacles, setRoom, surfaceNormal } from "./rays";
import { applySpaceEdit, carryPoint, ceilingAt, clampToRoom, effectiveSpace, outsideRoom, roomBounds, stretch } from "./room";
import { spaceRegistry, type SpaceDefinition } from "./spaces";
import { fixture } from "./testing/fixtures";
import type { ShowDocument, StageObject } from "./types";

const space = (id: string) => spaceRegistry.get(id)!;
const bounds = (id: string) => roomBounds(space(id));

describe("roomBounds", () => {
  it.each([
    ["generic-stage", 7, -4, 8, 5, Infinity, "none"],
    ["banquet-hall", 8, -4, 18, 4.5, 4.5, "flat"],
    ["conference-hall", 7, -4, 14, 4, 4, "flat"],
    ["hotel-ballroom", 10, -4, 24, 6, 6, "flat"],
    ["outdoor-garden", 20, -16, 24, Infinity, Infinity, "none"],
    ["wedding-tent", 6, -4, 20, 3, 5.5, "pitched"],
  ])("%s", (id, halfWidth, backZ, frontZ, height, ridge, roof) => {
    expect(bounds(id)).toMatchObject({ halfWidth, backZ, frontZ, height, ridge, roof });
  });

  it("the ceiling of a pitched roof falls from the ridge to the eaves", () => {
    const tent = bounds("wedding-tent");
    expect([0, 3, 6, -6].map((x) => ceilingAt(tent, x))).toEqual([5.5, 4.25, 3, 3]);
    expect(ceilingAt(bounds("banquet-hall"), 7)).toBe(4.5);
  });

  it("clamps a point onto the floor", () => {
    expect(clampToRoom(30, -20, bounds("generic-stage"))).toEqual([7, -4]);
    expect(clampToRoom(1, 2, bounds("generic-stage"))).toEqual([1, 2]);
  });
});

describe("applySpaceEdit", () => {
  it("a garden given a back wall loses what lies behind it; its depth stays within 50", () => {
    const garden = space("outdoor-garden");
    expect(applySpaceEdit(garden, { depthM: 50 }).depthM).toBe(38);
    const walled = applySpaceEdit(garden, { backWall: true, depthM: 50 });
    expect(walled.behindM).toBeUndefined();
    expect(walled.depthM).toBe(50);
  });

  it("walls or a roof on open air give a height of 4, a wall finish, and the ceiling takes it", () => {
    const garden = space("outdoor-garden");
    const walled = applySpaceEdit(garden, { leftWall: true, rightWall: true });
    expect(walled.heightM).toBe(4);
    expect(walled.walls).toEqual({ color: "#5a5a62", roughness: 0.92 });
    expect(walled.treeLine).toBeUndefined();
    expect(walled.sky).toBeDefined();
    const roofed = applySpaceEdit(garden, { roof: "flat" });
    expect(roofed.ceiling).toEqual({ color: "#5a5a62", roughness: 0.92 });
    expect(roofed.sky).toBeUndefined();
  });

  it.each([
    ["a pitched roof on a room 14 wide and 4 high", { widthM: 14, heightM: 4, roof: "pitched" as const }, 6.8],
    ["a given ridge is kept", { widthM: 14, heightM: 4, roof: "pitched" as const, ridgeM: 7.25 }, 7.25],
    ["a ridge at least 0.5 above the eaves", { widthM: 14, heightM: 4, roof: "pitched" as const, ridgeM: 4.1 }, 4.5],
    ["a flat roof has none", { roof: "flat" as const, ridgeM: 9 }, undefined],
  ])("ridge: %s", (_, edit, ridge) => {
    expect(applySpaceEdit(space("conference-hall"), edit).ridgeM).toBe(ridge);
  });

  it("clamps and rounds the numbers", () => {
    const edited = applySpaceEdit(space("generic-stage"), { widthM: 80, depthM: 3, heightM: 3.14159 });
    expect([edited.widthM, edited.depthM, edited.heightM]).toEqual([50, 4, 3.142]);
  });

  it("widening the banquet hall spreads its chandeliers with the room; narrowing it drops those that no longer fit", () => {
    const hall = space("banquet-hall");
    // 4.5 of a half width of 8 (a 2 m band kept at the wall) becomes 4.5 × 10 / 6 of 12
    const wide = applySpaceEdit(hall, { widthM: 24 });
    expect(wide.chandeliers!.at).toEqual([
      [-7.5, 6],
      [7.5, 6],
      [-7.5, 12],
      [7.5, 12],
      [0, 9],
    ]);
    const narrow = applySpaceEdit(hall, { widthM: 4 });
    // all of them come to the middle line; those closer than a diameter plus 1 to a kept one go
    expect(narrow.chandeliers!.at).toEqual([
      [0, 6],
      [0, 12],
      [0, 9],
    ]);
    expect(applySpaceEdit(hall, { heightM: 2.9 }).chandeliers).toBeUndefined();
  });

  it("drops festoon spans shorter than 1 and festoons that would hang below 2 m", () => {
    const tent = space("wedding-tent");
    const festoons = (s: SpaceDefinition) => s.furniture!.find((f) => f.kind === "festoons");
    // 4 wide: spans from x -1.9 to 1.9 across... carried near the side walls, kept
    const narrow = festoons(applySpaceEdit(tent, { widthM: 4 }));
    expect(narrow).toBeDefined();
    const low = applySpaceEdit(tent, { heightM: 2.4, ridgeM: 2.9 });
    expect(festoons(low)).toBeUndefined();
    // a garden 4 deep: the spans along z shrink to nothing and go; the diagonal ones stay
    const g = festoons(applySpaceEdit(space("outdoor-garden"), { depthM: 4 }));
    expect(g && g.kind === "festoons" && g.spans).toEqual([
      [[-6, -1.9], [6, -1.9]],
      [[6, -1.9], [-6, -1.9]],
      [[-6, -1.9], [6, -1.9]],
      [[6, -1.9], [-6, -1.9]],
    ]);
  });

  it("keeps drapes on walls that still exist and clips them to the wall", () => {
    const stage = space("generic-stage");
    expect(applySpaceEdit(stage, { widthM: 8 }).drapes).toEqual([
      { wall: "back", fromM: -4, toM: 4, heightM: 3, color: "#505058", foldM: 0.07 },
    ]);
    expect(applySpaceEdit(stage, { backWall: false }).drapes).toBeUndefined();
    expect(applySpaceEdit(stage, { heightM: 2.5 }).drapes![0].heightM).toBe(2.5);
  });

  it("cuts hedges and string lights out of the stage zone", () => {
    const garden = space("outdoor-garden");
    const small = applySpaceEdit(garden, { widthM: 12, depthM: 10 });
    for (const h of small.hedges ?? []) {
      for (const [x, z] of [h.from, h.to]) {
        expect(Math.abs(x)).toBeLessThanOrEqual(6 - 0.45 + 1e-9);
        const inZone = x > -4.75 && x < 4.75 && z > -5.05 && z < 1.15;
        expect(inZone).toBe(false);
      }
    }
    expect(small.stringLights!.every((l) => l.heightM === 2.8)).toBe(true);
  });

  it("stretches a point toward a moved edge", () => {
    expect(stretch(8, 0, 8, 12)).toBe(12); // on the edge
    expect(stretch(9, 0, 8, 12)).toBe(13); // outside keeps its distance
    expect(stretch(7, 0, 8, 12)).toBe(11); // near the edge keeps its distance to it
    expect(stretch(3, 0, 8, 12)).toBe(5); // nearer the anchor scaled: 3 * 10 / 6
    expect(stretch(-3, 0, 8, 12)).toBe(-3); // the other side stays
    const from = bounds("banquet-hall");
    const to = roomBounds({ ...space("banquet-hall"), depthM: 30 });
    expect(carryPoint(0, -3, from, to)).toEqual([0, -3]);
    expect(carryPoint(0, 18, from, to)).toEqual([0, 26]);
  });
});

describe("effective space and space edits on a show", () => {
  const hall = (): ShowDocument => layoutFurniture(newShow(), { ...newShow(), space: "banquet-hall" });
  const tables = (show: ShowDocument) => (show.objects ?? []).filter((o) => o.kind === "table");

  it("answers the same definition for the same edit and the plain space without one", () => {
    expect(effectiveSpace({ space: "banquet-hall" })).toBe(space("banquet-hall"));
    const a = effectiveSpace({ space: "banquet-hall", spaceEdit: { widthM: 20 } });
    expect(effectiveSpace({ space: "banquet-hall", spaceEdit: { widthM: 20 } })).toBe(a);
    expect(a.widthM).toBe(20);
    expect(effectiveSpace({ space: "nowhere" }).id).toBe("generic-stage");
  });

  it("keeps only the members that differ and lays the furniture out in the edited room", () => {
    const show = hall();
    const wider = editSpace(show, { widthM: 24, depthM: 22 });
    expect(wider.spaceEdit).toEqual({ widthM: 24 });
    expect(tables(wider).length).toBeGreaterThan(tables(show).length);
    expect(editSpace(wider, { widthM: 24 })).toBe(wider);
    expect(editSpace({ ...show, space: "nowhere" }, { widthM: 24 })).toEqual({ ...show, space: "nowhere" });
    const back = resetSpaceEdit(wider);
    expect(back.spaceEdit).toBeUndefined();
    expect(tables(back).map((t) => t.position)).toEqual(tables(show).map((t) => t.position));
  });

  it("a table the user moved stays when the room changes; untouched ones are laid out again", () => {
    const show = hall();
    const [first, ...rest] = tables(show);
    const moved: ShowDocument = {
      ...show,
      objects: show.objects!.map((o) => (o.id === first.id ? { ...o, position: [1.25, 0, 16] } : o)),
    };
    const wider = editSpace(moved, { widthM: 24 });
    const movedAfter = wider.objects!.find((o) => o.id === first.id);
    expect(movedAfter?.position).toEqual([1.25, 0, 16]);
    // every other table is where the edited room's layout puts one
    const laidOut = furnitureLayout(effectiveSpace(wider)).filter((p) => p.kind === "table").map((p) => JSON.stringify(p.position));
    const others = tables(wider).filter((t) => t.id !== first.id);
    expect(others.length).toBeGreaterThan(rest.length);
    expect(others.every((t) => laidOut.includes(JSON.stringify(t.position)))).toBe(true);
    expect(others.some((t) => !rest.some((r) => JSON.stringify(r.position) === JSON.stringify(t.position)))).toBe(true);
    expect(setSpace(wider, "banquet-hall").spaceEdit).toBeUndefined();
  });

  it("the layout follows the edited table area", () => {
    const edited = effectiveSpace({ space: "banquet-hall", spaceEdit: { widthM: 24 } });
    const area = edited.furniture!.find((f) => f.kind === "round-tables");
    expect(area).toMatchObject({ area: [-11.8, -1.5, 11.8, 17.5] });
    expect(furnitureLayout(edited).length).toBeGreaterThan(furnitureLayout(space("banquet-hall")).length);
  });
});

describe("outsideRoom", () => {
  const b = bounds("banquet-hall");
  const obj = (extra: Partial<StageObject>): StageObject => ({
    id: "o",
    kind: "box",
    ref: "generic",
    position: [0, 0, 0],
    rotation: [0, 0, 0],
    params: { w: 1, h: 1, d: 1 },
    ...extra,
  });
  it.each([
    ["inside", obj({}), false],
    ["centre off the floor", obj({ position: [9, 0, 0] }), true],
    ["a corner through the side wall", obj({ position: [7.8, 0, 0] }), true],
    ["a turned corner through the side wall", obj({ position: [7.4, 0, 0], rotation: [0, 45, 0] }), true],
    ["above the ceiling", obj({ position: [0, 4, 0] }), true],
    ["hidden objects are never outside", obj({ position: [90, 0, 0], hidden: true }), false],
    ["an unknown kind only by its centre", obj({ kind: "spaceship", position: [7.9, 4.4, 0] }), false],
  ])("object %s", (_, object, out) => {
    expect(outsideRoom([], [object], b).objects.length > 0).toBe(out);
  });

  it("fixtures by their point", () => {
    const fixtures = [fixture({ id: "in", position: [0, 4.5, 0] }), fixture({ id: "up", position: [0, 4.6, 0] }), fixture({ id: "side", position: [8.1, 0, 0] })];
    expect(outsideRoom(fixtures, [], b).fixtures.map((f) => f.id)).toEqual(["up", "side"]);
  });
});

describe("ray queries", () => {
  afterEach(() => {
    const generic = space("generic-stage");
    setRoom(roomBounds(generic), generic.drapes);
    setObstacles([]);
  });

  const use = (id: string) => {
    const s = space(id);
    setRoom(roomBounds(s), s.drapes);
  };
  const norm = (v: number[]) => {
    const l = Math.hypot(...v);
    return v.map((n) => n / l);
  };

  it.each([
    ["straight down to the floor", "generic-stage", [0, 3, 0], [0, -1, 0], 3],
    ["into the open sky ends at the 40 m limit", "generic-stage", [0, 3, 0], [0, 1, 0], 40],
    ["out of the open side ends at the limit", "generic-stage", [0, 3, 0], [1, 0, 0], 40],
    ["to a back-wall drape: stops 0.1 in front of the wall", "generic-stage", [0, 2, 0], [0, 0, -1], 3.9],
    ["over the drape to the back wall", "generic-stage", [0, 4, 0], [0, 0, -1], 4],
    ["from behind the wall the drape is passed", "generic-stage", [0, 2, -5], [0, 0, 1], 40],
    ["to a side wall", "banquet-hall", [0, 2, 10], [1, 0, 0], 8],
    ["to a side drape", "banquet-hall", [0, 2, 0], [-1, 0, 0], 7.9],
    ["to a flat ceiling", "banquet-hall", [0, 2, 10], [0, 1, 0], 2.5],
    ["to the front wall", "banquet-hall", [0, 2, 10], [0, 0, 1], 8],
    ["to the ridge of a pitched roof (under the roof drape)", "wedding-tent", [0, 2, 10], [0, 1, 0], 3.5 - 0.1 * Math.hypot(6, 2.5) / 6],
    ["across the garden floor", "outdoor-garden", [0, 1, 0], norm([0, -1, 1]), Math.SQRT2],
  ])("%s", (_, id, o, d, expected) => {
    use(id as string);
    expect(rayDistance(o as number[], d as number[], 40)).toBeCloseTo(expected as number, 6);
  });

  it("a ray that misses the floor rectangle goes on", () => {
    use("outdoor-garden");
    expect(rayDistance([0, 1, 0], norm([100, -1, 0]), 40)).toBe(40);
  });

  it("stops at a solid object, turned or not, and not at one behind the origin", () => {
    use("outdoor-garden");
    const booth = defaultBooth();
    setObstacles(obstaclesOf([booth]));
    const front = boothFront([booth])!;
    expect(rayDistance([0, 0.5, 5], [0, 0, -1], 40)).toBeCloseTo(5 - front, 6);
    expect(rayDistance([0, 0.5, -8], [0, 0, -1], 40)).toBe(40);
    setObstacles([{ cx: 0, cz: 0, halfW: 1, halfD: 0.1, y0: 0, y1: 2, turn: 90 }]);
    expect(rayDistance([-5, 1, 0], [1, 0, 0], 40)).toBeCloseTo(4.9, 6);
    expect(rayDistance([0, 1, 5], [0, 0, -1], 40)).toBeCloseTo(4, 6);
  });

  it("takes the frontmost shown booth's front, whichever comes first in the list", () => {
    const back = { ...defaultBooth(), id: "back", position: [0, 0, -3] as [number, number, number] };
    const front = { ...defaultBooth(), id: "front", position: [1, 0, 1] as [number, number, number] };
    const hidden = { ...defaultBooth(), id: "hidden", position: [0, 0, 4] as [number, number, number], hidden: true as const };
    const alone = boothFront([front])!;
    expect(boothFront([back, front, hidden])).toBeCloseTo(alone, 9);
    expect(boothFront([hidden])).toBeNull();
  });

  it("keeps at most 64 obstacles", () => {
    use("outdoor-garden");
    const boxes = Array.from({ length: 70 }, (_, i) => ({ cx: 0, cz: -i - 1, halfW: 0.1, halfD: 0.1, y0: 0, y1: 1, turn: 0 }));
    setObstacles(boxes.reverse());
    // the nearest box (cz = -1) is the 70th: not kept
    expect(rayDistance([0, 0.5, 0], [0, 0, -1], 40)).toBeCloseTo(6.9, 6);
  });

  it("a cone reaches further than its axis along a wall; a vertical beam still gets its edges", () => {
    use("generic-stage");
    const axis = rayDistance([0, 3, 0], [0, -1, 0], 40);
    expect(coneReach([0, 3, 0], [0, -1, 0], 0, 40)).toBe(axis);
    const reach = coneReach([0, 3, 0], [0, -1, 0], 20, 40);
    expect(reach).toBeCloseTo(3, 6); // each edge ray: 3 / cos × cos
    // a beam aimed down at the floor edge: its edges leave the floor and reach the limit
    use("outdoor-garden");
    expect(coneReach([19.9, 3, 0], norm([0.05, -1, 0]), 30, 40)).toBeGreaterThan(3.1);
    expect(coneReach([0, 3, 0], [0, 1, 0], 200, 40)).toBe(40);
  });

  it("tells the normal of the surface a ray meets", () => {
    use("banquet-hall");
    const floor = surfaceNormal([0, 2, 0], [0, -1, 0], rayDistance([0, 2, 0], [0, -1, 0], 40));
    expect(floor.map((n) => Math.round(n * 1e6) / 1e6 + 0)).toEqual([0, 1, 0]);
    const wall = surfaceNormal([0, 2, 10], [1, 0, 0], 8);
    expect(wall.map((n) => Math.round(n * 1e6) / 1e6 + 0)).toEqual([-1, 0, 0]);
    use("generic-stage");
    expect(surfaceNormal([0, 3, 0], [0, 1, 0], 40)).toEqual([0, 1, 0]);
  });
});
