import { describe, expect, it } from "vitest";
import { defaultBooth, newShow, standardTruss } from "./document";
import { applyStep, layoutSpots, resolvePlan, type Layout, type PlanStep } from "./planSteps";
import { roomBounds, effectiveSpace } from "./room";
import { fixture, makeLibrary } from "./testing/fixtures";
import type { ShowDocument, ShowFixture, StageObject } from "./types";

const library = makeLibrary();
const ctx = { selection: [] as string[] };
const UPLIGHT = "generic/uplight-rgbwa-uv";
const SPOT = "generic/spot";

const withObjects = (...objects: StageObject[]): ShowDocument => ({ ...newShow(), objects });
const bounds = roomBounds(effectiveSpace(newShow()));
const row = (anchor: Layout["anchor"], extra: Partial<Layout> = {}): Layout => ({ shape: "row", anchor, ...extra });
const addLights = (fixtureId: string, count: number, layout: Layout, extra: Partial<Extract<PlanStep, { op: "add_lights" }>> = {}): PlanStep => ({
  op: "add_lights",
  fixture: fixtureId,
  count,
  layout,
  ...extra,
});

function applied(show: ShowDocument, step: PlanStep, selection: string[] = []) {
  const out = applyStep(show, library, step, { selection });
  if ("problem" in out) throw new Error(`problem ${out.problem}`);
  return out;
}

const problemOf = (show: ShowDocument, step: PlanStep) => {
  const out = applyStep(show, library, step, ctx);
  if (!("problem" in out)) return ["none"];
  return out.detail === undefined ? [out.problem] : [out.problem, out.detail];
};

/** Fixtures filling a universe to its last channel with two-channel strobes. */
const fullUniverse = (universe: number): ShowFixture[] =>
  Array.from({ length: 256 }, (_, i) => fixture({ fixtureId: "generic/strobe", modeId: "2ch", universe, address: 1 + 2 * i, name: `S${universe}-${i}` }));

describe("layouts", () => {
  it("spreads ten uplights along the back wall of a 14 m room, aimed at the wall", () => {
    const { show, result } = applied(newShow(), addLights(UPLIGHT, 10, row("back-wall")));
    const added = show.fixtures.filter((f) => result.fixtures.includes(f.id));
    expect(added).toHaveLength(10);
    added.forEach((f, i) => {
      expect(f.position[2]).toBeCloseTo(-3.75, 6);
      expect(f.position[0]).toBeCloseTo(-5 + (10 / 9) * i, 2);
      expect(f.rotation).toEqual([-14, 0, 0]);
    });
    expect(result.universe).toBe(0);
    expect(result.channels).toEqual([1, 60]);
  });

  it.each<[string, Layout, { x: number; z: number; turn: number }]>([
    ["the back wall", row("back-wall"), { x: 0, z: -3.75, turn: 0 }],
    ["the stage front", row("stage-front"), { x: 0, z: -1.2, turn: 0 }],
    ["the left wall", row("left-wall"), { x: -6.75, z: -3 + (8 + 2) / 2, turn: 90 }],
    ["the centre", { shape: "single", anchor: "center" }, { x: 0, z: 2, turn: 0 }],
  ])("puts a single item in the middle of %s", (_, layout, want) => {
    const placed = layoutSpots(layout, 1, bounds, []);
    expect(placed).toMatchObject({ spots: [want] });
  });

  it("answers the anchor's problem when the show lacks what it names", () => {
    const cases: [Layout, string][] = [
      [row("booth"), "no-booth"],
      [row("truss"), "no-truss"],
      [row("dance-floor"), "no-dance-floor"],
      [row({ object: "Left sub" }), "no-object"],
    ];
    for (const [layout, problem] of cases) expect(layoutSpots(layout, 2, bounds, []), problem).toEqual({ problem });
  });

  it("lays rows along a turned truss on its own axis, carrying the truss", () => {
    const truss = { ...standardTruss(), rotation: [0, 90, 0] as [number, number, number] };
    const placed = layoutSpots(row("truss"), 3, bounds, [truss]);
    if ("problem" in placed) throw new Error(placed.problem);
    expect(placed.truss?.id).toBe("truss-main");
    // width 5.4, usable half length 2.45: a row from -2.45 to 2.45 along the truss's turned axis
    expect(placed.spots.map((s) => [s.x, s.z, s.turn])).toEqual([
      [0, -0.45, 90],
      [0, -2.9, 90],
      [0, -5.35, 90],
    ]);
  });
});

describe("adding lights", () => {
  it.each<[string, ShowFixture[], number | undefined, string[]]>([
    ["a full universe 0 moves on to universe 1", fullUniverse(0), undefined, ["none"]],
    ["a named full universe reads one higher", fullUniverse(3), 3, ["universe-full", "4"]],
  ])("%s", (_, fixtures, universe, problem) => {
    const show = { ...newShow(), fixtures };
    const step = addLights(UPLIGHT, 2, row("back-wall"), universe === undefined ? {} : { universe });
    expect(problemOf(show, step)).toEqual(problem);
    if (problem[0] === "none") expect(applied(show, step).result).toMatchObject({ universe: 1, channels: [1, 12] });
  });

  it("puts two heads on totems either side of the booth", () => {
    const { show, result } = applied(withObjects(defaultBooth()), addLights(SPOT, 2, row("booth"), { mount: "totems" }));
    expect(result.objects).toHaveLength(2);
    const totems = show.objects!.filter((o) => result.objects.includes(o.id));
    expect(totems.map((o) => o.kind)).toEqual(["totem", "totem"]);
    const [left, right] = totems;
    expect(left.position[0]).toBeLessThan(0);
    expect(right.position[0]).toBeGreaterThan(0);
    const heads = show.fixtures.filter((f) => result.fixtures.includes(f.id));
    expect(heads.map((f) => [f.attach?.to, f.attach?.mount])).toEqual([
      [left.id, "top"],
      [right.id, "top"],
    ]);
    expect(heads.every((f) => f.position[1] > 1)).toBe(true);
  });

  it.each<[string, ShowDocument, PlanStep, string[]]>([
    ["an uplight on stands", withObjects(defaultBooth()), addLights(UPLIGHT, 2, row("booth"), { mount: "stands" }), ["cant-go-on-stand", UPLIGHT]],
    ["lights on a truss the show lacks", newShow(), addLights(SPOT, 4, row("back-wall"), { mount: "truss" }), ["no-truss"]],
    ["an uplight hung on the truss", withObjects(standardTruss()), addLights(UPLIGHT, 2, row("truss"), { mount: "truss" }), ["cant-hang", UPLIGHT]],
    ["a fixture the library lacks", newShow(), addLights("ofl/none/such", 1, row("center")), ["unknown-fixture", "ofl/none/such"]],
  ])("refuses %s", (_, show, step, problem) => {
    expect(problemOf(show, step)).toEqual(problem);
  });

  it("hangs heads under the show's truss when the layout names another anchor", () => {
    const { show, result } = applied(withObjects(standardTruss()), addLights(SPOT, 4, row("back-wall"), { mount: "truss" }));
    const heads = show.fixtures.filter((f) => result.fixtures.includes(f.id));
    expect(heads.map((f) => [f.attach?.to, f.placement])).toEqual(Array(4).fill(["truss-main", "hanging"]));
  });
});

describe("changing the show", () => {
  const onTotem = (): ShowDocument => {
    const { show } = applied(withObjects(defaultBooth()), addLights(SPOT, 1, row("booth"), { mount: "totems" }));
    return show;
  };

  it("moves the totem a fixture stands on, and the fixture rides on it", () => {
    const show = onTotem();
    const head = show.fixtures[0];
    const totem = show.objects!.find((o) => o.kind === "totem")!;
    const { show: moved, result } = applied(show, { op: "move", target: { names: [head.name] }, by: { x: 1 } });
    expect(result.changed).toEqual([totem.id]);
    const after = moved.objects!.find((o) => o.id === totem.id)!;
    expect(after.position[0]).toBeCloseTo(totem.position[0] + 1, 6);
    expect(moved.fixtures[0].position[0]).toBeCloseTo(head.position[0] + 1, 6);
    expect(moved.fixtures[0].attach?.to).toBe(totem.id);
  });

  it("brings the fixtures hung on a removed truss down to the floor", () => {
    const { show } = applied(withObjects(standardTruss()), addLights(SPOT, 2, row("truss"), { mount: "truss" }));
    const { show: after, result } = applied(show, { op: "remove", target: { kind: "truss" } });
    expect(result.removed).toEqual(["truss-main"]);
    expect(after.objects).toBeUndefined();
    expect(after.fixtures.map((f) => [f.attach, f.position[1]])).toEqual([
      [undefined, 0],
      [undefined, 0],
    ]);
  });

  it.each<[string, Partial<ShowDocument>, PlanStep, Partial<ShowDocument> | "same"]>([
    ["room light 0 removes the member", { roomLight: 0.3 }, { op: "show", roomLight: 0 }, { roomLight: undefined }],
    ["room light above 0 sets it", {}, { op: "show", roomLight: 0.5 }, { roomLight: 0.5 }],
    ["haze is set", {}, { op: "show", haze: 0.6 }, { haze: 0.6 }],
    ["the same space changes nothing", { space: "generic-stage" }, { op: "show", space: "generic-stage" }, "same"],
  ])("show step: %s", (_, start, step, want) => {
    const show = { ...newShow(), ...start };
    const { show: after } = applied(show, step);
    if (want === "same") expect(after).toBe(show);
    else for (const [k, v] of Object.entries(want)) expect(after[k as keyof ShowDocument]).toEqual(v);
  });

  it("refuses an unknown space", () => {
    expect(problemOf(newShow(), { op: "show", space: "moon-base" })).toEqual(["unknown-space", "moon-base"]);
  });

  it.each<[string, number, number[] | string[], [number, number] | undefined]>([
    ["from 1 in an empty universe", 1, [1, 15, 29, 43], [1, 56]],
    ["from 500 there is no room", 500, ["universe-full", "3"], undefined],
  ])("repatches four 14-channel heads %s", (_, start, want, channels) => {
    const heads = Array.from({ length: 4 }, (_, i) => fixture({ fixtureId: SPOT, modeId: "14ch", universe: 0, address: 100 + 14 * i }));
    const show = { ...newShow(), fixtures: heads };
    const step: PlanStep = { op: "repatch", target: { fixture: SPOT }, universe: 2, start };
    if (typeof want[0] === "string") return expect(problemOf(show, step)).toEqual(want);
    const { show: after, result } = applied(show, step);
    expect(after.fixtures.map((f) => [f.universe, f.address])).toEqual(want.map((a) => [2, a]));
    expect(result.channels).toEqual(channels);
  });

  it("keeps other fixtures' channels free when repatching", () => {
    const other = fixture({ fixtureId: "generic/strobe", modeId: "2ch", universe: 0, address: 3 });
    const pars = [fixture({ universe: 0, address: 50 }), fixture({ universe: 0, address: 60 })];
    const { show } = applied({ ...newShow(), fixtures: [other, ...pars] }, { op: "repatch", target: { fixture: "generic/par-rgb" } });
    // a par at 1 would take channel 3: it starts after the strobe
    expect(show.fixtures.map((f) => f.address)).toEqual([3, 5, 8]);
  });

  it("targets the selection only when asked", () => {
    const a = fixture();
    const b = fixture();
    const show = { ...newShow(), fixtures: [a, b] };
    expect(applied(show, { op: "remove", target: { selection: true } }, [b.id]).result.removed).toEqual([b.id]);
    expect(problemOf(show, { op: "remove", target: { names: ["nobody"] } })).toEqual(["nothing-to-remove"]);
  });
});

describe("resolvePlan", () => {
  it("goes on after a step's problem and answers a question without changing the show", () => {
    const show = newShow();
    const plan = {
      summary: "",
      steps: [addLights(SPOT, 2, row("booth")), addLights(UPLIGHT, 2, row("back-wall"))],
    };
    const r = resolvePlan(show, library, plan, ctx);
    expect(r.problems).toEqual([{ step: 0, code: "no-booth" }]);
    expect(r.steps[0].fixtures).toEqual([]);
    expect(r.show.fixtures).toHaveLength(2);
    const asked = resolvePlan(show, library, { summary: "", steps: [{ op: "ask", question: "Where?", options: ["a", "b"] }] }, ctx);
    expect(asked).toEqual({ show, steps: [], problems: [], ask: { question: "Where?", options: ["a", "b"] } });
  });
});
