import { describe, expect, it } from "vitest";
import { defaultBooth, newShow, normalizeShow, readShow, removeFixtures, standardTruss } from "./document";
import { ShowReadError } from "./migrate";
import { fixture, makeLibrary, userProfile } from "./testing/fixtures";
import type { ShowDocument, StageObject } from "./types";

const stored = (extra: Record<string, unknown> = {}) => ({
  version: 15,
  fixtures: [],
  haze: 0.35,
  updatedAt: "2025-03-01T10:00:00.000Z",
  ...extra,
});

const truss = (id: string, x: number, z: number, turn = 0): StageObject => ({
  ...standardTruss(),
  id,
  name: id,
  position: [x, 0, z],
  rotation: [0, turn, 0],
});

describe("newShow", () => {
  it("is an empty version 15 show with the default haze", () => {
    const show = newShow();
    expect(show).toEqual({ version: 15, fixtures: [], haze: 0.35, updatedAt: expect.any(String) });
    expect(show.updatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });
});

describe("readShow", () => {
  it("makes a first show with house light and the default booth, and empties the show layer", () => {
    const library = makeLibrary();
    library.setShow([userProfile()]);
    const show = readShow(null, library);
    expect(show).toEqual({ ...newShow(), updatedAt: show.updatedAt, roomLight: 0.3, objects: [defaultBooth()] });
    expect(library.layerOf("user/my-par")).toBeUndefined();
  });

  it("refuses a show without a fixtures list", () => {
    expect(() => readShow({ version: 15, fixtures: {} }, makeLibrary())).toThrow(
      new ShowReadError("show.json is damaged: it has no fixtures list"),
    );
  });

  it.each([
    ["haze 0 is kept", { haze: 0 }, { haze: 0 }],
    ["haze 1 is kept", { haze: 1 }, { haze: 1 }],
    ["haze 1.2 becomes the default", { haze: 1.2 }, { haze: 0.35 }],
    ["haze as text becomes the default", { haze: "0.5" }, { haze: 0.35 }],
    ["roomLight 0 is dropped", { roomLight: 0 }, {}],
    ["roomLight 1 is kept", { roomLight: 1 }, { roomLight: 1 }],
    ["roomLight 1.5 is dropped", { roomLight: 1.5 }, {}],
    ["an unknown member is dropped", { looks: [], foo: 1 }, {}],
    ["a space id is kept, known or not", { space: "moon-base" }, { space: "moon-base" }],
    ["a space edit of 60 m is clamped", { spaceEdit: { widthM: 60 } }, { spaceEdit: { widthM: 50 } }],
    ["a space edit equal to the space disappears", { spaceEdit: { widthM: 14, backWall: true, roof: "none" } }, {}],
    [
      "a space edit is rounded and checked",
      { spaceEdit: { depthM: 12.34567, heightM: "6", roof: "dome", leftWall: true, frontWall: 1 } },
      { spaceEdit: { depthM: 12.346, leftWall: true } },
    ],
    [
      "an unknown space keeps its edit as it is",
      { space: "moon-base", spaceEdit: { widthM: 60, roof: "flat" } },
      { space: "moon-base", spaceEdit: { widthM: 60, roof: "flat" } },
    ],
    ["empty lists are left out", { objects: [], customFixtures: [], scenes: [], autoloops: [] }, {}],
  ])("%s", (_, extra, expected) => {
    const show = readShow(stored(extra), makeLibrary());
    const { version, fixtures, haze, updatedAt, ...rest } = show;
    expect({ version, fixtures, updatedAt }).toEqual({ version: 15, fixtures: [], updatedAt: "2025-03-01T10:00:00.000Z" });
    expect({ haze: "haze" in expected ? haze : 0.35, ...rest }).toEqual({ haze: 0.35, ...expected });
    if (!("haze" in expected)) expect(haze).toBe(0.35);
  });

  it("puts the current time when updatedAt is missing", () => {
    const show = readShow({ version: 15, fixtures: [] }, makeLibrary());
    expect(Date.parse(show.updatedAt)).toBeGreaterThan(Date.now() - 60_000);
  });

  it("drops fixtures that aren't whole and keeps the others with their own members", () => {
    const good = fixture({ id: "good", invertPan: true, custom: { a: 1 } });
    const show = readShow(
      stored({
        fixtures: [
          good,
          { ...fixture(), position: [0, 1] },
          { ...fixture(), rotation: [0, 0, Infinity] },
          { ...fixture(), universe: 1.5 },
          { ...fixture(), name: 3 },
          "not a fixture",
          { ...fixture({ id: "h" }), housing: 4, attach: { to: 1 } },
        ],
      }),
      makeLibrary(),
    );
    expect(show.fixtures.map((f) => f.id)).toEqual(["good", "h"]);
    expect(show.fixtures[0]).toEqual(good);
    expect(show.fixtures[1]).not.toHaveProperty("housing");
    expect(show.fixtures[1]).not.toHaveProperty("attach");
  });

  it("maps a retired mode to its successor", () => {
    const profile = userProfile("user/p", { retiredModes: { old: "4ch" } });
    const library = makeLibrary();
    const show = readShow(
      stored({ fixtures: [fixture({ fixtureId: "user/p", modeId: "old" })], customFixtures: [profile] }),
      library,
    );
    expect(show.fixtures[0].modeId).toBe("4ch");
  });

  it("keeps only valid user and open-library profiles and puts them in the show layer", () => {
    const library = makeLibrary();
    const mine = userProfile("user/mine");
    const open = userProfile("ofl/acme/par", { user: undefined });
    const show = readShow(
      stored({
        fixtures: [fixture({ fixtureId: "user/mine" }), fixture({ fixtureId: "ofl/acme/par" })],
        customFixtures: [
          open,
          mine,
          userProfile("generic/par-rgb"),
          { ...userProfile("user/broken"), modes: "none" },
          "junk",
        ],
      }),
      library,
    );
    expect(show.customFixtures).toEqual([open, mine]);
    expect(library.layerOf("user/mine")).toBe("show");
    expect(library.layerOf("user/broken")).toBeUndefined();
  });

  it("drops objects twice over the same id, and bad ones", () => {
    const show = readShow(
      stored({
        objects: [
          { id: "a", kind: "box", ref: "generic", position: [0, 0, 0], rotation: [0, 0, 0], hidden: 1, locked: true },
          { id: "a", kind: "riser", ref: "generic", position: [1, 0, 0], rotation: [0, 0, 0] },
          { id: "", kind: "box", ref: "generic", position: [0, 0, 0], rotation: [0, 0, 0] },
          { id: "b", kind: "box", position: [0, 0, 0], rotation: [0, 0, 0] },
          {
            id: "c",
            kind: "rocket",
            ref: "generic",
            position: [2, 0, 0],
            rotation: [0, 0, 0],
            params: { speed: 3, bad: null, deep: {}, name: "x", on: false },
            group: 5,
            extra: true,
          },
        ],
      }),
      makeLibrary(),
    );
    expect(show.objects).toEqual([
      { id: "a", kind: "box", ref: "generic", position: [0, 0, 0], rotation: [0, 0, 0], locked: true },
      { id: "c", kind: "rocket", ref: "generic", position: [2, 0, 0], rotation: [0, 0, 0], params: { speed: 3, name: "x", on: false } },
    ]);
  });

  it("reads scenes against the kept fixtures and the moving heads", () => {
    const show = readShow(
      stored({
        fixtures: [fixture({ id: "par" }), fixture({ id: "head", fixtureId: "generic/spot", modeId: "14ch" })],
        scenes: [
          {
            id: "s",
            name: "Look",
            lights: [
              { fixtureId: "par", intensity: 1, color: [1, 2, 3], point: [0, 0, 0] },
              { fixtureId: "head", intensity: 2, color: null, point: [0, 1, 2] },
              { fixtureId: "gone", intensity: 1 },
            ],
            fadeIn: 40,
          },
        ],
      }),
      makeLibrary(),
    );
    expect(show.scenes).toEqual([
      {
        id: "s",
        name: "Look",
        lights: [
          { fixtureId: "par", intensity: 1, color: [1, 2, 3], strobe: null, point: null, position: null, movement: null, attributes: null },
          { fixtureId: "head", intensity: null, color: null, strobe: null, point: [0, 1, 2], position: null, movement: null, attributes: null },
        ],
        fadeIn: 0,
        fadeOut: 0,
      },
    ]);
  });

  it("writes members in the reader's order", () => {
    const show = readShow(
      {
        readyMadeLoops: [{ id: "x", hidden: true }],
        objects: [defaultBooth()],
        roomLight: 0.5,
        space: "banquet-hall",
        updatedAt: "2025-03-01T10:00:00.000Z",
        haze: 0.2,
        fixtures: [],
        version: 12,
      },
      makeLibrary(),
    );
    expect(Object.keys(show)).toEqual(["version", "fixtures", "haze", "updatedAt", "space", "roomLight", "objects", "readyMadeLoops"]);
  });

  it("reads what it wrote to the same value", () => {
    const library = makeLibrary();
    const first = readShow(
      stored({
        fixtures: [fixture({ fixtureId: "user/mine", position: [1, 0, -2.9], placement: "floor" })],
        customFixtures: [userProfile("user/mine")],
        objects: [standardTruss(), defaultBooth()],
        space: "wedding-tent",
        spaceEdit: { widthM: 16 },
      }),
      library,
    );
    const again = readShow(JSON.parse(JSON.stringify(first)), library);
    expect(again).toEqual(first);
  });
});

describe("normalizeShow", () => {
  const library = makeLibrary([userProfile("user/mine")]);

  it("answers the very same document when nothing changes, also the second time", () => {
    const show = readShow(
      stored({
        fixtures: [fixture({ fixtureId: "generic/spot", modeId: "14ch", position: [1, 2, -2.9] })],
        objects: [standardTruss()],
      }),
      library,
    );
    expect(normalizeShow(show, library)).toBe(show);
  });

  it("hangs a head under the nearer of two trusses", () => {
    const show: ShowDocument = {
      ...newShow(),
      fixtures: [fixture({ id: "h", fixtureId: "generic/spot", modeId: "14ch", position: [1, 2, 3.2], rotation: [0, 30, 0] })],
      objects: [truss("back", 0, -2.9), truss("front", 0, 3, 10)],
    };
    const out = normalizeShow(show, library);
    const h = out.fixtures[0];
    expect(h.attach?.to).toBe("front");
    expect(h.attach?.mount).toBe("under");
    expect(h.attach?.turn).toBe(20);
    expect(h.placement).toBe("hanging");
    expect(h.position[1]).toBeCloseTo(2.95 - 0.145, 6);
    expect(normalizeShow(out, library)).toBe(out);
  });

  it("leaves a hanging head without a truss as it is", () => {
    const show: ShowDocument = {
      ...newShow(),
      fixtures: [fixture({ fixtureId: "generic/spot", modeId: "14ch", placement: "hanging", position: [0, 2.8, 0] })],
    };
    expect(normalizeShow(show, library)).toBe(show);
  });

  it("stands a truss-top head on the beam, and leaves a floor head alone", () => {
    const show: ShowDocument = {
      ...newShow(),
      fixtures: [
        fixture({ id: "top", fixtureId: "generic/spot", modeId: "14ch", placement: "truss-top", position: [9, 0, -2.9] }),
        fixture({ id: "floor", fixtureId: "generic/spot", modeId: "14ch", placement: "floor", position: [0, 0, 1] }),
        fixture({ id: "par", position: [0, 0, -2.9] }),
      ],
      objects: [truss("t", 0, -2.9)],
    };
    const out = normalizeShow(show, library);
    expect(out.fixtures[0].attach).toEqual({ to: "t", mount: "on-top", t: 2.45, turn: 0 });
    expect(out.fixtures[0].position).toEqual([2.45, 3.095, -2.9]);
    expect(out.fixtures[1]).toBe(show.fixtures[1]);
    expect(out.fixtures[2]).toBe(show.fixtures[2]);
  });

  it("keeps one copy of each non-built-in profile in use, sorted by id", () => {
    const lib = makeLibrary([userProfile("user/b"), userProfile("user/a")]);
    const show: ShowDocument = {
      ...newShow(),
      fixtures: [
        fixture({ fixtureId: "user/b" }),
        fixture({ fixtureId: "user/a" }),
        fixture({ fixtureId: "user/b" }),
        fixture({ fixtureId: "user/nowhere" }),
        fixture(),
      ],
    };
    const out = normalizeShow(show, lib);
    expect(out.customFixtures?.map((p) => p.id)).toEqual(["user/a", "user/b"]);
    expect(normalizeShow(out, lib)).toBe(out);
  });

  it("drops the kept profiles with the last fixture that used them", () => {
    const show = readShow(
      stored({ fixtures: [fixture({ id: "mine", fixtureId: "user/mine" }), fixture({ id: "other" })], customFixtures: [userProfile("user/mine")] }),
      library,
    );
    expect(show.customFixtures).toHaveLength(1);
    const out = removeFixtures(show, ["mine"], library);
    expect(out).not.toHaveProperty("customFixtures");
    expect(out.fixtures.map((f) => f.id)).toEqual(["other"]);
    expect(removeFixtures(out, ["nobody"], library)).toBe(out);
  });

  it("leaves a head that fell off a carrier on the floor, so a second pass changes nothing", () => {
    const show: ShowDocument = {
      ...newShow(),
      fixtures: [fixture({ fixtureId: "generic/spot", modeId: "14ch", position: [0, 1, 0], attach: { to: "t", mount: "inside" } })],
      objects: [truss("t", 0, 0)],
    };
    const once = normalizeShow(show, library);
    expect(once.fixtures[0]).toMatchObject({ placement: "floor", position: [0, 0, 0] });
    expect(once.fixtures[0].attach).toBeUndefined();
    expect(normalizeShow(once, library)).toBe(once);
  });

  it("drops a fixture off a truss that is gone", () => {
    const show: ShowDocument = {
      ...newShow(),
      fixtures: [
        fixture({ fixtureId: "generic/spot", modeId: "14ch", placement: "hanging", position: [0, 2.805, -2.9], attach: { to: "gone", mount: "under", t: 0 } }),
      ],
    };
    const out = normalizeShow(show, library);
    expect(out.fixtures[0].attach).toBeUndefined();
    expect(out.fixtures[0].placement).toBe("floor");
    expect(out.fixtures[0].position).toEqual([0, 0, -2.9]);
  });
});
