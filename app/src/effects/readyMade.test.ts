import { describe, expect, it } from "vitest";
import { normalizeEffect } from "../show/effectKinds";
import { makeLibrary, stageObject } from "../show/testing/fixtures";
import type { Scene, SceneLight } from "../show/scenes";
import type { ShowFixture, Vec3 } from "../show/types";
import {
  aimPoints,
  buildReadyMadeLoops,
  buildReadyMadeScenes,
  fixtureRole,
  keepBuiltMovements,
  readyMadeLoopRecipes,
  readyMadeSceneRecipes,
  rotateRoleColors,
  roleLists,
  swapUplightTubeColors,
} from "./readyMade";
import { readyScenes, type ReadyScenesCache } from "./useReadyMade";

const library = makeLibrary();
const categoryOf = (id: string) => library.get(id)?.category;
const tr = (text: string) => text;
const options = { categoryOf, translate: tr };

const PROFILES = {
  up: ["generic/par-rgb", "3ch"],
  tube: ["generic/pixel-tube-rgb", "3ch"],
  wash: ["generic/par-bar-4", "3ch"],
  head: ["generic/spot", "11ch"],
  laser: ["generic/laser-rg", "3ch"],
  strobe: ["generic/strobe", "2ch"],
} as const;

let n = 0;
function light(kind: keyof typeof PROFILES, x: number, z = 1): ShowFixture {
  n += 1;
  const [fixtureId, modeId] = PROFILES[kind];
  return { id: `${kind}-${n}`, name: `${kind} ${n}`, fixtureId, modeId, universe: 0, address: n * 20, position: [x, kind === "head" ? 3 : 0, z], rotation: [0, 0, 0] };
}

const scene = (scenes: Scene[], id: string) => scenes.find((s) => s.id === `ready/${id}`)!;
const lightOf = (s: { lights: SceneLight[] }, id: string) => s.lights.find((l) => l.fixtureId === id);

describe("roles", () => {
  it.each([
    ["moving-head-spot", "heads"],
    ["moving-head-wash", "heads"],
    ["uplight", "uplights"],
    ["pixel-tube", "tubes"],
    ["multi", "washes"],
    ["derby", "washes"],
    ["laser", "none"],
    ["flash", "none"],
    [undefined, "none"],
  ] as const)("%s plays %s", (category, role) => expect(fixtureRole(category)).toBe(role));

  it("orders each role left to right, equal x in show order", () => {
    const a = light("up", 1);
    const b = light("up", -1);
    const c = light("up", 1);
    const h = light("head", 0);
    const roles = roleLists([a, b, h, c], categoryOf);
    expect(roles.uplights.map((f) => f.id)).toEqual([b.id, a.id, c.id]);
    expect(roles.heads.map((f) => f.id)).toEqual([h.id]);
  });
});

describe("aim points", () => {
  const show = { space: undefined, spaceEdit: undefined };
  it("aims at the top of the biggest dance floor and fans across its long side as it turns", () => {
    const small = stageObject("small", "dance-floor", [5, 0, 2], { params: { w: 2, d: 2 } });
    const big = stageObject("big", "dance-floor", [1, 0, 3], { params: { w: 6, d: 4 }, rotation: [0, 90, 0] });
    const p = aimPoints([small, big], show);
    expect(p.point[0]).toBeCloseTo(1);
    expect(p.point[1]).toBeGreaterThan(0);
    expect(p.point[2]).toBeCloseTo(3);
    expect(p.axis[0]).toBeCloseTo(1);
    expect(p.axis[1]).toBeCloseTo(0);
    expect(p.width).toBeCloseTo(4);
    const straight = aimPoints([stageObject("f", "dance-floor", [0, 0, 3], { params: { w: 6, d: 4 }, rotation: [0, 180, 0] })], show);
    // turned half round the axis flips back to point right
    expect(straight.axis[0]).toBeCloseTo(1);
    expect(straight.width).toBeCloseTo(6);
  });

  it("ignores hidden floors; then the floor before the booth; then the middle of the room", () => {
    const hidden = stageObject("f", "dance-floor", [4, 0, 4], { hidden: true });
    const booth = stageObject("booth", "booth", [0, 0, 1]);
    const before = aimPoints([hidden, booth], show);
    expect(before.point[0]).toBeCloseTo(0);
    expect(before.point[2]).toBeGreaterThan(3.5);
    expect(before.axis).toEqual([1, 0]);
    expect(before.width).toBe(4);
    const middle = aimPoints([hidden], show);
    expect(middle.point[0]).toBe(0);
    expect(middle.point[1]).toBe(0);
    expect(middle.point[2]).toBeGreaterThan(0);
  });
});

describe("ready-made scenes", () => {
  it("builds nothing for a show without a fixture that has a role", () => {
    const fixtures = [light("laser", 0), light("strobe", 1)];
    expect(buildReadyMadeScenes({ fixtures }, options)).toEqual([]);
    expect(buildReadyMadeLoops(fixtures, [], options)).toEqual([]);
  });

  it("builds the 13 recipes in order with translated names", () => {
    const scenes = buildReadyMadeScenes({ fixtures: [light("up", 0)] }, { ...options, translate: (t) => `«${t}»` });
    expect(scenes.map((s) => s.id)).toEqual(readyMadeSceneRecipes.map((r) => `ready/${r.id}`));
    expect(scenes[8].name).toBe("«Party: Rainbow»");
    expect(scenes.find((s) => s.id === "ready/blackout")).toMatchObject({ fadeIn: 0.5, fadeOut: 0.5 });
  });

  it("spreads the rainbow over the uplights by where they stand", () => {
    const [a, b, c] = [light("up", 2), light("up", -2), light("up", 0)];
    const rainbow = scene(buildReadyMadeScenes({ fixtures: [a, b, c] }, options), "party-rainbow");
    expect(rainbow.lights.map((l) => l.fixtureId)).toEqual([a.id, b.id, c.id]);
    expect(lightOf(rainbow, b.id)!.color).toEqual([255, 0, 0]);
    expect(lightOf(rainbow, c.id)!.color).toEqual([0, 255, 0]);
    expect(lightOf(rainbow, a.id)!.color).toEqual([0, 0, 255]);
  });

  it("gives each role its part of the recipe", () => {
    const up = [light("up", -1), light("up", 1)];
    const tube = light("tube", 0);
    const wash = light("wash", 3);
    const laser = light("laser", 4);
    const heads = [light("head", 1), light("head", -1)];
    const scenes = buildReadyMadeScenes({ fixtures: [...up, tube, wash, laser, ...heads] }, options);
    const party = scene(scenes, "party-blue-purple");
    expect(lightOf(party, up[0].id)).toMatchObject({ intensity: 1, color: [0, 60, 255], point: null, movement: null });
    expect(lightOf(party, up[1].id)!.color).toEqual([150, 0, 255]);
    expect(lightOf(party, tube.id)!.color).toEqual([150, 0, 255]);
    expect(lightOf(party, wash.id)!.color).toEqual([0, 60, 255]);
    expect(lightOf(party, laser.id)).toBeUndefined();
    // two heads fanned 4 m across the middle of the room, the left one to the left
    const left = lightOf(party, heads[1].id)!;
    const right = lightOf(party, heads[0].id)!;
    expect(left.point![0]).toBeCloseTo(-2);
    expect(right.point![0]).toBeCloseTo(2);
    expect(left.point![2]).toBeCloseTo(right.point![2]);
    expect(right).toMatchObject({ intensity: 1, color: [0, 60, 255], movement: { shape: 5, size: 0.5, speed: 0.5 } });

    for (const id of ["dinner", "blackout"]) {
      const s = scene(scenes, id);
      expect(lightOf(s, heads[0].id)).toMatchObject({ intensity: 0, color: null, point: null, movement: null });
    }
    expect(lightOf(scene(scenes, "blackout"), laser.id)).toMatchObject({ intensity: 0, color: null });
    const spot = scene(scenes, "spotlight");
    for (const f of [...up, tube, wash]) expect(lightOf(spot, f.id)).toMatchObject({ intensity: 0, color: null });
    // couple and floor aim every head at the point itself
    const ceremony = scene(scenes, "ceremony");
    expect(lightOf(ceremony, heads[0].id)!.point).toEqual(lightOf(ceremony, heads[1].id)!.point);
    expect(lightOf(ceremony, heads[0].id)!.point![0]).toBe(0);
  });

  it("aims one head at the point itself", () => {
    const head = light("head", 5);
    const s = scene(buildReadyMadeScenes({ fixtures: [head], objects: [stageObject("f", "dance-floor", [1, 0, 3])] }, options), "grand-entrance");
    expect(lightOf(s, head.id)!.point![0]).toBeCloseTo(1);
    expect(lightOf(s, head.id)!.point![2]).toBeCloseTo(3);
  });

  it("fits movements to the stage's aim, and drops those that cannot fit", () => {
    const [near, edge, away] = [light("head", -1), light("head", 0), light("head", 1)];
    const aims: Record<string, { pan: number; tilt: number } | null> = {
      [near.id]: { pan: 0.5, tilt: 0.5 },
      [edge.id]: { pan: 0.5, tilt: 0.9 },
      [away.id]: null,
    };
    const asked: Vec3[] = [];
    const aim = (id: string, point: Vec3) => (asked.push(point), aims[id]);
    const party = scene(buildReadyMadeScenes({ fixtures: [near, edge, away] }, { ...options, aim }), "party-rainbow");
    expect(lightOf(party, near.id)!.movement).toEqual({ shape: 0, size: 0.6, speed: 0.6 });
    // tilt 0.9 leaves 0.1: 0.02 + 0.18 size <= 0.1 -> 0.44
    expect(lightOf(party, edge.id)!.movement).toEqual({ shape: 0, size: 0.44, speed: 0.6 });
    // a head that can't reach the point keeps the recipe's movement
    expect(lightOf(party, away.id)!.movement).toEqual({ shape: 0, size: 0.6, speed: 0.6 });
    expect(asked.length).toBeGreaterThan(0);
    const hopeless = scene(buildReadyMadeScenes({ fixtures: [near] }, { ...options, aim: () => ({ pan: 0, tilt: 1 }) }), "party-rainbow");
    expect(lightOf(hopeless, near.id)!.movement).toBeNull();
  });

  it("keeps the movements of the previous build, light by light", () => {
    const [a, b] = [light("head", -1), light("head", 1)];
    const fitted = buildReadyMadeScenes({ fixtures: [a] }, { ...options, aim: () => ({ pan: 0.5, tilt: 0.9 }) });
    const plain = buildReadyMadeScenes({ fixtures: [a, b] }, options);
    const kept = keepBuiltMovements(plain, fitted);
    const party = scene(kept, "party-rainbow");
    expect(lightOf(party, a.id)!.movement!.size).toBe(0.44);
    expect(lightOf(party, b.id)!.movement!.size).toBe(0.6);
    const dropped = keepBuiltMovements(plain, buildReadyMadeScenes({ fixtures: [a] }, { ...options, aim: () => ({ pan: 0, tilt: 1 }) }));
    expect(lightOf(scene(dropped, "party-rainbow"), a.id)!.movement).toBeNull();
  });
});

describe("the hook's build", () => {
  it("builds with aims when there is a solver, else keeps what it had", () => {
    const head = light("head", 0);
    const show = { fixtures: [head], objects: [], space: undefined, spaceEdit: undefined };
    const cache: ReadyScenesCache = { last: null };
    const aimed = readyScenes(show, "en", library, { solver: 1, aimFor: () => ({ pan: 0.5, tilt: 0.9 }) }, cache);
    expect(lightOf(scene(aimed, "party-rainbow"), head.id)!.movement!.size).toBe(0.44);
    // the stage goes away: the same inputs give the same build
    expect(readyScenes(show, "en", library, null, cache)).toBe(aimed);
    // a change without a stage: rebuilt, the fitted movement kept
    const moved = { ...show, objects: [stageObject("f", "dance-floor", [0, 0, 3])] };
    const rebuilt = readyScenes(moved, "en", library, null, cache);
    expect(rebuilt).not.toBe(aimed);
    expect(lightOf(scene(rebuilt, "party-rainbow"), head.id)!.movement!.size).toBe(0.44);
    // a new language rebuilds
    expect(readyScenes(moved, "de", library, null, cache)).not.toBe(rebuilt);
  });
});

describe("ready-made loops", () => {
  const ups = [light("up", -2), light("up", 2)];
  const tubes = [light("tube", 0)];
  const head = light("head", 0);
  const fixtures = [...ups, ...tubes, head];
  const scenes = buildReadyMadeScenes({ fixtures }, options);
  const loops = buildReadyMadeLoops(fixtures, scenes, options);
  const loop = (id: string) => loops.find((l) => l.id === `ready-loop/${id}`)!;

  it("builds the 9 recipes in order, steps from the built scenes", () => {
    expect(loops.map((l) => l.id)).toEqual(readyMadeLoopRecipes.map((r) => `ready-loop/${r.id}`));
    const chase = loop("party-color-chase");
    expect(chase).toMatchObject({ name: "Party: Color Chase", bars: 8 });
    expect(chase.steps.map((s) => [s.id, s.name, s.from, s.beats])).toEqual([
      ["party-color-chase/1", "Party: Red and Gold", "Party: Red and Gold", 16],
      ["party-color-chase/2", "Party: Blue and Purple", "Party: Blue and Purple", 16],
    ]);
    expect(chase.steps[0].lights).toEqual(scene(scenes, "party-red-gold").lights.map((l) => ({ ...l, attributes: null })));
    expect(chase.steps[0].lights).not.toBe(scene(scenes, "party-red-gold").lights);
    const [effect] = chase.steps[1].effects;
    expect(effect).toMatchObject({
      id: "party-color-chase/2/1",
      kind: "color-chase",
      color: [255, 255, 255],
      background: [0, 60, 255],
      direction: "backward",
      fixtureIds: [...ups, ...tubes].map((f) => f.id),
      categories: ["default", "wash-primary", "spot-primary", "multi-cell-primary"],
    });
  });

  it("makes only effects the effect kinds accept as they stand", () => {
    const ids = new Set(fixtures.map((f) => f.id));
    const effects = loops.flatMap((l) => l.steps.flatMap((s) => s.effects));
    expect(effects.length).toBeGreaterThan(8);
    for (const e of effects) expect(normalizeEffect(e, ids)).toEqual(e);
  });

  it("puts effects on the step's fixtures, on roles, or on hits as each recipe says", () => {
    const hits = loop("party-white-hits").steps[0].effects;
    expect(hits).toHaveLength(1);
    expect(hits[0]).toMatchObject({ kind: "flash-and-fade", beatLength: 0.5, fixtureIds: null });
    expect(hits[0].categories).toBeUndefined();
    const drop = loop("grand-entrance-build").steps[1].effects[0];
    expect(drop).toMatchObject({ kind: "color-drop", color: [255, 255, 255] });
    expect(drop.categories).toContain("strobe");
    expect(loop("party-ice-shimmer").steps[0].effects[0]).toMatchObject({ kind: "random-chase-1", beatLength: 0.125 });
    expect(loop("party-rainbow-sweep").steps[1].effects[0]).toMatchObject({ kind: "follow-chase", order: "right-to-left" });
  });

  it("leaves role effects out when only heads play", () => {
    const only = [light("head", 0)];
    const l = buildReadyMadeLoops(only, buildReadyMadeScenes({ fixtures: only }, options), options);
    expect(l.find((x) => x.id === "ready-loop/party-color-chase")!.steps[0].effects).toEqual([]);
    expect(l.find((x) => x.id === "ready-loop/party-white-hits")!.steps[0].effects).toHaveLength(1);
  });

  it("pulses each lit role in the slow sweep, and swaps uplight and tube colours in its second step", () => {
    const sweep = loop("first-dance-slow-sweep");
    const pulses = sweep.steps[0].effects;
    expect(pulses.map((e) => [e.kind, e.pulse, e.beatLength, e.fixtureIds, e.categories])).toEqual([
      ["smooth-pulse", 0.6, 1, ups.map((f) => f.id), undefined],
      ["smooth-pulse", 0.4, 1, tubes.map((f) => f.id), undefined],
    ]);
    expect(lightOf(sweep.steps[0], ups[0].id)!.color).toEqual([180, 120, 255]);
    expect(lightOf(sweep.steps[1], ups[0].id)!.color).toEqual([255, 120, 200]);
    expect(lightOf(sweep.steps[1], tubes[0].id)!.color).toEqual([180, 120, 255]);
    // a role whose first lit fixture is nearly dark gets no pulse
    const dim = sweep.steps[0].lights.map((l) => (l.fixtureId === ups[0].id ? { ...l, intensity: 0.05 } : l));
    const roles = roleLists(fixtures, categoryOf);
    const recipe = readyMadeLoopRecipes.find((r) => r.id === "first-dance-slow-sweep")!.steps[0].effects as (l: SceneLight[], r: typeof roles) => { fixtureIds?: string[] }[];
    expect(recipe(dim, roles).map((e) => e.fixtureIds)).toEqual([tubes.map((f) => f.id)]);
  });

  it("rotates colours within each role, keeping a colour where the next has none", () => {
    const three = [light("up", 0), light("up", 1), light("up", 2)];
    const roles = roleLists(three, categoryOf);
    const lights: SceneLight[] = three.map((f, i) => ({ fixtureId: f.id, intensity: 1, color: i === 2 ? null : [i, 0, 0], strobe: null, point: null, position: null, movement: null, attributes: null }));
    expect(rotateRoleColors(lights, roles).map((l) => l.color)).toEqual([[1, 0, 0], [1, 0, 0], [0, 0, 0]]);
    expect(swapUplightTubeColors(lights, roles)).toBe(lights);
  });
});
