// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { PANEL_WIDTHS_KEY, PANELS_KEY, clampPanelWidth, fitPanelWidths, readPanelWidths, readPanels, togglePanel, writePanelWidths } from "./panels";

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

  it.each([
    [null, { sidebar: 240, inspector: 260 }],
    ['{"sidebar":320}', { sidebar: 320, inspector: 260 }],
    ['{"sidebar":20,"inspector":5000}', { sidebar: 200, inspector: 520 }],
    ['{"sidebar":"wide","inspector":null}', { sidebar: 240, inspector: 260 }],
    ["not json", { sidebar: 240, inspector: 260 }],
  ])("stored widths %s read as %j", (stored, widths) => {
    if (stored !== null) localStorage.setItem(PANEL_WIDTHS_KEY, stored);
    expect(readPanelWidths()).toEqual(widths);
  });

  it("keeps widths within their bounds and the stage its room, and remembers them", () => {
    expect(clampPanelWidth(300.4)).toBe(300);
    expect(clampPanelWidth(480, 960)).toBe(480);
    expect(clampPanelWidth(700, 960)).toBe(520);
    // a narrow window: the panel still gets its least width
    expect(clampPanelWidth(300, 500)).toBe(200);
    writePanelWidths({ sidebar: 333, inspector: 280 });
    expect(readPanelWidths()).toEqual({ sidebar: 333, inspector: 280 });
  });

  // widths kept from a wider window, shown in a window of the width given: the stage keeps 360
  it.each([
    ["both fit", { sidebar: 240, inspector: 260 }, { sidebar: true, inspector: true }, 960, { sidebar: 240, inspector: 260 }],
    ["the wide inspector gives way", { sidebar: 240, inspector: 520 }, { sidebar: true, inspector: true }, 960, { sidebar: 240, inspector: 360 }],
    ["the wider gives way first, then the other", { sidebar: 400, inspector: 520 }, { sidebar: true, inspector: true }, 800, { sidebar: 240, inspector: 200 }],
    ["neither below its least width", { sidebar: 300, inspector: 300 }, { sidebar: true, inspector: true }, 600, { sidebar: 200, inspector: 200 }],
    ["a hidden panel takes no room", { sidebar: 240, inspector: 520 }, { sidebar: false, inspector: true }, 960, { sidebar: 240, inspector: 520 }],
  ])("%s", (_, widths, shown, room, out) => expect(fitPanelWidths(widths, shown, room)).toEqual(out));
});
