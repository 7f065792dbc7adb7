import { describe, expect, it } from "vitest";
import { keyAction, type KeyPress } from "./keyboard";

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
  ] as const)("%s", (_, p, busy, action) => {
    expect(keyAction(p, busy)).toEqual(action);
  });
});
