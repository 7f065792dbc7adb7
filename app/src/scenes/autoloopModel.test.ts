import { describe, expect, it } from "vitest";
import { layoutSteps } from "../effects/engine";
import { newStep, type AutoloopStep } from "../show/scenes";
import {
  barNumbers,
  dropIndex,
  dropPlace,
  fillText,
  playheadKey,
  stepLines,
  stepPlaceText,
  stepSubline,
  stepTitle,
  trackBeat,
  whereText,
} from "./autoloopModel";
import { lengthText } from "./effectTexts";

const step = (id: string, beats: number, extra: Partial<AutoloopStep> = {}): AutoloopStep => ({ ...newStep(id), beats, ...extra });
const loopOf = (bars: number, ...beats: number[]) => ({ bars, steps: beats.map((b, i) => step(`s${i}`, b)) });

describe("length texts", () => {
  it.each([
    [4, "1 bar"],
    [16, "4 bars"],
    [1, "1 beat"],
    [6, "6 beats"],
    [2.5, "2.5 beats"],
    [1.333333, "1.33 beats"],
    [0, "0 beats"],
  ])("%s beats read %s", (beats, text) => expect(lengthText(beats)).toBe(text));

  it("names a step by its place, or 'Step n' when its name is blank", () => {
    expect(stepTitle({ name: "Drop" }, 2)).toBe("3 · Drop");
    expect(stepTitle({ name: "   " }, 0)).toBe("Step 1");
    expect(stepTitle({ name: "" }, 4)).toBe("Step 5");
  });

  it("adds the effects' names to the subline", () => {
    const effects = [
      { id: "a", kind: "forward-chase", fixtureIds: null },
      { id: "b", kind: "strobe-generator", fixtureIds: null },
    ];
    expect(stepSubline({ beats: 8, effects: [] }, () => "x")).toBe("2 bars");
    expect(stepSubline({ beats: 6, effects }, (e) => e.kind)).toBe("6 beats · forward-chase, strobe-generator");
  });
});

describe("fill text", () => {
  it.each([
    [loopOf(16, 16, 8), "6 of 16 bars · they repeat", false],
    [loopOf(16, 32, 32, 16), "20 of 16 bars · cut at the end", false],
    [loopOf(16, 64), "16 of 16 bars", true],
    [loopOf(8, 16, 16), "8 of 8 bars", true],
    [loopOf(16), "0 of 16 bars", false],
    [loopOf(16, 6), "1.5 of 16 bars · they repeat", false],
  ])("%#: %s", (loop, text, exact) => expect(fillText(loop)).toEqual({ text, exact }));
});

describe("where a step lies", () => {
  it("lays 16 and 8 beats in a 16-bar loop end to end, again and again", () => {
    const blocks = layoutSteps(loopOf(16, 16, 8));
    expect(blocks.map((b) => [b.index, b.start, b.end])).toEqual([
      [0, 0, 16],
      [1, 16, 24],
      [0, 24, 40],
      [1, 40, 48],
      [0, 48, 64],
    ]);
  });

  it.each([
    [loopOf(16, 16, 8), 0, "Bars 1–4"],
    [loopOf(16, 16, 8), 1, "Bars 5–6"],
    [loopOf(16, 16, 4), 1, "Bar 5"],
    [loopOf(16, 2, 2), 1, "Bar 1"],
    [loopOf(16, 6, 6), 1, "Bars 2–3"],
    [loopOf(16, 32, 32, 16), 2, "Past the end of the loop"],
    [loopOf(16, 60, 8), 1, "Bar 16"], // cut at the loop's end
  ])("%#: step %s reads %s", (loop, index, text) => expect(whereText(loop, index)).toBe(text));

  it("tells the scene a step was started from", () => {
    const loop = { bars: 8, steps: [step("a", 16, { from: "Blue wash" })] };
    expect(whereText(loop, 0)).toBe("Bars 1–4 · started from Blue wash");
  });

  it("gives the effect dialog the step and its bars", () => {
    const blocks = layoutSteps(loopOf(16, 16, 4, 32, 32, 16));
    expect(stepPlaceText(blocks, 0)).toBe("Step 1 · bars 1–4");
    expect(stepPlaceText(blocks, 1)).toBe("Step 2 · bar 5");
    expect(stepPlaceText(blocks, 3)).toBe("Step 4 · bars 14–16");
    expect(stepPlaceText(blocks, 4)).toBe("Step 5");
  });
});

describe("dragging a step", () => {
  // three rows of 40 px from the top: middles at 20, 60, 100
  const middles = [20, 60, 100];
  it.each([
    // from, pointer y, drop place, new index
    [0, 70, 2, 1], // from place 1 to just before place 3 → place 2
    [0, 10, 0, null], // back where it was
    [0, 40, 1, null], // just after itself
    [0, 130, 3, 2], // past the last row → the end
    [2, 10, 0, 0],
    [2, 50, 1, 1],
    [2, 90, 2, null],
    [1, 150, 3, 2],
  ])("from %s at y %s: place %s, index %s", (from, y, place, index) => {
    expect(dropPlace(middles, y)).toBe(place);
    expect(dropIndex(from, place)).toBe(index);
  });
});

describe("the playhead", () => {
  it.each([
    ["End", 3, 32, 31],
    ["Home", 17, 32, 0],
    ["ArrowRight", 3, 32, 4],
    ["ArrowRight", 31, 32, 31],
    ["ArrowLeft", 0, 32, 0],
    ["ArrowLeft", 9, 16, 8],
    ["PageDown", 3, 32, null],
  ])("%s from bar %s of %s → %s", (key, bar, bars, next) => expect(playheadKey(key, bar, bars)).toBe(next));

  it("End on a 32-bar loop seeks to beat 124", () => expect(playheadKey("End", 0, 32)! * 4).toBe(124));

  it.each([
    [500, 100, 400, 128, 127.984375], // the right edge
    [900, 100, 400, 128, 127.984375], // past it
    [50, 100, 400, 128, 0],
    [300, 100, 400, 128, 64],
    [150, 100, 400, 64, 8],
    [150, 100, 0, 64, 0],
  ])("x %s on a track at %s, %s wide, %s beats → %s", (x, left, width, beats, beat) => expect(trackBeat(x, left, width, beats)).toBe(beat));
});

describe("bar numbers", () => {
  it("numbers the blocks' starts, none closer than an eighth of the loop", () => {
    // 64 beats: an eighth is 8 beats; starts 0, 16, 24, 40, 48
    expect(barNumbers(layoutSteps(loopOf(16, 16, 8)), 64)).toEqual([
      { bar: 1, from: 0, to: 16, total: null },
      { bar: 5, from: 16, to: 24, total: null },
      { bar: 7, from: 24, to: 40, total: null },
      { bar: 11, from: 40, to: 48, total: null },
      { bar: 13, from: 48, to: 64, total: 16 },
    ]);
  });

  it("skips starts too close to the last number and gives the room to the next", () => {
    // 8 bars = 32 beats, an eighth is 4 beats: steps of 2 beats number every other start
    const numbers = barNumbers(layoutSteps(loopOf(8, 2)), 32);
    expect(numbers.map((n) => n.bar)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(numbers[0]).toEqual({ bar: 1, from: 0, to: 4, total: null });
    expect(numbers[7]).toEqual({ bar: 8, from: 28, to: 32, total: null });
  });

  it.each([
    // a single block: the total is shown after bar 1
    [loopOf(16, 64), [{ bar: 1, from: 0, to: 64, total: 16 }]],
    // the last number in the last bar: no total
    [loopOf(8, 28, 4), [
      { bar: 1, from: 0, to: 28, total: null },
      { bar: 8, from: 28, to: 32, total: null },
    ]],
    // the last number too near the end (less than an eighth before it): no total
    [loopOf(16, 60, 4), [
      { bar: 1, from: 0, to: 60, total: null },
      { bar: 16, from: 60, to: 64, total: null },
    ]],
    [loopOf(16), []],
  ])("%#", (loop, numbers) => expect(barNumbers(layoutSteps(loop), loop.bars * 4)).toEqual(numbers));

  it.each([
    [16, [0.25, 0.5, 0.75]],
    [4, []],
    [6, [1 / 1.5]],
    [136, Array.from({ length: 11 }, (_, k) => (3 * (k + 1)) / 34)], // 34 bars: a line every 3 bars
  ])("a step of %s beats draws lines at %j", (beats, lines) => expect(stepLines(beats)).toEqual(lines));
});
