import { describe, expect, it, vi } from "vitest";
import { builtInProfiles } from "../library/builtin";
import { FixtureLibrary, type OpenLibraryRow, type OpenLoader } from "../library/library";
import type { FixtureProfile } from "../library/profile/types";
import { defaultBooth, newShow } from "../show/document";
import { fixture, makeLibrary, userProfile } from "../show/testing/fixtures";
import type { ShowDocument } from "../show/types";
import { describeErrorCard, planLines } from "./lines";
import { resolvePlan } from "../show/planSteps";
import { describeCatalog, fixtureCandidates, showSummary } from "./request";

const OPEN: [string, string, string][] = [
  ["ofl/chauvet-dj/intimidator-spot-360", "Chauvet DJ", "Intimidator Spot 360"],
  ["ofl/acme/q7", "Acme", "Q7"],
  ["ofl/chauvet-dj/rogue-r2-wash", "Chauvet DJ", "Rogue R2 Wash"],
  ["ofl/generic/led-par-64", "Eurolite", "LED PAR 64"],
];

function openLibrary(fail = false) {
  const rows: OpenLibraryRow[] = OPEN.map(([id, manufacturer, model]) => ({
    id,
    library: "ofl",
    key: id.slice(4),
    file: "ofl/all",
    manufacturer,
    model,
    category: "moving-head-spot",
    modes: [["8 channels", 8]],
  }));
  const library = new FixtureLibrary(builtInProfiles, {
    convert: (record, context) => ({
      def: { ...userProfile(`ofl/${context.key}`), manufacturer: context.manufacturer, model: (record as { model: string }).model, user: undefined } as FixtureProfile,
    }),
  });
  const loader = vi.fn<OpenLoader>(async () => {
    if (fail) throw new Error("offline");
    return Object.fromEntries(OPEN.map(([id, , model]) => [id.slice(4), { model }]));
  });
  library.setOpen(rows, loader);
  return { library, loader };
}

describe("fixtureCandidates", () => {
  it.each<[string, string, string[]]>([
    ["a whole open-library model", "two intimidator spot 360s on totems", ["ofl/chauvet-dj/intimidator-spot-360"]],
    ["a model's numbered beginning", "4 Rogue R2 beside the booth", ["ofl/chauvet-dj/rogue-r2-wash"]],
    ["a short model without its maker", "4 Q7 along the back wall", []],
    ["a short model with its maker", "4 Acme Q7 along the back wall", ["ofl/acme/q7"]],
    ["a model of generic words only", "led par 64 along the wall", []],
    ["a built-in model the catalogue lists", "8 RGBWA+UV uplights", []],
  ])("%s", async (_, sentence, ids) => {
    const { library } = openLibrary();
    const catalog = describeCatalog(library);
    const found = await fixtureCandidates(sentence, library, catalog, { ownFixtures: [] });
    expect(found.map((f) => f.id)).toEqual(ids);
    if (ids.length > 0) expect(found[0]).toMatchObject({ category: "uplight", modes: ["3ch", "4ch"] });
  });

  it("answers only what the library has when the open data can't be loaded", async () => {
    const { library } = openLibrary(true);
    const found = await fixtureCandidates("intimidator spot 360", library, describeCatalog(library), { ownFixtures: [] });
    expect(found).toEqual([]);
  });
});

describe("the request", () => {
  const library = makeLibrary();

  it("lists the built-in fixtures, kinds, presets and spaces", () => {
    const catalog = describeCatalog(library);
    expect(catalog.fixtures.map((f) => f.id)).toEqual(library.builtIn.map((p) => p.id));
    expect(catalog.fixtures.find((f) => f.id === "generic/spot")).toEqual({
      id: "generic/spot",
      name: "Generic Spot moving head",
      category: "moving-head-spot",
      modes: ["11ch", "14ch"],
      canAlsoGo: ["truss", "truss-top", "totems", "stands"],
      usual: true,
    });
    expect(catalog.fixtures.find((f) => f.id === "generic/par-rgb")).not.toHaveProperty("usual");
    expect(catalog.kinds.find((k) => k.id === "truss")?.params.map((p) => p.key)).toContain("width");
    expect(catalog.spaces[0]).toMatchObject({ id: "generic-stage", size: "14 × 12 m", walls: false });
    expect(catalog.spaces.some((s) => /table \(\d+ chairs\)/.test(s.comesWith ?? ""))).toBe(true);
  });

  it("summarises the show: objects, lights grouped by profile, mode and universe, the selection and its own fixtures", () => {
    const own = userProfile("user/my-par");
    const lib = makeLibrary([own]);
    const a = fixture({ fixtureId: "generic/par-rgb", modeId: "3ch", address: 10, name: "Par A" });
    const b = fixture({ fixtureId: "generic/par-rgb", modeId: "3ch", address: 1, name: "Par B" });
    const c = fixture({ fixtureId: "user/my-par", modeId: "4ch", universe: 2, address: 1, name: "Mine" });
    const show: ShowDocument = { ...newShow(), fixtures: [a, b, c], objects: [defaultBooth()], spaceEdit: { widthM: 10, heightM: 4 } };
    const summary = showSummary(show, lib, [c.id, "booth-main"]);
    expect(summary).toMatchObject({
      space: "generic-stage",
      room: { size: "10 × 12 m, 4 m high", walls: ["back"], roof: "none" },
      objects: [{ name: "DJ booth", kind: "booth", at: [0, -2.5] }],
      moreObjects: 0,
      lights: [
        { fixture: "generic/par-rgb", mode: "3ch", count: 2, universe: 0, channels: [1, 12], names: ["Par A", "Par B"] },
        { fixture: "user/my-par", mode: "4ch", count: 1, universe: 2, channels: [1, 4], names: ["Mine"] },
      ],
      selection: ["Mine", "DJ booth"],
    });
    expect(summary.ownFixtures.map((f) => f.id)).toEqual(["user/my-par"]);
  });
});

describe("plan lines and error cards", () => {
  const library = makeLibrary();

  it("names moved items, a problem, and where a move goes", () => {
    const pars = Array.from({ length: 5 }, (_, i) => fixture({ name: `Par ${i + 1}`, address: 1 + 3 * i }));
    const show: ShowDocument = { ...newShow(), fixtures: pars };
    const plan = {
      summary: "",
      steps: [
        { op: "move" as const, target: { fixture: "generic/par-rgb" }, by: { x: -1.5, z: 2 } },
        { op: "remove" as const, target: { kind: "truss" } },
      ],
    };
    const lines = planLines(plan, resolvePlan(show, library, plan, { selection: [] }), show, library);
    expect(lines).toEqual([
      { step: 0, kind: "change", text: "Move Par 1, Par 2, Par 3 and 2 more", detail: "1.5 m left, 2 m toward the audience" },
      { step: 1, kind: "problem", text: "Nothing in the show matches" },
    ]);
  });

  it.each<[unknown, { title: string; hint?: string }]>([
    [{ code: "noPlan", message: "" }, { title: "Couldn't make a plan for that", hint: "Name what to add or change, and where: “4 uplights along the back wall”." }],
    [{ code: "noPlan", message: "No lasers here." }, { title: "Couldn't make a plan for that", hint: "No lasers here." }],
    [{ code: "quota", message: "Monthly limit." }, { title: "Describe limit reached", hint: "Monthly limit." }],
    [{ code: "server", message: "x", detail: "HTTP 503" }, { title: "Couldn't make a plan right now", hint: "Try again in a moment." }],
    ["the bridge failed", { title: "Couldn't make a plan right now", hint: "Try again in a moment." }],
  ])("card of %j", (error, card) => {
    expect(describeErrorCard(error)).toEqual(card);
  });
});
