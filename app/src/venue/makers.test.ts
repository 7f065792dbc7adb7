import { describe, expect, it } from "vitest";
import { searchTextFor } from "./makers";

describe("searchTextFor", () => {
  it.each([
    ["Chauvet DJ", "SlimPAR Pro H USB", "Chauvet SlimPAR Pro H USB"],
    ["CHAUVET-dj", "Intimidator Spot 375Z IRC (14CH)", "Chauvet Intimidator Spot 375Z IRC"],
    ["American DJ", "Mega Bar 50RGB [RC]", "Mega Bar 50RGB"],
    ["ADJ", "  Inno Pocket Spot  ", "Inno Pocket Spot"],
    ["  Cameo ", "Flat Pro 7 (Mode 2) (old)", "Cameo Flat Pro 7 (Mode 2)"],
    [null, "Par (RGB)", "Par"],
    ["Eurolite", "", "Eurolite"],
  ])("%j %j → %j", (maker, model, text) => {
    expect(searchTextFor(maker, model)).toBe(text);
  });
});
