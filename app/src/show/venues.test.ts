import { describe, expect, it } from "vitest";
import { formatText } from "../shell/i18n";
import { defaultBooth, normalizeShow, readShow } from "./document";
import { furnitureLayout, gridSpots, layoutFurniture, setSpace } from "./furniture";
import { moveObject } from "./placement";
import { hasWalls, spaceRegistry, spaceSize, spaceSummary } from "./spaces";
import { fixture, makeLibrary } from "./testing/fixtures";
import type { ShowDocument, StageObject } from "./types";
import { switchVenue, venuePresetOf, venuePresets, venueStage } from "./venues";

const kinds = (objects: readonly StageObject[] | undefined) => {
  const counts: Record<string, number> = {};
  for (const o of objects ?? []) counts[o.kind] = (counts[o.kind] ?? 0) + 1;
  return counts;
};

describe("spaces", () => {
  it("lists the six spaces, the generic stage first, then by name", () => {
    expect(spaceRegistry.spaces.map((s) => s.id)).toEqual([
      "generic-stage",
      "banquet-hall",
      "conference-hall",
      "hotel-ballroom",
      "outdoor-garden",
      "wedding-tent",
    ]);
  });

  it.each([
    ["generic-stage", "14 × 12 m", "14 × 12 m, 5 m back wall, open above", true],
    ["banquet-hall", "16 × 22 × 4.5 m", "16 × 22 m, 4.5 m ceiling", true],
    ["conference-hall", "14 × 18 × 4 m", "14 × 18 m, 4 m ceiling", true],
    ["hotel-ballroom", "20 × 28 × 6 m", "20 × 28 m, 6 m ceiling", true],
    ["outdoor-garden", "40 × 40 m", "40 × 40 m, open air", false],
    ["wedding-tent", "12 × 24 × 5.5 m", "12 × 24 m, 3 m sides, 5.5 m at the peak", true],
  ])("%s measures %s", (id, size, summary, walls) => {
    const space = spaceRegistry.get(id)!;
    expect(spaceSize(space, "metric")).toBe(size);
    expect(spaceSummary(space, formatText, "metric")).toBe(summary);
    expect(hasWalls(space)).toBe(walls);
  });

  it("draws an unknown space as the generic stage", () => {
    expect(spaceRegistry.get("moon-base")).toBeUndefined();
    expect(spaceSize(spaceRegistry.drawn("moon-base"), "metric")).toBe("14 × 12 m");
  });

  it("spreads grid spots from end to end, one in the middle when only one fits", () => {
    expect(gridSpots(0, 10, 1, 4)).toEqual([1, 5, 9]);
    expect(gridSpots(10, 0, 1, 3)).toEqual([1, 5, 9]);
    expect(gridSpots(0, 10, 1, 2)).toEqual([1, 3, 5, 7, 9]);
    expect(gridSpots(0, 3, 1, 4)).toEqual([1.5]);
    expect(gridSpots(0, 1, 1, 4)).toEqual([]);
  });

  it.each([
    ["generic-stage", {}],
    ["banquet-hall", { "dance-floor": 1, table: 16 }],
    ["conference-hall", { "dance-floor": 1, "cocktail-table": 21 }],
    ["hotel-ballroom", { "dance-floor": 1, table: 26 }],
    ["outdoor-garden", { "dance-floor": 1, table: 26, festoon: 8, tree: 13 }],
    ["wedding-tent", { "dance-floor": 1, table: 12, festoon: 7 }],
  ])("%s comes with its furniture", (id, expected) => {
    const pieces = furnitureLayout(spaceRegistry.get(id)!);
    expect(kinds(pieces as StageObject[])).toEqual(expected);
    const floor = pieces.find((p) => p.kind === "dance-floor");
    for (const p of pieces.filter((p) => p.kind === "table" || p.kind === "cocktail-table")) {
      // no table stands on the dance floor
      const [w, d] = [floor!.params!.w as number, floor!.params!.d as number];
      const clear = Math.abs(p.position[0]) >= w / 2 || Math.abs(p.position[2] - floor!.position[2]) >= d / 2;
      expect(clear).toBe(true);
    }
  });

  it("turns a festoon span into one object along it", () => {
    const tent = furnitureLayout(spaceRegistry.get("wedding-tent")!);
    expect(tent.find((p) => p.kind === "festoon")).toEqual({
      kind: "festoon",
      position: [0, 0, 0],
      rotation: [0, 0, 0],
      params: { length: 11.8, height: 2.85, sag: 0.35, poles: "no" },
    });
    const garden = furnitureLayout(spaceRegistry.get("outdoor-garden")!).filter((p) => p.kind === "festoon");
    expect(garden[4].rotation[1]).toBe(-90);
    expect(garden[4].params).toMatchObject({ length: 8, poles: "yes" });
  });
});

describe("furniture as objects", () => {
  const hall = (): ShowDocument => {
    const base: ShowDocument = { version: 15, fixtures: [], haze: 0.35, updatedAt: "x", space: "banquet-hall" };
    return layoutFurniture(base, base);
  };

  it("names and tags laid out furniture", () => {
    const objects = hall().objects!;
    expect(objects[0]).toEqual({
      id: "furn-1",
      kind: "dance-floor",
      ref: "generic",
      name: "Dance floor 1",
      position: [0, 0, 2],
      rotation: [0, 0, 0],
      params: { w: 6, d: 6, style: "white" },
      group: "space:banquet-hall#0",
    });
    expect(objects[2]).toMatchObject({ id: "furn-3", name: "Round table 2", group: "space:banquet-hall#2" });
  });

  it("lays out again to the very same show, and keeps a table the user moved", () => {
    const show = hall();
    expect(layoutFurniture(show, show)).toBe(show);
    const moved = moveObject(show, "furn-2", [-6, 0, 0], 0);
    const again = layoutFurniture(moved, moved, true);
    expect(again.objects!.filter((o) => o.kind === "table")).toHaveLength(16);
    const kept = layoutFurniture(moved, moved);
    expect(kept).toBe(moved);
  });

  it("replaces untouched furniture when the space changes, and keeps moved furniture", () => {
    const moved = moveObject(hall(), "furn-2", [-6, 0, 0], 0);
    const tent = setSpace(moved, "wedding-tent");
    expect(tent.space).toBe("wedding-tent");
    const groups = tent.objects!.map((o) => o.group!.split("#")[0]);
    expect(groups.filter((g) => g === "space:banquet-hall")).toHaveLength(1);
    expect(kinds(tent.objects!.filter((o) => o.group!.startsWith("space:wedding-tent")))).toEqual({
      "dance-floor": 1,
      table: 12,
      festoon: 7,
    });
    expect(setSpace(tent, "wedding-tent")).toBe(tent);
  });
});

describe("venue presets", () => {
  it.each(venuePresets.map((v) => [v.id, v]))("%s builds its stage", (id, venue) => {
    const stage = venueStage(id)!;
    expect(stage.space).toBe(venue.space);
    expect(stage.roomLight).toBe(venue.roomLight);
    const gear = stage.objects!.filter((o) => o.group === "room-gear");
    expect(gear.map((o) => o.name)).toEqual(["DJ booth", "Left sub", "Right sub", "Left speaker", "Right speaker"]);
    expect(gear[3].position).toEqual([-2.4, 0.66, -1.35]);
    const furniture = stage.objects!.filter((o) => o.group?.startsWith("space:"));
    expect(furniture).toHaveLength(furnitureLayout(spaceRegistry.get(venue.space)!).length);
    expect(venuePresetOf(venue.space)).toBe(id);
  });

  it("knows no other venue", () => {
    expect(venueStage("empty")).toBeUndefined();
    expect(venuePresetOf("generic-stage")).toBe("empty");
    expect(venuePresetOf(undefined)).toBe("empty");
    expect(switchVenue(venueStage("wedding")!, "moon")).toBeUndefined();
  });

  it("switches a fresh wedding to the gala: the DJ set and the furniture are replaced", () => {
    const wedding = venueStage("wedding")!;
    const gala = switchVenue(wedding, "gala")!;
    expect(gala.space).toBe("hotel-ballroom");
    expect(gala.roomLight).toBe(0.3);
    const ids = new Set(wedding.objects!.map((o) => o.id));
    const gear = gala.objects!.filter((o) => o.group === "room-gear");
    expect(gear).toHaveLength(5);
    expect(gear.some((o) => ids.has(o.id))).toBe(false);
    expect(gala.objects!.some((o) => o.group?.startsWith("space:banquet-hall"))).toBe(false);
    expect(kinds(gala.objects!.filter((o) => o.group?.startsWith("space:hotel-ballroom")))).toEqual({ "dance-floor": 1, table: 26 });
  });

  it("keeps a moved booth, with the rest of the room gear, and adds no second booth", () => {
    const wedding = venueStage("wedding")!;
    const booth = wedding.objects!.find((o) => o.kind === "booth")!;
    const moved = moveObject(wedding, booth.id, [1, 0, -2.55], 0);
    const tent = switchVenue(moved, "tent")!;
    const booths = tent.objects!.filter((o) => o.kind === "booth");
    expect(booths.map((o) => o.id)).toEqual([booth.id]);
    expect(tent.objects!.filter((o) => o.group === "room-gear")).toHaveLength(5);
  });

  it("keeps the whole room gear when a fixture hangs on a piece of it", () => {
    const wedding = venueStage("wedding")!;
    const sub = wedding.objects!.find((o) => o.name === "Left sub")!;
    const withFixture: ShowDocument = {
      ...wedding,
      fixtures: [fixture({ attach: { to: sub.id, mount: "top", at: [0, 0] } })],
    };
    const garden = switchVenue(withFixture, "garden")!;
    const gear = garden.objects!.filter((o) => o.group === "room-gear");
    expect(gear.map((o) => o.id)).toEqual(wedding.objects!.filter((o) => o.group === "room-gear").map((o) => o.id));
    expect(garden.roomLight).toBe(0.2);
  });

  it("switches to the empty stage and back from it", () => {
    const empty = readShow(null, makeLibrary());
    const wedding = switchVenue(empty, "wedding")!;
    expect(wedding.objects!.some((o) => o.id === "booth-main")).toBe(false);
    expect(wedding.objects!.filter((o) => o.kind === "booth")).toHaveLength(1);
    const back = switchVenue(wedding, "empty")!;
    expect(back.space).toBe("generic-stage");
    expect(back.objects).toEqual([defaultBooth()]);
    expect(back.roomLight).toBe(0.3);
  });

  it("keeps the user's own objects and a changed default booth", () => {
    const library = makeLibrary();
    const empty = readShow(null, library);
    const withBox = normalizeShow({ ...empty, objects: [{ ...defaultBooth(), name: "My booth" }, { ...defaultBooth(), id: "box", kind: "box", name: "Cake", params: {} }] }, library);
    const gala = switchVenue(withBox, "gala")!;
    expect(gala.objects!.filter((o) => o.kind === "booth").map((o) => o.name)).toEqual(["My booth"]);
    expect(gala.objects!.some((o) => o.name === "Cake")).toBe(true);
    expect(gala.objects!.filter((o) => o.group === "room-gear").map((o) => o.kind)).toEqual(["speaker", "speaker", "speaker", "speaker"]);
  });
});
