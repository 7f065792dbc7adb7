import { describe, expect, it } from "vitest";
import { COMMANDS, commandRunner, keyCommand, runCommand, type CommandArgs, type CommandContext, type CommandId } from "./commands";
import { keyAction, type KeyPress } from "./keyboard";
import { APP_MENU_IDS, type AppMenuId } from "./nativeMenu";

/** A context that notes each action it is asked for, with its argument; the selection is "a" with "b". */
function recording() {
  const calls: string[] = [];
  const note =
    (name: string) =>
    (...args: unknown[]): void => {
      calls.push([name, ...args.map((a) => (Array.isArray(a) ? a.join(",") : String(a)))].join(" "));
    };
  const context: CommandContext = {
    showView: note("view"),
    togglePlan: note("plan"),
    showTab: note("tab"),
    toggle: note("toggle"),
    showDock: note("dock"),
    enterShowMode: note("show mode"),
    addObjects: note("add objects"),
    addFixtures: note("add fixtures"),
    newFixture: note("new fixture"),
    importFromSoundSwitch: note("import soundswitch"),
    exportPlan: note("export plan"),
    openSettings: note("settings"),
    checkForUpdates: note("updates"),
    importCapture: note("import"),
    getStarted: note("get started"),
    report: note("report"),
    openDescribe: note("describe"),
    toggleDescribe: note("toggle describe"),
    undo: note("undo"),
    redo: note("redo"),
    setTool: note("tool"),
    escape: note("escape"),
    selected: () => ({ ids: ["a", "b"], id: "a" }),
    focus: note("focus"),
    identify: note("identify"),
    test: note("test"),
    setFlag: note("flag"),
    duplicate: note("duplicate"),
    mirror: note("mirror"),
    array: note("array"),
    selectGroup: note("group"),
    remove: note("remove"),
    nudge: note("nudge"),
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
    COMMANDS[id]?.(context, {});
    expect(calls).toEqual(expected);
  });

  it("has a command for every entry of the native menu", () => {
    for (const id of APP_MENU_IDS) expect(COMMANDS[id]).toBeTypeOf("function");
  });
});

describe("the items' commands", () => {
  const clicked: CommandArgs = { target: { ids: ["c"], id: "c" } };
  const nothing: CommandArgs = { target: { ids: [], id: null } };
  it.each([
    // a key acts on the selection, a context menu on the items it was opened on
    ["item:focus", {}, ["focus a"]],
    ["item:focus", clicked, ["focus c"]],
    ["item:delete", {}, ["remove a,b"]],
    ["item:delete", clicked, ["remove c"]],
    ["item:hide", clicked, ["flag c hidden true"]],
    ["item:unlock", {}, ["flag a,b locked false"]],
    ["item:mirror", clicked, ["mirror c"]],
    // with nothing to act on a command does nothing
    ["item:delete", nothing, []],
    ["item:identify", nothing, []],
    ["item:duplicate", nothing, []],
  ] as const)("%s with %j runs %j", (id: CommandId, args: CommandArgs, expected) => {
    const { calls, context } = recording();
    runCommand(id, context, args);
    expect(calls).toEqual(expected);
  });
});

describe("the keys' commands", () => {
  const press = (key: string, over: Partial<KeyPress> = {}): KeyPress => ({ key, ctrl: false, meta: false, shift: false, alt: false, repeat: false, typing: false, ...over });
  // a key runs the same command as the menu entry or button for the same action
  it.each([
    [press("s"), ["show mode"]],
    [press("p"), ["plan"]],
    [press("2"), ["view wide"]],
    [press("e"), ["tool rotate"]],
    [press("k", { ctrl: true }), ["describe"]],
    [press("z", { ctrl: true, shift: true }), ["redo"]],
    [press("F", { shift: true }), ["focus a"]],
    [press("Delete"), ["remove a,b"]],
    [press("ArrowLeft", { shift: true }), ["nudge -1 0 true"]],
    [press("d", { ctrl: true }), ["duplicate a,b"]],
  ])("%j runs %j", (key, expected) => {
    const action = keyAction(key, false);
    expect(action).not.toBeNull();
    const [id, args] = keyCommand(action!);
    const { calls, context } = recording();
    runCommand(id, context, args);
    expect(calls).toEqual(expected);
  });
});

describe("while the show is being read", () => {
  // the window holds a stand-in then: what would add to it, edit it or show it waits; the rest goes on
  it.each([
    ["app:add-lights", false],
    ["app:add-object", false],
    ["app:import-soundswitch", false],
    ["add:fixtures", false],
    ["add:create-fixture", false],
    ["edit:undo", false],
    ["item:delete", false],
    ["item:nudge", false],
    ["item:focus", false],
    ["app:describe", false],
    ["app:show-mode", false],
    ["app:export-plan-pdf", false],
    ["app:view-top", true],
    ["app:view-plan", true],
    ["app:toggle-sidebar", true],
    ["app:show-dmx", true],
    ["app:settings", true],
    ["app:import-capture", true],
    ["stage:escape", true],
  ] as const)("%s runs: %s", (id: CommandId, runs) => {
    const { calls, context } = recording();
    const reading = { current: true };
    const run = commandRunner({ current: context }, reading);
    const args: CommandArgs = { nudge: { dx: 1, dz: 0, large: false } };
    run(id, args);
    expect(calls.length > 0).toBe(runs);
    // once the show is in, every command runs
    reading.current = false;
    calls.length = 0;
    run(id, args);
    expect(calls.length).toBeGreaterThan(0);
  });
});
