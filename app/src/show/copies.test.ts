import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  canMirrorFixture,
  canMirrorObject,
  copyFixture,
  copyOffset,
  duplicateObject,
  duplicateSelection,
  makeArray,
  mirrorObject,
  type CopyLibrary,
} from "./copies";
import { newShow, standardTruss } from "./document";
import { moveFixture, type FixtureMover } from "./placement";
import { fixture, makeLibrary, stageObject } from "./testing/fixtures";
import type { ShowDocument, ShowFixture } from "./types";

const library = makeLibrary();
const mover: FixtureMover = (show, id, position, rotation) => moveFixture(show, id, position, rotation, (p) => library.get(p));
let n = 0;
const ids = () => `copy-${++n}`;
const object = stageObject;
const spot = (extra: Partial<ShowFixture> = {}) =>
  fixture({ fixtureId: "generic/spot", modeId: library.get("generic/spot")!.modes[0].id, placement: "floor", ...extra });
const riser = object("riser", "riser", [0, 0, 3], { params: { w: 2, d: 2, h: 0.4 } });

describe("object copies", () => {
  it("a second duplicate goes 1.0 off, not onto the first copy", () => {
    const box = object("box", "box", [1, 0, 1]);
    const first = duplicateObject([box], "box", ids)!;
    expect(first.position).toEqual([1.5, 0, 1.5]);
    expect(first.name).toBe("Box 1");
    const second = duplicateObject([box, first], "box", ids)!;
    expect(second.position).toEqual([2, 0, 2]);
    expect(second.name).toBe("Box 2");
  });

  it.each([
    ["at x 0.005 goes half a metre over", 0.005, 0, 0.51],
    ["at x 3 turned 30° goes to −3 turned −30°", 3, 30, -3],
  ])("mirroring an object %s", (_, x, turn, mx) => {
    const box = object("box", "box", [x, 0, 2], { rotation: [0, turn, 0], locked: true, group: "g" });
    const copy = mirrorObject([box], "box", ids)!;
    expect(copy.position[0]).toBeCloseTo(mx, 2);
    expect(copy.rotation[1]).toBe(turn === 0 ? 0 : -turn);
    expect(copy).not.toHaveProperty("locked");
    expect(copy).not.toHaveProperty("group");
  });

  it("offers the other side only to objects clear of the middle line", () => {
    expect(canMirrorObject(object("b", "box", [0.4, 0, 0], { params: { w: 1, h: 1, d: 1 } }))).toBe(false);
    expect(canMirrorObject(object("b", "box", [0.6, 0, 0], { params: { w: 1, h: 1, d: 1 } }))).toBe(true);
    expect(canMirrorObject(object("b", "mystery", [0.2, 0, 0]))).toBe(false);
    expect(canMirrorObject(object("b", "mystery", [0.3, 0, 0]))).toBe(true);
  });

  it("copy offsets never land a copy on a taken place", () => {
    fc.assert(
      fc.property(fc.array(fc.tuple(fc.integer({ min: -10, max: 10 }), fc.integer({ min: -10, max: 10 })), { maxLength: 12 }), (cells) => {
        const taken = cells.map(([a, b]) => [a * 0.5, b * 0.5] as [number, number]);
        const from: [number, number][] = [[0, 0]];
        const k = copyOffset([{ from, taken }]);
        expect(taken.some(([x, z]) => Math.abs(x - k * 0.5) < 0.05 && Math.abs(z - k * 0.5) < 0.05)).toBe(false);
      }),
    );
  });
});

describe("arrays", () => {
  const show = (): ShowDocument => ({ ...newShow(), objects: [object("t", "cocktail-table", [0, 0, 2])] });
  it.each([
    ["a line of 5 makes 4 copies", { kind: "line", count: 5, spacing: 1, angle: 0, turnStep: 10 } as const, 4],
    ["a grid of 1 × 1 makes nothing", { kind: "grid", cols: 1, rows: 1, spacingX: 1, spacingZ: 1 } as const, 0],
    ["a grid of 15 × 14 (210) makes nothing", { kind: "grid", cols: 15, rows: 14, spacingX: 1, spacingZ: 1 } as const, 0],
    ["a grid of 3 × 2 makes 5 copies", { kind: "grid", cols: 3, rows: 2, spacingX: 1, spacingZ: 1.5 } as const, 5],
  ])("%s", (_, layout, copies) => {
    const out = makeArray(show(), "t", layout, ids);
    expect(out.objects!.length - 1).toBe(copies);
    if (copies === 0) return;
    const group = out.objects![0].group!;
    expect(group).toMatch(/^array-/);
    expect(out.objects!.every((o) => o.group === group)).toBe(true);
  });

  it("a line runs at its angle, each copy turned a step more", () => {
    const out = makeArray(show(), "t", { kind: "line", count: 3, spacing: 2, angle: 90, turnStep: 15 }, ids);
    expect(out.objects!.slice(1).map((o) => [o.position[0], o.position[2], o.rotation[1]])).toEqual([
      [0, 4, 15],
      [0, 6, 30],
    ]);
  });
});

describe("fixture copies", () => {
  it("patches the copy in the next universe with room, or refuses when the next 7 are full too", () => {
    const wide: CopyLibrary = { get: (id) => library.get(id), mode: () => ({ footprint: 512 }) };
    const full = (universes: number[]) => universes.map((u) => fixture({ id: `u${u}`, universe: u, address: 1 }));
    const source = fixture({ id: "src", universe: 0, address: 1 });
    const none = copyFixture(wide, { ...newShow(), fixtures: [source, ...full([1, 2, 3, 4, 5, 6, 7])] }, "src", "beside", mover, ids);
    expect(none).toBeUndefined();
    const [out, id] = copyFixture(wide, { ...newShow(), fixtures: [source, ...full([1, 2, 4, 5])] }, "src", "beside", mover, ids)!;
    expect(out.fixtures.find((f) => f.id === id)).toMatchObject({ universe: 3, address: 1 });
  });

  it("a hung fixture at the beam's right end gets its copy to its left", () => {
    const truss = standardTruss();
    const hung = spot({ id: "hung", placement: "hanging", attach: { to: truss.id, mount: "under", t: 2.45 } });
    const [out, id] = copyFixture(library, { ...newShow(), objects: [truss], fixtures: [hung] }, "hung", "beside", mover, ids)!;
    expect(out.fixtures.find((f) => f.id === id)!.attach).toMatchObject({ to: truss.id, mount: "under", t: 1.95 });
  });

  // A fixture on a riser that is not copied: the copy stands where it is put, never back on the source's spot.
  it.each([
    ["beside, alone", "beside" as const, false],
    ["to the other side, alone", "other-side" as const, false],
    ["beside, in a selection", "beside" as const, true],
  ])("a copy of a fixture on a riser %s stands at its own point", (_, where, selection) => {
    const onRiser = mover({ ...newShow(), objects: [riser], fixtures: [spot({ id: "s", position: [0.5, 0, 3.5] })] }, "s", [0.5, 0, 3.5], [0, 0, 0]);
    expect(onRiser.fixtures[0].attach?.to).toBe("riser");
    const [out, copyIds] = selection
      ? duplicateSelection(library, onRiser, ["s"], mover, ids)!
      : (([s, id]) => [s, [id]] as const)(copyFixture(library, onRiser, "s", where, mover, ids)!);
    const copy = out.fixtures.find((f) => f.id === copyIds[0])!;
    const source = out.fixtures.find((f) => f.id === "s")!;
    expect([copy.position[0], copy.position[2]]).not.toEqual([source.position[0], source.position[2]]);
    const expected = where === "beside" ? [1, 4] : [-0.5, 3.5];
    expect([copy.position[0], copy.position[2]]).toEqual(expected);
    // still on the riser at its own point (both points lie on it)
    expect(copy.position[1]).toBe(0.4);
    expect(copy.attach?.at).toEqual([expected[0], expected[1] - 3]);
  });

  it("a copy sent off the riser stands on the floor", () => {
    const onRiser = mover({ ...newShow(), objects: [riser], fixtures: [spot({ id: "s", position: [0.9, 0, 3.9] })] }, "s", [0.9, 0, 3.9], [0, 0, 0]);
    const [out, id] = copyFixture(library, onRiser, "s", "beside", mover, ids)!;
    const copy = out.fixtures.find((f) => f.id === id)!;
    expect(copy.attach).toBeUndefined();
    expect(copy.position).toEqual([1.4, 0, 4.4]);
  });

  it("duplicating a riser with a head on it puts the head's copy on the riser's copy", () => {
    const start = mover({ ...newShow(), objects: [riser], fixtures: [spot({ id: "s", position: [0.5, 0, 3.5] })] }, "s", [0.5, 0, 3.5], [0, 0, 0]);
    const [out, copyIds] = duplicateSelection(library, start, ["riser", "s"], mover, ids)!;
    const [riserCopy, headCopy] = copyIds;
    // the riser's copy lands half on the riser, so it stands on it
    expect(out.objects!.find((o) => o.id === riserCopy)!.position).toEqual([0.5, 0.4, 3.5]);
    const head = out.fixtures.find((f) => f.id === headCopy)!;
    expect(head.attach?.to).toBe(riserCopy);
    expect(head.position).toEqual([1, 0.8, 4]);
    // every copy has channels of its own
    expect(head.address).toBeGreaterThan(start.fixtures[0].address);
  });

  it("offers the other side of a truss only where a truss is there", () => {
    const truss = standardTruss();
    const hung = spot({ placement: "hanging", position: [1, 2.8, -2.9], attach: { to: truss.id, mount: "under", t: 1 } });
    expect(canMirrorFixture(hung, [truss])).toBe(true);
    const offCentre = { ...truss, position: [3, 0, -2.9] as [number, number, number] };
    expect(canMirrorFixture({ ...hung, position: [4, 2.8, -2.9] }, [offCentre])).toBe(false);
    expect(canMirrorFixture(spot({ position: [0.2, 0, 1] }), [])).toBe(false);
  });
});
