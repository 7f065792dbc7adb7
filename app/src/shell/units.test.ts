// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  FOOT,
  INCH,
  clampLength,
  currentUnits,
  formatDimensions,
  formatFeetInches,
  formatFloorPoint,
  formatLength,
  formatRoomSize,
  nudgeSteps,
  parseLength,
  regionalUnits,
  setUnits,
  setupUnits,
} from "./units";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("writing lengths", () => {
  it.each([
    [1.25, false, `4' 1"`],
    [1.25, true, `4'1"`],
    [0.2, false, `8"`],
    [0.004, false, `0"`],
    [-0.3048, false, `-1'`],
    [0.3175, false, `1' 0.5"`],
    [0.3175, true, `1'1"`],
    [-0.0127, false, `-0.5"`],
    [3.6576, false, `12'`],
  ])("%s m in feet and inches (coarse %s) is %s", (metres, coarse, text) => {
    expect(formatFeetInches(metres, coarse)).toBe(text);
  });

  it.each([
    [1.5, "metric", undefined, "1.5 m"],
    [2, "metric", undefined, "2 m"],
    [1.23456, "metric", 3, "1.235 m"],
    [0.001, "metric", undefined, "0 m"],
    [-0.001, "metric", undefined, "0 m"],
    [1.25, "imperial", undefined, `4' 1"`],
  ] as const)("formatLength(%s, %s, %s) is %s", (metres, units, digits, text) => {
    expect(formatLength(metres, units, digits)).toBe(text);
  });

  it.each([
    [[0.2, 0.3, 0.15], "metric", "20 × 30 × 15 cm"],
    [[1.2, 12.4], "metric", "1.2 × 12 m"],
    [[0.5, 2], "metric", "0.5 × 2 m"],
    [[9.96, 0.994], "metric", "10 × 1 m"],
    [0.42, "metric", "42 cm"],
    [[1.25, 0.3], "imperial", `4' 1" × 1'`],
    [[0.011], "imperial", `0"`],
  ] as const)("dimensions %j in %s are %s", (values, units, text) => {
    expect(formatDimensions(values, units)).toBe(text);
  });

  it.each([
    [1.5, -2, "metric", undefined, "1.5, -2.0 m"],
    [0, 3.04, "metric", "ft", "0.0, 3.0 ft"],
    [0.3048, 1.25, "imperial", undefined, `1', 4' 1"`],
  ] as const)("floor point (%s, %s) in %s is %s", (x, z, units, unit, text) => {
    expect(formatFloorPoint(x, z, units, unit)).toBe(text);
  });

  it.each([
    [[8, 3.25, 6.104], "metric", "8 × 3.25 × 6.1 m"],
    [[8, 3], "imperial", `26' × 10'`],
  ] as const)("room size %j in %s is %s", (values, units, text) => {
    expect(formatRoomSize(values, units)).toBe(text);
  });
});

describe("parseLength", () => {
  const fiveSix = 5 * FOOT + 6 * INCH;
  it.each([
    [`5' 6"`, "metric", fiveSix],
    [`5'6"`, "metric", fiveSix],
    [`5’6”`, "metric", fiveSix],
    [`5' 6''`, "metric", fiveSix],
    ["5ft 6in", "metric", fiveSix],
    ["5 feet 6 inches", "metric", fiveSix],
    ["5 foot 6", "metric", fiveSix],
    [`5'6`, "imperial", fiveSix],
    ["66 in", "metric", 66 * INCH],
    ["66in", "metric", 66 * INCH],
    ['66"', "metric", 66 * INCH],
    ["66 inch", "metric", 66 * INCH],
    ["1.7 m", "imperial", 1.7],
    ["1.7m", "imperial", 1.7],
    ["170 cm", "imperial", 1.7],
    ["170cm", "imperial", 1.7],
    ["1700 mm", "imperial", 1.7],
    ["5.5", "imperial", 5.5 * FOOT],
    ["5.5", "metric", 5.5],
    [".5", "metric", 0.5],
    ["3.", "metric", 3],
    ["  2 M ", "metric", 2],
    ["-2", "metric", -2],
    ["−1 ft", "metric", -FOOT],
    [`-5' 6"`, "metric", -fiveSix],
  ] as const)("%j in %s reads as %s m", (text, units, metres) => {
    expect(parseLength(text, units)).toBeCloseTo(metres, 9);
  });

  it.each(["", "   ", "abc", "ft", "5 yd", "5 m 3", "5' 6' ", "1.2.3", "--1", "5 ' 6 \" x", "6\" 5'"])(
    "%j gives nothing",
    (text) => {
      expect(parseLength(text, "metric")).toBeNull();
    },
  );

  it("a length that is not finite gives nothing", () => {
    expect(parseLength(`${"9".repeat(400)} m`, "metric")).toBeNull();
  });
});

describe("clampLength and nudge steps", () => {
  it.each([
    [0.5, 0, 1, 0.5],
    [-0.0127, 0, 1, 0],
    [1.0127, 0, 1, 1],
    [-0.0128, 0, 1, null],
    [1.013, 0, 1, null],
  ])("%s into [%s, %s] is %s", (value, min, max, result) => {
    expect(clampLength(value, min, max)).toBe(result);
  });

  it("steps by an inch and a foot, or 5 and 50 cm", () => {
    expect(nudgeSteps("imperial")).toEqual({ small: INCH, large: FOOT });
    expect(nudgeSteps("metric")).toEqual({ small: 0.05, large: 0.5 });
  });
});

describe("units choice", () => {
  it.each([
    [["en-US"], "imperial"],
    [["en"], "imperial"],
    [["my"], "imperial"],
    [["en-GB", "en-US"], "metric"],
    [["de"], "metric"],
    [[], "metric"],
    [["not a tag!"], "metric"],
  ])("the regional default of %j is %s", (preferred, units) => {
    expect(regionalUnits(preferred)).toBe(units);
  });

  it("stores the choice and follows another window's change", () => {
    setupUnits();
    setUnits("imperial");
    expect(localStorage.getItem("lumiko-units")).toBe("imperial");
    expect(currentUnits()).toBe("imperial");
    localStorage.setItem("lumiko-units", "metric");
    window.dispatchEvent(new StorageEvent("storage", { key: "lumiko-units" }));
    expect(currentUnits()).toBe("metric");
  });

  it("keeps the choice in memory when the storage refuses it", () => {
    setUnits("metric");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => setUnits("imperial")).not.toThrow();
    expect(currentUnits()).toBe("imperial");
    window.dispatchEvent(new StorageEvent("storage", { key: "lumiko-units" }));
    expect(currentUnits()).toBe("imperial");
  });
});
