import { describe, expect, it } from "vitest";
import { diagramCells, hardBands, movementPicturePath, orderDots, paletteStrip, sampleColor } from "./EffectDiagram";
import { effectKinds, effectMenu, type EffectKind, type EffectOptions } from "../show/effectKinds";

const options = (kind: EffectKind, over: Record<string, unknown> = {}) => ({ ...structuredClone(effectKinds[kind].options), ...over }) as EffectOptions;
const ON = "rgba(244, 241, 232, 1)";
const OFF = "rgba(255, 255, 255, 0.1)";
const BLUE = "rgba(0, 60, 255, 1)";
const WHITE = "rgba(255, 255, 255, 1)";

describe("the tiles' grid", () => {
  it("samples each light's cues four times a beat", () => {
    const row = (of: (c: number) => string[]) => Array.from({ length: 8 }, (_, c) => of(c));
    // [kind, the cells of light r]
    const cases: [EffectOptions, (r: number) => string[][]][] = [
      // on for the first half of every beat: two bands lit, two dark
      [options("flash-pulse"), () => row(() => [ON, ON, OFF, OFF])],
      // chases show a beat's strongest sample at full: light r lights in beats r and r + 4
      [options("forward-chase"), (r) => row((c) => [c % 4 === r ? ON : OFF])],
      [options("reverse-chase"), (r) => row((c) => [c % 4 === 3 - r ? ON : OFF])],
      // colours only: lit wherever a colour plays, in that colour
      [options("color-chase"), (r) => row((c) => [c % 4 === r ? WHITE : BLUE])],
      // strobes only: one beat at the start of each bar
      [options("periodic-strobe"), () => row((c) => [c % 4 === 0 ? ON : OFF])],
      [options("fade-out"), () => row((c) => [0, 1, 2, 3].map((i) => sampleColor({ level: 1 - ((c + (i + 0.5) / 4) * 600) / 4799, color: null })))],
    ];
    for (const [o, rowOf] of cases) expect([o.kind, diagramCells(o)]).toEqual([o.kind, [0, 1, 2, 3].map(rowOf)]);
  });

  it("draws the same picture every time, random kinds too", () => {
    for (const section of effectMenu())
      for (const { options: o } of section.entries) {
        const cells = diagramCells(o);
        expect(diagramCells(structuredClone(o))).toEqual(cells);
        expect(cells).toHaveLength(4);
        for (const r of cells) expect(r.map((c) => c.length).every((n) => n === 1 || n === 4)).toBe(true);
      }
    // the draws are the kind's own: random intensity is not flat, and not the same as another seed would give
    const flicker = diagramCells(options("random-intensity")).flat(2);
    expect(new Set(flicker).size).toBeGreaterThan(8);
  });

  it("colours a sample by its level, faint when dark", () => {
    const cases: [number, [number, number, number] | null, string][] = [
      [0, [255, 0, 0], OFF],
      [-0.2, null, OFF],
      [1, null, ON],
      [0.5, [255, 0, 0], "rgba(255, 0, 0, 0.56)"],
      [0.001, [0, 60, 255], "rgba(0, 60, 255, 0.12)"],
    ];
    for (const [level, color, css] of cases) expect(sampleColor({ level, color })).toBe(css);
    expect(hardBands(["a", "b", "c", "d"])).toBe("linear-gradient(to right, a 0% 25%, b 25% 50%, c 50% 75%, d 75% 100%)");
    expect(hardBands(["a"])).toBe("a");
  });
});

describe("other pictures", () => {
  it("draws a movement's unit shape at scales 30 and 13", () => {
    const points = (shape: number) =>
      movementPicturePath(shape)
        .slice(1)
        .split("L")
        .map((p) => p.split(",").map(Number));
    const circle = points(0);
    expect(circle).toHaveLength(97);
    expect(circle[0]).toEqual([80, 17]);
    expect(circle[24]).toEqual([50, 30]);
    expect(circle[48]).toEqual([20, 17]);
    expect(circle[96]).toEqual(circle[0]);
    expect(movementPicturePath(0)).toMatch(/^M80\.0,17\.0L/);
    // every shape fills the picture's width or height, not a dot in its middle
    for (let shape = 0; shape < 10; shape++) {
      const p = points(shape);
      const span = (i: 0 | 1) => Math.max(...p.map((q) => q[i])) - Math.min(...p.map((q) => q[i]));
      expect(Math.max(span(0) / 60, span(1) / 26)).toBeCloseTo(1, 1);
    }
  });

  it("strips a palette, the first palette's colours for random and unknown ids", () => {
    expect(paletteStrip("red-gold")).toEqual([
      [255, 0, 0],
      [255, 170, 0],
    ]);
    expect(paletteStrip("random")).toEqual(paletteStrip("rainbow"));
    expect(paletteStrip("nowhere")).toEqual(paletteStrip("rainbow"));
  });

  it("dims the order dots by when their group fires", () => {
    expect(orderDots("left-to-right")).toEqual([1, 0.84, 0.68, 0.52, 0.36, 0.2]);
    expect(orderDots("right-to-left")).toEqual([0.2, 0.36, 0.52, 0.68, 0.84, 1]);
    expect(orderDots("center-out")).toEqual([0.2, 0.6, 1, 1, 0.6, 0.2]);
    expect(orderDots("outside-in")).toEqual([1, 0.6, 0.2, 0.2, 0.6, 1]);
  });
});
