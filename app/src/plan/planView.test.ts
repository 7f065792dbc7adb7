// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { newShow } from "../show/document";
import { applyArrangement } from "../show/placement";
import { roomBounds } from "../show/room";
import { spaceRegistry } from "../show/spaces";
import { fixture, makeLibrary, stageObject } from "../show/testing/fixtures";
import type { StageObject } from "../show/types";
import { arrange, canArrange, distributeSpots, orderForDistribute } from "./arrange";
import { fixturePlanItem, movableFootprints, objectPlanItem } from "./items";
import { crosses, crossesOutline, wrapName } from "./labels";
import { handleTurn, labelTop, objectOutline, overlaps, roomBox, turnedCorners } from "./scene";
import { DEFAULT_PLAN_SETTINGS, planSettings, PLAN_SETTINGS_KEY, readPlanSettings } from "./settings";
import { AUDIENCE_BELOW, fitBeside, fitPose, LABELS_FROM, objectLabelShown, screenLabels, symbolRadius, type ScreenLabel } from "./view";

const library = makeLibrary();
const profileOf = (id: string) => library.get(id);
const bounds = roomBounds(spaceRegistry.drawn("generic-stage"));

describe("plan settings", () => {
  beforeEach(() => {
    localStorage.clear();
    planSettings.reset();
  });
  it.each([
    ["nothing stored", null, DEFAULT_PLAN_SETTINGS],
    ["unreadable", "{not json", DEFAULT_PLAN_SETTINGS],
    ["a list", "[1]", DEFAULT_PLAN_SETTINGS],
    ["unknown layers dropped", '{"labels":"address","hidden":["structure","walls"]}', { labels: "address", hidden: ["structure"] }],
    ["an unknown label mode", '{"labels":"all","hidden":"x"}', DEFAULT_PLAN_SETTINGS],
  ])("%s", (_, text, settings) => expect(readPlanSettings(text)).toEqual(settings));

  it("stores a change and tells every plan", () => {
    localStorage.setItem(PLAN_SETTINGS_KEY, "garbage");
    expect(planSettings.read()).toEqual(DEFAULT_PLAN_SETTINGS);
    const seen: unknown[] = [];
    const stop = planSettings.subscribe((s) => seen.push(s));
    planSettings.write({ labels: "none", hidden: ["furniture"] });
    stop();
    expect(seen).toEqual([{ labels: "none", hidden: ["furniture"] }]);
    expect(JSON.parse(localStorage.getItem(PLAN_SETTINGS_KEY)!)).toEqual({ labels: "none", hidden: ["furniture"] });
  });
});

describe("labels on screen", () => {
  const items = [fixture({ name: "Left", position: [-2, 0, 1] }), fixture({ name: "Right", position: [2, 0, 1] })].map((f) => fixturePlanItem(f, profileOf(f.fixtureId)));
  const none = new Set<string>();
  it.each([
    [15, 0],
    [16, 2],
  ])("at %i px per metre %i labels show", (scale, count) => {
    expect(screenLabels(items, { scale, ox: 400, oy: 300 }, "both", none, none, () => null)).toHaveLength(count);
  });
  it("a planned fixture's label shows whatever the scale; labels that would collide don't", () => {
    const planned = new Set([items[0].fixture.id]);
    expect(screenLabels(items, { scale: 8, ox: 400, oy: 300 }, "none", none, planned, () => null).map((l) => l.lines[0])).toEqual(["Left"]);
  });
  it.each([
    // two fixtures side by side: the second's label goes above its symbol rather than missing
    ["a neighbour's label below", [[-2, 0], [-1.9, 0]], undefined, [["Left", "below"], ["Right", "above"]]],
    // a row of four close together: each finds a free side
    ["a row of four", [[-0.6, 0], [-0.2, 0], [0.2, 0], [0.6, 0]], undefined, [["Left", "below"], ["Right", "above"], ["Left", "below"], ["Right", "above"]]],
    // the area's bottom edge: no room below, so above
    ["the area's edge", [[0, 0]], { w: 800, h: 310 }, [["Left", "above"]]],
  ] as const)("a label finds room around its symbol: %s", (_, at, area, expected) => {
    const row = at.map(([x, z], i) => ({ ...items[i % 2], fixture: { ...items[i % 2].fixture, id: `f${i}` }, x, z }));
    const pose = { scale: 60, ox: 400, oy: 300 };
    const labels = screenLabels(row, pose, "both", none, none, () => null, area);
    const side = (l: (typeof labels)[number], i: number) => {
      const cx = pose.ox + row[i].x * pose.scale;
      const cy = pose.oy + row[i].z * pose.scale;
      return l.y > cy ? "below" : l.y + l.h < cy ? "above" : l.x > cx ? "right" : "left";
    };
    expect(labels.map((l) => [l.lines[0], side(l, row.findIndex((r) => r.fixture.id === l.id))])).toEqual(expected);
    // none covers another
    for (const [i, a] of labels.entries()) for (const b of labels.slice(i + 1)) expect(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y).toBe(true);
  });
  // A club rig of long names as an import brings it: three heads and a strobe bar on the truss, four pars a metre
  // apart in front of the DJ booth, fitted into the plan of a 1280 × 720 and a 960 × 620 window.
  const club = [
    ...["Intimidator Spot 375Z IRC 1", "ShowNEXT Strobe Bar 1200", "Intimidator Spot 375Z IRC 2", "Intimidator Wash Zoom 450 IRC"].map((name, i) =>
      fixture({ id: `t${i}`, name, fixtureId: "generic/spot", address: 1 + 20 * i, position: [-3 + 2 * i, 2.95, -2.9] }),
    ),
    ...[0, 1, 2, 3].map((i) => fixture({ id: `p${i}`, name: `RGBW par 7x10W Outdoor ${i + 1}`, address: 100 + 8 * i, position: [-1.5 + i, 0, 1.2] })),
  ].map((f) => fixturePlanItem(f, profileOf(f.fixtureId)));
  const clubObjects = [stageObject("truss", "truss", [0, 2.95, -2.9], { params: { length: 8 } }), stageObject("booth", "booth", [0, 0, 2.2]), stageObject("floor", "dance-floor", [0, 0, 1])]
    .map(objectPlanItem)
    .filter((o) => o !== null);
  it.each([
    ["1280 × 720", 960, 560],
    ["960 × 620", 640, 460],
  ])("every fixture of a rig of long names gets its label at %s, clear of each other, of the objects and of the walls", (_, w, h) => {
    const pose = fitPose(bounds, clubObjects.map((o) => o.object), { x: 0, y: 0, w, h });
    const labels = screenLabels(club, pose, "both", none, none, () => null, { w, h }, clubObjects, undefined, bounds);
    expect(labels.map((l) => l.id).sort()).toEqual(club.map((f) => f.fixture.id).sort());
    const box = (l: ScreenLabel) => [l.x, l.y, l.w, l.h];
    for (const [i, a] of labels.entries()) {
      for (const b of labels.slice(i + 1)) expect(overlaps(box(a), box(b)), `${a.lines[0]} / ${b.lines[0]}`).toBe(false);
      for (const b of labels) if (b.leader && b !== a) expect(crosses(b.leader, box(a)), `${b.lines[0]}'s leader over ${a.lines[0]}`).toBe(false);
      for (const o of clubObjects) {
        const outline = objectOutline(o).map(([x, z]) => [pose.ox + x * pose.scale, pose.oy + z * pose.scale] as [number, number]);
        expect(crossesOutline(box(a), outline), `${a.lines[0]} across ${o.object.kind}`).toBe(false);
      }
      for (const f of club) {
        const r = symbolRadius(f, pose.scale);
        const symbol = [pose.ox + f.x * pose.scale - r, pose.oy + f.z * pose.scale - r, 2 * r, 2 * r];
        if (f.fixture.id !== a.id) expect(overlaps(box(a), symbol), `${a.lines[0]} over ${f.fixture.name}`).toBe(false);
      }
      expect(a.x >= 0 && a.y >= 0 && a.x + a.w <= w && a.y + a.h <= h, `${a.lines[0]} inside`).toBe(true);
      const room = roomBox(bounds, (x) => pose.ox + x * pose.scale, (z) => pose.oy + z * pose.scale);
      expect(crossesOutline(box(a), turnedCorners(room[0] + room[2] / 2, room[1] + room[3] / 2, room[2] / 2, room[3] / 2, 0)), `${a.lines[0]} across a wall`).toBe(false);
    }
  });
  it.each([
    ["Intimidator Spot 375Z IRC", ["Intimidator", "Spot 375Z IRC"]],
    ["ShowNEXT Strobe Bar 1200", ["ShowNEXT Strobe", "Bar 1200"]],
    ["Blinder", null],
  ])("wraps %j at the space nearest its middle", (name, lines) => expect(wrapName(name)).toEqual(lines));
  it("an object's name stays out from under a fixture's symbol", () => {
    const floor = { x: 0, z: 1, halfW: 2, halfD: 2, turn: 0, object: { kind: "dance-floor" } };
    const pose = { scale: 40, ox: 400, oy: 300 };
    expect(objectLabelShown(floor, "Dance floor 1", pose, [], [])).toBe(true);
    expect(objectLabelShown(floor, "Dance floor 1", pose, [{ ...items[0], x: 0, z: 1 }], [])).toBe(false);
    expect(objectLabelShown({ ...floor, object: { kind: "table" } }, "Table", pose, [], [])).toBe(false);
  });
  it("pushes a label below the front edge of the riser it would cross", () => {
    expect(labelTop(100, 24, 110)).toBe(112);
    expect(labelTop(100, 24, 140)).toBe(102);
    expect(labelTop(100, 24, null)).toBe(102);
  });
});

describe("turning", () => {
  it.each([
    ["straight back at a 40° step", 0, -1, 40, -160],
    ["toward the audience", 0, 1, 5, 0],
    ["to the right at 15°", 1, 0.05, 15, 90],
    ["no step rounds to 0.5°", 1, 1.02, 0, 44.5],
  ])("%s", (_, dx, dz, step, turn) => expect(handleTurn(dx, dz, step)).toBe(turn));
});

describe("arrange and distribute", () => {
  const box = (id: string, x: number, z: number, turn = 0): StageObject => ({ id, kind: "box", ref: "generic", position: [x, 0, z], rotation: [0, turn, 0], params: { w: 2, h: 1, d: 1 } });

  it("aligns a turned box by its turned extent", () => {
    const objects = [box("a", 0, 0, 90), box("b", 3, 2)];
    const boxes = movableFootprints([], objects, ["a", "b"], profileOf);
    const places = arrange(boxes, "left");
    // the turned box is 1 wide and 2 deep: its left edge at −0.5; the other's left edge goes there too
    expect(places.get("a")).toEqual({ x: 0, z: 0 });
    expect(places.get("b")!.x).toBeCloseTo(0.5, 9);
  });

  it("spaces evenly only three or more; the middle one goes halfway", () => {
    expect(canArrange(2, "across")).toBe(false);
    expect(canArrange(2, "left")).toBe(true);
    const boxes = movableFootprints([], [box("a", 0, 0), box("b", 1, 0), box("c", 6, 0)], ["a", "b", "c"], profileOf);
    expect(arrange(boxes, "across").get("b")).toEqual({ x: 3, z: 0 });
  });

  it("puts three fixtures round a table at a sixth, a half and five sixths, facing its centre", () => {
    const table: StageObject = { id: "t", kind: "table", ref: "generic", position: [0, 0, 4], rotation: [0, 0, 0] };
    const fixtures = [fixture({ id: "c", address: 7 }), fixture({ id: "a", address: 1 }), fixture({ id: "b", address: 4 })];
    const ids = orderForDistribute(["c", "a", "b"], fixtures, []);
    expect(ids).toEqual(["a", "b", "c"]);
    const spots = distributeSpots(ids, { kind: "object", id: "t" }, bounds, [table]);
    // the ring of chairs' half size plus 0.3 in front of the table
    expect(spots.get("b")!.z).toBeCloseTo(4 + 1.2 + 0.21 * 2 + 0.3, 0);
    const angles = ids.map((id) => {
      const s = spots.get(id)!;
      return Math.round((Math.atan2(s.x, -(s.z - 4)) * 180) / Math.PI);
    });
    expect(angles).toEqual([60, 180, -60]);
    expect(ids.map((id) => spots.get(id)!.turn)).toEqual([-60, 180, 60]);
    // applied in one go, each keeps its height
    const show = applyArrangement({ ...newShow(), fixtures, objects: [table] }, spots, profileOf);
    expect(show.fixtures.find((f) => f.id === "b")!.rotation[1]).toBe(180);
  });
});

describe("live swatches", () => {
  it("fills a fixture without DMX dark grey, colours as sRGB, and skips an unknown mode", async () => {
    const { liveSwatches, swatchCss, swatchOf } = await import("./liveSwatches");
    const fills = liveSwatches([fixture({ id: "p" }), fixture({ id: "x", modeId: "nope" })], library, 0);
    expect([...fills]).toEqual([["p", "rgb(92, 96, 106)"]]);
    expect(swatchCss([1, 0, 0])).toBe("rgb(255, 0, 0)");
    expect(swatchCss([0.2158, 0.2158, 0.2158])).toBe("rgb(128, 128, 128)");
    expect(swatchOf({ kind: "pixel-tube", cells: [[1, 0, 0], [0, 0, 1]], program: false })).toEqual([0.5, 0, 0.5]);
  });
});

describe("fitting the room", () => {
  const hall = roomBounds(spaceRegistry.drawn("banquet-hall"));
  const floorBox = (p: { scale: number; ox: number; oy: number }) => roomBox(hall, (x) => p.ox + x * p.scale, (z) => p.oy + z * p.scale);
  // the plan's area in a stage of that size with both panels shown and the tool bar's rows, the guide card in the corner
  const card = { x: 12, y: 12, w: 320, h: 220 };
  it.each([
    ["960 × 620, the card aside", { x: 0, y: 8, w: 458, h: 451 }, true],
    ["1280 × 720, the room beside the card", { x: 0, y: 8, w: 778, h: 560 }, false],
    ["1440 × 900, the room beside the card", { x: 0, y: 8, w: 938, h: 770 }, false],
  ])("at %s the room shows at labels' size and the card never covers it", (_, area, aside) => {
    const fit = fitBeside(hall, [], area, card);
    expect(fit.cardAside).toBe(aside);
    expect(fit.pose.scale).toBeGreaterThanOrEqual(LABELS_FROM);
    const [x, y, w, h] = floorBox(fit.pose);
    expect(x >= area.x && y >= area.y && x + w <= area.x + area.w && y + h + AUDIENCE_BELOW <= area.y + area.h + 1e-9).toBe(true);
    if (!aside) expect(overlaps([x, y, w, h + AUDIENCE_BELOW], [card.x, card.y, card.w, card.h])).toBe(false);
  });
  it.each([200, 300, 451, 700])("in an area %i high the Audience line stays in it", (h) => {
    const pose = fitPose(hall, [], { x: 0, y: 8, w: 458, h });
    const [, y, , depth] = floorBox(pose);
    expect(y).toBeGreaterThanOrEqual(8);
    expect(y + depth + AUDIENCE_BELOW).toBeLessThanOrEqual(8 + h + 1e-9);
  });
});
