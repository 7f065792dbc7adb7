import { describe, expect, it } from "vitest";
import { arrayTotal } from "../show/copies";
import { newShow, standardTruss } from "../show/document";
import { fixture } from "../show/testing/fixtures";
import type { StageObject } from "../show/types";
import { isCommandId } from "./commands";
import { arrayNote, contextMenuEntries } from "./StageEditing";

const ids = (entries: ReturnType<typeof contextMenuEntries>) => entries.map((e) => ("separator" in e ? "|" : `${e.id}${e.enabled === false ? "!" : ""}`));

describe("the array dialog's note", () => {
  it.each([
    [{ kind: "grid", cols: 15, rows: 14, spacingX: 1, spacingZ: 1 } as const, "At most 200 objects in all; this makes 210.", false],
    [{ kind: "grid", cols: 1, rows: 1, spacingX: 1, spacingZ: 1 } as const, "Needs at least two objects in all.", false],
    [{ kind: "line", count: 2, spacing: 1, angle: 0, turnStep: 0 } as const, "Makes 1 new object, 2 in all with this one.", true],
    [{ kind: "line", count: 5, spacing: 1, angle: 0, turnStep: 0 } as const, "Makes 4 new objects, 5 in all with this one.", true],
  ])("%j", (layout, text, ok) => expect(arrayNote(arrayTotal(layout))).toEqual({ text, ok }));
});

describe("context menus", () => {
  const box = (id: string, x: number, extra: Partial<StageObject> = {}): StageObject => ({ id, kind: "box", ref: "generic", position: [x, 0, 2], rotation: [0, 0, 0], ...extra });
  const show = {
    ...newShow(),
    fixtures: [fixture({ id: "f", position: [2, 0, 1] }), fixture({ id: "mid", position: [0.1, 0, 1], locked: true })],
    objects: [standardTruss(), box("a", 3, { group: "array-1" }), box("b", 4, { group: "array-1", locked: true }), box("c", 0)],
  };
  it.each([
    ["a fixture with another side", ["f"], ["focus", "hide", "lock", "test!", "|", "duplicate", "mirror", "|", "delete"]],
    ["a locked fixture in the middle", ["mid"], ["focus", "hide", "unlock", "test!", "|", "duplicate", "|", "delete!"]],
    ["an object of a group", ["a"], ["hide", "lock", "|", "duplicate", "mirror", "array", "select-group", "|", "delete"]],
    ["an object in the middle", ["c"], ["hide", "lock", "|", "duplicate", "array", "|", "delete"]],
    ["a selection, all locked", ["mid", "b"], ["hide", "unlock", "|", "duplicate", "|", "delete!"]],
  ])("%s", (_, selected, expected) => expect(ids(contextMenuEntries(show, selected))).toEqual(expected));

  it("offers Test Channels where the caller says a fixture can be tested", () => {
    expect(ids(contextMenuEntries(show, ["f"], (f) => f.id === "f"))).toContain("test");
    expect(ids(contextMenuEntries(show, ["mid"], (f) => f.id === "f"))).toContain("test!");
  });

  // a choice the window has no command for would do nothing
  it.each([[["f"]], [["mid"]], [["a"]], [["c"]], [["mid", "b"]], [["f", "a"]]])("every entry for %j is an item command", (selected) => {
    const chosen = contextMenuEntries(show, selected, () => true).flatMap((e) => ("separator" in e ? [] : [e.id]));
    expect(chosen.filter((id) => !isCommandId(`item:${id}`))).toEqual([]);
  });
});
