// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => {
  const heard: { menu?: (id: string) => void; editor?: (command: string) => void } = {};
  return {
    heard,
    showMode: { on: false, set: vi.fn() },
    api: {
      setMenuState: vi.fn(async () => null),
      onMenu: vi.fn(async (handler: (id: string) => void) => ((heard.menu = handler), () => {})),
      onEditorCommand: vi.fn(async (handler: (command: string) => void) => ((heard.editor = handler), () => {})),
    },
  };
});
vi.mock("../api", () => ({ api: fake.api, isNativePage: () => false }));
vi.mock("../shell/showMode", () => ({ isShowMode: () => fake.showMode.on, setShowMode: fake.showMode.set }));

import { usePickEscape } from "../plan/pickEscape";
import { useCommandEntries, type CommandEntryDeps } from "./commandEntries";
import type { CommandArgs, CommandId } from "./commands";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Probe(props: CommandEntryDeps & { picking?: () => void }) {
  useCommandEntries(props);
  usePickEscape(props.picking !== undefined, props.picking ?? (() => {}));
  return <input aria-label="name" />;
}

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  fake.showMode.on = false;
  fake.showMode.set.mockClear();
  document.body.replaceChildren();
});

/** Mounts the entry points over a run that notes each command; answers the notes. */
async function mount(over: Partial<CommandEntryDeps> & { picking?: () => void } = {}) {
  const ran: string[] = [];
  const run = (id: CommandId, args?: CommandArgs) => void ran.push(args?.nudge ? `${id} ${JSON.stringify(args.nudge)}` : id);
  const host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  await act(async () => root!.render(<Probe run={run} busy={false} keyContext={{}} available={{}} panels={{ sidebar: true, inspector: true }} {...over} />));
  return ran;
}

const key = (init: KeyboardEventInit, target: EventTarget = window) =>
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

describe("the keys", () => {
  it.each([
    ["S enters show mode", {}, { key: "s" }, ["app:show-mode"]],
    ["P shows the floor plan", {}, { key: "p" }, ["app:view-plan"]],
    ["an arrow nudges", {}, { key: "ArrowUp", shiftKey: true }, ['item:nudge {"dx":0,"dz":-1,"large":true}']],
    ["Escape ends pointing", { keyContext: { pointing: true } }, { key: "Escape" }, ["stage:escape"]],
    ["nothing while busy", { busy: true }, { key: "s" }, []],
    ["no removal while placing", { keyContext: { placing: true } }, { key: "Delete" }, []],
  ] as const)("%s", async (_, over: Partial<CommandEntryDeps>, init, expected) => {
    const ran = await mount(over);
    await key(init);
    expect(ran).toEqual(expected);
  });

  it("Escape during the plan's distribute pick ends the pick and leaves the selection", async () => {
    const cancelled = vi.fn();
    const ran = await mount({ picking: cancelled });
    await key({ key: "Escape" }, document.body);
    expect(cancelled).toHaveBeenCalledTimes(1);
    expect(ran).toEqual([]);
    // in a text field the key is the field's, the pick goes on
    await key({ key: "Escape" }, document.querySelector("input")!);
    expect(cancelled).toHaveBeenCalledTimes(1);
  });

  it("leave a text field's typing alone", async () => {
    const ran = await mount();
    await key({ key: "Delete" }, document.querySelector("input")!);
    expect(ran).toEqual([]);
  });
});

describe("the native menu and other windows", () => {
  it("runs a menu entry's command, but not while busy", async () => {
    const ran = await mount();
    act(() => fake.heard.menu!("app:view-top"));
    act(() => fake.heard.menu!("sys:quit"));
    expect(ran).toEqual(["app:view-top"]);
    await act(async () => root!.render(<Probe run={() => ran.push("late")} busy keyContext={{}} available={{}} panels={{ sidebar: true, inspector: true }} />));
    act(() => fake.heard.menu!("app:view-top"));
    expect(ran).toEqual(["app:view-top"]);
  });

  it("in show mode a menu entry only leaves it", async () => {
    const ran = await mount();
    fake.showMode.on = true;
    act(() => fake.heard.menu!("app:settings"));
    expect(ran).toEqual([]);
    expect(fake.showMode.set).toHaveBeenCalledWith(false);
  });

  it("another window reaches the update check only", async () => {
    const ran = await mount();
    act(() => fake.heard.editor!("app:settings"));
    act(() => fake.heard.editor!("app:check-updates"));
    expect(ran).toEqual(["app:check-updates"]);
  });
});
