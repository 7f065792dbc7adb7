import { describe, expect, it } from "vitest";
import { addToSelection, pruneSelection, selectedIds, toggleSelect, type Selection } from "./selection";

const sel = (primary: string | null, ...also: string[]): Selection => ({ primary, also });

describe("selection", () => {
  it.each([
    ["an id without a primary becomes it", sel(null), "a", sel("a")],
    ["another id joins", sel("a"), "b", sel("a", "b")],
    ["a selected other leaves", sel("a", "b", "c"), "b", sel("a", "c")],
    ["the primary leaves for the first of the others", sel("a", "b", "c"), "a", sel("b", "c")],
    ["the only primary leaves nothing", sel("a"), "a", sel(null)],
  ])("toggle: %s", (_, from, id, to) => {
    expect(toggleSelect(from, id)).toEqual(to);
  });

  it.each([
    ["keeps the primary and appends the new ids", sel("a", "b"), ["b", "c", "d"], null, sel("a", "b", "c", "d")],
    ["without a primary the anchor leads", sel(null), ["c", "d", "e"], "d", sel("d", "c", "e")],
    ["or the first when the anchor isn't among them", sel(null), ["c", "d"], "x", sel("c", "d")],
    ["an empty box changes nothing", sel(null), [], null, sel(null)],
  ])("add: %s", (_, from, ids, anchor, to) => {
    expect(addToSelection(from, ids, anchor)).toEqual(to);
  });

  it("lists the primary first and drops ids that are gone", () => {
    expect(selectedIds(sel("a", "b"))).toEqual(["a", "b"]);
    const s = sel("a", "b", "c");
    expect(pruneSelection(s, () => true)).toBe(s);
    expect(pruneSelection(s, (id) => id !== "a")).toEqual(sel("b", "c"));
    expect(pruneSelection(s, (id) => id !== "b")).toEqual(sel("a", "c"));
  });
});
