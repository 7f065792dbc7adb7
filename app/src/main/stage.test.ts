// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { newShow } from "../show/document";
import type { StageObject } from "../show/types";
import { captureShowModeInput, WHEEL_QUIET_MS } from "./showModeInput";
import { isEmptyShow, onlyRoomThings, pointTagContent, stageLayout } from "./stageLayout";

const english = (text: string, values?: Record<string, unknown>) => text.replace(/\{(\w+)\}/g, (_, k) => String(values?.[k] ?? `{${k}}`));

describe("show-mode input", () => {
  let stop: (() => void) | null = null;
  afterEach(() => stop?.());

  function setup() {
    let on = true;
    let now = 0;
    const leave = vi.fn(() => (on = false));
    stop = captureShowModeInput(window, { showing: () => on, leave, now: () => now });
    const seen = vi.fn();
    window.addEventListener("keydown", seen);
    window.addEventListener("wheel", seen);
    const key = (type: "keydown" | "keyup", key: string, repeat = false) => {
      const e = new KeyboardEvent(type, { key, repeat, cancelable: true, bubbles: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    };
    const wheel = (at: number) => {
      now = at;
      const e = new WheelEvent("wheel", { cancelable: true, bubbles: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    };
    return { leave, seen, key, wheel, on: () => on, enter: () => (on = true) };
  }

  it("lets a modifier alone through and leaves on any other key, swallowing its repeats until it is released", () => {
    const t = setup();
    expect(t.key("keydown", "Shift")).toBe(false);
    expect(t.leave).not.toHaveBeenCalled();
    expect(t.key("keydown", "a")).toBe(true);
    expect(t.leave).toHaveBeenCalledTimes(1);
    expect(t.on()).toBe(false);
    // the held key's repeats and presses stay swallowed after leaving, until it is released
    expect(t.key("keydown", "a", true)).toBe(true);
    expect(t.key("keydown", "a")).toBe(true);
    expect(t.seen.mock.calls.filter(([e]) => e.type === "keydown" && e.key === "a")).toHaveLength(0);
    t.key("keyup", "a");
    expect(t.key("keydown", "a")).toBe(false);
    expect(t.leave).toHaveBeenCalledTimes(1);
  });

  it("a repeat alone doesn't leave", () => {
    const t = setup();
    expect(t.key("keydown", "s", true)).toBe(true);
    expect(t.leave).not.toHaveBeenCalled();
  });

  it("a scroll leaves and the rest of it is swallowed until it has been quiet for 180 ms", () => {
    const t = setup();
    expect(t.wheel(1000)).toBe(true);
    expect(t.leave).toHaveBeenCalledTimes(1);
    expect(t.wheel(1100)).toBe(true);
    expect(t.wheel(1100 + WHEEL_QUIET_MS - 1)).toBe(true);
    expect(t.wheel(1279 + WHEEL_QUIET_MS + 1)).toBe(false);
    expect(t.seen).toHaveBeenCalledTimes(1);
  });

  it("takes a pointer press and leaves", () => {
    const t = setup();
    const e = new Event("pointerdown", { cancelable: true, bubbles: true });
    document.body.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    expect(t.leave).toHaveBeenCalledTimes(1);
    const after = new Event("pointerdown", { cancelable: true, bubbles: true });
    document.body.dispatchEvent(after);
    expect(after.defaultPrevented).toBe(false);
  });
});

describe("stage layout", () => {
  it.each([
    [500, 1, { size: "narrow", roomy: false, toolsLayout: "row" }],
    [700, 1, { size: "compact", roomy: false, toolsLayout: "row" }],
    [950, 1, { size: "wide", roomy: true, toolsLayout: "row" }],
    [1000, 1.25, { size: "wide", roomy: false, toolsLayout: "row" }],
    [900, 2, { size: "narrow", roomy: false, toolsLayout: "row" }],
    [330, 1.25, { size: "narrow", roomy: false, toolsLayout: "wrapped" }],
  ])("%s px at %s×", (width, zoom, expected) => {
    expect(stageLayout(width, zoom)).toEqual(expected);
  });

  const object = (kind: string, group?: string): StageObject => ({ id: kind, kind, ref: "generic", position: [0, 0, 0], rotation: [0, 0, 0], group });
  it.each([
    ["a truss and a booth", [object("truss"), object("booth")], true, true],
    ["room gear", [object("truss"), object("speaker", "room-gear")], false, true],
    ["the space's furniture", [object("table", "space:banquet-hall#0")], false, true],
    ["a riser", [object("riser")], false, false],
  ])("with %s: empty card %s, corner fills %s", (_, objects, empty, corner) => {
    const show = { ...newShow(), fixtures: [], objects };
    expect(isEmptyShow(show)).toBe(empty);
    expect(onlyRoomThings(show)).toBe(corner);
  });

  it("a show with a fixture is not empty", () => {
    const show = { ...newShow(), objects: [] };
    show.fixtures = [{ id: "f", name: "Par", fixtureId: "generic/par-rgb", modeId: "3ch", universe: 0, address: 1, position: [0, 0, 0], rotation: [0, 0, 0] }];
    expect(isEmptyShow(show)).toBe(false);
  });
});

describe("point tag", () => {
  const names = (id: string) => (id === "riser" ? "Stage riser" : id);
  it.each([
    ["a spot on the floor", { distance: 6.23, size: { long: 1.8, short: 1.2 }, surface: { kind: "floor" } }, ["", "6.2 m", " · spot 1.2 m × 1.8 m"], "Floor"],
    ["without a size", { distance: 4, size: null, surface: { kind: "top", id: "riser" } }, ["", "4 m", ""], "Stage riser"],
    ["on the back wall", { distance: 5, size: null, surface: { kind: "wall", wall: "back", height: 2.04 } }, ["", "5 m", ""], "Back wall · 2 m up"],
    ["in the air", { distance: 5, size: null, surface: null }, ["", "5 m", ""], null],
  ] as const)("%s", (_, info, first, surface) => {
    const c = pointTagContent(info, "metric", english, names);
    expect(c.first).toEqual(first);
    expect(c.surface).toBe(surface);
  });
});
