import { describe, expect, it } from "vitest";
import { cutName, displaySuffixes, nextNumberName, uniqueName } from "./showNames";

const shows = (...names: string[]) => names.map((name, i) => ({ id: `s${i}`, name }));

describe("displaySuffixes", () => {
  it.each([
    [["Club", "Club", "Bar"], ["Club (1)", "Club (2)", "Bar"]],
    [["Club", "Club", "Club (1)"], ["Club (2)", "Club (3)", "Club (1)"]],
    [["A", "B"], ["A", "B"]],
    [["X", "X (2)", "X", "X"], ["X (1)", "X (2)", "X (3)", "X (4)"]],
    [["Y", "Y", "Y (1)", "Y (1)"], ["Y (2)", "Y (3)", "Y (1) (1)", "Y (1) (2)"]],
  ])("%j shows as %j", (names, shown) => {
    const list = shows(...names);
    const suffixes = displaySuffixes(list);
    expect(list.map((s) => s.name + suffixes.get(s.id))).toEqual(shown);
  });
});

describe("uniqueName and nextNumberName", () => {
  const long60 = "Ü".repeat(30) + "e\u0301".repeat(29) + "👩‍👩‍👧";
  it.each([
    ["a new show", uniqueName, "New Show", ["New Show", "New Show 2"], "New Show 3"],
    ["a free name", uniqueName, "Gala", ["Bar"], "Gala"],
    ["trailing spaces of a cut name", uniqueName, "Gala" + " ".repeat(70) + "x", [], "Gala"],
    ["a copy continues the number", nextNumberName, "Gala 4", ["Gala", "Gala 4"], "Gala 5"],
    ["past numbers already taken", nextNumberName, "Gala 4", ["Gala", "Gala 4", "Gala 5"], "Gala 6"],
    ["no base show: made unique", nextNumberName, "Gala 4", ["Gala 4"], "Gala 4 2"],
    ["number 1 is no number", nextNumberName, "Gala 1", ["Gala", "Gala 1"], "Gala 1 2"],
    ["a plain name", nextNumberName, "Club", ["Club"], "Club 2"],
  ] as const)("%s", (_, fn, name, taken, expected) => {
    expect(fn(name, taken)).toBe(expected);
  });

  it("cuts a 60-character name between whole characters to make room for the number", () => {
    expect(Array.from(new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(long60)).length).toBe(60);
    const copy = nextNumberName(long60, [long60]);
    expect(copy).toBe("Ü".repeat(30) + "e\u0301".repeat(28) + " 2");
    // an emoji at the cut is dropped whole
    const emoji = "a".repeat(57) + "👩‍👩‍👧" + "bc";
    expect(cutName(emoji, 58)).toBe("a".repeat(57) + "👩‍👩‍👧");
    expect(cutName(emoji, 57)).toBe("a".repeat(57));
  });
});
