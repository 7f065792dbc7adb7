import { describe, expect, it } from "vitest";
import { APP_MENU_IDS, menuEnabled, menuLabels } from "./nativeMenu";

describe("native menu", () => {
  it("labels every application id, and the panel toggles by the panels' state", () => {
    const shown = menuLabels({ sidebar: true, inspector: false });
    for (const id of APP_MENU_IDS) expect(shown[id]).toBeTruthy();
    expect(shown["app:toggle-sidebar"]).toBe("Hide Sidebar");
    expect(shown["app:toggle-inspector"]).toBe("Show Inspector");
    expect(Object.keys(shown)[0]).toBe("sys:about");
    expect(Object.keys(shown)).toHaveLength(42);
  });

  it.each([
    [false, {}, "app:settings", true],
    [true, {}, "app:settings", false],
    [false, { "app:report": false }, "app:report", false],
    [false, { "app:report": false }, "app:zoom-in", true],
    [true, { "app:show-mode": true }, "app:show-mode", false],
  ] as const)("busy %s with %j: %s enabled %s", (busy, available, id, on) => {
    expect(menuEnabled(busy, available)[id]).toBe(on);
  });
});
