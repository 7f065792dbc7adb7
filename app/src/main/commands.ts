// The main window's command table: every command of the window written once, by id, over the frame's and the
// areas' actions. Keys, the native menu, the top bar, the "More" and "+" menus, the stage's buttons and the
// items' context menus all run commands from here; a new entry point is a row here plus its handler in its area.
import { useRef, useState } from "react";
import type { DockTab } from "../dock/Dock";
import type { Tool } from "../render/stage/interaction";
import { resetZoom, zoomIn, zoomOut } from "../shell/zoom";
import type { KeyAction } from "./keyboard";
import type { AppMenuId } from "./nativeMenu";
import type { Panels } from "./panels";
import type { ViewId } from "./TopBar";

/** The left panel's tabs: "lights" is shown as "Fixtures". */
export type SidebarTab = "lights" | "objects" | "scenes";

/** Where New Fixture opens: a template, GDTF Share or a manual. */
export type NewFixtureEntry = "template" | "share" | "manual";

/** The actions the commands run: the frame's own and each area's, all given by the window. */
export interface CommandContext {
  // the frame
  showView: (id: ViewId) => void;
  togglePlan: () => void;
  showTab: (tab: SidebarTab) => void;
  toggle: (which: keyof Panels) => void;
  showDock: (tab: DockTab) => void;
  enterShowMode: () => void;
  // adding
  addObjects: () => void;
  addFixtures: () => void;
  newFixture: (entry: NewFixtureEntry) => void;
  importFromSoundSwitch: () => void;
  // the other areas
  exportPlan: () => void;
  openSettings: () => void;
  checkForUpdates: () => void;
  importCapture: () => void;
  getStarted: () => void;
  report: () => void;
  openDescribe: () => void;
  toggleDescribe: () => void;
  // editing
  undo: () => void;
  redo: () => void;
  setTool: (tool: Tool) => void;
  escape: () => void;
  /** The items the editing commands act on when no others are named: the selection, its primary item. */
  selected: () => ItemTarget;
  focus: (id: string) => void;
  identify: (id: string) => void;
  test: (id: string) => void;
  setFlag: (ids: readonly string[], flag: "hidden" | "locked", on: boolean) => void;
  duplicate: (ids: readonly string[]) => void;
  mirror: (id: string) => void;
  array: (id: string) => void;
  selectGroup: (id: string) => void;
  remove: (ids: readonly string[]) => void;
  nudge: (dx: number, dz: number, large: boolean) => void;
}

/** The items an editing command acts on: a context menu names them, a key takes the selection. */
export interface ItemTarget {
  ids: readonly string[];
  /** The item the command is about (the one clicked, else the selection's primary one). */
  id: string | null;
}

export interface CommandArgs {
  target?: ItemTarget;
  nudge?: { dx: number; dz: number; large: boolean };
}

type Command = (c: CommandContext, args: CommandArgs) => void;

/** Runs `run` on the command's item, when there is one. */
const onItem =
  (run: (c: CommandContext, id: string) => void): Command =>
  (c, a) => {
    const id = (a.target ?? c.selected()).id;
    if (id !== null) run(c, id);
  };
/** Runs `run` on the command's items, when there are some. */
const onItems =
  (run: (c: CommandContext, ids: readonly string[]) => void): Command =>
  (c, a) => {
    const ids = (a.target ?? c.selected()).ids;
    if (ids.length > 0) run(c, ids);
  };

const table = {
  // the application menu's commands (the native menu's ids)
  "app:settings": (c) => c.openSettings(),
  "app:check-updates": (c) => c.checkForUpdates(),
  "app:import-capture": (c) => c.importCapture(),
  "app:view-front": (c) => c.showView("front"),
  "app:view-wide": (c) => c.showView("wide"),
  "app:view-top": (c) => c.showView("top"),
  "app:view-side": (c) => c.showView("side"),
  "app:view-plan": (c) => c.togglePlan(),
  // adding from the menu or the guide shows the tab where the new items will be listed
  "app:add-object": (c) => {
    c.showTab("objects");
    c.addObjects();
  },
  "app:add-lights": (c) => {
    c.showTab("lights");
    c.addFixtures();
  },
  "app:import-soundswitch": (c) => {
    c.showTab("lights");
    c.importFromSoundSwitch();
  },
  "app:export-plan-pdf": (c) => c.exportPlan(),
  "app:toggle-sidebar": (c) => c.toggle("sidebar"),
  "app:toggle-inspector": (c) => c.toggle("inspector"),
  "app:zoom-in": () => zoomIn(),
  "app:zoom-out": () => zoomOut(),
  "app:zoom-reset": () => resetZoom(),
  "app:show-recordings": (c) => c.showDock("shows"),
  "app:show-dmx": (c) => c.showDock("dmx"),
  "app:get-started": (c) => c.getStarted(),
  "app:report": (c) => c.report(),
  "app:show-mode": (c) => c.enterShowMode(),
  "app:describe": (c) => c.openDescribe(),
  "app:toggle-describe": (c) => c.toggleDescribe(),
  // the "+" menu and the empty stage's buttons: adding where the user is
  "add:fixtures": (c) => c.addFixtures(),
  "add:objects": (c) => c.addObjects(),
  "add:create-fixture": (c) => c.newFixture("template"),
  "add:gdtf-share": (c) => c.newFixture("share"),
  "add:from-manual": (c) => c.newFixture("manual"),
  "add:soundswitch": (c) => c.importFromSoundSwitch(),
  // editing the show and the stage
  "edit:undo": (c) => c.undo(),
  "edit:redo": (c) => c.redo(),
  "stage:tool-translate": (c) => c.setTool("translate"),
  "stage:tool-rotate": (c) => c.setTool("rotate"),
  "stage:escape": (c) => c.escape(),
  // the items' commands: the context menu's entries (`item:` and the entry's id) and their keys
  "item:focus": onItem((c, id) => c.focus(id)),
  "item:identify": onItem((c, id) => c.identify(id)),
  "item:test": onItem((c, id) => c.test(id)),
  "item:hide": onItems((c, ids) => c.setFlag(ids, "hidden", true)),
  "item:unhide": onItems((c, ids) => c.setFlag(ids, "hidden", false)),
  "item:lock": onItems((c, ids) => c.setFlag(ids, "locked", true)),
  "item:unlock": onItems((c, ids) => c.setFlag(ids, "locked", false)),
  "item:duplicate": onItems((c, ids) => c.duplicate(ids)),
  "item:mirror": onItem((c, id) => c.mirror(id)),
  "item:array": onItem((c, id) => c.array(id)),
  "item:select-group": onItem((c, id) => c.selectGroup(id)),
  "item:delete": onItems((c, ids) => c.remove(ids)),
  "item:nudge": (c, a) => a.nudge && c.nudge(a.nudge.dx, a.nudge.dz, a.nudge.large),
} satisfies Record<AppMenuId, Command> & Record<string, Command>;

export type CommandId = keyof typeof table;
export const COMMANDS: Readonly<Record<CommandId, Command>> = table;

/** Runs a command by its id. */
export function runCommand(id: CommandId, context: CommandContext, args: CommandArgs = {}): void {
  COMMANDS[id](context, args);
}

/**
 * The commands that act on the show or on what it holds: adding to it, editing it, its items, describe, show mode
 * and the floor plan's export. While the active show is being read the window holds a stand-in, so these wait for
 * the show; the views, panels, dock, settings and the like go on.
 */
export function actsOnShow(id: CommandId): boolean {
  return /^(add|edit|item):/.test(id) || SHOW_APP_COMMANDS.has(id);
}
const SHOW_APP_COMMANDS: ReadonlySet<CommandId> = new Set<CommandId>([
  "app:add-object",
  "app:add-lights",
  "app:import-soundswitch",
  "app:export-plan-pdf",
  "app:show-mode",
  "app:describe",
  "app:toggle-describe",
]);

/** Whether an id (a context menu's entry, a page's request) names a command. */
export const isCommandId = (id: string): id is CommandId => Object.hasOwn(COMMANDS, id);

/** The command a key press runs, with its arguments. */
export function keyCommand(action: NonNullable<KeyAction>): [CommandId, CommandArgs?] {
  switch (action.kind) {
    case "undo":
      return ["edit:undo"];
    case "redo":
      return ["edit:redo"];
    case "view":
      return [`app:view-${action.view}`];
    case "tool":
      return [`stage:tool-${action.tool}`];
    case "escape":
      return ["stage:escape"];
    case "focus":
      return ["item:focus"];
    case "identify":
      return ["item:identify"];
    case "show-mode":
      return ["app:show-mode"];
    case "nudge":
      return ["item:nudge", { nudge: { dx: action.dx, dz: action.dz, large: action.large } }];
    case "remove":
      return ["item:delete"];
    case "describe":
      return ["app:describe"];
    case "duplicate":
      return ["item:duplicate"];
    case "plan":
      return ["app:view-plan"];
  }
}

export type RunCommand = (id: CommandId, args?: CommandArgs) => void;

/**
 * Runs commands over the context the window sets each render, so entry points made once (the key listener, the
 * native menu, a context menu's answer) always reach the current actions. While `reading` holds true (the window
 * sets it each render too), the commands that act on the show do nothing.
 */
export function commandRunner(context: { readonly current: CommandContext | null }, reading: { readonly current: boolean }): RunCommand {
  return (id, args = {}) => {
    if (reading.current && actsOnShow(id)) return;
    if (context.current) runCommand(id, context.current, args);
  };
}

/** The window's command runner (`commandRunner`), made once, with the two things the window sets each render. */
export function useCommandRunner(): { run: RunCommand; context: { current: CommandContext | null }; reading: { current: boolean } } {
  const context = useRef<CommandContext | null>(null);
  const reading = useRef(true);
  const [run] = useState(() => commandRunner(context, reading));
  return { run, context, reading };
}
