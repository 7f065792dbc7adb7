import { describe, expect, it } from "vitest";
import { compileMode } from "../library/compile/compile";
import type { FixtureProfile, RangeTable, Wheel } from "../library/profile/types";
import { decodeChannels, emptyDecoded } from "./channels";
import { channelLevel, colorTemperatureRgb, hexToLinear, linearToCss, mixEmitters } from "./color";
import {
  aimPanTilt,
  beamDirection,
  fitMovement,
  fitSceneMovements,
  fittingSize,
  movementFits,
  movementOffset,
  movementPath,
  movementShape,
} from "./movement";
import {
  exposureAverage,
  genericStrobe,
  genericStrobeState,
  PULSE_WAVE,
  randomStrobe,
  shutterLevel,
  shutterState,
  strobeLevel,
} from "./shutter";
import { rotationState, slotValue, spinPosition, wheelColor, wheelPosition, wheelState } from "./wheels";

const close = (actual: number[], expected: number[], digits = 5) => {
  expect(actual).toHaveLength(expected.length);
  actual.forEach((v, i) => expect(v).toBeCloseTo(expected[i], digits));
};

function profile(category: FixtureProfile["category"], channels: string[], extra: Partial<FixtureProfile> = {}): FixtureProfile {
  return {
    id: "test/x",
    manufacturer: "Test",
    model: "X",
    category,
    mount: "floor",
    physical: {},
    modes: [{ id: "m", name: "m", blocks: [{ part: "head", channels }] }],
    ...extra,
  };
}

describe("decodeChannels", () => {
  const spot = profile("moving-head-spot", ["pan", "tilt", "dimmer", "strobe", "colorWheel", "gobo"]);
  const mode = compileMode(spot.modes[0], spot);

  it("reads from the address and gives 0 past the end of the bytes", () => {
    const bytes = new Uint8Array(512);
    bytes.set([1, 2, 3], 509);
    const d = decodeChannels(mode, bytes, 510);
    expect(d.live).toBe(true);
    expect(d.head).toEqual({ pan: 1, tilt: 2, dimmer: 3, strobe: 0, colorWheel: 0, gobo: 0 });
  });

  it("decodes every value as 0 and not live without bytes", () => {
    const d = decodeChannels(mode, undefined, 1);
    expect(d.live).toBe(false);
    expect(Object.values(d.head)).toEqual([0, 0, 0, 0, 0, 0]);
  });

  it("writes into the given object, and sorts cells, ring and a later slot of the same attribute", () => {
    const p: FixtureProfile = {
      ...profile("uplight", []),
      modes: [
        {
          id: "m",
          name: "m",
          blocks: [
            { part: "head", channels: ["dimmer", "red"] },
            { part: "ring", channels: ["red"] },
            { part: "cells", channels: ["red", "blue"], repeat: 2 },
            { part: "head", channels: ["red"] },
          ],
        },
      ],
    };
    const m = compileMode(p.modes[0], p);
    const target = emptyDecoded();
    const d = decodeChannels(m, [10, 11, 12, 13, 14, 15, 16, 17], 1, target);
    expect(d).toBe(target);
    expect(d.head).toEqual({ dimmer: 10, red: 17 });
    expect(d.ring).toEqual({ red: 12 });
    expect(d.cells).toEqual([{ red: 13, blue: 14 }, { red: 15, blue: 16 }]);
    const cells = d.cells;
    decodeChannels(m, [0, 0, 0, 1], 1, target);
    expect(target.cells).toBe(cells);
    expect(target.cells[0].red).toBe(1);
  });

  it("decodes every unit of a multi fixture from the same base address", () => {
    const p: FixtureProfile = {
      ...profile("multi", []),
      units: [
        { id: "a", name: "A", kind: "uplight", positionMm: [0, 0, 0] },
        { id: "b", name: "B", kind: "uplight", positionMm: [0, 0, 0] },
      ],
      modes: [
        {
          id: "m",
          name: "m",
          blocks: [
            { part: "head", channels: ["dimmer"], unit: ["a", "b"] },
            { part: "head", channels: ["red"], unit: "a" },
            { part: "head", channels: ["red"], unit: "b" },
          ],
        },
      ],
    };
    const m = compileMode(p.modes[0], p);
    const d = decodeChannels(m, [0, 0, 0, 9, 8, 7], 4);
    expect(d.head).toEqual({});
    expect(d.units.map((u) => u.head)).toEqual([
      { dimmer: 9, red: 8 },
      { dimmer: 9, red: 7 },
    ]);
  });
});

describe("colour", () => {
  it.each([
    [{ red: 128 }, undefined, [0.50196, 0, 0]],
    [{ green: 255 }, undefined, [0, 1, 0.04]],
    [{ blue: 255 }, 0, [0, 0, 0]],
    [{ red: 255, uv: 255, cyan: 255, redFine: 255 }, 128, [(1 + 0.18) * 0.50196, 0, 0.6 * 0.50196]],
  ])("mixEmitters(%j, %s)", (channels, dimmer, expected) => {
    close(mixEmitters(channels, dimmer), expected);
  });

  it("levels are linear and clamped", () => {
    expect([channelLevel(0), channelLevel(-3), channelLevel(128), channelLevel(300)]).toEqual([0, 0, 128 / 255, 1]);
  });

  it("reads hex colours from sRGB", () => {
    close(hexToLinear("#ff8000"), [1, 0.21586, 0]);
    close(hexToLinear("0a0a0a"), [10 / 255 / 12.92, 10 / 255 / 12.92, 10 / 255 / 12.92]);
    expect(linearToCss([1, 0.21586, 0])).toBe("rgb(255, 128, 0)");
    expect(linearToCss([2, -1, 0])).toBe("rgb(255, 0, 0)");
  });

  it.each([
    [8000, 2],
    [2000, 0],
  ])("colorTemperatureRgb(%i) has its component %i at 1", (k, i) => {
    const c = colorTemperatureRgb(k);
    expect(c[i]).toBe(1);
    expect(Math.max(...c)).toBe(1);
  });

  it("clamps the temperature to 1000..12000 K", () => {
    expect(colorTemperatureRgb(500)).toEqual(colorTemperatureRgb(1000));
    expect(colorTemperatureRgb(40000)).toEqual(colorTemperatureRgb(12000));
  });
});

describe("strobes and shutters", () => {
  it.each([
    [9, 9, { kind: "open" }],
    [10, 9, { kind: "strobe", hz: 1 }],
    [255, 9, { kind: "strobe", hz: 20 }],
    [255, undefined, { kind: "open" }],
    [undefined, 9, { kind: "open" }],
  ])("genericStrobeState(%s, %s)", (value, offMax, expected) => {
    expect(genericStrobeState(value, offMax)).toEqual(expected);
  });

  it("a 10 Hz strobe over one whole period is 0.25 at any time; an instant is on for the first 25 ms", () => {
    for (const t of [0, 13, 57.5, 1234]) expect(strobeLevel(10, t, 100)).toBeCloseTo(0.25, 12);
    expect([0, 24, 25, 99, 100].map((t) => strobeLevel(10, t, 0))).toEqual([1, 1, 0, 0, 1]);
    expect(genericStrobe(255, 9, 1025, [1, 20], 0)).toBe(0);
    expect(genericStrobe(5, 9, 1025)).toBe(1);
  });

  it("averages a pulse over part of a period", () => {
    // phase 0.5 to 1.0 of 1 Hz: mean of 1 − p over [0.5, 1) is 0.25
    expect(exposureAverage(PULSE_WAVE.F, PULSE_WAVE.f, 1, 1000, 500)).toBeCloseTo(0.25, 12);
    // across a period boundary: [0.75, 1.25) → (0.03125 + 0.21875) ÷ 0.5
    expect(exposureAverage(PULSE_WAVE.F, PULSE_WAVE.f, 1, 1250, 500)).toBeCloseTo(0.5, 12);
  });

  const table: RangeTable = [
    { from: 0, to: 7, kind: "closed" },
    { from: 8, to: 15, kind: "open" },
    { from: 16, to: 131, kind: "dim" },
    { from: 132, to: 132, kind: "dim" },
    { from: 140, to: 181, kind: "strobe", hz: [1, 10] },
    { from: 190, to: 231, kind: "random", hz: [1, 20] },
  ];

  it.each([
    [3, 0],
    [12, 1],
    [185, 1],
    [16, 0],
    [131, 1],
    [132, 0],
    [undefined, 1],
  ])("shutterLevel at %s is %s", (value, expected) => {
    expect(shutterLevel(table, value, 0)).toBeCloseTo(expected, 12);
  });

  it("reads the strobe rate across the range", () => {
    expect(shutterState(table, 181)).toEqual({ kind: "strobe", hz: 10 });
    expect(shutterState(table, 3)).toEqual({ kind: "closed" });
    expect(shutterState(table, 200)).toEqual({ kind: "random", hz: 1 + (19 * 10) / 41 });
    expect(shutterState(undefined, 3)).toEqual({ kind: "open" });
  });

  it("a random strobe depends on the seed, stays within 0..1 and averages its flashes", () => {
    const levels = (seed: number) => Array.from({ length: 40 }, (_, k) => shutterLevel(table, 190, k * 250, seed, 0));
    expect(levels(1)).not.toEqual(levels(17));
    for (const v of levels(3)) expect([0, 1]).toContain(v);
    const mean = randomStrobe(5, 0, 10);
    expect(mean).toBeGreaterThan(0);
    expect(mean).toBeLessThan(0.35 + 1e-12);
    // a window longer than 16 periods falls back to one sample
    expect([0, 1]).toContain(randomStrobe(5, 0, 40));
  });
});

describe("wheels and rotations", () => {
  const wheel: Wheel = {
    slots: ["Open", "Red", "Orange", "Yellow", "Green", "Blue", "Cyan", "Magenta"].map((name, i) =>
      i === 0 ? { name } : { name, hex: ["#ff0000", "#ff8000", "#ffff00", "#00ff00", "#0000ff", "#00ffff", "#ff00ff"][i - 1] },
    ),
    ranges: [
      { from: 0, to: 99, kind: "slots", width: 8 },
      { from: 100, to: 163, kind: "splits", width: 8 },
      { from: 164, to: 179, kind: "shakes", width: 8, first: 2 },
      { from: 180, to: 189, kind: "slot", slot: 5 },
      { from: 190, to: 193, kind: "stop" },
      { from: 194, to: 255, kind: "spin", rpm: [-2, -60] },
    ],
  };

  it.each([
    [undefined, { kind: "slot", slot: 0 }],
    [12, { kind: "slot", slot: 1 }],
    [70, { kind: "slot", slot: 7 }],
    [99, { kind: "slot", slot: 7 }],
    [100, { kind: "split", a: 0, b: 1 }],
    [156, { kind: "split", a: 7, b: 0 }],
    [164, { kind: "shake", slot: 2, hz: 0.6 }],
    [179, { kind: "shake", slot: 3, hz: 6 }],
    [185, { kind: "slot", slot: 5 }],
    [191, { kind: "stop" }],
    [194, { kind: "spin", rpm: -2 }],
    [255, { kind: "spin", rpm: -60 }],
  ])("wheelState at %s", (value, expected) => {
    expect(wheelState(wheel, value)).toEqual(expected);
  });

  it("without a wheel everything is slot 0", () => {
    expect(wheelState(undefined, 40)).toEqual({ kind: "slot", slot: 0 });
    expect(wheelColor(undefined, { kind: "slot", slot: 3 }, 0)).toEqual([1, 1, 1]);
  });

  it("finds the value of a slot", () => {
    expect([0, 1, 7, 5].map((s) => slotValue(wheel, s))).toEqual([3, 11, 59, 43]);
    expect(slotValue({ slots: wheel.slots, ranges: [{ from: 180, to: 189, kind: "slot", slot: 5 }] }, 5)).toBe(185);
    expect(slotValue({ slots: wheel.slots, ranges: [{ from: 0, to: 20, kind: "slots", width: 8 }] }, 3)).toBeUndefined();
  });

  it("spins at whole turns a minute whatever the slot count, backwards for negative rpm", () => {
    expect(spinPosition(30, 8, 1000)).toEqual({ a: 4, b: 5, t: 0 });
    const back = spinPosition(-30, 8, 250);
    expect(back.a).toBe(7);
    expect(back.b).toBe(0);
    expect(back.t).toBeCloseTo(0, 12);
  });

  it("colours of slots, splits and spins", () => {
    close(wheelColor(wheel, { kind: "slot", slot: 1 }, 0), [1, 0, 0]);
    close(wheelColor(wheel, { kind: "split", a: 7, b: 0 }, 0), [1, 0.5, 1]);
    close(wheelColor(wheel, { kind: "stop" }, 0), [1, 1, 1]);
    // 7.5 rpm over 8 slots: one slot a second; at 0.5 s halfway from open to red, at 1.5 s from red to orange
    close(wheelColor(wheel, { kind: "spin", rpm: 7.5 }, 500), [1, 0.5, 0.5]);
    close(wheelColor(wheel, { kind: "spin", rpm: 7.5 }, 1500), [1, 0.21586 / 2, 0]);
  });

  it("positions of the wheel for drawing", () => {
    expect(wheelPosition(3.2, { kind: "slot", slot: 5 }, 8, 0.1)).toBe(5);
    expect(wheelPosition(3.2, { kind: "split", a: 7, b: 0 }, 8, 0.1)).toBe(7.5);
    expect(wheelPosition(3.2, { kind: "stop" }, 8, 0.1)).toBe(3.2);
    expect(wheelPosition(7.5, { kind: "spin", rpm: 60 }, 8, 0.25)).toBeCloseTo(1.5, 12);
    expect(wheelPosition(0.5, { kind: "spin", rpm: -60 }, 8, 0.25)).toBeCloseTo(6.5, 12);
  });

  const rotations: RangeTable = [
    { from: 0, to: 7, kind: "out" },
    { from: 8, to: 127, kind: "index", deg: [0, 360] },
    { from: 128, to: 131, kind: "stop" },
    { from: 132, to: 255, kind: "spin", rpm: [2, 60] },
  ];

  it.each([
    [3, { mode: "out" }],
    [8, { mode: "angle", deg: 0 }],
    [127, { mode: "angle", deg: 360 }],
    [130, { mode: "spin", rpm: 0 }],
    [255, { mode: "spin", rpm: 60 }],
    [undefined, { mode: "angle", deg: 0 }],
  ])("rotationState at %s", (value, expected) => {
    expect(rotationState(rotations, value)).toEqual(expected);
  });
});

describe("movement", () => {
  it("draws the shapes", () => {
    const p = movementShape(0, Math.PI / 2);
    close([p.pan, p.tilt], [0, -1]);
    const square = [0, 0.25, 0.5, 0.75, 0.125].map((turn) => movementShape(7, turn * 2 * Math.PI, { pan: 0, tilt: 0 }));
    close(square.flatMap((q) => [q.pan, q.tilt]), [1, -1, -1, -1, -1, 1, 1, 1, 0, -1]);
    expect(movementShape(42, 1)).toEqual({ pan: 0, tilt: 0 });
  });

  it("scales the offset by size and inverts axes", () => {
    const o = movementOffset({ shape: 0, size: 1, speed: 0 }, 0, undefined, { pan: true });
    close([o.pan, o.tilt], [-0.1, 0]);
    // speed 1: a period of 2 s
    const q = movementOffset({ shape: 0, size: 0, speed: 1 }, 0.5);
    close([q.pan, q.tilt], [0, -0.02]);
  });

  it("marks path points beyond the range", () => {
    const path = movementPath({ pan: 0.05, tilt: 0.5 }, { shape: 0, size: 1, speed: 0 }, 4);
    expect(path.map((p) => p.past)).toEqual([false, false, true, false]);
  });

  it("fits a movement to its aim", () => {
    const circle = { shape: 0, size: 1, speed: 0.5 };
    expect(movementFits({ pan: 0.5, tilt: 0.5 }, circle)).toBe(true);
    expect(movementFits({ pan: 0.05, tilt: 0.5 }, circle)).toBe(false);
    expect(fittingSize({ pan: 0.05, tilt: 0.5 }, circle)).toBe(0.44);
    expect(fittingSize({ pan: 0.005, tilt: 0.5 }, circle)).toBeNull();
    expect(fitMovement(circle, { pan: 0.05, tilt: 0.5 })).toEqual({ ...circle, size: 0.44 });
    expect(fitMovement(circle, undefined)).toEqual(circle);
    expect(fitMovement({ shape: 2, size: 1, speed: 0 }, { pan: 0, tilt: 0.5 })).toEqual({ shape: 2, size: 1, speed: 0 });
  });

  it("fits the movements of a scene's listed lights only", () => {
    const circle = { shape: 0, size: 1, speed: 0 };
    const scene = {
      id: "s",
      lights: [
        { fixtureId: "a", movement: circle, point: [1, 0, 0] },
        { fixtureId: "b", movement: circle, point: [1, 0, 0] },
        { fixtureId: "a", movement: circle, position: "p1" },
        { fixtureId: "a", movement: circle },
      ],
    };
    const fitted = fitSceneMovements(scene, ["a"], () => ({ pan: 0.05, tilt: 0.5 }), () => ({ pan: 0.001, tilt: 0.5 }));
    expect(fitted).not.toBe(scene);
    expect(fitted.lights.map((l) => l.movement?.size ?? null)).toEqual([0.44, 1, null, 1]);
    expect(fitted.lights[1]).toBe(scene.lights[1]);
    expect(scene.lights[0].movement.size).toBe(1);
  });
});

describe("aim solver", () => {
  it("straight along the axis is the centre", () => {
    expect(aimPanTilt([0, 1, 0])).toEqual({ pan: 0.5, tilt: 0.5 });
  });

  it("a head homed at 180° keeps the reference pan that faces azimuth 180 and tilts the other way", () => {
    const aim = aimPanTilt([0, 1, 0], { panHomeDeg: 180 })!;
    expect(aim.pan).toBe(0.5);
    const sideways = aimPanTilt([0, 1, -1], { panHomeDeg: 180 })!;
    expect(sideways.tilt).toBeLessThan(0.5);
    const dir = beamDirection(sideways, { panHomeDeg: 180 });
    close(dir, [0, Math.SQRT1_2, -Math.SQRT1_2]);
  });

  it("gives null beyond the tilt range and for no direction", () => {
    const a = (150 * Math.PI) / 180;
    expect(aimPanTilt([Math.sin(a), Math.cos(a), 0])).toBeNull();
    expect(aimPanTilt([0, 0, 0])).toBeNull();
  });

  it.each([
    [[1, 0, 0]],
    [[0.3, -0.2, 0.9]],
    [[-0.5, 0.5, -0.7]],
    [[0, -0.4, -1]],
  ] as [number, number, number][][])("beamDirection undoes aimPanTilt for %j, also inverted", (direction) => {
    const n = Math.hypot(...direction);
    const unit = direction.map((v) => v / n);
    for (const inversion of [{}, { pan: true, tilt: true }]) {
      const aim = aimPanTilt(direction, { panDeg: 540, tiltDeg: 270 }, inversion)!;
      expect(aim).not.toBeNull();
      close(beamDirection(aim, { panDeg: 540, tiltDeg: 270 }, inversion), unit, 9);
    }
  });

  it("leaves room for a full-size movement", () => {
    // azimuth 260° is reachable at pan −100 and +260; +260 lies within 54° of the limit
    const a = (260 * Math.PI) / 180;
    const aim = aimPanTilt([Math.sin(a), 0, Math.cos(a)])!;
    expect((aim.pan - 0.5) * 540).toBeCloseTo(-100, 9);
  });
});
