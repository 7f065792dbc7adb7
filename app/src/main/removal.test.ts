import { describe, expect, it } from "vitest";
import { makeLibrary, fixture } from "../show/testing/fixtures";
import { newShow } from "../show/document";
import type { ShowDocument, StageObject } from "../show/types";
import { removal } from "./removal";

const english = (text: string, values?: Record<string, unknown>) => text.replace(/\{(\w+)\}/g, (_, k) => String(values?.[k] ?? `{${k}}`));
const library = makeLibrary();
const box = (id: string, extra: Partial<StageObject> = {}): StageObject => ({ id, kind: "box", ref: "generic", position: [0, 0, 0], rotation: [0, 0, 0], ...extra });

function show(): ShowDocument {
  return {
    ...newShow(),
    fixtures: [fixture({ id: "a", name: "Par A" }), fixture({ id: "b", name: "Par B" }), fixture({ id: "l", name: "Locked", locked: true })],
    objects: [box("x"), box("y", { name: "Cake table" }), box("z", { locked: true })],
  };
}

describe("removal", () => {
  it.each([
    ["one fixture", ["a"], "Removed Par A. Undo with Ctrl+Z.", ["a"]],
    ["one named object", ["y"], "Removed Cake table. Undo with Ctrl+Z.", ["y"]],
    ["one unnamed object", ["x"], "Removed Box. Undo with Ctrl+Z.", ["x"]],
    ["two fixtures, one locked stays", ["a", "b", "l"], "Removed 2 fixtures (1 locked stayed). Undo with Ctrl+Z.", ["a", "b"]],
    ["objects only", ["x", "y"], "Removed 2 objects. Undo with Ctrl+Z.", ["x", "y"]],
    ["both kinds", ["a", "x", "y", "z"], "Removed 1 fixtures and 2 objects (1 locked stayed). Undo with Ctrl+Z.", ["a", "x", "y"]],
    ["a locked fixture", ["l"], "Everything selected is locked. Unlock it to remove it.", []],
    ["locked objects", ["z"], "Those objects are locked. Unlock them to remove them.", []],
  ])("%s", (_, ids, text, going) => {
    const r = removal(show(), ids, "Ctrl+Z", english, library)!;
    expect(r.text).toBe(text);
    expect(r.ids).toEqual(going);
    const after = r.change(show());
    const left = [...after.fixtures.map((f) => f.id), ...(after.objects ?? []).map((o) => o.id)];
    for (const id of going) expect(left).not.toContain(id);
    expect(left.length).toBe(6 - going.length);
  });

  it("is nothing for ids the show doesn't hold", () => {
    expect(removal(show(), ["gone"], "Ctrl+Z", english, library)).toBeNull();
  });
});
