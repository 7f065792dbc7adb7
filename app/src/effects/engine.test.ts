import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { effectKinds, effectMenu, type EffectKind } from "../show/effectKinds";
import { fixture, makeLibrary } from "../show/testing/fixtures";
import { emptyLight, newEffect, type Autoloop, type AutoloopEffect, type AutoloopStep, type SceneLight } from "../show/scenes";
import type { ShowFixture } from "../show/types";
import { effectTargets, fnv1a, generateAutoloopTracks, layoutSteps, PlayMemo, seededRandom } from "./engine";
import { sixteenthGrid } from "./generators";
import { firstTrackProblem, intensityAt } from "./tracks";

const library = makeLibrary();
const GUID_A = "0f8fad5b-d9cb-469f-a165-70867728950e";
const GUID_B = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

const par = (id: string, x: number, address: number, extra: Partial<ShowFixture> = {}) =>
  fixture({ id, fixtureId: "generic/par-rgb", modeId: "3ch", address, position: [x, 0, 0], ...extra });
const head = (id: string, x: number, address: number) => fixture({ id, fixtureId: "generic/spot", modeId: "11ch", address, position: [x, 4, 0] });

const light = (fixtureId: string, values: Partial<SceneLight> = {}): SceneLight => ({ ...emptyLight(fixtureId), ...values });
const effect = (id: string, kind: EffectKind, options: Record<string, unknown> = {}): AutoloopEffect =>
  ({ ...newEffect(id, structuredClone(effectKinds[kind].options)), ...options }) as AutoloopEffect;
const step = (id: string, beats: number, lights: SceneLight[], effects: AutoloopEffect[] = []): AutoloopStep => ({ id, name: "", lights, beats, effects });
const loop = (bars: number, steps: AutoloopStep[]): Autoloop => ({ id: "l", name: "L", bars, steps });

describe("layoutSteps", () => {
  it.each<[string, number, number[], [number, number, number][]]>([
    ["steps repeat until the loop is full", 8, [12, 8], [[0, 0, 12], [1, 12, 20], [0, 20, 32]]],
    ["a long step is cut at the end", 16, [48], [[0, 0, 48], [0, 48, 64]]],
    ["no steps", 8, [], []],
    ["steps without beats are passed over", 8, [0, 16], [[1, 0, 16], [1, 16, 32]]],
  ])("%s", (_, bars, beats, expected) => {
    const steps = beats.map((b, i) => step(`s${i}`, b, []));
    expect(layoutSteps(loop(bars, steps)).map((p) => [p.index, p.start, p.end])).toEqual(expected);
  });

  it("gives an empty loop no plays and no tracks", () => {
    expect(generateAutoloopTracks(loop(32, []), [par("a", 0, 1)], library)).toEqual({ bars: 32, end: 32 * 2400, played: [], lights: [], unaimed: [] });
  });
});

describe("seededRandom", () => {
  it("hashes UTF-16 units with FNV-1a", () => {
    expect([fnv1a(""), fnv1a("a"), fnv1a("foobar"), fnv1a("🎵:0")]).toEqual([0x811c9dc5, 0xe40c292c, 0xbf9cf968, 3072514208]);
  });

  it.each<[string, number[]]>([
    ["e1:0", [0.3104725079610944, 0.7654950695578009, 0.064247160917148, 0.3612645531538874]],
    ["e1:1", [0.5562441956717521, 0.05884287832304835, 0.23854232300072908, 0.8284394142683595]],
    ["", [0.6112444521859288, 0.4935242917854339, 0.7740248835179955, 0.4122861116193235]],
  ])("draws the golden sequence for %j", (text, golden) => {
    const random = seededRandom(text);
    expect(golden.map(() => random())).toEqual(golden);
  });
});

describe("effectTargets", () => {
  const show = { all: new Set(["p1", "p2", "p3", "h1"]), heads: new Set(["h1"]) };
  const categories = new Map([
    ["p1", "wash-primary"],
    ["p2", "strobe"],
  ]);
  it.each<[string, Partial<AutoloopEffect>, ReadonlyMap<string, string>, string[]]>([
    ["the step's fixtures by default", { kind: "fade-in", fixtureIds: null }, new Map(), ["p1", "h1"]],
    ["heads only for movement", { kind: "movement", fixtureIds: null }, new Map(), ["h1"]],
    ["its own list, in or out of the step", { kind: "fade-in", fixtureIds: ["p3", "h1"] }, new Map(), ["p3", "h1"]],
    ["its own list without non-heads for aims", { kind: "random-position", fixtureIds: ["p3", "h1"] }, new Map(), ["h1"]],
    ["categories without a link change nothing", { kind: "fade-in", fixtureIds: null, categories: ["strobe"] }, new Map(), ["p1", "h1"]],
    ["a category narrows", { kind: "fade-in", fixtureIds: ["p1", "p2"], categories: ["strobe"] }, categories, ["p2"]],
    ["a category reaches the step's fixtures", { kind: "fade-in", fixtureIds: ["p2"], categories: ["wash-primary"] }, categories, ["p1"]],
    ["default takes own fixtures without a category", { kind: "fade-in", fixtureIds: null, categories: ["default"] }, categories, ["h1"]],
    ["nobody joins: the own set", { kind: "fade-in", fixtureIds: null, categories: ["mover-primary"] }, categories, ["p1", "h1"]],
  ])("%s", (_, e, map, expected) => {
    expect([...effectTargets(e as AutoloopEffect, ["p1", "h1"], map, show)].sort()).toEqual([...expected].sort());
  });
});

describe("generateAutoloopTracks", () => {
  it("plays a step's own values over each play", () => {
    const a = par("a", 0, 1);
    const tracks = generateAutoloopTracks(loop(8, [step("s", 16, [light("a", { intensity: 0.5, color: [1, 2, 3] })])]), [a], library);
    expect(tracks.played).toEqual([
      { index: 0, start: 0, end: 9600 },
      { index: 0, start: 9600, end: 19200 },
    ]);
    expect(tracks.lights).toEqual([
      {
        fixtureId: "a",
        intensity: [
          { start: 0, end: 9600, points: [{ time: 0, level: 0.5 }, { time: 9599, level: 0.5 }] },
          { start: 9600, end: 19200, points: [{ time: 9600, level: 0.5 }, { time: 19199, level: 0.5 }] },
        ],
        colors: [
          { start: 0, end: 9600, from: [1, 2, 3], to: [1, 2, 3] },
          { start: 9600, end: 19200, from: [1, 2, 3], to: [1, 2, 3] },
        ],
        strobes: [],
        positions: [],
        movements: [],
      },
    ]);
  });

  it("lets a later effect win a cue kind and keeps the kinds it doesn't make", () => {
    const fixtures = [par("a", 0, 1)];
    const effects = [effect("c", "palette", { palette: "red-gold" }), effect("i1", "fade-in"), effect("i2", "fade-out")];
    const [track] = generateAutoloopTracks(loop(8, [step("s", 4, [light("a", { intensity: 0.3, color: [9, 9, 9] })], effects)]), fixtures, library).lights;
    expect(track.intensity[0].points).toEqual([{ time: 0, level: 1 }, { time: 2399, level: 0 }]);
    expect(track.colors[0]).toMatchObject({ start: 0, end: 600, from: [255, 0, 0] });
  });

  it("seeds each effect by its id and the play count of its step", () => {
    const a = par("a", 0, 1);
    const steps = [step("s0", 12, [light("a")], [effect("e1", "random-intensity")]), step("s1", 8, [light("a", { intensity: 1 })])];
    const tracks = generateAutoloopTracks(loop(8, steps), [a], library);
    const third = tracks.played[2];
    expect(third).toEqual({ index: 0, start: 12000, end: 19200 });
    const random = seededRandom("e1:1");
    const expected = sixteenthGrid(third.start, third.end).map((time) => ({ time, level: random() }));
    const block = tracks.lights[0].intensity.find((b) => b.start === third.start)!;
    expect(block.points.slice(0, 4)).toEqual(expected.slice(0, 4));
    expect(intensityAt(tracks.lights[0].intensity, 12000 + 1200)).not.toBe(intensityAt(tracks.lights[0].intensity, 1200));
  });

  it("aims heads at points and available Positions, and lists those it can't aim", () => {
    const h1 = head("h1", -1, 1);
    const h2 = head("h2", 1, 20);
    const lights = [light("h1", { position: { id: GUID_A, name: "A" } }), light("h2", { point: [1, 2, 3] })];
    const available = new Map([["h1", new Set([GUID_B])]]);
    const tracks = generateAutoloopTracks(loop(8, [step("s", 32, lights)]), [h1, h2], library, new Map(), available);
    expect(tracks.unaimed).toEqual(["h1"]);
    expect(tracks.lights.map((t) => t.fixtureId)).toEqual(["h2"]);
    expect(tracks.lights[0].positions).toEqual([{ start: 0, end: 19200, cues: [{ time: 0, target: { point: [1, 2, 3] } }] }]);
    // without availability every Position holds
    const free = generateAutoloopTracks(loop(8, [step("s", 32, lights)]), [h1, h2], library);
    expect(free.lights[0].positions[0].cues[0].target).toEqual({ position: { id: GUID_A, name: "A" } });
    expect(free.unaimed).toEqual([]);
  });

  it("drops a head's own aim in a play where a position effect can't aim it", () => {
    const h1 = head("h1", 0, 1);
    const e = effect("p", "position-chase", { positions: [{ id: GUID_A, name: "A" }] });
    const tracks = generateAutoloopTracks(loop(8, [step("s", 32, [light("h1", { point: [0, 0, 0], intensity: 1 })], [e])]), [h1], library, new Map(), new Map([["h1", new Set<string>()]]));
    expect(tracks.lights[0].positions).toEqual([]);
    expect(tracks.unaimed).toEqual(["h1"]);
  });

  it("plays fixtures on one address as one: the leader's track for all, reached through any member", () => {
    const a = par("a", -1, 1);
    const b = par("b", 1, 1);
    const c = par("c", 3, 10);
    const e = effect("e", "forward-chase", { fixtureIds: ["b"] });
    const tracks = generateAutoloopTracks(loop(8, [step("s", 4, [light("c", { intensity: 0.2 })], [e])]), [a, b, c], library);
    const [ta, tb, tc] = tracks.lights;
    expect(tracks.lights.map((t) => t.fixtureId)).toEqual(["a", "b", "c"]);
    expect(tb).toEqual({ ...ta, fixtureId: "b" });
    expect(tb.intensity).not.toBe(ta.intensity);
    expect(ta.intensity[0].points.slice(0, 3)).toEqual([{ time: 0, level: 0 }, { time: 0, level: 1 }, { time: 599, level: 0 }]);
    expect(tc.intensity[0].points[0].level).toBe(0.2);
  });

  it("gives the first member's light to a group", () => {
    const a = par("a", -1, 1);
    const b = par("b", 1, 1);
    const tracks = generateAutoloopTracks(loop(8, [step("s", 4, [light("b", { intensity: 0.7 })])]), [a, b], library);
    expect(tracks.lights.map((t) => [t.fixtureId, t.intensity[0].points[0].level])).toEqual([
      ["a", 0.7],
      ["b", 0.7],
    ]);
  });

  // random loops over pars (two on one address) and heads, with every effect of the menu
  const mixFixtures = [par("p1", -2, 1), par("p2", 0, 4), par("p3", 2, 7), par("p4", 2, 7), head("h1", -1, 20), head("h2", 1, 40)];
  const entries = effectMenu().flatMap((m) => m.entries.map((e) => e.options));
  const positions = [{ id: GUID_A, name: "A" }, { id: GUID_B, name: "B" }];
  const anEffect = fc.record({
    options: fc.constantFrom(...entries),
    beatLength: fc.constantFrom(1 / 32, 1 / 16, 1 / 8, 1 / 4, 1 / 2, 1, 2, 4),
    direction: fc.constantFrom("forward", "backward", "bounce", "random"),
    order: fc.constantFrom("left-to-right", "right-to-left", "center-out", "outside-in"),
    pattern: fc.constantFrom("inline", "diagonal"),
    fixtureIds: fc.option(fc.subarray(mixFixtures.map((f) => f.id), { minLength: 1 }), { nil: null }),
  });
  const aStep = fc.record({
    beats: fc.integer({ min: 1, max: 70 }),
    lit: fc.subarray(mixFixtures.map((f) => f.id)),
    effects: fc.array(anEffect, { maxLength: 4 }),
  });
  type RawStep = { beats: number; lit: string[]; effects: { options: { kind: string } }[] };
  const stepsOf = (raw: RawStep[]) =>
    raw.map((s, i) =>
      step(
        `s${i}`,
        s.beats,
        s.lit.map((id) => light(id, { intensity: 0.5, point: id.startsWith("h") ? [0, 0, 0] : null })),
        s.effects.map((e, j) => ({ ...newEffect(`e${j}`, e.options), ...e, options: undefined, positions, kind: e.options.kind }) as AutoloopEffect),
      ),
    );

  it("makes tracks that pass every check, for any mix of effects", () => {
    const fixtures = mixFixtures;
    fc.assert(
      fc.property(fc.constantFrom(8, 16, 32), fc.array(aStep, { maxLength: 4 }), fc.boolean(), (bars, raw, limited) => {
        const steps = stepsOf(raw);
        const available = limited ? new Map([["h1", new Set([GUID_A])]]) : undefined;
        const tracks = generateAutoloopTracks(loop(bars, steps), fixtures, library, new Map(), available);
        expect(firstTrackProblem(tracks)).toBeNull();
        expect(generateAutoloopTracks(loop(bars, steps), fixtures, library, new Map(), available)).toEqual(tracks);
      }),
      { numRuns: 150 },
    );
  });

  it("with a memo of the last call gives what it gives without one, through edits, moves and other Positions", () => {
    fc.assert(
      fc.property(fc.constantFrom(8, 16), fc.array(aStep, { minLength: 1, maxLength: 3 }), aStep, fc.nat(), (bars, raw, other, pick) => {
        const memo = new PlayMemo();
        const steps = stepsOf(raw);
        const edited = steps.map((s, i) => (i === pick % steps.length ? stepsOf([other])[0] : s));
        const moved = mixFixtures.map((f) => (f.id === "p2" ? { ...f, position: [5, 0, 0] as ShowFixture["position"] } : f));
        const limited = new Map([["h1", new Set([GUID_A])]]);
        const calls: [AutoloopStep[], ShowFixture[], Map<string, Set<string>> | undefined][] = [
          [steps, mixFixtures, undefined],
          [steps, mixFixtures, undefined],
          [edited, mixFixtures, undefined],
          [edited, moved, undefined],
          [edited, moved, limited],
          [steps, moved, limited],
        ];
        let last: ReturnType<typeof generateAutoloopTracks> | null = null;
        for (const [s, fixtures, available] of calls) {
          const kept = generateAutoloopTracks(loop(bars, s), fixtures, library, new Map(), available, memo);
          expect(kept).toEqual(generateAutoloopTracks(loop(bars, s), fixtures, library, new Map(), available));
          // a repeated call takes every play: the leaders' blocks are the earlier ones
          if (last && s === steps && fixtures === mixFixtures)
            kept.lights.forEach((t, i) => t.fixtureId !== "p4" && t.intensity.forEach((b, j) => expect(b).toBe(last!.lights[i].intensity[j])));
          last = kept;
        }
      }),
      { numRuns: 100 },
    );
  });
});
