import { describe, expect, it } from "vitest";
import { formatText } from "../shell/i18n";
import {
  changeRow,
  choosePreset,
  customNote,
  customShown,
  FADE_MODE_START,
  fadeCurveShape,
  fadeDuration,
  fadePresets,
  fadeStateText,
  matchingPreset,
  sameTicked,
  tickSame,
} from "./fadeModel";

// English, with the contexts taken off as the lookup does
const en = (text: string, values?: Record<string, unknown>) => formatText(text, values);
const fades = (fadeIn: number, fadeOut: number) => ({ fadeIn, fadeOut });

describe("fade texts", () => {
  it.each([
    [0, 0, "Cut", "Cut", " …"],
    [1, 1, "1 s", "Quick · 1 s", " …"],
    [2, 2, "2 s", "Smooth · 2 s", " …"],
    [4, 4, "4 s", "Slow · 4 s", " …"],
    [1.04, 0.96, "1 s", "Quick · 1 s", " …"],
    [2, 3, "2 s", "In 2 s · Out 3 s", "2/3 s"],
    [0, 3, "Cut", "In Cut · Out 3 s", "0/3 s"],
    [7.25, 7.3, "7.3 s", "7.3 s", "7.3 s"],
    [17.5, 17.5, "17.5 s", "17.5 s", "17.5 s"],
    [0.04, 0, "Cut", "Cut", " …"],
  ])("in %d, out %d: duration %j, state %j, Custom %j", (fadeIn, fadeOut, duration, state, custom) => {
    expect(fadeDuration(fadeIn, en)).toBe(duration);
    expect(fadeStateText(fades(fadeIn, fadeOut), en)).toBe(state);
    expect(customNote(fades(fadeIn, fadeOut))).toBe(custom);
  });

  it("looks Cut up under its context and the other names plainly", () => {
    const seen: string[] = [];
    const spy = (text: string, values?: Record<string, unknown>) => (seen.push(text), en(text, values));
    fadeStateText(fades(0, 0), spy);
    fadeStateText(fades(1, 1), spy);
    expect(seen).toEqual(["scene fade\u0004Cut", "Quick"]);
  });
});

describe("fade presets", () => {
  it("are Cut, Quick, Smooth and Slow at 0, 1, 2 and 4 seconds", () => {
    expect(fadePresets.map((p) => [en(p.label), p.seconds])).toEqual([
      ["Cut", 0],
      ["Quick", 1],
      ["Smooth", 2],
      ["Slow", 4],
    ]);
  });

  it.each([
    [1, 1, "Quick"],
    [0, 0, "Cut"],
    [4.04, 3.96, "Slow"],
    [2, 3, undefined],
    [1, 0, undefined],
  ])("in %d and out %d match %s", (fadeIn, fadeOut, name) => {
    const p = matchingPreset(fades(fadeIn, fadeOut));
    expect(p && en(p.label)).toBe(name);
    // the rows show when nothing matches, or in custom mode
    expect(customShown(FADE_MODE_START, fades(fadeIn, fadeOut))).toBe(name === undefined);
    expect(customShown({ custom: true, same: true }, fades(fadeIn, fadeOut))).toBe(true);
  });

  it.each([
    [fades(2, 3), 1, fades(1, 1)],
    [fades(0, 0), 4, fades(4, 4)],
    [fades(1, 1), 1, null],
  ])("a preset from %j to %d s: custom mode off, same on, fades %j", (from, seconds, to) => {
    const preset = fadePresets.find((p) => p.seconds === seconds)!;
    expect(choosePreset(preset, from)).toEqual({ mode: { custom: false, same: true }, fade: to });
  });
});

describe("same in and out", () => {
  it.each([
    [{ custom: true, same: true }, fades(2, 2), true],
    [{ custom: true, same: true }, fades(2, 3), false],
    [{ custom: true, same: false }, fades(2, 2), false],
  ])("mode %j with %j is ticked: %s", (mode, fade, ticked) => {
    expect(sameTicked(mode, fade)).toBe(ticked);
  });

  it("ticking sets fade out to fade in; unticking only turns the flag off", () => {
    expect(tickSame(true, { custom: true, same: false }, fades(2, 3))).toEqual({ mode: { custom: true, same: true }, fade: fades(2, 2) });
    expect(tickSame(true, { custom: true, same: false }, fades(2, 2))).toEqual({ mode: { custom: true, same: true }, fade: null });
    expect(tickSame(false, { custom: true, same: true }, fades(2, 2))).toEqual({ mode: { custom: true, same: false }, fade: null });
  });
});

describe("a row change", () => {
  it.each([
    // ticked: both fades take the value
    ["in", 5, { custom: false, same: true }, fades(1, 1), fades(5, 5), true, "scene:s:fade-in"],
    ["out", 17.5, { custom: true, same: true }, fades(2, 2), fades(17.5, 17.5), true, "scene:s:fade-out"],
    // rounded to a tenth and kept within 0..30
    ["in", 45, { custom: true, same: true }, fades(2, 2), fades(30, 30), true, "scene:s:fade-in"],
    ["in", -3, { custom: true, same: false }, fades(2, 3), fades(0, 3), false, "scene:s:fade-in"],
    ["out", 2.26, { custom: true, same: false }, fades(2, 3), fades(2, 2.3), false, "scene:s:fade-out"],
    // the flag on but in and out differ: not ticked, so only the row changes and the flag turns off
    ["out", 4, { custom: true, same: true }, fades(2, 3), fades(2, 4), false, "scene:s:fade-out"],
  ] as const)("%s to %d from %j %j gives %j", (row, seconds, mode, from, to, same, key) => {
    expect(changeRow(row, seconds, mode, from, "s")).toEqual({ mode: { custom: true, same }, fade: to, key });
  });
});

describe("the fade curve", () => {
  it.each([
    // no fades: straight up and down at the ramps' ends; labels kept off the edges
    [0, 0, "M 16 46 L 16 12 L 284 12 L 284 46", 38, 262],
    // 30 s ramps are 90 wide, labels at their middles
    [30, 30, "M 16 46 L 106 12 L 194 12 L 284 46", 61, 239],
  ])("in %d, out %d: %s", (fadeIn, fadeOut, line, inX, outX) => {
    const shape = fadeCurveShape(fadeIn, fadeOut);
    expect(shape.line).toBe(line);
    expect(shape.area).toBe(`${line} Z`);
    expect(shape.base).toBe("M 16 46 L 284 46");
    expect(shape.inLabelX).toBeCloseTo(inX);
    expect(shape.outLabelX).toBeCloseTo(outX);
  });

  it("draws a 0.1 s ramp about 14.6 wide", () => {
    const shape = fadeCurveShape(0.1, 1);
    const top = Number(shape.line.split(" ")[4]);
    expect(top - 16).toBeCloseTo(14.62, 1);
    expect(shape.inLabelX).toBe(38);
  });
});
