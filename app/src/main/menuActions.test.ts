import { describe, expect, it } from "vitest";
import { MENU_ACTIONS, type MenuContext } from "./menuActions";
import type { AppMenuId } from "./nativeMenu";

/** A context that notes each action it is asked for, with its argument. */
function recording() {
  const calls: string[] = [];
  const note =
    (name: string) =>
    (arg?: unknown): void => {
      calls.push(arg === undefined ? name : `${name} ${String(arg)}`);
    };
  const context: MenuContext = {
    showView: note("view"),
    togglePlan: note("plan"),
    showTab: note("tab"),
    addObjects: note("add objects"),
    addFixtures: note("add fixtures"),
    exportPlan: note("export plan"),
    toggle: note("toggle"),
    openSettings: note("settings"),
    checkForUpdates: note("updates"),
    importCapture: note("import"),
    showDock: note("dock"),
    getStarted: note("get started"),
    report: note("report"),
    enterShowMode: note("show mode"),
  };
  return { calls, context };
}

describe("the menu commands", () => {
  it.each([
    ["app:add-lights", ["tab lights", "add fixtures"]],
    ["app:add-object", ["tab objects", "add objects"]],
    ["app:export-plan-pdf", ["export plan"]],
    ["app:show-mode", ["show mode"]],
    ["app:view-side", ["view side"]],
    ["app:show-dmx", ["dock dmx"]],
    ["app:toggle-inspector", ["toggle inspector"]],
  ] as const)("%s runs %j", (id: AppMenuId, expected) => {
    const { calls, context } = recording();
    MENU_ACTIONS[id]?.(context);
    expect(calls).toEqual(expected);
  });
});
