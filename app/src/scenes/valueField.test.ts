import { describe, expect, it } from "vitest";
import { fieldCommit, parseFieldValue, stepFieldValue } from "./valueField";

const percent = { min: 0, max: 100, decimals: 0 };
const seconds = { min: 0, max: 30, decimals: 1 };

describe("typed values", () => {
  it.each([
    ["45,5%", percent, 46],
    ["45.4 %", percent, 45],
    ["150", percent, 100],
    ["-3", percent, 0],
    [" + 7 ", percent, 7],
    [",5", seconds, 0.5],
    ["2.25s", seconds, 2.3],
    ["2.25 S", seconds, 2.3],
    ["12.", seconds, 12],
    ["abc", percent, null],
    ["", percent, null],
    ["5%%", percent, null],
    ["1e3", percent, null],
    ["4,5,6", percent, null],
    ["--4", percent, null],
  ] as const)("%j reads as %j", (text, bounds, expected) => {
    expect(parseFieldValue(text, bounds)).toBe(expected);
  });

  it.each([
    // text, value, direction, shift, expected
    ["40", 10, 1, false, 41],
    ["", 10, 1, false, 11],
    ["", null, 1, false, 1],
    ["junk", 50, -1, true, 40],
    ["95", null, 1, true, 100],
    ["3", null, -1, true, 0],
  ] as const)("arrows from %j (value %j) by %j, shift %j give %j", (text, value, dir, shift, expected) => {
    expect(stepFieldValue(text, value, { ...percent, step: 1 }, dir, shift)).toBe(expected);
  });

  it("steps by the field's step and rounds to its decimals", () => {
    expect(stepFieldValue("1.0", null, { ...seconds, step: 0.1 }, 1, false)).toBe(1.1);
    expect(stepFieldValue("0.2", null, { ...seconds, step: 0.1 }, -1, true)).toBe(0);
  });

  it.each([
    ["50", 50, false, null],
    ["50", 50, true, 50],
    ["60", 50, false, 60],
    ["xx", 50, true, null],
    ["150", 100, false, null],
  ] as const)("a commit of %j over %j (mixed %j) reports %j", (text, value, mixed, expected) => {
    expect(fieldCommit(text, value, mixed, percent)).toBe(expected);
  });
});
