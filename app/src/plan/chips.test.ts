import { describe, expect, it } from "vitest";
import { spreadChips, type Chip } from "./chips";

const chip = (x: number, y: number, w = 40): Chip => ({ x, y, w, h: 13 });
const apart = (a: Chip, b: Chip) => Math.abs(a.x - b.x) >= (a.w + b.w) / 2 || Math.abs(a.y - b.y) >= a.h;

describe("spreadChips", () => {
  it.each([
    ["two on one spot", [chip(100, 100), chip(100, 100)]],
    ["three crowded ones", [chip(100, 100), chip(110, 102), chip(95, 98)]],
    ["one on the fixed room size", [chip(100, 100), chip(100, 104)]],
  ])("moves %s apart and keeps the first where it was", (_, chips) => {
    const out = spreadChips(chips, { width: 400, height: 300 }, 1);
    expect(out[0]).toEqual(chips[0]);
    for (let i = 0; i < out.length; i++) for (let j = i + 1; j < out.length; j++) expect(apart(out[i], out[j])).toBe(true);
  });

  it("leaves labels that don't touch alone and keeps them inside the area", () => {
    const out = spreadChips([chip(50, 50), chip(200, 50), chip(395, 2)], { width: 400, height: 300 });
    expect(out.slice(0, 2)).toEqual([chip(50, 50), chip(200, 50)]);
    expect(out[2].x + out[2].w / 2).toBeLessThanOrEqual(400);
    expect(out[2].y).toBeGreaterThanOrEqual(13);
  });
});
