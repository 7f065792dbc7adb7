import { describe, expect, it } from "vitest";
import type { Rgb } from "../show/colors";
import { emptyLight, type AutoloopEffect, type SceneLight } from "../show/scenes";
import { fixture, makeLibrary } from "../show/testing/fixtures";
import { BACKGROUND, effectColors, loopColors, READY_THUMBS, stepColors, thumbGradient, thumbStops } from "./thumbs";

const library = makeLibrary();
const par = (x: number) => fixture({ fixtureId: "generic/par-rgb", modeId: "3ch", position: [x, 0, 1] });
const spot = (x: number) => fixture({ fixtureId: "generic/spot", modeId: "11ch", position: [x, 3, 1] });
const lit = (f: { id: string }, intensity: number | null, color: Rgb | null): SceneLight => ({ ...emptyLight(f.id), intensity, color });
const toward = (c: Rgb, t: number) => BACKGROUND.map((b, k) => Math.round(b + (c[k] - b) * t));

describe("scene thumbnails", () => {
  const [a, b, c] = [par(-1), par(0), par(1)];
  const fixtures = [a, b, c];
  const blue: Rgb = [0, 60, 255];

  it.each([
    ["every light at Thru", [lit(a, null, [255, 0, 0]), lit(b, 0, blue)], [BACKGROUND, BACKGROUND]],
    ["one colour, darkened for its second stop", [lit(a, 1, [200, 100, 50])], [[200, 100, 50], [110, 55, 28]]],
    ["the brightest group first", [lit(c, 0.5, blue), lit(a, 1, [255, 0, 0]), lit(b, 1, [255, 0, 0])], [[255, 0, 0], toward(blue, 0.675)]],
    ["fixtures the show lacks left out", [lit({ id: "gone" }, 1, [255, 0, 0])], [BACKGROUND, BACKGROUND]],
  ] as [string, SceneLight[], Rgb[]][])("%s", (_, lights, stops) => {
    expect(thumbStops({ id: "own", lights }, fixtures, library)).toEqual({ stops, picture: null, ink: "light" });
  });

  it("keeps three groups at most, ordered left to right before sorting by their sums", () => {
    const five = [par(-2), par(-1), par(0), par(1), par(2)];
    const colors: Rgb[] = [[10, 0, 0], [0, 10, 0], [0, 0, 10], [10, 10, 0], [0, 10, 10]];
    const lights = five.map((f, i) => lit(f, 1, colors[i]));
    expect(thumbStops({ id: "own", lights: [...lights].reverse() }, five, library).stops).toEqual(colors.slice(0, 3).map((c) => toward(c, 1)));
  });

  it("shows a wheel fixture's swatch and a head without colour as white", () => {
    const s = spot(0);
    const orangeish = thumbStops({ id: "own", lights: [lit(s, 1, [250, 120, 10])] }, [s], library).stops[0];
    expect(orangeish).toEqual([255, 128, 0]);
    expect(thumbStops({ id: "own", lights: [lit(s, 1, null)] }, [s], library).stops[0]).toEqual([236, 242, 255]);
  });

  it("gives ready-made scenes their picture, and others a computed one", () => {
    expect(thumbStops({ id: "ready/party-red-gold", lights: [] }, [], library)).toEqual({ stops: [[209, 0, 0], [220, 140, 0]], picture: "disco", ink: "light" });
    expect(READY_THUMBS["party-ice"].stops[0]).toEqual([0, 176, 204]);
    expect(READY_THUMBS["last-dance"].stops[0]).toEqual([153, 84, 24]);
    expect(thumbStops({ id: "ready/full-white", lights: [] }, [], library).ink).toBe("dark");
    expect(thumbStops({ id: "ready/unknown", lights: [] }, [], library).picture).toBeNull();
  });

  it("spreads the stops over a 135° gradient", () => {
    expect(thumbGradient([[1, 2, 3], [4, 5, 6], [7, 8, 9]])).toBe("linear-gradient(135deg, rgb(1, 2, 3) 0%, rgb(4, 5, 6) 50%, rgb(7, 8, 9) 100%)");
  });
});

describe("step and loop colours", () => {
  const effect = (kind: string, options: Record<string, unknown> = {}): AutoloopEffect => ({ id: kind, kind, fixtureIds: null, ...options });

  it.each([
    [effect("color-chase", { color: [1, 1, 1], background: [2, 2, 2] }), [[2, 2, 2], [1, 1, 1]]],
    [effect("color-drop", { color: [3, 3, 3] }), [[3, 3, 3]]],
    [effect("build-up", { palette: "red-gold" }), [[255, 0, 0], [255, 170, 0]]],
    [effect("palette", { palette: "random" }), []],
    [effect("break-down", { palette: "nope" }), [[255, 0, 0], [255, 191, 0]]],
    [effect("smooth-pulse"), []],
  ])("%o paints with %j", (e, colors) => expect(effectColors(e).slice(0, 2)).toEqual(colors));

  it("takes the last effect with colours, else the lights' gradient", () => {
    const f = par(0);
    const step = { id: "s", lights: [lit(f, 1, [255, 0, 0])], effects: [effect("color-drop", { color: [1, 2, 3] }), effect("smooth-pulse")] };
    expect(stepColors(step, [f], library)).toEqual([[1, 2, 3]]);
    expect(stepColors({ ...step, effects: [] }, [f], library)).toEqual([[255, 0, 0], [140, 0, 0]]);
  });

  it("takes four colours from the first four blocks", () => {
    const colorsOf = (i: number): Rgb[] => [[i, 0, 0], [0, i, 0]];
    expect(loopColors([], colorsOf)).toEqual([BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND]);
    expect(loopColors([0, 1, 0, 1, 0].map((index) => ({ index })), colorsOf)).toEqual([[0, 0, 0], [1, 0, 0], [0, 0, 0], [1, 0, 0]]);
    expect(loopColors([{ index: 5 }], colorsOf)).toEqual([[5, 0, 0], [0, 5, 0], [5, 0, 0], [0, 5, 0]]);
    expect(loopColors([{ index: 1 }, { index: 2 }], colorsOf)).toEqual([[1, 0, 0], [0, 1, 0], [2, 0, 0], [0, 2, 0]]);
  });
});
