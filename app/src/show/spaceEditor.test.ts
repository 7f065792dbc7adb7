import { describe, expect, it } from "vitest";
import { newShow } from "./document";
import { editSpace } from "./furniture";
import { effectiveSpace } from "./room";
import { depthEdit, roofEdit, shownDepth } from "./spaceEditor";
import { spaceRegistry } from "./spaces";

describe("space editor", () => {
  it("the garden's Depth shows 40 and 30 stores 18", () => {
    const garden = spaceRegistry.get("outdoor-garden")!;
    expect(shownDepth(garden)).toBe(40);
    const show = editSpace({ ...newShow(), space: "outdoor-garden" }, depthEdit(garden, 30));
    expect(show.spaceEdit?.depthM).toBe(18);
    expect(shownDepth(effectiveSpace(show))).toBe(30);
  });

  it("Tent on a 14 m wide room with height 4 stores a ridge of 6.8; Flat drops it", () => {
    const base = spaceRegistry.get("generic-stage")!;
    const edit = { widthM: 14, heightM: 4 };
    const tent = roofEdit(base, edit, "pitched");
    expect(tent).toMatchObject({ roof: "pitched", ridgeM: 6.8 });
    expect(roofEdit(base, { ...edit, ridgeM: 6.8, roof: "pitched" }, "flat")).toEqual({ ...edit, roof: "flat" });
  });
});
