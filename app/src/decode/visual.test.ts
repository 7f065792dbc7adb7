import { describe, expect, it } from "vitest";
import { compileMode } from "../library/compile/compile";
import type { ChannelBlock, FixtureProfile, LinearRgb, RangeTable, TableMap, WheelMap } from "../library/profile/types";
import { decodeChannels } from "./channels";
import { colorTemperatureRgb } from "./color";
import { type VisualState, visualState } from "./visual";

function fixture(category: FixtureProfile["category"], blocks: ChannelBlock[], extra: Partial<FixtureProfile> = {}, def = {}) {
  const profile: FixtureProfile = {
    id: "test/x",
    manufacturer: "Test",
    model: "X",
    category,
    mount: "floor",
    physical: {},
    modes: [{ id: "m", name: "m", blocks, ...def }],
    ...extra,
  };
  const mode = compileMode(profile.modes[0], profile);
  const state = (bytes: number[] | undefined, time = 0, seed = 1, window = 0) =>
    visualState(profile, mode, decodeChannels(mode, bytes, 1), time, seed, window);
  return { profile, mode, state };
}

const head = (...channels: string[]): ChannelBlock => ({ part: "head", channels });

function as<K extends VisualState["kind"]>(state: VisualState, kind: K): Extract<VisualState, { kind: K }> {
  expect(state.kind).toBe(kind);
  return state as Extract<VisualState, { kind: K }>;
}

const close = (actual: LinearRgb, expected: number[]) => actual.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 6));

describe("visualState of static fixtures", () => {
  it("an uplight with red at full and no dimmer or strobe is red with no zones and no program", () => {
    const s = as(fixture("uplight", [head("red", "green", "blue")]).state([255, 0, 0]), "uplight");
    expect(s).toEqual({ kind: "uplight", color: [1, 0, 0], zones: [], program: false });
  });

  it("an uplight's colour adds the mean of its zones", () => {
    const f = fixture("uplight", [{ part: "cells", channels: ["red", "green", "blue"], repeat: 2 }]);
    const s = as(f.state([255, 0, 0, 0, 0, 255]), "uplight");
    close(s.color, [0.5, 0.03, 0.5]);
    expect(s.zones).toEqual([
      [1, 0, 0],
      [0, 0.06, 1],
    ]);
  });

  it("a pixel tube without cells shows 8 equal cells, dimmed and strobing", () => {
    const f = fixture("pixel-tube", [head("dimmer", "strobe", "red")], {}, { strobeOffMax: 9 });
    const s = as(f.state([128, 0, 255]), "pixel-tube");
    expect(s.cells).toHaveLength(8);
    for (const c of s.cells) close(c, [128 / 255, 0, 0]);
    // strobing at 1 Hz: dark after the first quarter of the period
    expect(as(f.state([255, 10, 255], 500), "pixel-tube").cells[0]).toEqual([0, 0, 0]);
  });

  it("a derby's colour list keeps its length; the slot lights its colours", () => {
    const wheels: WheelMap = {
      derbyColor: {
        slots: [
          { name: "Red", hex: "#FF0000" },
          { name: "Green", hex: "#00ff00" },
          { name: "Red and blue", mix: ["#ff0000", "#0000ff"] },
        ],
        ranges: [{ from: 0, to: 255, kind: "slots", width: 10 }],
      },
    };
    const f = fixture("derby", [head("derbyColor")], { wheels });
    expect(as(f.state([0]), "derby").colors).toEqual([[1, 0, 0], [0, 0, 0], [0, 0, 0]]);
    expect(as(f.state([10]), "derby").colors).toEqual([[0, 0, 0], [0, 1, 0], [0, 0, 0]]);
    expect(as(f.state([20]), "derby").colors).toEqual([[1, 0, 0], [0, 0, 0], [0, 0, 1]]);
    expect(as(f.state([200]), "derby").colors).toHaveLength(3);
  });

  it("a white-only flash is dark unless it strobes", () => {
    const f = fixture("flash", [head("strobe")], { physical: { zones: 4 } }, { strobeOffMax: 9 });
    expect(as(f.state([0]), "flash").cells).toEqual([[0, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0]]);
    close(as(f.state([10], 0), "flash").cells[3], [0.95, 0.92, 0.85]);
    expect(as(f.state([10], 500), "flash").cells[0]).toEqual([0, 0, 0]);
  });

  it("a static fixture's shutter table shutters its channels; the mode's table wins over the profile's", () => {
    const shutter: TableMap = { "head.strobe": [{ from: 0, to: 255, kind: "closed" }] };
    const f = fixture("uplight", [{ ...head("strobe", "red"), shutter: { strobe: [{ from: 0, to: 255, kind: "open" }] } }], {
      shutter,
    });
    close(as(f.state([0, 255]), "uplight").color, [1, 0, 0]);
    const g = fixture("uplight", [head("strobe", "red")], { shutter });
    close(as(g.state([0, 255]), "uplight").color, [0, 0, 0]);
  });

  it("a laser takes its picture from the profile or from its pattern wheel", () => {
    const wheels: WheelMap = {
      laserPattern: {
        slots: [
          { name: "Circle", pattern: "circle" },
          { name: "Star", pattern: "star" },
        ],
        ranges: [
          { from: 0, to: 127, kind: "slots", width: 64 },
          { from: 128, to: 255, kind: "spin", rpm: [1, 10] },
        ],
      },
      laserColor: {
        slots: [{ name: "Red and green", mix: ["#ff0000", "#00ff00"] }],
        ranges: [{ from: 0, to: 255, kind: "slot", slot: 0 }],
      },
    };
    const fixed = fixture("laser", [head("dimmer", "red")], { physical: { laserPattern: "spiral" } });
    const a = as(fixed.state([255, 128]), "laser");
    expect(a.picture).toBe("spiral");
    close(a.colors[0], [128 / 255, 0, 0]);
    expect(as(fixed.state([255, 0]), "laser").colors).toEqual([]);

    const wheel = fixture("laser", [head("laserColor", "laserPattern")], { wheels, physical: { laserPattern: "spiral" } });
    const b = as(wheel.state([0, 70]), "laser");
    expect(b.picture).toBe("star");
    expect(b.colors).toEqual([[1, 0, 0], [0, 1, 0]]);
    expect(as(wheel.state([0, 200]), "laser").picture).toBeUndefined();
  });

  it("a multi fixture's units are seeded apart, so identical random strobes don't flash in step", () => {
    const random: RangeTable = [{ from: 0, to: 255, kind: "random", hz: [20, 20] }];
    const unit = (id: string) => ({ id, name: id, kind: "uplight" as const, positionMm: [0, 0, 0] as [number, number, number], shutter: { "head.strobe": random } });
    const f = fixture("multi", [{ part: "head", channels: ["strobe", "red"], unit: ["a", "b"] }], { units: [unit("a"), unit("b")] });
    const reds = (k: number) =>
      Array.from({ length: 40 }, (_, i) => as(as(f.state([255, 255], i * 50), "multi").units[k], "uplight").color[0]);
    expect(reds(0)).not.toEqual(reds(1));
    expect(new Set([...reds(0), ...reds(1)])).toEqual(new Set([0, 1]));
  });
});

describe("visualState of moving heads", () => {
  const wash = fixture("moving-head-wash", [head("pan", "tilt", "dimmer", "red", "colorTemp", "zoom", "mirror")], {
    physical: { panDeg: 540, tiltDeg: 270 },
    rotations: { "head.mirror": [{ from: 0, to: 255, kind: "spin", rpm: [10, 10] }] },
  }, { mirrorZoomMin: 100 });

  it("without DMX for its universe pan and tilt are 0 and colours follow the zero values", () => {
    const s = as(wash.state(undefined), "moving-head");
    expect([s.pan, s.tilt, s.panStep, s.tiltStep]).toEqual([0, 0, 0, 0]);
    expect(s.lens).toHaveLength(7);
    expect(s.lens[0]).toEqual([0, 0, 0]);
  });

  it("reads 8-bit pan and tilt with their steps", () => {
    const s = as(wash.state([0, 255, 255]), "moving-head");
    expect([s.pan, s.tilt, s.panStep, s.tiltStep]).toEqual([-270, 135, 540 / 255, 270 / 255]);
  });

  it("reads 16-bit pan and tilt: coarse 128 and fine 0 is just off the centre", () => {
    const f = fixture("moving-head-spot", [head("pan", "panFine", "tilt", "tiltFine")], { physical: { panDeg: 540, tiltDeg: 270 } });
    const s = as(f.state([128, 0, 255, 255]), "moving-head");
    expect(s.pan).toBeCloseTo((32768 / 65535 - 0.5) * 540, 12);
    expect(s.pan).toBeGreaterThan(0.004);
    expect(s.tilt).toBe(135);
    expect([s.panStep, s.tiltStep]).toEqual([540 / 65535, 270 / 65535]);
  });

  it.each([
    [9, [1, 0, 0]],
    [10, colorTemperatureRgb(8000)],
    [255, colorTemperatureRgb(2000)],
  ])("wash colour temperature %i", (value, expected) => {
    close(as(wash.state([0, 0, 255, 255, value]), "moving-head").lens[6], expected);
  });

  it("turns the mirror only from the mode's smallest zoom on", () => {
    expect(as(wash.state([0, 0, 255, 0, 0, 99, 5]), "moving-head").mirror).toEqual({ mode: "spin", rpm: 0 });
    expect(as(wash.state([0, 0, 255, 0, 0, 100, 5]), "moving-head").mirror).toEqual({ mode: "spin", rpm: 10 });
  });

  it("a ring has its own colour and strobe table", () => {
    const f = fixture("moving-head-wash", [head("dimmer"), { part: "ring", channels: ["red", "strobe"] }], {
      shutter: { "ring.strobe": [{ from: 0, to: 9, kind: "closed" }] },
    });
    expect(as(f.state([255, 255, 0]), "moving-head").ring).toEqual([0, 0, 0]);
    expect(as(f.state([255, 255, 10]), "moving-head").ring).toEqual([1, 0, 0]);
    expect(as(fixture("moving-head-wash", [head("dimmer")]).state([255]), "moving-head").ring).toEqual([0, 0, 0]);
  });

  it("a spot without a prism table keeps the prism out; its blur follows the focus", () => {
    const f = fixture("moving-head-spot", [head("dimmer", "prism", "focus")]);
    const s = as(f.state([255, 100, 255]), "moving-head");
    expect(s.prism).toEqual({ mode: "out" });
    expect(s.blur).toBeCloseTo(0.68, 12);
    expect(s.beamDeg).toBe(14);
    expect(s.lens).toEqual([[1.6, 1.6, 1.6]]);
  });
});

describe("whether a look changes with time", () => {
  const strobeTable: RangeTable = [
    { from: 0, to: 9, kind: "open" },
    { from: 10, to: 255, kind: "strobe", hz: [1, 20] },
  ];
  const colorWheel: WheelMap = {
    colorWheel: {
      slots: [{ name: "Red", hex: "#ff0000" }, { name: "Blue", hex: "#0000ff" }],
      ranges: [
        { from: 0, to: 127, kind: "slots", width: 64 },
        { from: 128, to: 255, kind: "spin", rpm: [10, 60] },
      ],
    },
  };
  const generic = fixture("pixel-tube", [head("dimmer", "strobe", "red")], {}, { strobeOffMax: 9 });
  const tabled = fixture("uplight", [head("strobe", "red")], { shutter: { "head.strobe": strobeTable } });
  const spot = fixture("moving-head-spot", [head("dimmer", "colorWheel")], { wheels: colorWheel });
  const unit = (id: string) => ({ id, name: id, kind: "uplight" as const, positionMm: [0, 0, 0] as [number, number, number], shutter: { "head.strobe": strobeTable } });
  const multi = fixture("multi", [{ part: "head", channels: ["strobe", "red"], unit: ["a", "b"] }], { units: [unit("a"), unit("b")] });

  it.each([
    ["a generic strobe channel at rest", generic, [255, 0, 255], false],
    ["a generic strobe channel strobing", generic, [255, 200, 255], true],
    ["a shutter table open", tabled, [5, 255], false],
    ["a shutter table strobing", tabled, [100, 255], true],
    ["a colour wheel on a slot", spot, [255, 70], false],
    ["a colour wheel spinning", spot, [255, 200], true],
    ["a multi fixture with its units open", multi, [5, 255], false],
    ["a multi fixture with its units strobing", multi, [100, 255], true],
  ] as const)("%s", (_what, f, bytes, timed) => {
    const state = f.state([...bytes], 1234);
    expect(state.timed ?? false).toBe(timed);
    if (state.kind === "multi") expect(state.units.every((u) => (u.timed ?? false) === timed)).toBe(true);
  });
});
