import { afterEach, describe, expect, it } from "vitest";
import { PANELS_KEY, readPanels, togglePanel } from "./panels";

afterEach(() => localStorage.clear());

describe("panels", () => {
  it.each([
    [null, { sidebar: true, inspector: true }],
    ['{"sidebar":false}', { sidebar: false, inspector: true }],
    ['{"sidebar":true,"inspector":false}', { sidebar: true, inspector: false }],
    ['{"sidebar":0,"inspector":"no"}', { sidebar: true, inspector: true }],
    ["not json", { sidebar: true, inspector: true }],
    ["[false,false]", { sidebar: true, inspector: true }],
    ["null", { sidebar: true, inspector: true }],
  ])("stored %s reads as %j", (stored, panels) => {
    if (stored !== null) localStorage.setItem(PANELS_KEY, stored);
    expect(readPanels()).toEqual(panels);
  });

  it("a toggle flips one panel and stores the whole object", () => {
    const next = togglePanel({ sidebar: true, inspector: true }, "inspector");
    expect(next).toEqual({ sidebar: true, inspector: false });
    expect(JSON.parse(localStorage.getItem(PANELS_KEY)!)).toEqual({ sidebar: true, inspector: false });
    expect(readPanels()).toEqual(next);
  });
});
