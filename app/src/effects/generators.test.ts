import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { hueColor } from "../show/colors";
import { effectKinds, type EffectKind } from "../show/effectKinds";
import { newEffect, type AutoloopEffect, type PositionRef } from "../show/scenes";
import { seededRandom } from "./engine";
import {
  chaseSlots,
  colorSpans,
  cutPoints,
  generateEffect,
  indexSequence,
  nextHeldPosition,
  orderGroups,
  sixteenthGrid,
  timeGrid,
  type EffectLight,
} from "./generators";

const effect = (kind: EffectKind, options: Record<string, unknown> = {}): AutoloopEffect =>
  ({ ...newEffect("e", structuredClone(effectKinds[kind].options)), ...options }) as AutoloopEffect;
const lights = (...xs: number[]): EffectLight[] => xs.map((x, i) => ({ id: `l${i}`, x, head: false }));
const points = (list: { time: number; level: number }[]) => list.map((p) => `${p.time}:${p.level}`);
const noRandom = () => {
  throw new Error("no draw expected");
};
const A: PositionRef = { id: "0f8fad5b-d9cb-469f-a165-70867728950e", name: "A" };
const B: PositionRef = { id: "7c9e6679-7425-40de-944b-e07fc1f90ae7", name: "B" };

describe("shared pieces", () => {
  it("lays sixteenths on a rounded grid", () => {
    expect(sixteenthGrid(0, 160)).toEqual([0, 38, 75, 113, 150]);
    expect(sixteenthGrid(1000, 1076)).toEqual([1000, 1038, 1075]);
    expect(timeGrid(0, 2400, 1200)).toEqual([0, 1200]);
  });

  it.each<[string, [number, number][], number, [number, number][]]>([
    ["nothing past the end", [[0, 1], [10, 0]], 20, [[0, 1], [10, 0]]],
    ["a point one past the end moves onto it", [[0, 0], [10, 1], [21, 0]], 20, [[0, 0], [10, 1], [20, 0]]],
    ["a later point is interpolated at the end", [[0, 0], [10, 1], [30, 0]], 20, [[0, 0], [10, 1], [20, 0.5]]],
    ["a point on the end needs nothing", [[0, 0], [20, 1], [30, 0]], 20, [[0, 0], [20, 1]]],
  ])("cutPoints: %s", (_, given, last, expected) => {
    const list = (l: [number, number][]) => l.map(([time, level]) => ({ time, level }));
    expect(cutPoints(list(given), last)).toEqual(list(expected));
  });

  it("joins spans of one colour", () => {
    const red: [number, number, number] = [255, 0, 0];
    const blue: [number, number, number] = [0, 0, 255];
    expect(colorSpans([0, 10, 20, 30], 40, (k) => (k === 2 ? blue : red))).toEqual([
      { start: 0, end: 20, from: red, to: red },
      { start: 20, end: 30, from: blue, to: blue },
      { start: 30, end: 40, from: red, to: red },
    ]);
    expect(colorSpans([0, 10], 40, () => red)).toEqual([{ start: 0, end: 40, from: red, to: red }]);
  });

  it.each<[string, string, number[], number[][]]>([
    ["left to right", "left-to-right", [2, -2, 0], [[-2], [0], [2]]],
    ["right to left", "right-to-left", [2, -2, 0], [[2], [0], [-2]]],
    ["centre out", "center-out", [-2, -1, 0, 1, 2], [[0], [-1, 1], [-2, 2]]],
    ["outside in", "outside-in", [-2, -1, 0, 1, 2], [[-2, 2], [-1, 1], [0]]],
    ["centre out, uneven sides", "center-out", [-3, -1, 1, 2.5, 3], [[-1, 1], [-3, 2.5], [3]]],
  ])("orderGroups: %s", (_, order, xs, expected) => {
    expect(orderGroups(lights(...xs), order).map((g) => g.map((l) => l.x))).toEqual(expected);
  });

  it.each<[string, number, number, number[]]>([
    ["forward", 3, 7, [0, 1, 2, 0, 1, 2, 0]],
    ["backward", 3, 4, [2, 1, 0, 2]],
    ["bounce", 4, 9, [0, 1, 2, 3, 2, 1, 0, 1, 2]],
    ["bounce", 1, 3, [0, 0, 0]],
    ["forward", 0, 3, []],
  ])("indexSequence %s of %d", (mode, count, n, expected) => {
    expect(indexSequence(mode, count, n, noRandom)).toEqual(expected);
  });

  it("never repeats at once with random and shuffle; shuffle plays every index once per pass", () => {
    fc.assert(
      fc.property(fc.integer({ min: 2, max: 7 }), fc.string(), (count, seed) => {
        const random = indexSequence("random", count, 40, seededRandom(seed));
        const shuffle = indexSequence("shuffle", count, count * 5, seededRandom(seed));
        for (const seq of [random, shuffle]) for (let k = 1; k < seq.length; k++) expect(seq[k]).not.toBe(seq[k - 1]);
        for (let pass = 0; pass < 5; pass++) expect([...shuffle.slice(pass * count, (pass + 1) * count)].sort()).toEqual([...Array(count).keys()]);
      }),
    );
  });

  it.each<[string, Record<string, unknown>, number, number, number[][]]>([
    ["follow with wrap", { kind: "follow-chase", lightCount: 2, wrap: true }, 3, 3, [[0, 1], [1, 2], [2, 0]]],
    ["follow without wrap", { kind: "follow-chase", lightCount: 2, wrap: false }, 3, 3, [[0, 1], [1, 2], [2]]],
    ["alternating diagonal", { kind: "alternating-chase", lightCount: 3, pattern: "diagonal", direction: "forward" }, 6, 3, [[0, 3], [1, 4], [2, 5]]],
    ["alternating diagonal backward", { kind: "alternating-chase", lightCount: 3, pattern: "diagonal", direction: "backward" }, 6, 2, [[0, 3], [2, 5]]],
    ["alternating inline", { kind: "alternating-chase", lightCount: 2, pattern: "inline", direction: "backward" }, 5, 3, [[4], [2, 3], [0, 1]]],
    ["multiple pulse", { kind: "multiple-pulse-chase", pulseCount: 3, direction: "forward" }, 2, 7, [[0], [0], [0], [1], [1], [1], [0]]],
    ["multiple pulse backward", { kind: "multiple-pulse-chase", pulseCount: 2, direction: "backward" }, 3, 3, [[2], [2], [1]]],
    ["bounce chase", { kind: "bounce-chase" }, 3, 5, [[0], [1], [2], [1], [0]]],
  ])("chaseSlots: %s", (_, e, groups, slots, expected) => {
    expect(chaseSlots(e as AutoloopEffect, groups, slots, noRandom)).toEqual(expected);
  });

  it.each<[boolean[], number, number | null, number | null]>([
    [[true, true], 0, 0, 1],
    [[false, true, true], 0, null, 1],
    [[false, true], 0, 1, 1],
    [[false, false], 1, null, null],
  ])("nextHeldPosition(%j, %d, %s) is %s", (holds, from, previous, expected) => {
    expect(nextHeldPosition(holds, from, previous)).toBe(expected);
  });
});

describe("generateEffect", () => {
  const one = lights(0);
  const cues = (e: AutoloopEffect, start: number, end: number, ls = one, random = seededRandom("x"), holds?: (id: string, p: PositionRef) => boolean) =>
    generateEffect(e, start, end, ls, random, holds);

  it("gives nothing for an empty span, no lights or an unknown kind", () => {
    expect(cues(effect("fade-in"), 10, 10).size).toBe(0);
    expect(cues(effect("fade-in"), 0, 10, []).size).toBe(0);
    expect(cues({ id: "e", kind: "nope", fixtureIds: null }, 0, 10).size).toBe(0);
  });

  it.each<[string, AutoloopEffect, number, number, string[]]>([
    [
      "flash pulse of quarter bars",
      effect("flash-pulse"),
      0,
      2400,
      ["0:1", "299:1", "299:0", "599:0", "600:1", "899:1", "899:0", "1199:0", "1200:1", "1499:1", "1499:0", "1799:0", "1800:1", "2099:1", "2099:0", "2399:0"],
    ],
    ["flash pulse of 1/32 bar", effect("flash-pulse", { beatLength: 1 / 32, pulse: 0.5 }), 0, 150, ["0:0.5", "37:0.5", "37:0", "74:0", "75:0.5", "112:0.5", "112:0", "149:0"]],
    ["flash and fade", effect("flash-and-fade", { beatLength: 1 / 2 }), 0, 2400, ["0:0", "0:1", "600:1", "1200:0", "1200:1", "1800:1", "2399:0"]],
    ["reverse pulse", effect("reverse-pulse", { beatLength: 1 / 2 }), 0, 2400, ["0:0", "600:1", "600:0", "1200:0", "1800:1", "1800:0", "2399:0"]],
    ["smooth pulse", effect("smooth-pulse", { beatLength: 1 / 4 }), 0, 1200, ["0:0", "300:1", "600:0", "900:1", "1199:0"]],
    ["fade in", effect("fade-in"), 600, 1200, ["600:0", "1199:1"]],
    ["fade out", effect("fade-out"), 600, 1200, ["600:1", "1199:0"]],
    ["break down", effect("break-down"), 0, 2400, ["0:0.5", "2399:0.5"]],
    ["pulsing break down", effect("break-down", { pulsing: true }), 0, 2400, ["0:0", "0:0.5", "1199:0", "1200:0", "1200:0.5", "2399:0"]],
    ["build up", effect("build-up"), 0, 2400, ["0:0.1", "2399:1"]],
    ["random build up", effect("build-up", { palette: "random" }), 0, 2400, ["0:0", "2399:1"]],
    ["colour drop", effect("color-drop"), 0, 2400, ["0:1", "2399:1"]],
  ])("intensity: %s", (_, e, start, end, expected) => {
    const [block] = cues(e, start, end).get("l0")!.intensity!;
    expect(block).toMatchObject({ start, end });
    expect(points(block.points)).toEqual(expected);
  });

  it("draws one random level per sixteenth, in time order", () => {
    const random = seededRandom("e1:0");
    const draws = [random(), random(), random()];
    const [block] = cues(effect("random-intensity"), 0, 100, one, seededRandom("e1:0")).get("l0")!.intensity!;
    expect(block.points).toEqual([
      { time: 0, level: draws[0] },
      { time: 38, level: draws[1] },
      { time: 75, level: draws[2] },
    ]);
  });

  it("chases lights left to right, one slot each", () => {
    const out = cues(effect("forward-chase", { beatLength: 1 / 4 }), 0, 1800, lights(2, -2, 0));
    const firstLit = (id: string) => out.get(id)!.intensity![0].points.find((p) => p.level > 0)?.time;
    expect(["l1", "l2", "l0"].map(firstLit)).toEqual([0, 600, 1200]);
    expect(points(out.get("l2")!.intensity![0].points)).toEqual(["600:0", "600:1", "1199:0"]);
  });

  it("gives a group never lit a block without points", () => {
    const out = cues(effect("forward-chase", { beatLength: 1 }), 0, 2400, lights(0, 1));
    expect(out.get("l1")!.intensity).toEqual([{ start: 0, end: 2400, points: [] }]);
  });

  it("alternates palette colours per slot, the same for every light", () => {
    const out = cues(effect("palette", { palette: "red-gold" }), 0, 4800, lights(0, 1));
    const colors = out.get("l0")!.colors!;
    expect(colors).toHaveLength(8);
    expect(colors.map((c) => [c.start, c.end - c.start, c.from])).toEqual(
      [0, 1, 2, 3, 4, 5, 6, 7].map((k) => [k * 600, 600, k % 2 ? [255, 170, 0] : [255, 0, 0]]),
    );
    expect(out.get("l1")!.colors).toEqual(colors);
  });

  it("draws random hues per slot", () => {
    const random = seededRandom("h");
    const hues = [0, 1, 2, 3].map(() => hueColor(Math.floor(random() * 360)));
    const colors = cues(effect("random-color", { beatLength: 1 / 4 }), 0, 2400, one, seededRandom("h")).get("l0")!.colors!;
    expect(colors.map((c) => c.from)).toEqual(hues);
  });

  it("runs the chase colour over the background", () => {
    const out = cues(effect("color-chase", { color: [255, 255, 255], background: [255, 0, 0] }), 0, 1800, lights(-2, 0, 2));
    expect(out.get("l1")!.colors).toEqual([
      { start: 0, end: 600, from: [255, 0, 0], to: [255, 0, 0] },
      { start: 600, end: 1200, from: [255, 255, 255], to: [255, 255, 255] },
      { start: 1200, end: 1800, from: [255, 0, 0], to: [255, 0, 0] },
    ]);
  });

  it("rains six hues per sixteenth in a rainbow drop, with strobe over the span", () => {
    const out = cues(effect("rainbow-drop"), 0, 300).get("l0")!;
    expect(out.colors!.map((c) => [c.start, c.from])).toEqual([
      [0, [255, 0, 0]],
      [38, [255, 255, 0]],
      [75, [0, 255, 0]],
      [113, [0, 255, 255]],
      [150, [0, 0, 255]],
      [188, [255, 0, 255]],
      [225, [255, 0, 0]],
      [263, [255, 255, 0]],
    ]);
    expect(out.strobes).toEqual([{ start: 0, end: 300, from: 0.65, to: 0.65 }]);
  });

  it.each<[string, AutoloopEffect, number, [number, number, number][]]>([
    ["periodic", effect("periodic-strobe"), 6000, [[0, 600, 0.2], [2400, 3000, 0.2], [4800, 5400, 0.2]]],
    ["generator capped by spacing", effect("strobe-generator", { spacing: 1 / 2, duration: 1 }), 3000, [[0, 1200, 0.7], [1200, 2400, 0.7], [2400, 3000, 0.7]]],
  ])("strobe: %s", (_, e, end, expected) => {
    expect(cues(e, 0, end).get("l0")!.strobes!.map((s) => [s.start, s.end, s.from])).toEqual(expected);
  });

  it("strobes at random beats with a quarter's chance", () => {
    const random = seededRandom("s");
    const expected = [0, 600, 1200, 1800, 2400, 3000].filter(() => random() < 0.25);
    const strobes = cues(effect("random-strobe"), 0, 3600, one, seededRandom("s")).get("l0")!.strobes!;
    expect(strobes.map((s) => s.start)).toEqual(expected);
  });

  it("chases the strobe across the groups", () => {
    const out = cues(effect("strobe-chase", { direction: "backward" }), 0, 1800, lights(0, 1));
    expect(out.get("l1")!.strobes).toEqual([
      { start: 0, end: 600, from: 0.7, to: 0.7 },
      { start: 1200, end: 1800, from: 0.7, to: 0.7 },
    ]);
    expect(out.get("l0")!.strobes).toEqual([{ start: 600, end: 1200, from: 0.7, to: 0.7 }]);
  });

  describe("positions", () => {
    const heads: EffectLight[] = [
      { id: "h1", x: 0, head: true },
      { id: "p", x: 1, head: false },
      { id: "h2", x: 2, head: true },
    ];
    const onlyB = (id: string, p: PositionRef) => id !== "h1" || p.id === B.id;

    it("holds the one Position a head can take at every change", () => {
      const out = cues(effect("change-and-hold", { spacing: 1, positions: [A, B] }), 0, 9600, heads, seededRandom("p"), onlyB);
      expect(out.has("p")).toBe(false);
      const [block] = out.get("h1")!.positions!;
      expect(block.cues.map((c) => [c.time, (c.target as { position: PositionRef }).position.name])).toEqual([0, 2400, 4800, 7200].map((t) => [t, "B"]));
      // h2 can take both, and never holds one twice in a row
      const names = out.get("h2")!.positions![0].cues.map((c) => (c.target as { position: PositionRef }).position.name);
      for (let k = 1; k < names.length; k++) expect(names[k]).not.toBe(names[k - 1]);
    });

    it("chases Positions in order and leaves a head without one empty", () => {
      const out = cues(effect("position-chase", { beatLength: 1, positions: [A, B] }), 0, 7200, heads, noRandom, (id, p) => id === "h2" && p.id === A.id);
      expect(out.get("h1")!.positions).toEqual([]);
      expect(out.get("h2")!.positions![0].cues.map((c) => c.time)).toEqual([0, 4800]);
    });

    it("gives nothing without Positions", () => {
      expect(cues(effect("random-position"), 0, 9600, heads).size).toBe(0);
    });

    it("tests every Position for every head, once", () => {
      const tested: string[] = [];
      cues(effect("random-position", { positions: [A, B] }), 0, 9600, heads, seededRandom("q"), (id, p) => (tested.push(`${id}/${p.name}`), true));
      expect(tested).toEqual(["h1/A", "h1/B", "h2/A", "h2/B"]);
    });

    it("moves heads only", () => {
      const out = cues(effect("movement", { shape: 3, size: 0.4, speed: 0.9 }), 0, 2400, heads);
      expect([...out.keys()]).toEqual(["h1", "h2"]);
      expect(out.get("h1")!.movements).toEqual([{ start: 0, end: 2400, shape: 3, sizeFrom: 0.4, sizeTo: 0.4, speed: 0.9, reverse: false }]);
    });
  });
});
