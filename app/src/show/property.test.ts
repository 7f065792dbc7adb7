// Generated documents of every older version: migration never throws on a
// valid older document, and reading always answers a document that reads
// back to itself.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { normalizeShow, readShow } from "./document";
import { migrateShow } from "./migrate";
import { fixture, makeLibrary, userProfile } from "./testing/fixtures";

const finite = fc.double({ min: -20, max: 20, noNaN: true, noDefaultInfinity: true });
const vec3 = fc.tuple(finite, finite, finite);
const id = fc.constantFrom("a", "b", "c", "booth-main", "truss-main", "furn-1");

const storedFixture = fc.record(
  {
    id: fc.constantFrom("f1", "f2", "f3", "f4"),
    name: fc.string({ maxLength: 8 }),
    fixtureId: fc.constantFrom("generic/par-rgb", "generic/spot", "generic/wash-rgbw", "user/mine", "user/missing", "ofl/x/y"),
    modeId: fc.constantFrom("3ch", "4ch", "14ch", "9ch", "old"),
    universe: fc.integer({ min: 0, max: 32767 }),
    address: fc.integer({ min: 1, max: 512 }),
    position: vec3,
    rotation: vec3,
    placement: fc.constantFrom("hanging", "truss-top", "floor"),
    attach: fc.record(
      { to: id, mount: fc.constantFrom("under", "on-top", "top", "inside", "sideways"), t: finite, at: fc.tuple(finite, finite), turn: finite },
      { requiredKeys: ["to", "mount"] },
    ),
    housing: fc.oneof(fc.string({ maxLength: 4 }), fc.integer()),
  },
  { requiredKeys: ["id", "name", "fixtureId", "modeId", "universe", "address", "position", "rotation"] },
);

const storedObject = fc.record(
  {
    id,
    kind: fc.constantFrom("booth", "speaker", "totem", "stand", "tree", "festoon", "truss", "box", "riser", "dance-floor", "table", "chair", "rocket"),
    ref: fc.constant("generic"),
    name: fc.string({ maxLength: 6 }),
    position: vec3,
    rotation: vec3,
    params: fc.dictionary(fc.constantFrom("w", "h", "d", "height", "width", "model", "color", "chairs"), fc.oneof(finite, fc.string({ maxLength: 6 }), fc.boolean())),
    attach: fc.record({ to: id, mount: fc.constant("top"), at: fc.tuple(finite, finite), turn: finite }, { requiredKeys: ["to", "mount"] }),
    group: fc.constantFrom("room-gear", "space:banquet-hall#1", "preset-abcdefgh"),
    hidden: fc.boolean(),
    locked: fc.boolean(),
  },
  { requiredKeys: ["id", "kind", "ref", "position", "rotation"] },
);

const look = fc.record({
  id: fc.string({ maxLength: 4 }),
  name: fc.string({ maxLength: 8 }),
  fixtureIds: fc.array(fc.constantFrom("f1", "f2", "gone"), { maxLength: 3 }),
  intensity: fc.double({ min: 0, max: 1, noNaN: true }),
  color: fc.tuple(fc.integer({ min: 0, max: 255 }), fc.integer({ min: 0, max: 255 }), fc.integer({ min: 0, max: 255 })),
  aim: fc.option(vec3, { nil: null }),
});

const olderDocument = fc
  .record(
    {
      version: fc.integer({ min: 8, max: 15 }),
      fixtures: fc.array(storedFixture, { maxLength: 5 }),
      haze: fc.oneof(fc.double({ min: -1, max: 2, noNaN: true }), fc.constant("x")),
      updatedAt: fc.constant("2024-06-01T12:00:00.000Z"),
      space: fc.constantFrom("generic-stage", "banquet-hall", "wedding-tent", "moon-base"),
      spaceEdit: fc.record({ widthM: finite, roof: fc.constantFrom("none", "flat", "pitched", "dome"), leftWall: fc.boolean() }, { requiredKeys: [] }),
      roomLight: fc.double({ min: -1, max: 2, noNaN: true }),
      objects: fc.array(storedObject, { maxLength: 6 }),
      customFixtures: fc.constant([userProfile("user/mine", { retiredModes: { old: "4ch" } })]),
      looks: fc.array(look, { maxLength: 3 }),
      scenes: fc.array(fc.record({ id: fc.string({ maxLength: 3 }), name: fc.string({ maxLength: 3 }), lights: fc.constant([]) }), { maxLength: 2 }),
    },
    { requiredKeys: ["version", "fixtures"] },
  )
  .map((doc) => {
    // looks exist up to version 9; scenes from 10 on
    const { looks, scenes, ...rest } = doc;
    return doc.version <= 9 ? { ...rest, ...(looks ? { looks } : {}) } : { ...rest, ...(scenes ? { scenes } : {}) };
  });

describe("older documents", () => {
  it("migrate without throwing and read to a normalised document that reads back to itself", () => {
    fc.assert(
      fc.property(olderDocument, (doc) => {
        const migrated = migrateShow(doc);
        expect(migrated.version).toBe(15);
        const library = makeLibrary();
        const show = readShow(doc, library);
        expect(show.version).toBe(15);
        expect(normalizeShow(show, library)).toBe(show);
        const again = readShow(JSON.parse(JSON.stringify(show)), library);
        expect(JSON.stringify(again)).toBe(JSON.stringify(show));
      }),
      { numRuns: 300 },
    );
  });

  it("reads back an object stood on a turned carrier at an offset finer than the stored step", () => {
    // the place used to follow from the offset before rounding, so reading the show again moved the booth
    const doc = {
      version: 8,
      fixtures: [],
      objects: [
        { id: "a", kind: "booth", ref: "generic", position: [0, 0, 0], rotation: [0, 0, 0], attach: { to: "b", mount: "top", at: [0.005409038140301723, 0] } },
        { id: "b", kind: "stand", ref: "generic", position: [0, 0, 0], rotation: [0, -19.999999999999957, 0] },
      ],
    };
    const library = makeLibrary();
    const show = readShow(doc, library);
    expect(normalizeShow(show, library)).toBe(show);
    expect(JSON.stringify(readShow(JSON.parse(JSON.stringify(show)), library))).toBe(JSON.stringify(show));
  });

  it("keeps a generated fixture of a version 8 show", () => {
    const show = readShow({ version: 8, fixtures: [fixture({ id: "only" })] }, makeLibrary());
    expect(show.fixtures.map((f) => f.id)).toEqual(["only"]);
  });
});
