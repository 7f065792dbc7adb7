// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { addApplied, appliedCount, APPLIED_KEY, describeExamples } from "./applied";

afterEach(() => localStorage.clear());

describe("the applied count and the examples", () => {
  it.each<[string | null, number]>([
    [null, 0],
    ["3", 3],
    ["lots", 0],
    ["-2", 0],
    ["2.5", 0],
  ])("reads %j as %i", (stored, count) => {
    if (stored !== null) localStorage.setItem(APPLIED_KEY, stored);
    expect(appliedCount()).toBe(count);
  });

  it("counts applied plans on from an unreadable value", () => {
    localStorage.setItem(APPLIED_KEY, "lots");
    addApplied();
    addApplied();
    expect(localStorage.getItem(APPLIED_KEY)).toBe("2");
  });

  it.each<[number, boolean, number]>([
    [0, false, 3],
    [4, false, 3],
    [4, true, 2],
    [5, false, 0],
  ])("after %i plans (floor plan shown: %s) offers %i examples", (count, plan, n) => {
    expect(describeExamples(count, plan)?.length ?? 0).toBe(n);
  });
});
