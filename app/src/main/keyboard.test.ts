// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { escapeStep, isControl, keyAction, type EscapeContext, type KeyPress } from "./keyboard";

const press = (key: string, over: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrl: false,
  meta: false,
  shift: false,
  alt: false,
  repeat: false,
  typing: false,
  ...over,
});

describe("keyAction", () => {
  it.each([
    ["Ctrl+Z undoes", press("z", { ctrl: true }), false, { kind: "undo" }],
    ["Cmd+Z undoes", press("z", { meta: true }), false, { kind: "undo" }],
    ["Ctrl+Shift+Z redoes", press("Z", { ctrl: true, shift: true }), false, { kind: "redo" }],
    ["Ctrl+Y redoes", press("y", { ctrl: true }), false, { kind: "redo" }],
    ["other Ctrl keys are left alone", press("s", { ctrl: true }), false, null],
    ["1 is the front view", press("1"), false, { kind: "view", view: "front" }],
    ["4 is the side view", press("4"), false, { kind: "view", view: "side" }],
    ["5 is nothing", press("5"), false, null],
    ["Shift+1 is nothing", press("1", { shift: true }), false, null],
    ["nothing while busy", press("z", { ctrl: true }), true, null],
    ["nothing while typing", press("1", { typing: true }), false, null],
    ["no undo while typing", press("z", { ctrl: true, typing: true }), false, null],
    ["Ctrl+K opens describe", press("k", { ctrl: true }), false, { kind: "describe" }],
    ["Cmd+K opens describe", press("k", { meta: true }), false, { kind: "describe" }],
    ["not while a dialog is open", press("k", { ctrl: true }), true, null],
    ["nor from a text field", press("k", { ctrl: true, typing: true }), false, null],
  ] as const)("%s", (_, p, busy, action) => {
    expect(keyAction(p, busy)).toEqual(action);
  });

  const idle = { busy: false };
  it.each([
    ["W picks the move tool", press("w"), idle, { kind: "tool", tool: "translate" }],
    ["E picks the rotate tool", press("E"), idle, { kind: "tool", tool: "rotate" }],
    ["S enters show mode", press("s"), idle, { kind: "show-mode" }],
    ["not on a repeat", press("s", { repeat: true }), idle, null],
    ["nor with Shift", press("S", { shift: true }), idle, null],
    ["F makes the selection identify itself", press("f"), idle, { kind: "identify" }],
    ["Shift+F frames it", press("F", { shift: true }), idle, { kind: "focus" }],
    ["arrows nudge, Shift a large step", press("ArrowUp", { shift: true }), idle, { kind: "nudge", dx: 0, dz: -1, large: true }],
    ["right is +x", press("ArrowRight"), idle, { kind: "nudge", dx: 1, dz: 0, large: false }],
    ["Delete removes", press("Delete"), idle, { kind: "remove" }],
    ["Backspace removes", press("Backspace"), idle, { kind: "remove" }],
    ["arrows do nothing while placing", press("ArrowLeft"), { busy: false, placing: true }, null],
    ["Delete does nothing while pointing", press("Delete"), { busy: false, pointing: true }, null],
    ["arrows do nothing while a scene is open", press("ArrowDown"), { busy: false, itemOpen: true }, null],
    ["nor Delete", press("Delete"), { busy: false, itemOpen: true }, null],
    ["nor Ctrl+D", press("d", { ctrl: true }), { busy: false, itemOpen: true }, null],
    ["Ctrl+D not on a repeat", press("d", { ctrl: true, repeat: true }), idle, null],
    ["Escape closes an open scene", press("Escape"), { busy: false, itemOpen: true }, { kind: "escape" }],
    ["Escape", press("Escape"), idle, { kind: "escape" }],
    ["Escape stops pointing even from a field", press("Escape", { typing: true }), { busy: false, pointing: true }, { kind: "escape" }],
    ["but not from a field otherwise", press("Escape", { typing: true }), idle, null],
    ["Escape closes an open scene from its slider, switch, colour or list choice", press("Escape", { typing: true, control: true }), { busy: false, itemOpen: true }, { kind: "escape" }],
    ["but not from a text field of it", press("Escape", { typing: true }), { busy: false, itemOpen: true }, null],
    ["nor from a control with nothing open", press("Escape", { typing: true, control: true }), idle, null],
    ["a control's other keys stay its own", press("ArrowLeft", { typing: true, control: true }), { busy: false, itemOpen: true }, null],
    ["Backspace in a field is typing", press("Backspace", { typing: true }), idle, null],
  ] as const)("%s", (_, p, context, action) => {
    expect(keyAction(p, context)).toEqual(action);
  });
});

describe("escapeStep", () => {
  const none: EscapeContext = { pointing: false, placing: false, fading: false, sceneOpen: false, stepOpen: false, autoloopOpen: false };
  it.each([
    ["pointing ends first", { pointing: true, placing: true, fading: true, sceneOpen: true }, "pointing"],
    ["then placing", { placing: true, fading: true, sceneOpen: true }, "placing"],
    ["a running fade preview stops before its scene closes", { fading: true, sceneOpen: true }, "fade"],
    ["then the scene closes", { sceneOpen: true }, "scene"],
    ["an open step goes back to its autoloop", { stepOpen: true, autoloopOpen: true }, "step"],
    ["then the autoloop closes", { autoloopOpen: true }, "autoloop"],
    ["else the selection clears", {}, "selection"],
  ] as const)("%s", (_, over, step) => {
    expect(escapeStep({ ...none, ...over })).toBe(step);
  });
});

describe("isControl", () => {
  const input = (type: string) => Object.assign(document.createElement("input"), { type });
  it.each([
    ["a check box (the Set switch)", input("checkbox"), true],
    ["a slider", input("range"), true],
    ["a colour input", input("color"), true],
    ["a list choice", document.createElement("select"), true],
    ["a text field", input("text"), false],
    ["a search field", input("search"), false],
    ["a text area", document.createElement("textarea"), false],
    ["a button", document.createElement("button"), false],
    ["nothing", null, false],
  ] as const)("%s", (_, target, control) => {
    expect(isControl(target)).toBe(control);
  });
});
