import { describe, expect, it } from "vitest";
import { roomBounds } from "../../show/room";
import { spaceRegistry } from "../../show/spaces";
import { cameraPresets, cameraReach, framing, presetForKey, roomScale, scaledPreset } from "./camera";
import { FrameTimeHistogram } from "./frameTimes";
import { QualityGovernor, governorSteps } from "./governor";

/** Feeds frames of the given gaps (ms) to the governor; answers the ratio after each judged second. */
function run(g: QualityGovernor, seconds: { gap: number; slowEvery?: number; slowGap?: number }[], start = 0): number[] {
  let now = start;
  const ratios: number[] = [];
  g.sample(now, false);
  for (const s of seconds) {
    let elapsed = 0;
    let n = 0;
    while (elapsed < 1000) {
      n++;
      const gap = s.slowEvery && n % s.slowEvery === 0 ? s.slowGap ?? 40 : s.gap;
      now += gap;
      elapsed += gap;
      g.sample(now, false);
    }
    ratios.push(g.ratio);
  }
  return ratios;
}

const smooth = { gap: 16 };
/** Every frame slow: share 1. */
const bad = { gap: 30 };
/** One frame in 8 slow: share ≈ 0.125 (bad), 25 % fewer slow frames than every-fifth. */
const badLess = { gap: 16, slowEvery: 8 };

describe("QualityGovernor", () => {
  it.each([
    [1, [1]],
    [1.5, [1.5, 1.25, 1]],
    [2, [2, 1.5, 1.25, 1]],
    [3, [3, 2, 1.5, 1.25, 1]],
  ])("steps from a ceiling of %s", (ceiling, steps) => {
    expect(governorSteps(ceiling)).toEqual(steps);
  });

  it("pins to the ceiling for the device ratio 3 capped at 2", () => {
    expect(new QualityGovernor(Math.min(3, 2)).steps).toEqual([2, 1.5, 1.25, 1]);
  });

  it("skips two settling windows, then drops after three bad windows in a row", () => {
    const g = new QualityGovernor(2);
    // windows 1 and 2 settle; 3, 4 bad; 5 is the third bad one: drop
    expect(run(g, [bad, bad, bad, bad, bad])).toEqual([2, 2, 2, 2, 1.5]);
  });

  it("keeps the level while windows are smooth or only now and then bad", () => {
    const g = new QualityGovernor(2);
    expect(run(g, [smooth, smooth, bad, bad, smooth, bad, bad, smooth, bad])).toEqual(Array(9).fill(2));
  });

  it("does not count a tab switch or a stall as slow frames", () => {
    const g = new QualityGovernor(2);
    let now = 0;
    for (let s = 0; s < 8; s++) {
      for (let i = 0; i < 62; i++) g.sample((now += 16), false);
      g.sample((now += 5000), false); // a stall
      g.sample(now + 1, true); // hidden
      now += 3000;
    }
    expect(g.level).toBe(0);
  });

  it("counts a second long gap in a row", () => {
    const g = new QualityGovernor(2);
    let now = 0;
    g.sample(now, false);
    // every frame 300 ms apart: the first is a pause, the ones after it count as slow
    // five windows of four frames after the first gap: the fifth drops
    for (let i = 0; i < 22; i++) g.sample((now += 300), false);
    expect(g.level).toBe(1);
  });

  it("goes back up when a drop did not help and blocks further drops", () => {
    const g = new QualityGovernor(2);
    // the drop at window 5 is tested at window 8 (after two settling windows): still as bad, no better
    const ratios = run(g, [bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad]);
    expect(ratios.slice(0, 8)).toEqual([2, 2, 2, 2, 1.5, 1.5, 1.5, 2]);
    // blocked: bad windows no longer drop
    expect(ratios.slice(8)).toEqual([2, 2, 2, 2]);
  });

  it("keeps a drop that helped, and drops again on more bad windows", () => {
    const g = new QualityGovernor(2);
    const ratios = run(g, [bad, bad, bad, bad, bad, bad, bad, badLess, badLess, badLess]);
    expect(ratios).toEqual([2, 2, 2, 2, 1.5, 1.5, 1.5, 1.5, 1.5, 1.25]);
  });

  it("raises after 20 smooth windows and drops at once when the window after a raise is bad", () => {
    const g = new QualityGovernor(2);
    const down = run(g, [bad, bad, bad, bad, bad, bad, bad, badLess]);
    expect(down.at(-1)).toBe(1.5);
    // 20 smooth windows in a row raise
    const up = run(g, Array(20).fill(smooth), 100000);
    expect(up.at(-2)).toBe(1.5);
    expect(up.at(-1)).toBe(2);
    // after the raise two windows settle; the next is bad right after the raise: drop
    const again = run(g, [bad, bad, bad], 200000);
    expect(again).toEqual([2, 2, 1.5]);
  });
});

describe("FrameTimeHistogram", () => {
  it("answers nothing under 60 frames and the percentiles from 60 on, clearing on take", () => {
    const h = new FrameTimeHistogram();
    let now = 0;
    h.sample(now, false);
    for (let i = 0; i < 59; i++) h.sample((now += 16.4), false);
    expect(h.take()).toBeNull();
    h.sample(now, true);
    h.sample((now += 100), false);
    for (let i = 0; i < 90; i++) h.sample((now += 16.4), false);
    for (let i = 0; i < 10; i++) h.sample((now += 50), false);
    h.sample((now += 2000), false); // ignored
    expect(h.take()).toEqual({ frames: 100, frameMsP50: 16, frameMsP95: 50 });
    expect(h.take()).toBeNull();
  });
});

describe("camera presets", () => {
  const standard = roomBounds(spaceRegistry.drawn("generic-stage"));
  const scaledRoom = (k: number) => ({ ...standard, halfWidth: standard.halfWidth * k });

  it("has the four views on keys 1 to 4", () => {
    expect(cameraPresets.map((p) => [p.id, p.label, p.key])).toEqual([
      ["front", "Front", "1"],
      ["wide", "Wide", "2"],
      ["top", "Top", "3"],
      ["side", "Side", "4"],
    ]);
    expect(presetForKey("3")).toBe("top");
    expect(presetForKey("5")).toBeUndefined();
  });

  it("leaves every preset as it is in a room smaller than the default one", () => {
    const small = { ...standard, halfWidth: 3, frontZ: standard.backZ + 6 };
    expect(roomScale(small, standard)).toBe(1);
    for (const p of cameraPresets) expect(scaledPreset(p.id, small, standard)).toEqual({ position: p.position, target: p.target });
  });

  it("steps wide and top back in a room twice as wide, front and side stay", () => {
    const big = scaledRoom(2);
    expect(roomScale(big, standard)).toBe(2);
    const centreZ = (big.backZ + big.frontZ) / 2; // 2
    const wide = scaledPreset("wide", big, standard);
    const tz = -2.4 + (centreZ + 2.4) * 0.5;
    expect(wide.target[2]).toBeCloseTo(tz);
    expect(wide.position[0]).toBeCloseTo(10.8);
    expect(wide.position[1]).toBeCloseTo(1.1 + 2.2 * 2);
    expect(wide.position[2]).toBeCloseTo(tz + 7.4 * 2);
    const top = scaledPreset("top", big, standard);
    expect(top.target).toEqual([0, 0, -2.1 + (centreZ + 2.1) * 0.5]);
    expect(top.position[1]).toBeCloseTo(21);
    expect(scaledPreset("front", big, standard).position).toEqual([0, 1.7, 7.8]);
    expect(scaledPreset("side", big, standard).position).toEqual([7.2, 2.5, -0.9]);
  });

  it("reaches past the farthest preset and sees the whole room", () => {
    const standardReach = cameraReach(standard, standard);
    expect(standardReach.maxDistance).toBe(30);
    expect(standardReach.far).toBe(100);
    const garden = roomBounds(spaceRegistry.drawn("outdoor-garden"));
    const { maxDistance, far } = cameraReach(garden, standard);
    const s = roomScale(garden, standard);
    expect(s).toBeCloseTo(40 / 12); // 28 m deep and 12 m behind the stage
    expect(maxDistance).toBeGreaterThan(30);
    expect(far).toBe(Math.max(100, Math.ceil(maxDistance + Math.hypot(20, 20))));
  });

  it("frames the uncovered part of the canvas", () => {
    expect(framing(800, 400, null)).toEqual({ aspect: 2, viewOffset: null, speed: 1 });
    const f = framing(800, 400, { left: 500, right: 500, top: 0, bottom: 100 });
    // the side insets shrink so that 160 px stay uncovered
    expect(f.viewOffset).toEqual({ fullWidth: 160, fullHeight: 300, x: -320, y: -0, width: 800, height: 400 });
    expect(f.aspect).toBeCloseTo(160 / 300);
    expect(f.speed).toBeCloseTo(400 / 300);
    // a canvas narrower than 160 px stays whole
    expect(framing(100, 100, { left: 80, right: 80, top: 0, bottom: 0 }).viewOffset).toBeNull();
  });
});
